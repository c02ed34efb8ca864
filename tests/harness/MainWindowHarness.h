#ifndef MAINWINDOWHARNESS_H
#define MAINWINDOWHARNESS_H

#include "control/app/CVdaqControl.h"
#include "control/core/CardInfo.h"
#include "control/core/CardInventory.h"

#include <QPushButton>
#include <QString>
#include <QTreeWidgetItem>
#include <QtTest>
#include <memory>

// The main window in the tests that drive it: started on the driver library
// the test chose, and its information tree read back.
namespace MainWindowHarness {

// Waits until the window shown has scanned the cards and filled its tree
// (right after its first paint); false when that did not happen within
// lTimeoutMs. A window that asked the program to end never fills.
inline bool bWaitForFilledTree(const CVdaqControl& oWindow, int lTimeoutMs = 30000)
{
    return QTest::qWaitFor([&oWindow] { return oWindow.bStartCompleted(); }, lTimeoutMs);
}

// Builds the window and shows it, waits until its tree is filled, then
// lets the next events run for lSettleMs (the boxes queued by the start,
// the first layout). *pbAbort says whether the construction asked the
// program to end; the window is returned all the same.
inline std::unique_ptr<CVdaqControl> poStartWindow(bool* pbAbort = nullptr, int lSettleMs = 20)
{
    bool bAbort = false;
    auto poWindow = std::make_unique<CVdaqControl>(pbAbort ? pbAbort : &bAbort, 0);
    poWindow->show();
    if (!(pbAbort ? *pbAbort : bAbort))
        bWaitForFilledTree(*poWindow);
    if (lSettleMs > 0)
        QTest::qWait(lSettleMs);
    return poWindow;
}

// Value column of the first row with that caption below an item, at any
// depth; a null text when there is none.
// The push button of a window by its text (with its '&'), else null.
inline QPushButton* poButton(const QWidget& oWindow, const QString& sText)
{
    for (QPushButton* p : oWindow.findChildren<QPushButton*>())
        if (p->text() == sText)
            return p;
    return nullptr;
}

// The window's record of the local card with this serial number, else null.
inline const CardInfo* poLocalCard(const CVdaqControl& oWindow, int32_t lSerial)
{
    for (const CardInfo* po : oWindow.poInventory()->apoLocalCards())
        if (po->lSerialNumber == lSerial)
            return po;
    return nullptr;
}

inline QString rowValue(QTreeWidgetItem* poTop, const QString& sCaption)
{
    for (int i = 0; i < poTop->childCount(); ++i) {
        QTreeWidgetItem* po = poTop->child(i);
        if (po->text(0) == sCaption)
            return po->text(1);
        const QString sBelow = rowValue(po, sCaption);
        if (!sBelow.isNull())
            return sBelow;
    }
    return QString();
}

} // namespace MainWindowHarness

#endif
