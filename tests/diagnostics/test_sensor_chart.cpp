// The monitor's chart: which sensors it draws in which panel, how their
// lines are told apart, the history as comma-separated values, and the
// chart in the dialog (group rows, tool tip, saving as PNG and CSV).
#include "ModalDriver.h"
#include "PlantedPath.h"
#include "TestPaths.h"
#include "control/core/CardInfo.h"
#include "control/core/SensorTable.h"
#include "control/core/StartOptions.h"
#include "control/diagnostics/CMonitor.h"
#include "control/diagnostics/ChartStyle.h"
#include "control/diagnostics/SensorChart.h"
#include "control/diagnostics/SensorChartPlan.h"
#include "control/driver/VdaqLibrary.h"

#include <QFile>
#include <QImage>
#include <QPushButton>
#include <QSet>
#include <QTreeWidget>
#include <QtTest>

namespace {

enum Type
{
    V = SensorTable::VOLTAGE,
    A = SensorTable::CURRENT,
    W = SensorTable::POWER,
    C = SensorTable::TEMPERATURE,
    RPM = SensorTable::FAN
};

SensorReading oReading(const char* szName, int32_t lGroup, int32_t lType, int32_t lRaw = 1000)
{
    return SensorReading{QString::fromUtf8(szName), QString(), lGroup, lType, lRaw};
}

// A base card with two temperatures, eleven voltages, "Core" both as a
// voltage and as a current, a fan; a module with one temperature and two
// voltages; the LAN box's temperature.
SensorHistory oLab()
{
    QVector<SensorReading> ao{oReading("Base FPGA Temperature", 0, C, 50),
                              oReading("Base Board Temperature", 0, C, 38)};
    for (int i = 0; i < 10; ++i)
        ao << oReading(qPrintable(QStringLiteral("Rail %1").arg(i)), 0, V, 1000 + i);
    ao << oReading("Core", 0, V, 999) << oReading("Core", 0, A, 4150) << oReading("Base Fan0", 0, RPM, 4100);
    ao << oReading("ModA Temperature", 1, C, 47) << oReading("ModA0", 1, V, 3300) << oReading("ModA1", 1, V, 1800);
    ao << oReading("Temperature", 2, C, 31);
    SensorHistory oHistory;
    oHistory.vAdd(0.0, ao);
    oHistory.vAdd(1.0, ao);
    return oHistory;
}

// "title: legend, legend (+n)" per panel.
QStringList asPanels(const QVector<SensorChartPlan::Panel>& aoPanels)
{
    QStringList as;
    for (const SensorChartPlan::Panel& o : aoPanels) {
        QStringList asLegends;
        for (const SensorChartPlan::Line& oLine : o.aoLines)
            asLegends << oLine.sLegend;
        as << o.sTitle + QStringLiteral(": ") + asLegends.join(QStringLiteral(", ")) +
                  (o.lLeftOut ? QStringLiteral(" (+%1)").arg(o.lLeftOut) : QString());
    }
    return as;
}

QString key(int32_t lGroup, int32_t lType, const char* szName)
{
    return SensorChartPlan::sKey(lGroup, lType, QString::fromUtf8(szName));
}

const QString RAILS_0_7 = QStringLiteral("Rail 0 (V), Rail 1 (V), Rail 2 (V), Rail 3 (V), Rail 4 (V), Rail 5 (V), "
                                         "Rail 6 (V), Rail 7 (V)");

} // namespace

class TestSensorChart : public QObject
{
    Q_OBJECT

    CardInfo m_oCard;

private slots:
    void initTestCase()
    {
        const QString sPath = TestPaths::useScenario(R"({"cards": [{"type": "0x094451", "serial": 9003}]})",
                                                     QStringLiteral("monitor.json"));
        QVERIFY(!sPath.isEmpty());
        qputenv("VDAQ_SIM_LOG", QFile::encodeName(TestPaths::tempDir() + QStringLiteral("/driver.log")));
        QCOMPARE(dwBindVdaqLibraryFile(TestPaths::program(QStringLiteral("libvdaq_linux.so")), false), 0u);
        std::snprintf(m_oCard.pszDeviceName, sizeof m_oCard.pszDeviceName, "/dev/vdaq0");
        m_oCard.lCardType = 0x094451;
        m_oCard.lSerialNumber = 9003;
    }

    void init()
    {
        g_oStartOptions = StartOptions();
        ModalDriver::clear();
    }

    void cleanup() { QCOMPARE(ModalDriver::pending(), 0); }

    void plan_data()
    {
        QTest::addColumn<QStringList>("asPicked");
        QTest::addColumn<QStringList>("asExpected");
        QTest::newRow("nothing picked: the first group, a panel per unit, eight lines at most")
            << QStringList()
            << QStringList{QStringLiteral("Temperature (\u00B0C): Base FPGA Temperature (\u00B0C), Base Board "
                                          "Temperature (\u00B0C)"),
                           QStringLiteral("Voltage (V): ") + RAILS_0_7 + QStringLiteral(" (+3)"),
                           QStringLiteral("Current (A): Core (A)"), QStringLiteral("Fan speed (RPM): Base Fan0 (RPM)")};
        QTest::newRow("picked rows of two groups")
            << QStringList{key(1, V, "ModA1"), key(0, C, "Base Board Temperature"), key(2, C, "Temperature")}
            << QStringList{QStringLiteral("Temperature (\u00B0C): Base Board Temperature (\u00B0C), Temperature "
                                          "(\u00B0C)"),
                           QStringLiteral("Voltage (V): ModA1 (V)")};
        QTest::newRow("the same name as voltage and current")
            << QStringList{key(0, V, "Core"), key(0, A, "Core")}
            << QStringList{QStringLiteral("Voltage (V): Core (V)"), QStringLiteral("Current (A): Core (A)")};
        QTest::newRow("picks that no longer exist: the first group")
            << QStringList{key(0, V, "Gone")}
            << QStringList{QStringLiteral("Temperature (\u00B0C): Base FPGA Temperature (\u00B0C), Base Board "
                                          "Temperature (\u00B0C)"),
                           QStringLiteral("Voltage (V): ") + RAILS_0_7 + QStringLiteral(" (+3)"),
                           QStringLiteral("Current (A): Core (A)"), QStringLiteral("Fan speed (RPM): Base Fan0 (RPM)")};
    }

    void plan()
    {
        QFETCH(QStringList, asPicked);
        QFETCH(QStringList, asExpected);
        const SensorHistory oHistory = oLab();
        const QVector<SensorChartPlan::Panel> aoPanels = SensorChartPlan::aoPlan(oHistory, asPicked);
        QCOMPARE(asPanels(aoPanels), asExpected);
        for (const SensorChartPlan::Panel& o : aoPanels) {
            // Within a panel every line has a style of its own and draws its own sensor.
            QSet<int> alStyles;
            for (const SensorChartPlan::Line& oLine : o.aoLines) {
                alStyles.insert(oLine.lStyle);
                QVERIFY(oLine.sLegend.startsWith(oHistory.aoSeries().at(oLine.lSeries).sName));
                QCOMPARE(oHistory.aoSeries().at(oLine.lSeries).lType, o.lType);
            }
            QCOMPARE(alStyles.size(), o.aoLines.size());
        }
    }

    void emptyHistoryPlansNothing() { QVERIFY(SensorChartPlan::aoPlan(SensorHistory(), {}).isEmpty()); }

    void linesToldApartByColourAndDash()
    {
        // Okabe and Ito's eight colours, each used once in a chart.
        const QSet<QRgb> oOkabeIto{0x000000, 0xE69F00, 0x56B4E9, 0x009E73, 0xF0E442, 0x0072B2, 0xD55E00, 0xCC79A7};
        QSet<QRgb> oColours;
        QSet<QPair<QRgb, int>> oStyles;
        for (int i = 0; i < ChartStyle::MAX_LINES; ++i) {
            oColours.insert(ChartStyle::oColour(i).rgb() & 0xFFFFFF);
            oStyles.insert({ChartStyle::oColour(i).rgb(), int(ChartStyle::eDash(i))});
            QCOMPARE(ChartStyle::oPen(i).color(), ChartStyle::oColour(i));
            QCOMPARE(ChartStyle::oPen(i).style(), ChartStyle::eDash(i));
        }
        QCOMPARE(oColours, oOkabeIto);
        QCOMPARE(oStyles.size(), ChartStyle::MAX_LINES);
        // Neighbours differ in both cues, so two lines side by side never look alike in grey.
        for (int i = 1; i < ChartStyle::MAX_LINES; ++i)
            QVERIFY(ChartStyle::eDash(i) != ChartStyle::eDash(i - 1));
    }

    // The chart in words for a screen reader: each panel's quantity, each
    // sensor's latest value and its range over the window.
    void chartDescribedInWords()
    {
        SensorHistory oHistory;
        SensorChart oChart(&oHistory);
        QVERIFY(oChart.accessibleDescription().startsWith("No values yet"));
        oHistory.vAdd(0.0, {oReading("12V Bus", 0, V, 12030), oReading("Base FPGA Temperature", 0, C, 52)});
        oHistory.vAdd(1.0, {oReading("12V Bus", 0, V, 11990), oReading("Base FPGA Temperature", 0, C, 55)});
        oChart.vRefresh();
        QCOMPARE(oChart.accessibleName(), QStringLiteral("Sensor chart"));
        QCOMPARE(oChart.accessibleDescription(),
                 QStringLiteral("Last 120 s. Temperature (\u00B0C): Base FPGA Temperature (\u00B0C) now 55, from 52 to "
                                "55. Voltage (V): 12V Bus (V) now 11.99, from 11.99 to 12.03."));
    }

    void historyAsCsv()
    {
        SensorHistory oHistory;
        oHistory.vAdd(0.0, {oReading("12V Bus", 0, V, 12030), oReading("Base FPGA Temperature", 0, C, 52)});
        // The temperature dropped out of the second pass; a name with a comma and quotes.
        oHistory.vAdd(1.002, {oReading("12V Bus", 0, V, 999), oReading("Fan \"A\", left", 2, RPM, 4100)});
        QCOMPARE(oHistory.sCsv(),
                 QStringLiteral("Time (s),12V Bus (V) [Base card],Base FPGA Temperature (\u00B0C) [Base card],"
                                "\"Fan \"\"A\"\", left (RPM) [Lanbay]\"\n"
                                "0.000,12.03,52,\n"
                                "1.002,0.999,,4100\n"));
    }

    void dialogChartsGroupsAndSaves()
    {
        CMonitor oDialog(&m_oCard);
        QVERIFY(QTest::qWaitFor([&] { return !oDialog.bRunning(); }, 10000));
        oDialog.show();
        QTest::mouseClick(oDialog.findChild<QPushButton*>(QStringLiteral("m_poButtonChart")), Qt::LeftButton);
        QTest::mouseClick(oDialog.findChild<QPushButton*>(QStringLiteral("m_poButtonLoop")), Qt::LeftButton);
        QVERIFY(QTest::qWaitFor([&] { return oDialog.oHistory().dLastTime() >= 2.0; }, 15000));
        QTest::mouseClick(oDialog.findChild<QPushButton*>(QStringLiteral("m_poButtonCancel")), Qt::LeftButton);
        QVERIFY(QTest::qWaitFor([&] { return !oDialog.bRunning(); }, 10000));

        auto* poChart = oDialog.findChild<SensorChart*>();
        QVERIFY(poChart);
        // Nothing selected: the base card's sensors.
        for (const SensorChartPlan::Panel& o : poChart->aoPlan()) {
            for (const SensorChartPlan::Line& oLine : o.aoLines)
                QCOMPARE(oDialog.oHistory().aoSeries().at(oLine.lSeries).lGroup, 0);
        }
        // Selecting the module's group row charts all of the module's sensors.
        auto* poTree = oDialog.findChild<QTreeWidget*>();
        QTreeWidgetItem* poModule = poTree->topLevelItem(1);
        QCOMPARE(poModule->text(0), QStringLiteral("Module"));
        QVERIFY(poModule->childCount() > 0);
        poTree->clearSelection();
        poModule->setSelected(true);
        int lLines = 0, lLeftOut = 0;
        for (const SensorChartPlan::Panel& o : poChart->aoPlan()) {
            lLeftOut += o.lLeftOut;
            for (const SensorChartPlan::Line& oLine : o.aoLines) {
                QCOMPARE(oDialog.oHistory().aoSeries().at(oLine.lSeries).lGroup, 1);
                ++lLines;
            }
        }
        QCOMPARE(lLines + lLeftOut, poModule->childCount());

        // The tool tip names the sensor under the pointer: the first line's last point.
        poChart->repaint();
        QImage oImage(poChart->size(), QImage::Format_ARGB32);
        poChart->render(&oImage);
        const SensorChartPlan::Panel oFirst = poChart->aoPlan().first();
        const auto& oSeries = oDialog.oHistory().aoSeries().at(oFirst.aoLines.first().lSeries);
        bool bFound = false;
        for (int x = poChart->width() - 1; x >= 0 && !bFound; --x) {
            for (int y = 0; y < poChart->height() / 2 && !bFound; ++y) {
                const QString sTip = poChart->sValueAt(QPoint(x, y));
                bFound = sTip.startsWith(oSeries.sName + QStringLiteral(": "));
            }
        }
        QVERIFY2(bFound, qPrintable(oSeries.sName));
        QCOMPARE(poChart->sValueAt(QPoint(1, 1)), QString());

        const QString sPng = TestPaths::tempDir() + QStringLiteral("/chart");
        ModalDriver::expectFile(sPng);
        QTest::mouseClick(oDialog.findChild<QPushButton*>(QStringLiteral("m_poButtonSaveChart")), Qt::LeftButton);
        QCOMPARE(ModalDriver::seen().value(0).sTitle, QStringLiteral("Save chart"));
        const QImage oSaved(sPng + QStringLiteral(".png"));
        QCOMPARE(oSaved.size(), poChart->size() * poChart->devicePixelRatioF());

        const QString sCsv = TestPaths::tempDir() + QStringLiteral("/history.csv");
        ModalDriver::expectFile(sCsv);
        QTest::mouseClick(oDialog.findChild<QPushButton*>(QStringLiteral("m_poButtonSaveHistory")), Qt::LeftButton);
        QFile oCsv(sCsv);
        QVERIFY(oCsv.open(QIODevice::ReadOnly));
        QCOMPARE(QString::fromUtf8(oCsv.readAll()), oDialog.oHistory().sCsv());
    }

    // Planted at the chosen path by another user: the chart and the history
    // are refused with a warning that names the path, nothing touched.
    void savePlantedPathIsRefused_data()
    {
        QTest::addColumn<QString>("slot");
        QTest::addColumn<QString>("title");
        QTest::addColumn<QString>("name");
        QTest::addColumn<int>("plant");
        QTest::addColumn<bool>("replaceQuestion");
        const struct
        {
            const char* pszSlot;
            const char* pszTitle;
            const char* pszName;
        } aoSaves[] = {{"slSaveChart", "Save chart", "chart.png"}, {"slSaveHistory", "Save history", "history.csv"}};
        for (const auto& oSave : aoSaves) {
            QTest::addRow("%s, link to a file", oSave.pszName)
                << oSave.pszSlot << oSave.pszTitle << oSave.pszName << int(PlantedPath::LINK_TO_FILE) << true;
            QTest::addRow("%s, dangling link", oSave.pszName)
                << oSave.pszSlot << oSave.pszTitle << oSave.pszName << int(PlantedPath::DANGLING_LINK) << false;
            QTest::addRow("%s, FIFO", oSave.pszName)
                << oSave.pszSlot << oSave.pszTitle << oSave.pszName << int(PlantedPath::FIFO) << true;
        }
    }

    void savePlantedPathIsRefused()
    {
        QFETCH(QString, slot);
        QFETCH(QString, title);
        QFETCH(QString, name);
        QFETCH(int, plant);
        QFETCH(bool, replaceQuestion);
        CMonitor oDialog(&m_oCard);
        QVERIFY(QTest::qWaitFor([&] { return !oDialog.bRunning(); }, 10000));
        PlantedPath oPlanted(QStringLiteral("chart"), name);
        QVERIFY(oPlanted.bPlant(PlantedPath::Kind(plant)));
        ModalDriver::expectFile(oPlanted.sPath());
        if (replaceQuestion)
            ModalDriver::expect(QStringLiteral("Yes")); // the file dialog's own question
        ModalDriver::expect(QStringLiteral("OK"));
        QMetaObject::invokeMethod(&oDialog, slot.toLatin1().constData());
        const ModalDriver::Seen oWarning = ModalDriver::seen().last();
        QCOMPARE(oWarning.sTitle, title);
        QVERIFY2(oWarning.sText.contains(oPlanted.sPath() + QStringLiteral(" is ") +
                                         PlantedPath::sKindWords(PlantedPath::Kind(plant))),
                 qPrintable(oWarning.sText));
        QCOMPARE(oPlanted.sUntouched(), QString());
    }

    void saveFailureIsTold()
    {
        CMonitor oDialog(&m_oCard);
        QVERIFY(QTest::qWaitFor([&] { return !oDialog.bRunning(); }, 10000));
        ModalDriver::expectFile(TestPaths::tempDir() + QStringLiteral("/no such folder/history.csv"));
        ModalDriver::expect(QStringLiteral("OK"));
        QMetaObject::invokeMethod(&oDialog, "slSaveHistory");
        QCOMPARE(ModalDriver::seen().size(), 2);
        QCOMPARE(ModalDriver::seen().at(1).sTitle, QStringLiteral("Save history"));
        QVERIFY(ModalDriver::seen().at(1).sText.contains(QStringLiteral("no such folder")));
    }
};

QTEST_MAIN(TestSensorChart)
#include "test_sensor_chart.moc"
