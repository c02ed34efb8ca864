#ifndef DEMOACTIONS_H
#define DEMOACTIONS_H

#include <QHash>
#include <QList>
#include <QObject>
#include <QString>
#include <QVector>
#include <cstdint>

class CardInventory;
class CardTreeAccess;
class QTreeWidgetItem;
class QWidget;
struct CardInfo;

// The demo cards of the window: add, edit and delete entries of the driver
// settings store through the demo dialog. After each change the local cards
// must be scanned again: whoever listens to sigChanged does that.
class DemoActions : public QObject
{
    Q_OBJECT

public:
    // poParent carries the dialogs and boxes.
    DemoActions(const CardInventory& oInventory, CardTreeAccess& oTree, QWidget* poParent);

    // Why the demo cards of a node (a demo card, or a group or demo LAN box
    // of them) cannot be edited or deleted; empty when they can, or when
    // the node holds no demo card.
    QString sWhyNotEditable(QTreeWidgetItem* poNode) const;

signals:
    // The demo entries changed: rescan, a demo card selected.
    void sigChanged();

public slots:
    void slAddDemo();
    void slEditDemo();
    void slDeleteDemo();
    void slDeleteDemoCards();

private:
    // The store slot of a demo card (0 for any other card, and for a demo
    // card that has no entry in the store).
    int32_t lDemoSlot(const CardInfo* poCard) const;
    // The store slot of every listed demo card that has an entry.
    QHash<const CardInfo*, int32_t> oDemoSlots() const;
    // The demo cards below a group node (or the card itself).
    QList<const CardInfo*> apoDemoCardsOf(QTreeWidgetItem* poNode) const;
    void vTellNotEditable(const QString& sTitle, QTreeWidgetItem* poNode);
    bool bConfirmDemoDelete(const QString& sTitle, const QString& sText);
    void vDeleteDemoSlots(const QVector<int32_t>& alSlots);

    const CardInventory& m_oInventory;
    CardTreeAccess& m_oTree;
    QWidget* m_poParent;
    // Starting values of the next new demo card.
    uint32_t m_dwDemoType = 0;
    int32_t m_lDemoMemory = -1;
    int32_t m_lDemoGroup = -1;
};

#endif
