#include "control/app/DemoActions.h"

#include "control/app/CardTreeAccess.h"
#include "control/app/InfoTreeItemType.h"
#include "control/core/CardInfo.h"
#include "control/core/CardInventory.h"
#include "control/demo/CAddDemo.h"
#include "control/demo/DemoStore.h"

#include <QMessageBox>
#include <QPushButton>
#include <QTreeWidget>
#include <functional>

DemoActions::DemoActions(const CardInventory& oInventory, CardTreeAccess& oTree, QWidget* poParent)
    : m_oInventory(oInventory), m_oTree(oTree), m_poParent(poParent)
{
}

QHash<const CardInfo*, int32_t> DemoActions::oDemoSlots() const
{
    // The driver lists every demo entry of the store as one card, in slot
    // order, after the demo cards it makes up itself (a simulated lab's
    // sample cards): the entries are matched to the listed demo cards from
    // the end, by card type. A demo card without an entry has no slot: it
    // cannot be edited or deleted, and editing it must never change another
    // card's entry.
    QVector<const CardInfo*> apoDemo;
    for (const CardInfo* poLocal : m_oInventory.apoLocalCards())
        if (poLocal->lDemo && !poLocal->bRemote)
            apoDemo.append(poLocal);
    QHash<const CardInfo*, int32_t> oSlots;
    if (apoDemo.isEmpty())
        return oSlots;
    QVector<uint32_t> adwTypes;
    DemoCardEntry oEntry;
    for (int32_t lSlot = 1; lSlot <= DemoStore::MAX_SLOTS && DemoStore::bRead(lSlot, oEntry); ++lSlot)
        adwTypes.append(oEntry.dwType);
    int32_t lEntry = adwTypes.size() - 1;
    for (int32_t lCard = apoDemo.size() - 1; lCard >= 0 && lEntry >= 0; --lCard) {
        if (static_cast<uint32_t>(apoDemo[lCard]->lCardType) != adwTypes[lEntry])
            continue;
        oSlots.insert(apoDemo[lCard], lEntry + 1);
        --lEntry;
    }
    return oSlots;
}

int32_t DemoActions::lDemoSlot(const CardInfo* poCard) const
{
    return poCard && poCard->lDemo ? oDemoSlots().value(poCard, 0) : 0;
}

QList<const CardInfo*> DemoActions::apoDemoCardsOf(QTreeWidgetItem* poNode) const
{
    QList<const CardInfo*> apoCards;
    std::function<void(QTreeWidgetItem*)> vCollect = [&](QTreeWidgetItem* poItem) {
        if (poItem->type() == ITEM_CARD) {
            const CardInfo* poCard = m_oInventory.poCardOfItem(poItem);
            if (poCard && poCard->lDemo && !poCard->bRemote)
                apoCards.append(poCard);
            return;
        }
        for (int i = 0; i < poItem->childCount(); ++i)
            vCollect(poItem->child(i));
    };
    if (poNode)
        vCollect(poNode);
    return apoCards;
}

QString DemoActions::sWhyNotEditable(QTreeWidgetItem* poNode) const
{
    while (poNode && poNode->type() == ITEM_LANBAY_ROW)
        poNode = poNode->parent();
    // Only the nodes whose demo cards the buttons edit or delete.
    if (!poNode || (poNode->type() != ITEM_CARD && poNode->type() != ITEM_DEMO_GROUP &&
                    poNode->type() != ITEM_STARHUB_GROUP && poNode->type() != ITEM_LANBAY))
        return QString();
    const QList<const CardInfo*> apoCards = apoDemoCardsOf(poNode);
    if (apoCards.isEmpty())
        return QString();
    const QHash<const CardInfo*, int32_t> oSlots = oDemoSlots();
    for (const CardInfo* poCard : apoCards) {
        if (!oSlots.contains(poCard))
            return apoCards.size() == 1
                       ? QStringLiteral("This demo card is not one of the demo cards in the driver settings store "
                                        "(the simulated driver's scenario makes it up), so it cannot be edited or "
                                        "deleted here.")
                       : QStringLiteral("These demo cards are not all in the driver settings store (the simulated "
                                        "driver's scenario makes some up), so they cannot be deleted here.");
    }
    return QString();
}

void DemoActions::vTellNotEditable(const QString& sTitle, QTreeWidgetItem* poNode)
{
    const QString sWhy = sWhyNotEditable(poNode);
    QMessageBox::information(m_poParent, sTitle,
                             sWhy.isEmpty() ? QStringLiteral("Please select a demo card first.") : sWhy);
}

void DemoActions::slAddDemo()
{
    CAddDemo oDialog(m_dwDemoType, m_lDemoMemory, m_lDemoGroup, DemoStore::asStarhubCards(), m_poParent);
    if (oDialog.exec() != QDialog::Accepted)
        return;
    m_dwDemoType = oDialog.dwType();
    m_lDemoMemory = oDialog.lMemoryData();
    m_lDemoGroup = oDialog.lGroup();
    emit sigChanged();
}

void DemoActions::slEditDemo()
{
    const int32_t lSlot = m_oTree.poSelectedCard() ? lDemoSlot(m_oTree.poSelectedCard()) : 0;
    DemoCardEntry oEntry;
    if (lSlot == 0 || !DemoStore::bRead(lSlot, oEntry)) {
        vTellNotEditable(QStringLiteral("Edit Demo Device"),
                         m_oTree.poSelectedCard() ? m_oTree.poSelectedCard()->poTreeItem : nullptr);
        return;
    }
    CAddDemo oDialog(oEntry.dwType, -1, oEntry.lSyncGroup, DemoStore::asStarhubCards(), m_poParent);
    oDialog.vSetEditEntry(lSlot, oEntry);
    if (oDialog.exec() == QDialog::Accepted)
        emit sigChanged();
}

void DemoActions::slDeleteDemo()
{
    // A group node of demo cards (also a demo LAN box): all cards below it.
    // An information row of a demo LAN box stands for its box.
    QTreeWidgetItem* poItem = m_oTree.poTree()->currentItem();
    while (poItem && poItem->type() == ITEM_LANBAY_ROW)
        poItem = poItem->parent();
    if (poItem &&
        (poItem->type() == ITEM_DEMO_GROUP || poItem->type() == ITEM_STARHUB_GROUP || poItem->type() == ITEM_LANBAY)) {
        QList<QTreeWidgetItem*> apoCards;
        bool bAllDemo = true;
        std::function<void(QTreeWidgetItem*)> vCollect = [&](QTreeWidgetItem* poNode) {
            for (int i = 0; i < poNode->childCount(); ++i) {
                QTreeWidgetItem* poChild = poNode->child(i);
                if (const CardInfo* poCard =
                        poChild->type() == ITEM_CARD ? m_oInventory.poCardOfItem(poChild) : nullptr) {
                    bAllDemo = bAllDemo && poCard->lDemo;
                    apoCards.append(poChild);
                } else {
                    vCollect(poChild);
                }
            }
        };
        vCollect(poItem);
        if (!bAllDemo || apoCards.isEmpty() || !sWhyNotEditable(poItem).isEmpty()) {
            vTellNotEditable(QStringLiteral("Delete Demo Devices"), poItem);
            return;
        }
        m_oTree.poTree()->clearSelection();
        for (QTreeWidgetItem* poCardItem : qAsConst(apoCards))
            poCardItem->setSelected(true);
        slDeleteDemoCards();
        return;
    }
    const int32_t lSlot = m_oTree.poSelectedCard() ? lDemoSlot(m_oTree.poSelectedCard()) : 0;
    if (lSlot == 0) {
        vTellNotEditable(QStringLiteral("Delete Demo Device"),
                         m_oTree.poSelectedCard() ? m_oTree.poSelectedCard()->poTreeItem : nullptr);
        return;
    }
    if (bConfirmDemoDelete(QStringLiteral("Delete Demo Device"), QStringLiteral("Please confirm delete of demo card")))
        vDeleteDemoSlots({lSlot});
}

void DemoActions::slDeleteDemoCards()
{
    QVector<int32_t> alSlots;
    const QHash<const CardInfo*, int32_t> oSlots = oDemoSlots();
    for (QTreeWidgetItem* poItem : m_oTree.poTree()->selectedItems()) {
        const int32_t lSlot = oSlots.value(m_oInventory.poCardOfItem(poItem), 0);
        if (lSlot > 0)
            alSlots.append(lSlot);
    }
    if (alSlots.isEmpty())
        return;
    if (bConfirmDemoDelete(QStringLiteral("Delete Demo Devices"), QStringLiteral("Really delete demo device?")))
        vDeleteDemoSlots(alSlots);
}

bool DemoActions::bConfirmDemoDelete(const QString& sTitle, const QString& sText)
{
    QMessageBox oAsk(QMessageBox::Question, sTitle, sText, QMessageBox::NoButton, m_poParent);
    QPushButton* poDelete = oAsk.addButton(QStringLiteral("&Delete"), QMessageBox::AcceptRole);
    QPushButton* poCancel = oAsk.addButton(QStringLiteral("&Cancel"), QMessageBox::RejectRole);
    oAsk.setDefaultButton(poCancel);
    oAsk.setEscapeButton(poCancel);
    oAsk.exec();
    return oAsk.clickedButton() == poDelete;
}

void DemoActions::vDeleteDemoSlots(const QVector<int32_t>& alSlots)
{
    // The highest slot first, so that moving the later entries down never
    // shifts one still to be deleted; all of it as one change of the store.
    if (DemoStore().dwDeleteAll(alSlots)) {
        QMessageBox::warning(m_poParent, QStringLiteral("Delete Demo Card"),
                             QStringLiteral("Delete of card failed. Please check write protection"), QMessageBox::Ok);
        return;
    }
    emit sigChanged();
}
