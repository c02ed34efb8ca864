// The demo card buttons of the main window on a lab whose simulated driver
// also lists demo cards of its own (as the sample scenario does): a card
// added with "Add Demo Device" can be edited and deleted, and a demo card
// that has no entry in the driver settings store offers no button that
// cannot act, and says why.
#include "MainWindowHarness.h"
#include "ModalDriver.h"
#include "TestPaths.h"
#include "control/app/CVdaqControl.h"
#include "control/core/CardInfo.h"
#include "control/core/CardInventory.h"

#include <QDialog>
#include <QFile>
#include <QPushButton>
#include <QTreeWidget>
#include <QtTest>
#include <memory>

namespace {

// A card of the lab, a demo card the driver makes up and one in a demo LAN
// box, as in sim/scenarios/demo.json.
const char* const SCENARIO = R"({"cards": [
    {"type": "0x0A4451", "serial": 10101, "memoryMB": 64},
    {"type": "0x094451", "serial": 9102, "memoryMB": 64, "demo": true},
    {"type": "0x094451", "serial": 9101, "memoryMB": 64, "demo": true, "features": "0x8000",
     "lanbay": {"model": "QX2.4451-02", "serial": 777}}]})";

const QString NOT_STORED = QStringLiteral("not one of the demo cards in the driver settings store");

} // namespace

class TestDemoButtons : public QObject
{
    Q_OBJECT

    std::unique_ptr<CVdaqControl> m_poWindow;

    QPushButton* button(const QString& sText) const { return MainWindowHarness::poButton(*m_poWindow, sText); }
    const CardInfo* card(int32_t lSerial) const { return MainWindowHarness::poLocalCard(*m_poWindow, lSerial); }
    void select(QTreeWidgetItem* poItem) { m_poWindow->poTree()->setCurrentItem(poItem); }

private slots:
    void initTestCase()
    {
        QVERIFY(!TestPaths::useScenario(SCENARIO, QStringLiteral("demo-buttons.json")).isEmpty());
        qputenv("VDAQ_SIM_LOG", QFile::encodeName(TestPaths::tempDir() + QStringLiteral("/driver.log")));
        qputenv("VDAQ_DRIVER_LIBRARY", QFile::encodeName(TestPaths::program(QStringLiteral("libvdaq_linux.so"))));
        bool bAbort = false;
        m_poWindow = MainWindowHarness::poStartWindow(&bAbort);
        QVERIFY(!bAbort);
        QTRY_VERIFY(card(9102));
    }

    void init() { ModalDriver::clear(); }

    void cleanup() { QCOMPARE(ModalDriver::pending(), 0); }

    void cleanupTestCase() { m_poWindow.reset(); }

    // The card added through the window gets its own serial number and is
    // the one that Edit and Delete change.
    void addedCardEditedAndDeleted()
    {
        ModalDriver::expectDialog(
            [](QDialog* poDialog) { QVERIFY(ModalDriver::pressButton(poDialog, QStringLiteral("Add Card"))); });
        QTest::mouseClick(button(QStringLiteral("&Add Demo Device")), Qt::LeftButton);
        QTRY_VERIFY(card(10001));
        QVERIFY(card(10101));
        QCOMPARE(card(10101)->lDemo, 0);

        select(card(10001)->poTreeItem);
        QPushButton* poEdit = button(QStringLiteral("&Edit Demo Device"));
        QTRY_VERIFY(poEdit->isEnabled());
        bool bEditShown = false;
        ModalDriver::expectDialog([&](QDialog* poDialog) {
            bEditShown = true;
            poDialog->reject();
        });
        QTest::mouseClick(poEdit, Qt::LeftButton);
        QVERIFY(bEditShown);
        QCOMPARE(ModalDriver::seen().size(), 0);

        select(card(10001)->poTreeItem);
        QPushButton* poDelete = button(QStringLiteral("Delete Demo Device"));
        QTRY_VERIFY(poDelete->isEnabled());
        ModalDriver::expect(QStringLiteral("Delete"));
        QTest::mouseClick(poDelete, Qt::LeftButton);
        QTRY_VERIFY(!card(10001));
        QVERIFY(card(9102) && card(9101));
    }

    // The driver's own demo cards have no store entry: their buttons are
    // grey and say why; a click through the menu's route says it too.
    void cardWithoutEntryIsNotOffered()
    {
        // A store entry of the same type, so that no count or position
        // can stand for the card.
        ModalDriver::expectDialog(
            [](QDialog* poDialog) { QVERIFY(ModalDriver::pressButton(poDialog, QStringLiteral("Add Card"))); });
        QTest::mouseClick(button(QStringLiteral("&Add Demo Device")), Qt::LeftButton);
        QTRY_VERIFY(card(10001));

        select(card(9102)->poTreeItem);
        QPushButton* poEdit = button(QStringLiteral("&Edit Demo Device"));
        QPushButton* poDelete = button(QStringLiteral("Delete Demo Device"));
        QTRY_VERIFY(!poEdit->isEnabled());
        QVERIFY(!poDelete->isEnabled());
        QVERIFY2(poEdit->toolTip().contains(NOT_STORED), qPrintable(poEdit->toolTip()));
        QVERIFY2(poDelete->toolTip().contains(NOT_STORED), qPrintable(poDelete->toolTip()));

        // The demo LAN box of the driver: nothing to delete either.
        QTreeWidgetItem* poBox = card(9101)->poTreeItem->parent();
        QVERIFY(poBox);
        select(poBox);
        QPushButton* poDeleteAll = button(QStringLiteral("Delete Demo Devices"));
        QTRY_VERIFY(poDeleteAll && !poDeleteAll->isEnabled());
        QVERIFY2(poDeleteAll->toolTip().contains(NOT_STORED), qPrintable(poDeleteAll->toolTip()));

        // Asked all the same (keyboard or menu of an older state), the
        // window tells why and changes nothing.
        select(card(9102)->poTreeItem);
        ModalDriver::expect(QStringLiteral("OK"));
        QMetaObject::invokeMethod(m_poWindow.get(), "slEditDemo");
        QVERIFY(ModalDriver::waitSeen(1));
        QVERIFY2(ModalDriver::seen().first().sText.contains(NOT_STORED), qPrintable(ModalDriver::seen().first().sText));
        QVERIFY(card(10001));
    }
};

QTEST_MAIN(TestDemoButtons)
#include "test_demo_buttons.moc"
