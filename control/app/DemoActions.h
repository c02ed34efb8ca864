#ifndef DEMOACTIONS_H
#define DEMOACTIONS_H

#include <QObject>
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

signals:
    // The demo entries changed: rescan, a demo card selected.
    void sigChanged();

public slots:
    void slAddDemo();
    void slEditDemo();
    void slDeleteDemo();
    void slDeleteDemoCards();

private:
    // The store slot of a demo card (0 for any other card).
    int32_t lDemoSlot(const CardInfo* poCard) const;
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
