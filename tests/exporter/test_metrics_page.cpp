#include "common/LanbayMonitor.h"
#include "control/core/SensorTable.h"
#include "exporter/MetricsPage.h"
#include "exporter/MetricsText.h"

#include <QtTest>

// The text format: label values escaped, numbers as Prometheus reads them,
// and a page of a small lab written out by hand.
class TestMetricsPage : public QObject
{
    Q_OBJECT

private slots:
    void escapeLabelValue_data();
    void escapeLabelValue();
    void value_data();
    void value();
    void pageOfSmallLab();
    void sensorValuesAsWritten();
    void boxWithoutAnswerShowsNoAnswer();
    void pageWithoutReading();
};

void TestMetricsPage::escapeLabelValue_data()
{
    QTest::addColumn<QString>("sValue");
    QTest::addColumn<QByteArray>("baEscaped");
    QTest::newRow("plain") << QStringLiteral("QX2.4451-02") << QByteArray("QX2.4451-02");
    QTest::newRow("backslash") << QStringLiteral("a\\b") << QByteArray("a\\\\b");
    QTest::newRow("quote") << QStringLiteral("say \"hi\"") << QByteArray("say \\\"hi\\\"");
    QTest::newRow("newline") << QStringLiteral("box\n") << QByteArray("box\\n");
    QTest::newRow("all three") << QStringLiteral("\\\"\n") << QByteArray("\\\\\\\"\\n");
    QTest::newRow("line end injection") << QStringLiteral("x\"} 1\nvdaq_fake 1")
                                        << QByteArray("x\\\"} 1\\nvdaq_fake 1");
    QTest::newRow("utf-8") << QString::fromUtf8("Büro °C")
                           << QByteArray("B\xc3\xbcro \xc2\xb0"
                                         "C");
    QTest::newRow("empty") << QString() << QByteArray();
}

void TestMetricsPage::escapeLabelValue()
{
    QFETCH(QString, sValue);
    QFETCH(QByteArray, baEscaped);
    QCOMPARE(MetricsText::baEscapeLabelValue(sValue), baEscaped);
}

void TestMetricsPage::value_data()
{
    QTest::addColumn<double>("dValue");
    QTest::addColumn<QByteArray>("baText");
    QTest::newRow("whole") << 12.0 << QByteArray("12");
    QTest::newRow("negative whole") << -1.0 << QByteArray("-1");
    QTest::newRow("millivolts") << 0.999 << QByteArray("0.999");
    QTest::newRow("volts") << 12.345 << QByteArray("12.345");
    QTest::newRow("rate") << 1536.5 * 1048576.0 << QByteArray("1611137024");
    QTest::newRow("small") << 0.045 << QByteArray("0.045");
    QTest::newRow("shortest") << 1.003 << QByteArray("1.003");
    QTest::newRow("nan") << qQNaN() << QByteArray("NaN");
    QTest::newRow("+inf") << qInf() << QByteArray("+Inf");
    QTest::newRow("-inf") << -qInf() << QByteArray("-Inf");
}

void TestMetricsPage::value()
{
    QFETCH(double, dValue);
    QFETCH(QByteArray, baText);
    QCOMPARE(MetricsText::baValue(dValue), baText);
}

void TestMetricsPage::pageOfSmallLab()
{
    FleetReading oReading;
    CardReading oLocal;
    oLocal.sDevice = QStringLiteral("/dev/vdaq0");
    oLocal.lCardType = 0x074451;
    oLocal.lSerialNumber = 7001;
    oLocal.sFirmwareControl = QStringLiteral("1.23");
    oLocal.sFirmwareGolden = QStringLiteral("2.05");
    oLocal.sFirmwareActive = QStringLiteral("1.23 (Standard)");
    oLocal.aoSensors = {
        {QStringLiteral("Base FPGA Temperature"), {}, SensorTable::BASE_CARD, SensorTable::TEMPERATURE, 45},
        {QStringLiteral("12V Bus"), {}, SensorTable::BASE_CARD, SensorTable::VOLTAGE, 12345},
        {QStringLiteral("-CP"), {}, SensorTable::BASE_CARD, SensorTable::VOLTAGE, -999},
        {QStringLiteral("I_12V In"), {}, SensorTable::BASE_CARD, SensorTable::CURRENT, 1500},
        {QStringLiteral("P_12V In"), {}, SensorTable::BASE_CARD, SensorTable::POWER, 18518},
        {QStringLiteral("Base Fan0"), {}, SensorTable::BASE_CARD, SensorTable::FAN, 4200},
    };
    CardReading oBusy;
    oBusy.sDevice = QStringLiteral("/dev/vdaq1");
    oBusy.lCardType = 0x094451;
    oBusy.lSerialNumber = 9001;
    oBusy.lState = CardReading::BUSY;
    CardReading oRemote;
    oRemote.sDevice = QStringLiteral("TCPIP[0]::127.0.0.5::inst0::INSTR");
    oRemote.lCardType = 0x094451;
    oRemote.lSerialNumber = 611;
    oRemote.bRemote = true;
    oRemote.sBox = QStringLiteral("127.0.0.5");
    oRemote.lState = CardReading::UNREACHABLE;
    oReading.aoCards = {oLocal, oBusy, oRemote};
    BoxReading oBox;
    oBox.sAddress = QStringLiteral("127.0.0.5");
    oBox.sName = QStringLiteral("QX2 \"lab\"\nrack 3");
    oBox.lState = LanbayMonitor::STATE_USED_ELSEWHERE;
    oBox.bModel = true;
    oBox.lLanbayType = 0x02445102;
    oReading.aoBoxes = {oBox};
    StoredResult oResult;
    oResult.sTest = QStringLiteral("standard");
    oResult.sDevice = QStringLiteral("/dev/vdaq0");
    oResult.bHasCard = true;
    oResult.llSerial = 7001;
    oResult.llEndMs = 1797161400250;
    oResult.bPassed = true;
    oResult.llErrorCount = 0;
    oResult.bHasRate = true;
    oResult.dRateMiBps = 512.5;
    oReading.aoResults = {oResult};
    oReading.lResultFilesIgnored = 2;
    oReading.dDurationSeconds = 0.25;

    const QByteArray baPage = MetricsPage::baRender(&oReading, {7, false});
    const QList<QByteArray> abaExpected = {
        "vdaq_card_info{device=\"/dev/vdaq0\",serial=\"7001\",type=\"Cyr.4451-x8\",series=\"Cyr\","
        "firmware_control=\"1.23\",firmware_golden=\"2.05\",firmware_active=\"1.23 (Standard)\",remote=\"false\","
        "box=\"\"} 1",
        "vdaq_card_info{device=\"TCPIP[0]::127.0.0.5::inst0::INSTR\",serial=\"611\",type=\"Eon.4451-x4\","
        "series=\"Eon\",firmware_control=\"\",firmware_golden=\"\",firmware_active=\"\",remote=\"true\","
        "box=\"127.0.0.5\"} 1",
        "vdaq_card_busy{device=\"/dev/vdaq0\",serial=\"7001\"} 0",
        "vdaq_card_busy{device=\"/dev/vdaq1\",serial=\"9001\"} 1",
        "vdaq_card_busy{device=\"TCPIP[0]::127.0.0.5::inst0::INSTR\",serial=\"611\"} 0",
        "vdaq_card_up{device=\"/dev/vdaq0\",serial=\"7001\"} 1",
        "vdaq_card_up{device=\"/dev/vdaq1\",serial=\"9001\"} 0",
        "vdaq_sensor_celsius{device=\"/dev/vdaq0\",serial=\"7001\",group=\"base\",sensor=\"Base FPGA Temperature\"} 45",
        "vdaq_sensor_volts{device=\"/dev/vdaq0\",serial=\"7001\",group=\"base\",sensor=\"12V Bus\"} 12.345",
        "vdaq_sensor_volts{device=\"/dev/vdaq0\",serial=\"7001\",group=\"base\",sensor=\"-CP\"} -0.999",
        "vdaq_sensor_amperes{device=\"/dev/vdaq0\",serial=\"7001\",group=\"base\",sensor=\"I_12V In\"} 1.5",
        "vdaq_sensor_watts{device=\"/dev/vdaq0\",serial=\"7001\",group=\"base\",sensor=\"P_12V In\"} 18.518",
        "vdaq_sensor_fan_rpm{device=\"/dev/vdaq0\",serial=\"7001\",group=\"base\",sensor=\"Base Fan0\"} 4200",
        "vdaq_lanbay_state{address=\"127.0.0.5\",state=\"free\"} 0",
        "vdaq_lanbay_state{address=\"127.0.0.5\",state=\"this_pc\"} 0",
        "vdaq_lanbay_state{address=\"127.0.0.5\",state=\"other_pc\"} 1",
        "vdaq_lanbay_state{address=\"127.0.0.5\",state=\"no_answer\"} 0",
        "vdaq_lanbay_info{address=\"127.0.0.5\",name=\"QX2 \\\"lab\\\"\\nrack 3\",model=\"QX2.4451-02\"} 1",
        "vdaq_test_passed{test=\"standard\",device=\"/dev/vdaq0\",serial=\"7001\"} 1",
        "vdaq_test_errors{test=\"standard\",device=\"/dev/vdaq0\",serial=\"7001\"} 0",
        "vdaq_test_rate_bytes_per_second{test=\"standard\",device=\"/dev/vdaq0\",serial=\"7001\"} 537395200",
        "vdaq_test_end_timestamp_seconds{test=\"standard\",device=\"/dev/vdaq0\",serial=\"7001\"} 1797161400.25",
        "vdaq_test_result_files_ignored 2",
        "vdaq_scrape_duration_seconds 0.25",
        "vdaq_scrape_stale 0",
        "vdaq_scrape_errors_total 7",
        "# TYPE vdaq_scrape_errors_total counter",
        "# TYPE vdaq_sensor_celsius gauge",
    };
    const QList<QByteArray> abaLines = baPage.split('\n');
    for (const QByteArray& baLine : abaExpected)
        QVERIFY2(abaLines.contains(baLine), baLine.constData());
    // No sensor of a card that was not read, and each family's samples follow its TYPE line.
    QVERIFY(!baPage.contains("vdaq_sensor_celsius{device=\"/dev/vdaq1\""));
    QVERIFY(baPage.indexOf("# TYPE vdaq_sensor_volts") < baPage.indexOf("vdaq_sensor_volts{"));
    QVERIFY(baPage.indexOf("vdaq_sensor_volts{") < baPage.indexOf("# TYPE vdaq_sensor_amperes"));
    QVERIFY(baPage.endsWith('\n'));
}

// Every millivolt value from -15 V to 15 V prints as its decimal text
// ("1.003", never "1.0030000000000001"), written here digit by digit.
void TestMetricsPage::sensorValuesAsWritten()
{
    constexpr int32_t FIRST = -15000;
    constexpr int32_t LAST = 15000;
    CardReading oCard;
    oCard.sDevice = QStringLiteral("/dev/vdaq0");
    for (int32_t lRaw = FIRST; lRaw <= LAST; ++lRaw)
        oCard.aoSensors.append({QString::number(lRaw), {}, SensorTable::BASE_CARD, SensorTable::VOLTAGE, lRaw});
    FleetReading oReading;
    oReading.aoCards = {oCard};
    const QList<QByteArray> abaLines = MetricsPage::baRender(&oReading, {0, false}).split('\n');
    QHash<QByteArray, QByteArray> oValues;
    for (const QByteArray& baLine : abaLines) {
        const int iSensor = baLine.indexOf("sensor=\"");
        if (!baLine.startsWith("vdaq_sensor_volts{") || iSensor < 0)
            continue;
        const int iEnd = baLine.indexOf('"', iSensor + 8);
        oValues.insert(baLine.mid(iSensor + 8, iEnd - iSensor - 8), baLine.mid(baLine.lastIndexOf(' ') + 1));
    }
    QCOMPARE(oValues.size(), LAST - FIRST + 1);
    for (int32_t lRaw = FIRST; lRaw <= LAST; ++lRaw) {
        const int32_t lAbs = lRaw < 0 ? -lRaw : lRaw;
        QByteArray baFraction = QByteArray::number(lAbs % 1000).rightJustified(3, '0');
        while (baFraction.endsWith('0'))
            baFraction.chop(1);
        QByteArray baExpected = (lRaw < 0 ? "-" : "") + QByteArray::number(lAbs / 1000);
        if (!baFraction.isEmpty())
            baExpected += '.' + baFraction;
        const QByteArray baRaw = QByteArray::number(lRaw);
        QVERIFY2(oValues.value(baRaw) == baExpected, (baRaw + " mV printed as " + oValues.value(baRaw)).constData());
    }
}

// A box whose query never answered, or gave a value that is no state, shows
// no_answer: exactly one of its states is 1.
void TestMetricsPage::boxWithoutAnswerShowsNoAnswer()
{
    for (const int32_t lState : {int32_t(LanbayMonitor::STATE_NO_REPLY), -1, 7}) {
        BoxReading oBox;
        oBox.sAddress = QStringLiteral("127.0.0.5");
        oBox.lState = lState;
        FleetReading oReading;
        oReading.aoBoxes = {oBox};
        const QList<QByteArray> abaLines = MetricsPage::baRender(&oReading, {0, false}).split('\n');
        for (const char* pszState : {"free", "this_pc", "other_pc", "no_answer"}) {
            const QByteArray baLine = QByteArray("vdaq_lanbay_state{address=\"127.0.0.5\",state=\"") + pszState +
                                      "\"} " + (qstrcmp(pszState, "no_answer") == 0 ? "1" : "0");
            QVERIFY2(abaLines.contains(baLine), baLine.constData());
        }
    }
}

void TestMetricsPage::pageWithoutReading()
{
    const QByteArray baPage = MetricsPage::baRender(nullptr, {3, true});
    QCOMPARE(baPage, QByteArray("# HELP vdaq_scrape_stale 1 when the scrape's time limit ended before a new reading "
                                "was ready; the last one is served.\n"
                                "# TYPE vdaq_scrape_stale gauge\n"
                                "vdaq_scrape_stale 1\n"
                                "# HELP vdaq_scrape_errors_total Failures met since the start: box queries, card "
                                "reads, collections over their time limit.\n"
                                "# TYPE vdaq_scrape_errors_total counter\n"
                                "vdaq_scrape_errors_total 3\n"));
}

QTEST_GUILESS_MAIN(TestMetricsPage)
#include "test_metrics_page.moc"
