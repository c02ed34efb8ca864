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

int32_t DemoActions::lDemoSlot(const CardInfo* poCard) const
{
    // The driver lists every demo entry as one card, in slot order.
    int32_t lPosition = 0;
    for (const CardInfo* poLocal : m_oInventory.apoLocalCards()) {
        if (!poLocal->lDemo)
            continue;
        ++lPosition;
        if (poLocal == poCard)
            return DemoStore::lSlotOfCard(lPosition);
    }
    return 0;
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
    if (lSlot == 0 || !DemoStore::bRead(lSlot, oEntry))
        return;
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
        if (bAllDemo && !apoCards.isEmpty()) {
            m_oTree.poTree()->clearSelection();
            for (QTreeWidgetItem* poCardItem : qAsConst(apoCards))
                poCardItem->setSelected(true);
            slDeleteDemoCards();
        }
        return;
    }
    const int32_t lSlot = m_oTree.poSelectedCard() ? lDemoSlot(m_oTree.poSelectedCard()) : 0;
    if (lSlot == 0)
        return;
    if (bConfirmDemoDelete(QStringLiteral("Delete Demo Device"), QStringLiteral("Please confirm delete of demo card")))
        vDeleteDemoSlots({lSlot});
}

void DemoActions::slDeleteDemoCards()
{
    QVector<int32_t> alSlots;
    for (QTreeWidgetItem* poItem : m_oTree.poTree()->selectedItems()) {
        const int32_t lSlot = lDemoSlot(m_oInventory.poCardOfItem(poItem));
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
