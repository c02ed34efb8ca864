/*
 * Fills the information tree from InfoRow data, in one call or in timed steps. lBegin saves the
 * texts of the current item, clears the tree and starts a numbered Build. eStep turns one
 * top-level child row at a time into detached items until its budget runs out. vFinish hangs those
 * items under fresh root items, applies expansion, hides empty roots and restores the current
 * item. A newer lBegin or a vDrop discards an unfinished build and deletes its items.
 */
#include "control/app/InfoTreeBuilder.h"

#include "control/app/InfoRow.h"
#include "control/app/InfoTreeLayout.h"
#include "control/app/InfoTreeRows.h"
#include "control/core/CardInfo.h"
#include "control/core/CardInventory.h"
#include "control/core/InventoryUi.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QStyle>
#include <QTreeWidget>
#include <limits>

namespace {

constexpr int32_t PROGRESS_MIN_DURATION_MS = 1000;
constexpr int32_t PROGRESS_MIN_DURATION_AUTO_MS = 1000000;
// Role for the address or other row data; ROLE_RECORD holds the card record pointer of cached-card
// items.
constexpr int32_t ROLE_ADDRESS = Qt::UserRole;
constexpr int32_t ROLE_RECORD = Qt::UserRole + 1;

QTreeWidgetItem* poFindByTexts(QTreeWidgetItem* poItem, const QString& sText, const QString& sParentText,
                               bool bHasParent)
{
    QTreeWidgetItem* poParent = poItem->parent();
    // An item matches when its text is equal and, if the old current item had a parent, its
    // parent's text is equal too. If it had no parent, only a top-level item matches. The search
    // is depth first, so the first match in tree order wins.
    if (poItem->text(0) == sText && (bHasParent ? (poParent && poParent->text(0) == sParentText) : !poParent))
        return poItem;
    for (int32_t l = 0; l < poItem->childCount(); ++l)
        if (QTreeWidgetItem* poFound = poFindByTexts(poItem->child(l), sText, sParentText, bHasParent))
            return poFound;
    return nullptr;
}

} // namespace

// A build in steps: the rows, the items made so far below each root (not
// yet in the tree) and where the next step goes on.
struct InfoTreeBuilder::Build
{
    // Number of this build; a step called with any other number is refused.
    int32_t lNumber = 0;
    QTreeWidget* poTree = nullptr;
    Rows aoRows;
    // Finished child items per root, one list each for the local and the remote root, kept out of
    // the tree until vFinish.
    std::array<QList<QTreeWidgetItem*>, 2> aapoChildren;
    // lRoot and lChild point at the next row to turn into items.
    std::size_t lRoot = 0;
    std::size_t lChild = 0;
    // The current item before, found again by its texts.
    bool bHadCurrent = false;
    bool bCurrentHasParent = false;
    QString sCurrent;
    QString sCurrentParent;
};

InfoTreeBuilder::InfoTreeBuilder(InventoryUi& oUi, bool bAutoMode) : m_oUi(oUi), m_bAutoMode(bAutoMode) {}

InfoTreeBuilder::~InfoTreeBuilder()
{
    // Items of an unfinished build belong to no tree, so they are deleted here.
    if (m_poBuild) {
        for (const QList<QTreeWidgetItem*>& apoChildren : m_poBuild->aapoChildren)
            qDeleteAll(apoChildren);
    }
}

QTreeWidgetItem* InfoTreeBuilder::poCreateItem(const InfoRow& oRow)
{
    QTreeWidgetItem* poItem = poCreateNode(oRow);
    QList<QTreeWidgetItem*> apoChildren;
    apoChildren.reserve(static_cast<int>(oRow.aoChildren.size()));
    for (const InfoRow& oChild : oRow.aoChildren)
        apoChildren.append(poCreateItem(oChild));
    poItem->addChildren(apoChildren);
    return poItem;
}

QTreeWidgetItem* InfoTreeBuilder::poCreateNode(const InfoRow& oRow)
{
    QTreeWidgetItem* poItem = new QTreeWidgetItem(oRow.lItemType);
    poItem->setText(0, oRow.sCaption);
    poItem->setText(1, oRow.sValue);
    if (!oRow.sToolTip.isEmpty()) {
        poItem->setToolTip(0, oRow.sToolTip);
        poItem->setToolTip(1, oRow.sToolTip);
    }
    if (oRow.lMark != InfoRow::MARK_NONE) {
        QStyle* poStyle = QApplication::style();
        poItem->setIcon(0, poStyle->standardIcon(oRow.lMark == InfoRow::MARK_FAILED ? QStyle::SP_MessageBoxCritical
                                                                                    : QStyle::SP_MessageBoxWarning));
    }
    if (oRow.oData.isValid())
        poItem->setData(0, ROLE_ADDRESS, oRow.oData);
    // The card record is pointed at its new item, so a rebuild moves this pointer to the fresh
    // items.
    if (oRow.poCard)
        oRow.poCard->poTreeItem = poItem;
    return poItem;
}

QTreeWidgetItem* InfoTreeBuilder::poRoot(QTreeWidget* poTree, int32_t lItemType)
{
    for (int32_t l = 0; l < poTree->topLevelItemCount(); ++l)
        if (poTree->topLevelItem(l)->type() == lItemType)
            return poTree->topLevelItem(l);
    return nullptr;
}

void InfoTreeBuilder::update(QTreeWidget* poTree, const CardInventory& oInventory)
{
    update(poTree, oInventory.apoLocalCards(), oInventory.apoRemoteCards());
}

InfoTreeBuilder::Rows InfoTreeBuilder::aoRows(const QList<CardInfo*>& apoLocal, const QList<CardInfo*>& apoRemote)
{
    return {InfoTreeLayout::oLocalRoot(apoLocal), InfoTreeLayout::oRemoteRoot(apoRemote)};
}

void InfoTreeBuilder::update(QTreeWidget* poTree, const QList<CardInfo*>& apoLocal, const QList<CardInfo*>& apoRemote)
{
    // An unlimited budget makes the single step run the whole build.
    eStep(lBegin(poTree, aoRows(apoLocal, apoRemote)), std::numeric_limits<int32_t>::max());
}

void InfoTreeBuilder::update(QTreeWidget* poTree, const Rows& aoRoots)
{
    const int32_t lBuild = lBegin(poTree, aoRoots);
    eStep(lBuild, std::numeric_limits<int32_t>::max());
}

int32_t InfoTreeBuilder::lBegin(QTreeWidget* poTree, Rows aoRoots)
{
    // A build still running is dropped first, which deletes its detached items.
    vDrop();
    m_poBuild = std::make_unique<Build>();
    Build& oBuild = *m_poBuild;
    oBuild.lNumber = ++m_lBuilds;
    oBuild.poTree = poTree;
    oBuild.aoRows = std::move(aoRoots);
    if (QTreeWidgetItem* poCurrent = poTree->currentItem()) {
        oBuild.bHadCurrent = true;
        oBuild.sCurrent = poCurrent->text(0);
        oBuild.bCurrentHasParent = poCurrent->parent() != nullptr;
        if (oBuild.bCurrentHasParent)
            oBuild.sCurrentParent = poCurrent->parent()->text(0);
    }
    // clear deletes the old items, which is why the current item's texts were saved first. Sorting
    // is turned off so items keep their row order.
    poTree->clear();
    poTree->setSortingEnabled(false);
    m_oUi.vShowProgress(QStringLiteral("Updating"), QStringLiteral("Updating card info..."), 0,
                        m_bAutoMode ? PROGRESS_MIN_DURATION_AUTO_MS : PROGRESS_MIN_DURATION_MS);
    return oBuild.lNumber;
}

InfoTreeBuilder::Step InfoTreeBuilder::eStep(int32_t lBuild, int32_t lBudgetMs)
{
    // A caller holding the number of a dropped or replaced build gets Dropped and must stop
    // stepping.
    if (!m_poBuild || m_poBuild->lNumber != lBuild)
        return Step::Dropped;
    Build& oBuild = *m_poBuild;
    QElapsedTimer oTimer;
    oTimer.start();
    // A card or box with all its rows at a time, at least one per step.
    while (oBuild.lRoot < oBuild.aoRows.size()) {
        const std::vector<InfoRow>& aoChildren = oBuild.aoRows[oBuild.lRoot].aoChildren;
        if (oBuild.lChild >= aoChildren.size()) {
            ++oBuild.lRoot;
            oBuild.lChild = 0;
            continue;
        }
        // Example: with a budget of 0, each call makes exactly one top-level child row with its
        // subtree and then returns More.
        oBuild.aapoChildren[oBuild.lRoot].append(poCreateItem(aoChildren[oBuild.lChild++]));
        if (oTimer.elapsed() >= lBudgetMs)
            return Step::More;
    }
    vFinish();
    return Step::Done;
}

void InfoTreeBuilder::vFinish()
{
    // Ownership moves to a local, so m_poBuild is empty from here on and the Build is freed on
    // return.
    const std::unique_ptr<Build> poBuild = std::move(m_poBuild);
    const Rows& aoRoots = poBuild->aoRows;
    QTreeWidget* poTree = poBuild->poTree;
    QList<QTreeWidgetItem*> apoRoots;
    for (std::size_t l = 0; l < aoRoots.size(); ++l) {
        QTreeWidgetItem* poRootItem = poCreateNode(aoRoots[l]);
        poRootItem->addChildren(poBuild->aapoChildren[l]);
        apoRoots.append(poRootItem);
    }
    poTree->addTopLevelItems(apoRoots);

    // Expansion only takes effect once the items are in the tree.
    std::vector<std::pair<QTreeWidgetItem*, const InfoRow*>> aoStack;
    aoStack.reserve(aoRoots.size());
    for (std::size_t l = 0; l < aoRoots.size(); ++l)
        aoStack.emplace_back(apoRoots[static_cast<int>(l)], &aoRoots[l]);
    // Rows and items are walked together through the same child indexes. This holds because each
    // item got exactly its row's children, in order. Leaf rows are not pushed, since they cannot
    // expand.
    while (!aoStack.empty()) {
        const auto oTop = aoStack.back();
        aoStack.pop_back();
        if (oTop.second->bExpanded)
            oTop.first->setExpanded(true);
        for (std::size_t l = 0; l < oTop.second->aoChildren.size(); ++l)
            if (!oTop.second->aoChildren[l].aoChildren.empty())
                aoStack.emplace_back(oTop.first->child(static_cast<int>(l)), &oTop.second->aoChildren[l]);
    }
    // Root 0 is the local root and root 1 the remote root; a root without children is hidden.
    for (int32_t l = 0; l < 2; ++l)
        apoRoots[l]->setHidden(aoRoots[l].aoChildren.empty());

    // If no item has the saved texts, no current item is restored.
    if (poBuild->bHadCurrent) {
        for (QTreeWidgetItem* poRootItem : apoRoots)
            if (QTreeWidgetItem* poFound =
                    poFindByTexts(poRootItem, poBuild->sCurrent, poBuild->sCurrentParent, poBuild->bCurrentHasParent)) {
                poTree->setCurrentItem(poFound);
                break;
            }
    }
    m_oUi.vHideProgress();
}

void InfoTreeBuilder::vDrop()
{
    if (!m_poBuild)
        return;
    // The records these items name get items of the build that follows.
    for (const QList<QTreeWidgetItem*>& apoChildren : m_poBuild->aapoChildren)
        qDeleteAll(apoChildren);
    m_poBuild.reset();
    m_oUi.vHideProgress();
}

void InfoTreeBuilder::updateCachedCards(QTreeWidget* poTree, const QList<CardInfo*>& apoCached)
{
    // Cached cards go into the existing remote root. If there is none, one is made hidden and is
    // shown once a card is added.
    QTreeWidgetItem* poRemote = poRoot(poTree, ITEM_REMOTE_ROOT);
    if (!poRemote) {
        poRemote = new QTreeWidgetItem(ITEM_REMOTE_ROOT);
        poRemote->setText(0, QStringLiteral("Remote"));
        poTree->addTopLevelItem(poRemote);
        poRemote->setExpanded(true);
        poRemote->setHidden(true);
    }
    for (CardInfo* poCard : apoCached) {
        const QString sAddress = QString::fromLatin1(poCard->pszLanbayGroup,
                                                     qstrnlen(poCard->pszLanbayGroup, sizeof poCard->pszLanbayGroup));
        QTreeWidgetItem* poHost = nullptr;
        // Host nodes are matched by the address under ROLE_ADDRESS, so cards of one group share a
        // node. Any cached card with a box type relabels that node with model and serial.
        for (int32_t l = 0; l < poRemote->childCount() && !poHost; ++l) {
            QTreeWidgetItem* poChild = poRemote->child(l);
            if (poChild->type() == ITEM_LANBAY && poChild->data(0, ROLE_ADDRESS).toString() == sAddress)
                poHost = poChild;
        }
        if (!poHost) {
            poHost = new QTreeWidgetItem(poRemote, ITEM_LANBAY);
            poHost->setText(0, sAddress);
            poHost->setData(0, ROLE_ADDRESS, sAddress);
            poHost->setExpanded(true);
        }
        poRemote->setHidden(false);
        if (poCard->lLanbayType) {
            poHost->setText(0, InfoTreeRows::sLanbayModel(poCard->lLanbayType));
            poHost->setText(1, InfoTreeRows::sLanbaySerial(*poCard));
        }
        QTreeWidgetItem* poItem = new QTreeWidgetItem(poHost, ITEM_CACHED_CARD);
        poItem->setText(0, InfoTreeRows::sCachedCardText(*poCard));
        poItem->setText(1, InfoTreeRows::sCachedCardSerial(*poCard));
        // Only the record pointer is stored; the item does not own the card.
        poItem->setData(0, ROLE_RECORD, QVariant::fromValue(static_cast<void*>(poCard)));
        // Italic text sets cached cards apart from the ones built from rows.
        QFont oFont = poItem->font(0);
        oFont.setItalic(true);
        poItem->setFont(0, oFont);
        poItem->setFont(1, oFont);
        // As in poCreateNode, the record points back to its item.
        poCard->poTreeItem = poItem;
    }
}
