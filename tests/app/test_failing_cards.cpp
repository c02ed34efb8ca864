// Cards that fail to open, in the main window at start-up: the box names
// the card, the tree marks each such card with an icon and its state in the
// value column, and the greyed buttons say why in their tool tips.
#include "MainWindowHarness.h"
#include "ModalDriver.h"
#include "TestPaths.h"
#include "control/app/CVdaqControl.h"
#include "control/core/CardInfo.h"
#include "control/core/CardInventory.h"

#include <QFile>
#include <QPushButton>
#include <QTreeWidget>
#include <QtTest>
#include <memory>

namespace {

// As sim/scenarios/faults.json: a healthy card, one another program holds,
// one that needs a power cycle and one whose clock does not lock.
const char* const SCENARIO = R"({"cards": [
    {"type": "0x094451", "serial": 9001, "memoryMB": 64},
    {"type": "0x094451", "serial": 9002, "memoryMB": 64, "openError": 11},
    {"type": "0x074451", "serial": 7003, "memoryMB": 64, "openError": 66},
    {"type": "0x033122", "serial": 3002, "memoryMB": 64,
     "openError": {"code": 263, "text": "Clock section not locked: check the reference clock"}}]})";

} // namespace

class TestFailingCards : public QObject
{
    Q_OBJECT

    std::unique_ptr<CVdaqControl> m_poWindow;

    QPushButton* button(const QString& sText) const { return MainWindowHarness::poButton(*m_poWindow, sText); }
    const CardInfo* card(int32_t lSerial) const { return MainWindowHarness::poLocalCard(*m_poWindow, lSerial); }

private slots:
    void initTestCase()
    {
        QVERIFY(!TestPaths::useScenario(SCENARIO, QStringLiteral("failing.json")).isEmpty());
        qputenv("VDAQ_SIM_LOG", QFile::encodeName(TestPaths::tempDir() + QStringLiteral("/driver.log")));
        qputenv("VDAQ_DRIVER_LIBRARY", QFile::encodeName(TestPaths::program(QStringLiteral("libvdaq_linux.so"))));
        ModalDriver::expect(QStringLiteral("OK"));
        bool bAbort = false;
        m_poWindow = MainWindowHarness::poStartWindow(&bAbort);
        QVERIFY(!bAbort);
        QTRY_VERIFY(card(3002));
    }

    void cleanupTestCase() { m_poWindow.reset(); }

    // The start-up box names the card, not only its device file.
    void boxNamesTheCard()
    {
        QTRY_COMPARE(ModalDriver::seen().size(), 1);
        const QString sText = ModalDriver::seen().first().sText;
        QVERIFY2(sText.startsWith("Open of card Ark.3122 sn 03002 with handle /dev/vdaq3 failed with error:\n"
                                  "Clock section not locked"),
                 qPrintable(sText));
    }

    void treeMarksFailedCards_data()
    {
        QTest::addColumn<int>("lSerial");
        QTest::addColumn<QString>("sValue");
        QTest::addColumn<bool>("bMarked");
        QTest::newRow("healthy") << 9001 << "sn 9001" << false;
        QTest::newRow("used by another program") << 9002 << "used by other application" << true;
        QTest::newRow("power cycle") << 7003 << "open failed: power cycle needed" << true;
        QTest::newRow("clock not locked")
            << 3002 << "open failed: Clock section not locked: check the reference clock" << true;
    }

    void treeMarksFailedCards()
    {
        QFETCH(int, lSerial);
        QFETCH(QString, sValue);
        QFETCH(bool, bMarked);
        QTreeWidgetItem* poItem = card(lSerial)->poTreeItem;
        QVERIFY(poItem);
        QCOMPARE(poItem->text(1), sValue);
        QCOMPARE(!poItem->icon(0).isNull(), bMarked);
        QCOMPARE(poItem->toolTip(1).isEmpty(), !bMarked);
    }

    // Greyed buttons say why; an enabled one keeps its own tip.
    void greyedButtonsSayWhy_data()
    {
        QTest::addColumn<int>("lSerial");
        QTest::addColumn<QString>("sWhy");
        QTest::newRow("power cycle") << 7003 << "could not be opened: power cycle needed";
        QTest::newRow("clock") << 3002 << "could not be opened: Clock section not locked";
        QTest::newRow("used") << 9002 << "used by another application";
    }

    void greyedButtonsSayWhy()
    {
        QFETCH(int, lSerial);
        QFETCH(QString, sWhy);
        m_poWindow->poTree()->setCurrentItem(card(lSerial)->poTreeItem);
        for (const char* sz : {"&Memory Test", "&Calibration", "M&onitor"}) {
            QPushButton* poButton = button(QLatin1String(sz));
            QVERIFY2(poButton, sz);
            QTRY_VERIFY(!poButton->isEnabled());
            QVERIFY2(poButton->toolTip().contains(sWhy), qPrintable(poButton->toolTip()));
        }
        m_poWindow->poTree()->setCurrentItem(card(9001)->poTreeItem);
        QPushButton* poMemTest = button(QStringLiteral("&Memory Test"));
        QTRY_VERIFY(poMemTest->isEnabled());
        QVERIFY(!poMemTest->toolTip().contains(sWhy));
    }
};

QTEST_MAIN(TestFailingCards)
#include "test_failing_cards.moc"
