// The sensor monitor dialog and its worker on scenario cards of the
// simulated driver: one reading into the tree, empty masks, a mask that
// cannot be read, a loop through a sensor that drops out and returns, the
// groups' expanded state across readings and dialogs, the history behind
// the chart, and what Save writes.
#include "DriverLogLevel.h"
#include "ModalDriver.h"
#include "TestPaths.h"
#include "control/core/CardInfo.h"
#include "control/core/CardNameFormatter.h"
#include "control/core/StartOptions.h"
#include "control/diagnostics/CMonitor.h"
#include "control/diagnostics/CMonitorThread.h"
#include "control/driver/VdaqLibrary.h"
#include "control/driver/vdaq_api.h"

#include <QElapsedTimer>
#include <QFile>
#include <QProgressBar>
#include <QPushButton>
#include <QTreeWidget>
#include <QtTest>

namespace {

const QByteArray SCENARIO = R"({
  "cards": [
    {"type": "0x074451", "serial": 7001, "sensors": {"maskA": "0x80000000000011", "maskB": 0,
                                                     "values": {"500025": 45, "500000": 999, "500100": -3}}},
    {"type": "0x094451", "serial": 9001, "sensors": {"maskA": 0, "maskB": 0}},
    {"type": "0x094451", "serial": 9002, "absent": [510001]},
    {"type": "0x074451", "serial": 7002, "sensors": {"maskA": "0x80000", "maskB": 0, "values": {"500015": 5000},
                                                     "failReads": {"register": 500015, "reads": [2, 3], "code": 67}}},
    {"type": "0x094451", "serial": 9003},
    {"type": "0x094451", "serial": 9004, "sensors": {"maskA": "0x1C00", "maskB": 0,
                                                     "values": {"500006": 3300, "500007": 999, "500008": 999}}},
    {"type": "0x094451", "serial": 9005, "sensors": {"maskA": "0x1C00", "maskB": 0,
                                                     "values": {"500006": 3300, "500007": 2500, "500008": 1001}}}
  ]
})";

// Indexes into m_aoCards. The order matches both the scenario's cards array and the type and
// serial arrays in initTestCase, so a new card must go in at the same position in all three.
// CARD_COUNT stays last because it sizes those arrays.
enum
{
    FIXED,
    EMPTY,
    NO_MASK_B,
    DROPS_OUT,
    // Its scenario entry has no sensors key. The chart test still expects its loop to record more
    // than 40 series.
    EON,
    // Differs from CORE_HIGH in two values: 999 against 2500 and 1001. The rows show the unit
    // stays in volts on either side of 1 V.
    CORE_LOW,
    CORE_HIGH,
    CARD_COUNT
};

// The dialog with what a test reads.
class MonitorDialog : public CMonitor
{
public:
    // The base constructor starts the first reading. That is why every test waits for bRunning()
    // to turn false before it looks at the tree.
    explicit MonitorDialog(CardInfo* pstCard) : CMonitor(pstCard) {}

    // Every pass as the tree showed it after the report.
    QStringList asPasses;

    // The base class runs first so the tree already holds this report when it is captured. The
    // final bDone report is skipped, so asPasses gets exactly one entry per pass.
    void ProcessJobInfo(JOBINFO* pstJobInfo) override
    {
        CMonitor::ProcessJobInfo(pstJobInfo);
        if (!pstJobInfo->bDone)
            asPasses << treeText();
    }

    // "group[hidden,collapsed]: name=value, ..." per top-level row.
    QString treeText() const
    {
        QStringList asRows;
        for (int i = 0; i < m_poTree->topLevelItemCount(); ++i) {
            const QTreeWidgetItem* po = m_poTree->topLevelItem(i);
            QString s = po->text(0);
            if (!po->text(1).isEmpty())
                s += QLatin1Char('=') + po->text(1);
            if (po->isHidden())
                s += QStringLiteral("[hidden]");
            // A group without children never gets the collapsed mark, so hidden empty groups read
            // the same whether or not they are expanded.
            if (po->childCount() && !po->isExpanded())
                s += QStringLiteral("[collapsed]");
            QStringList asChildren;
            for (int j = 0; j < po->childCount(); ++j)
                asChildren << po->child(j)->text(0) + QLatin1Char('=') + po->child(j)->text(1);
            if (!asChildren.isEmpty())
                s += QStringLiteral(": ") + asChildren.join(QStringLiteral(", "));
            asRows << s;
        }
        return asRows.join(QStringLiteral(" | "));
    }
    // Accessors that expose the base dialog's protected widgets to the tests.
    QTreeWidget* tree() const { return m_poTree; }
    QProgressBar* progress() const { return m_poProgress; }
    // Finds the button by object name and returns null if no such child exists.
    QPushButton* button(const char* szName) const { return findChild<QPushButton*>(QLatin1String(szName)); }
};

} // namespace

// The card table is filled once in initTestCase and shared by every test. init resets the
// program-wide state before each test.
class TestMonitorJob : public QObject
{
    Q_OBJECT

    CardInfo m_aoCards[CARD_COUNT];

private slots:
    void initTestCase()
    {
        // An empty path means the scenario could not be put in place; every test depends on it.
        const QString sPath = TestPaths::useScenario(SCENARIO, QStringLiteral("monitor.json"));
        QVERIFY(!sPath.isEmpty());
        // Points the simulated driver's log into the test's temporary folder.
        qputenv("VDAQ_SIM_LOG", QFile::encodeName(TestPaths::tempDir() + QStringLiteral("/driver.log")));
        // A return of 0 means the simulated driver library was bound.
        QCOMPARE(dwBindVdaqLibraryFile(TestPaths::program(QStringLiteral("libvdaq_linux.so")), false), 0u);
        // Must agree with the scenario by position; for example, index 3 (DROPS_OUT) is type
        // 0x074451, serial 7002, the fourth card there.
        const int32_t alTypes[CARD_COUNT] = {0x074451, 0x094451, 0x094451, 0x074451, 0x094451, 0x094451, 0x094451};
        const int32_t alSerials[CARD_COUNT] = {7001, 9001, 9002, 7002, 9003, 9004, 9005};
        for (int i = 0; i < CARD_COUNT; ++i) {
            // Produces "/dev/vdaq0" to "/dev/vdaq6", bounded by the size of the name field.
            std::snprintf(m_aoCards[i].pszDeviceName, sizeof m_aoCards[i].pszDeviceName, "/dev/vdaq%d", i);
            m_aoCards[i].lCardType = alTypes[i];
            m_aoCards[i].lSerialNumber = alSerials[i];
        }
    }

    void init()
    {
        // The group expanded states are held for the whole program. Without resetting them, a
        // group collapsed in one test would stay collapsed in later ones.
        g_oStartOptions = StartOptions();
        CMonitor::vResetGroupStates();
        ModalDriver::clear();
    }

    // Every answer queued with ModalDriver, such as the file name in the Save test, must have been
    // used.
    void cleanup() { QCOMPARE(ModalDriver::pending(), 0); }

    // The dialog reads once as soon as it opens.
    void oneReading_data()
    {
        QTest::addColumn<int>("card");
        QTest::addColumn<QString>("tree");
        // The scenario's 999 appears as 0.999 V. It falls outside 10.800 V to 13.200 V, so it
        // carries the range mark. Module and Lanbay have nothing in the mask and are hidden.
        QTest::newRow("values") << int(FIXED)
                                << QStringLiteral("Base card: Base FPGA Temperature=    45 \u00B0C, "
                                                  "Base Board Temperature=    -3 \u00B0C, "
                                                  "12V Bus=  0.999 V  [outside 10.800 V to 13.200 V]"
                                                  " | Module[hidden] | Lanbay[hidden]");
        // One unit per sensor whatever the value (never "999.00 mV" on one
        // card and "1.00 V" on the next); a rail outside its range is marked.
        QTest::newRow("core just below 1 V") << int(CORE_LOW)
                                             << QStringLiteral("Base card: 3v3=  3.300 V, "
                                                               "2v5=  0.999 V  [outside 2.250 V to 2.750 V], "
                                                               "Core=  0.999 V | Module[hidden] | Lanbay[hidden]");
        // 1001 becomes 1.001 V, and 2v5 at 2.500 V is inside its range, so no row is marked.
        QTest::newRow("core just above 1 V") << int(CORE_HIGH)
                                             << QStringLiteral("Base card: 3v3=  3.300 V, 2v5=  2.500 V, "
                                                               "Core=  1.001 V | Module[hidden] | Lanbay[hidden]");
        // With both masks zero every group is hidden, and no error row appears.
        QTest::newRow("empty masks") << int(EMPTY) << "Base card[hidden] | Module[hidden] | Lanbay[hidden]";
        // Mask B missing: register 510001 is not there (0x402).
        QTest::newRow("mask cannot be read") << int(NO_MASK_B) << "Error=1026";
    }

    // Each row opens a new dialog on its card. The row then checks the tree, the progress bar and
    // which buttons the finished worker leaves enabled.
    void oneReading()
    {
        QFETCH(int, card);
        QFETCH(QString, tree);
        MonitorDialog oDialog(&m_aoCards[card]);
        QCOMPARE(oDialog.windowTitle(),
                 QStringLiteral("Monitor ") +
                     CardNameFormatter::sCardName(m_aoCards[card].lCardType, m_aoCards[card].lSerialNumber));
        QVERIFY(QTest::qWaitFor([&] { return !oDialog.bRunning(); }, 10000));
        QCOMPARE(oDialog.treeText(), tree);
        // A reading that fails leaves the progress at 0; a successful one reaches 100.
        QCOMPARE(oDialog.progress()->value(), card == NO_MASK_B ? 0 : 100);
        QVERIFY(oDialog.button("m_poButtonStart")->isEnabled());
        QVERIFY(oDialog.button("m_poButtonLoop")->isEnabled());
        QVERIFY(!oDialog.button("m_poButtonCancel")->isEnabled());
    }

    // A value outside its range is marked in red with a warning icon.
    void outsideValueIsMarked()
    {
        MonitorDialog oDialog(&m_aoCards[CORE_LOW]);
        QVERIFY(QTest::qWaitFor([&] { return !oDialog.bRunning(); }, 10000));
        const QTreeWidgetItem* poGroup = oDialog.tree()->topLevelItem(0);
        // Child 1 is the rail outside its range; child 2 (Core) is inside its range, so it must
        // have no icon.
        QCOMPARE(poGroup->child(1)->text(0), QStringLiteral("2v5"));
        QCOMPARE(poGroup->child(1)->foreground(1).color(), QColor(Qt::red));
        QVERIFY(!poGroup->child(1)->icon(1).isNull());
        QVERIFY(poGroup->child(2)->icon(1).isNull());
    }

    void valuesUseAFixedWidthFont()
    {
        MonitorDialog oDialog(&m_aoCards[FIXED]);
        QVERIFY(QTest::qWaitFor([&] { return !oDialog.bRunning(); }, 10000));
        const QTreeWidgetItem* poRow = oDialog.tree()->topLevelItem(0)->child(0);
        // Values are padded with spaces, as in "    45", and only line up in a fixed-pitch font;
        // the names in column 0 stay proportional.
        QVERIFY(poRow->font(1).fixedPitch());
        QVERIFY(!poRow->font(0).fixedPitch());
    }

    // A sensor that drops out for two passes: the error, then its value again;
    // the dialog stays responsive and Cancel ends the loop.
    void loopShowsErrorAndRecovers()
    {
        MonitorDialog oDialog(&m_aoCards[DROPS_OUT]);
        QVERIFY(QTest::qWaitFor([&] { return !oDialog.bRunning(); }, 10000));
        // Clears the opening reading so that index 0 is the loop's first pass.
        oDialog.asPasses.clear();
        QTest::mouseClick(oDialog.button("m_poButtonLoop"), Qt::LeftButton);
        QVERIFY(oDialog.bRunning());
        // A QProgressBar with maximum 0 shows a busy indicator rather than a percentage.
        QCOMPARE(oDialog.progress()->maximum(), 0); // busy
        // The loop keeps running while this waits, so more than four passes can arrive before
        // Cancel. Only the first four are compared.
        QVERIFY(QTest::qWaitFor([&] { return oDialog.asPasses.size() >= 4; }, 15000));
        QTest::mouseClick(oDialog.button("m_poButtonCancel"), Qt::LeftButton);
        // Cancel takes effect within the click: the worker is already stopped when the click
        // returns.
        QVERIFY(!oDialog.bRunning());
        QCOMPARE(oDialog.progress()->maximum(), 100);
        QCOMPARE(oDialog.progress()->value(), 100);
        const QString sValues = QStringLiteral("Base card[hidden] | Module: +5VA=  5.000 V | Lanbay[hidden]");
        // The first reading of the dialog was read 1; the loop's passes are reads 2, 3, 4, 5.
        QCOMPARE(oDialog.asPasses.mid(0, 4), (QStringList{"Error=67", "Error=67", sValues, sValues}));
        // In loop mode every pass fed the history, the failed ones excepted.
        QCOMPARE(oDialog.oHistory().aoSeries().size(), 1);
        // Passes are counted in asPasses, so any extra successful pass after the first four still
        // matches its history point.
        QCOMPARE(oDialog.oHistory().aoSeries().first().aoPoints.size(), oDialog.asPasses.count(sValues));
    }

    void groupsKeepTheirExpandedState()
    {
        {
            // A scoped dialog, destroyed before the next one opens, shows that the collapsed state
            // outlives its dialog.
            MonitorDialog oDialog(&m_aoCards[FIXED]);
            QVERIFY(QTest::qWaitFor([&] { return !oDialog.bRunning(); }, 10000));
            // Collapsed by hand; the Start pass that follows must not expand the group again.
            oDialog.tree()->topLevelItem(0)->setExpanded(false);
            oDialog.asPasses.clear();
            QTest::mouseClick(oDialog.button("m_poButtonStart"), Qt::LeftButton);
            QVERIFY(QTest::qWaitFor([&] { return !oDialog.bRunning(); }, 10000));
            QVERIFY(oDialog.asPasses.value(0).startsWith(QStringLiteral("Base card[collapsed]: ")));
        }
        // Kept for the program, not the dialog; a failed pass does not forget it.
        MonitorDialog oDialog(&m_aoCards[NO_MASK_B]);
        QVERIFY(QTest::qWaitFor([&] { return !oDialog.bRunning(); }, 10000));
        // The NO_MASK_B reading fails with an error row, and group 0 is still collapsed
        // afterwards.
        QVERIFY(!CMonitor::bGroupExpanded(0));
        MonitorDialog oAgain(&m_aoCards[FIXED]);
        QVERIFY(QTest::qWaitFor([&] { return !oAgain.bRunning(); }, 10000));
        QVERIFY(oAgain.treeText().startsWith(QStringLiteral("Base card[collapsed]: ")));
        // Group 1 was never touched, so it is still expanded.
        QVERIFY(CMonitor::bGroupExpanded(1));
    }

    // The driver's log level (register 299999) is the support tab's level
    // while a worker lives and back at the level found before the dialog once
    // it is gone, however often Start and Loop replaced the worker.
    void driverLogLevelIsRestoredAfterTheDialog()
    {
        // The lambda receives the support tab's level. The dialog is destroyed when the lambda
        // returns, and vCheckRestored compares the register only after that.
        DriverLogLevel::vCheckRestored([this](int32_t lTabLevel) {
            MonitorDialog oDialog(&m_aoCards[FIXED]);
            QVERIFY(QTest::qWaitFor([&] { return !oDialog.bRunning(); }, 10000));
            QCOMPARE(DriverLogLevel::lRead(), lTabLevel);
            // Start twice, each time replacing the finished worker with a new one.
            for (const char* szButton : {"m_poButtonStart", "m_poButtonStart"}) {
                QTest::mouseClick(oDialog.button(szButton), Qt::LeftButton);
                QVERIFY(QTest::qWaitFor([&] { return !oDialog.bRunning(); }, 10000));
                QCOMPARE(DriverLogLevel::lRead(), lTabLevel);
            }
            QTest::mouseClick(oDialog.button("m_poButtonLoop"), Qt::LeftButton);
            QVERIFY(oDialog.bRunning());
            QCOMPARE(DriverLogLevel::lRead(), lTabLevel);
            // Ends the loop; the dialog itself goes away at the end of the lambda.
            QTest::mouseClick(oDialog.button("m_poButtonCancel"), Qt::LeftButton);
        });
    }

    void chartOpensBesideTheTree()
    {
        MonitorDialog oDialog(&m_aoCards[EON]);
        QVERIFY(QTest::qWaitFor([&] { return !oDialog.bRunning(); }, 10000));
        // A single reading records no history.
        QVERIFY(oDialog.oHistory().aoSeries().isEmpty());
        // The dialog must be shown before its width and the tree's visibility mean anything.
        oDialog.show();
        const int lWidth = oDialog.width();
        QTest::mouseClick(oDialog.button("m_poButtonChart"), Qt::LeftButton);
        QVERIFY(oDialog.bChartShown());
        QVERIFY(oDialog.width() > lWidth);
        QVERIFY(oDialog.tree()->isVisible());
        oDialog.asPasses.clear();
        QTest::mouseClick(oDialog.button("m_poButtonLoop"), Qt::LeftButton);
        // Waits for two passes, so each series has at least two points to measure their spacing.
        QVERIFY(QTest::qWaitFor([&] { return oDialog.asPasses.size() >= 2; }, 10000));
        // VDAQ_MONITOR_SCREENSHOT=<file prefix>: a longer loop, the dialog saved as PNG.
        const QString sShot = QString::fromLocal8Bit(qgetenv("VDAQ_MONITOR_SCREENSHOT"));
        if (!sShot.isEmpty()) {
            QVERIFY(QTest::qWaitFor([&] { return oDialog.asPasses.size() >= 12; }, 30000));
            QVERIFY(oDialog.grab().save(sShot + QStringLiteral("-loop-chart.png")));
        }
        QTest::mouseClick(oDialog.button("m_poButtonCancel"), Qt::LeftButton);
        const auto& aoSeries = oDialog.oHistory().aoSeries();
        // Cancel stops the worker at once, so asPasses no longer grows. Each series must then hold
        // one point per pass.
        QVERIFY(aoSeries.size() > 40);
        for (const auto& o : aoSeries)
            QCOMPARE(o.aoPoints.size(), oDialog.asPasses.size());
        // About a second apart.
        const auto& aoPoints = aoSeries.first().aoPoints;
        QVERIFY(aoPoints[1].x() - aoPoints[0].x() > 0.8);
        QTest::mouseClick(oDialog.button("m_poButtonChart"), Qt::LeftButton);
        QVERIFY(!oDialog.bChartShown());
        // Hiding the chart returns the dialog to the width it had before the chart opened.
        QCOMPARE(oDialog.width(), lWidth);
    }

    void saveWritesAlignedValues()
    {
        MonitorDialog oDialog(&m_aoCards[FIXED]);
        QVERIFY(QTest::qWaitFor([&] { return !oDialog.bRunning(); }, 10000));
        const QString sPath = TestPaths::tempDir() + QStringLiteral("/monitor.txt");
        // Queues the answer for the file dialog so Save does not block. cleanup then checks that
        // the answer was used.
        ModalDriver::expectFile(sPath);
        QTest::mouseClick(oDialog.button("m_poButtonSave"), Qt::LeftButton);
        QFile oFile(sPath);
        QVERIFY(oFile.open(QIODevice::ReadOnly));
        // The names are padded to a common column so the values line up, with the card's name as
        // the first line.
        QCOMPARE(QString::fromUtf8(oFile.readAll()),
                 CardNameFormatter::sCardName(0x074451, 7001) +
                     QStringLiteral("\nBase card\n"
                                    "    Base FPGA Temperature:      45 \u00B0C\n"
                                    "    Base Board Temperature:     -3 \u00B0C\n"
                                    "    12V Bus:                  0.999 V  [outside "
                                    "10.800 V to 13.200 V]\n"));
        QCOMPARE(ModalDriver::seen().value(0).sTitle, QStringLiteral("Select file name"));
    }

    // A dialog closed while its loop waits for the next pass ends at once.
    void quitDuringLoop()
    {
        // Created on the heap so that its destruction can be timed.
        auto* poDialog = new MonitorDialog(&m_aoCards[EON]);
        QVERIFY(QTest::qWaitFor([&] { return !poDialog->bRunning(); }, 10000));
        QTest::mouseClick(poDialog->button("m_poButtonLoop"), Qt::LeftButton);
        QVERIFY(QTest::qWaitFor([&] { return poDialog->asPasses.size() >= 2; }, 10000));
        QElapsedTimer oTimer;
        oTimer.start();
        // The loop waits between passes. Deleting the dialog must end the worker without sitting
        // out that wait.
        delete poDialog;
        QVERIFY(oTimer.elapsed() < 900);
    }
};

// QTEST_MAIN creates the application object the widgets need.
QTEST_MAIN(TestMonitorJob)
#include "test_monitor_job.moc"
