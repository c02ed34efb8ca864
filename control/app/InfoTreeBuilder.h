#ifndef INFOTREEBUILDER_H
#define INFOTREEBUILDER_H

#include "control/app/InfoRow.h"

#include <QList>
#include <array>
#include <memory>

class CardInventory;
class InventoryUi;
class QTreeWidget;
class QTreeWidgetItem;
struct CardInfo;

// Fills the information tree widget from the card lists. The rows come from
// InfoTreeLayout and InfoTreeRows; this class only creates the items, sets
// each card's poTreeItem and restores the current item. No driver calls.
class InfoTreeBuilder
{
public:
    // bAutoMode: the progress dialog never shows.
    InfoTreeBuilder(InventoryUi& oUi, bool bAutoMode);
    // Items of a build in steps not yet in the tree go with it.
    ~InfoTreeBuilder();
    InfoTreeBuilder(const InfoTreeBuilder&) = delete;
    InfoTreeBuilder& operator=(const InfoTreeBuilder&) = delete;

    // The rows of the local and the remote root, read from the records
    // only: it may run on another thread while the records stay unchanged.
    using Rows = std::array<InfoRow, 2>;
    static Rows aoRows(const QList<CardInfo*>& apoLocal, const QList<CardInfo*>& apoRemote);

    // Rebuilds the whole tree from the local and remote lists.
    void update(QTreeWidget* poTree, const CardInventory& oInventory);
    void update(QTreeWidget* poTree, const QList<CardInfo*>& apoLocal, const QList<CardInfo*>& apoRemote);
    // The same from rows made before.
    void update(QTreeWidget* poTree, const Rows& aoRoots);

    // The same in steps, so that a window with many cards still paints and
    // takes input while its tree is made: lBegin clears the tree and returns
    // the build's number; each eStep makes the items of further cards and
    // boxes for about lBudgetMs, the last one puts them all into the tree.
    // A newer build (or an update) drops the steps of an older one.
    enum class Step
    {
        More,
        Done,
        Dropped,
    };
    int32_t lBegin(QTreeWidget* poTree, Rows aoRoots);
    Step eStep(int32_t lBuild, int32_t lBudgetMs);
    // A build in steps is under way.
    bool bBuilding() const { return m_poBuild != nullptr; }
    // Adds the cached remote cards below "Remote"; run after every update.
    void updateCachedCards(QTreeWidget* poTree, const QList<CardInfo*>& apoCached);

    // The roots of the last build (null before the first).
    static QTreeWidgetItem* poRoot(QTreeWidget* poTree, int32_t lItemType);

private:
    struct Build;

    static QTreeWidgetItem* poCreateNode(const InfoRow& oRow);
    static QTreeWidgetItem* poCreateItem(const InfoRow& oRow);
    void vFinish();
    void vDrop();

    InventoryUi& m_oUi;
    bool m_bAutoMode;
    std::unique_ptr<Build> m_poBuild;
    int32_t m_lBuilds = 0;
};

#endif
