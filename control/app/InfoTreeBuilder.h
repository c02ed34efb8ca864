#ifndef INFOTREEBUILDER_H
#define INFOTREEBUILDER_H

#include "control/app/InfoRow.h"

#include <QList>
#include <array>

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

    // The rows of the local and the remote root, read from the records
    // only: it may run on another thread while the records stay unchanged.
    using Rows = std::array<InfoRow, 2>;
    static Rows aoRows(const QList<CardInfo*>& apoLocal, const QList<CardInfo*>& apoRemote);

    // Rebuilds the whole tree from the local and remote lists.
    void update(QTreeWidget* poTree, const CardInventory& oInventory);
    void update(QTreeWidget* poTree, const QList<CardInfo*>& apoLocal, const QList<CardInfo*>& apoRemote);
    // The same from rows made before.
    void update(QTreeWidget* poTree, const Rows& aoRoots);
    // Adds the cached remote cards below "Remote"; run after every update.
    void updateCachedCards(QTreeWidget* poTree, const QList<CardInfo*>& apoCached);

    // The roots of the last build (null before the first).
    static QTreeWidgetItem* poRoot(QTreeWidget* poTree, int32_t lItemType);

private:
    static QTreeWidgetItem* poCreateItem(const InfoRow& oRow);

    InventoryUi& m_oUi;
    bool m_bAutoMode;
};

#endif
