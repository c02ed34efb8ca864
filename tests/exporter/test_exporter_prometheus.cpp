/*
 * Runs the built vdaq-exporter on a simulated platform of local cards and LAN boxes, checks its
 * metrics page line by line and with promtool, then points a real Prometheus server at it and
 * queries what that server stored. initTestCase writes the scenario, starts the "lab" and "held"
 * boxes, fills the driver's remote-card store and a result folder, writes the exporter settings
 * and starts the shared exporter whose port the later tests use. QtTest runs the slots in their
 * declared order, and the tests depend on it: pageOfTheStation holds and releases the lab box, and
 * prometheusScrapesAndSeesTheBoxGo sets m_wPrometheusPort and finally stops that box. The last two
 * tests each start a separate exporter through oStartStation with a private XDG_CONFIG_HOME, so
 * their settings do not touch the shared station.
 */
#include "ProgramRun.h"
#include "SimBoxProcess.h"
#include "TestPaths.h"

#include <QDeadlineTimer>
#include <QDir>
#include <QEventLoop>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QProcess>
#include <QSettings>
#include <QTcpServer>
#include <QTimer>
#include <QUrlQuery>
#include <QtTest>
#include <csignal>

namespace {

// Bounds each HTTP transfer, and also each wait for a line in a box's log.
constexpr int HTTP_TIMEOUT_MS = 10000;
constexpr int START_TIMEOUT_MS = 15000;
// How long to wait for Prometheus, scraping once a second, to store a series or see a value
// change.
constexpr int SCRAPE_WAIT_MS = 60000;

// Two local cards (one another program holds), a LAN box whose cards the
// exporter may read, and a remote server another PC holds.
const char s_szScenario[] = R"({
  "cards": [
    {"type": "0x074451", "serial": 7101,
     "sensors": {"maskA": "0x11", "values": {"500025": 47, "500000": 12150}}},
    {"type": "0x094451", "serial": 9101, "openError": 11}
  ],
  "boxes": {
    "lab": {"address": "127.0.0.181", "model": "QX2.4451-02", "serial": 4281, "fwVersion": 70,
            "cards": [{"type": "0x094451", "serial": 681, "sensors": {"maskA": "0x1", "values": {"500025": 52}}}]},
    "mute": {"address": "127.0.0.183", "model": "QX6.2203-04", "silent": true,
             "cards": [{"type": "0x094451", "serial": 691}]},
    "held": {"address": "127.0.0.182", "model": "",
             "cards": [{"type": "0x074451", "serial": 682, "heldBy": "10.9.8.7"}]},
    "slow": {"address": "127.0.0.184", "model": "", "replyDelayMs": 1500,
             "cards": [{"type": "0x094451", "serial": 695}]}
  }
})";

// The example queries of the README.
const char s_szHottestCard[] = "topk(1, max by (instance, device, serial) (vdaq_sensor_celsius{group!=\"lanbay\"}))";
// Matches boxes whose no_answer state is 1 now but was 0 at some time in the last hour, that is
// boxes that answered before and then stopped; the product with vdaq_lanbay_info adds their name
// and model labels. It is empty while every box answers.
const char s_szStoppedAnswering[] =
    "(\n"
    "  (vdaq_lanbay_state{state=\"no_answer\"} == 1)\n"
    "  and on (instance, address) (min_over_time(vdaq_lanbay_state{state=\"no_answer\"}[1h]) == 0)\n"
    ")\n"
    "* on (instance, address) group_left (name, model) vdaq_lanbay_info";

// One GET. It returns the body, which is empty when no reply came, and stores the HTTP status in
// piStatus; the status is 0 when there was no reply, because an absent status attribute converts
// to 0.
QByteArray baGet(const QUrl& oUrl, int* piStatus = nullptr)
{
    QNetworkAccessManager oManager;
    QNetworkRequest oRequest(oUrl);
    oRequest.setTransferTimeout(HTTP_TIMEOUT_MS);
    QNetworkReply* poReply = oManager.get(oRequest);
    QEventLoop oLoop;
    // The event loop's own limit is one second longer than the transfer timeout, so normally the
    // transfer timeout ends the reply first and this timer is only a backstop.
    QTimer::singleShot(HTTP_TIMEOUT_MS + 1000, &oLoop, &QEventLoop::quit);
    QObject::connect(poReply, &QNetworkReply::finished, &oLoop, &QEventLoop::quit);
    if (!poReply->isFinished())
        oLoop.exec();
    // Aborting finishes a reply that is still running, so it can be read and deleted here.
    if (!poReply->isFinished())
        poReply->abort();
    if (piStatus)
        *piStatus = poReply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt();
    const QByteArray baBody = poReply->readAll();
    delete poReply;
    return baBody;
}

// Ends a child on every path: SIGTERM, a bounded wait, then SIGKILL.
void vEnd(QProcess& oProcess)
{
    ProgramRun::bSignal(oProcess, SIGTERM);
    ProgramRun::bEndsWithin(oProcess, 5000);
}

// Asks the system for an unused localhost port by listening on port 0; the server closes when it
// goes out of scope, so the port is free again for Prometheus. Returns 0 when listening fails.
uint16_t wFreePort()
{
    QTcpServer oServer;
    if (!oServer.listen(QHostAddress::LocalHost, 0))
        return 0;
    return oServer.serverPort();
}

// Searches PATH, so the check holds only if the programs are installed where the test runs.
bool bHasProgram(const QString& sName)
{
    return !QStandardPaths::findExecutable(sName).isEmpty();
}

} // namespace

// The built vdaq-exporter on the simulated platform, checked by promtool and
// scraped by Debian's Prometheus.
class TestExporterPrometheus : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void cleanupTestCase();
    void pageOfTheStation();
    void prometheusScrapesAndSeesTheBoxGo();
    void silentBoxWithinTimeLimit();
    void boxSlowerThanCollection();

private:
    // Starts the exporter with the settings and driver store of sConfig
    // (XDG_CONFIG_HOME); the URL of its page, or empty.
    static QUrl oStartStation(QProcess& oExporter, const QString& sConfig);
    QString sQueryValue(const QString& sQuery, QJsonObject* poMetric = nullptr);

    // The "lab" box, started with --commands so that pageOfTheStation can write hold and release
    // commands to its standard input.
    SimBoxProcess m_oLab;
    // The "held" box, whose card another PC holds; the exporter must never open it.
    SimBoxProcess m_oHeld;
    QProcess m_oExporter;
    QProcess m_oPrometheus;
    // Set by initTestCase from the URL the exporter prints.
    uint16_t m_wExporterPort = 0;
    // Stays 0 until prometheusScrapesAndSeesTheBoxGo picks a port; sQueryValue needs it.
    uint16_t m_wPrometheusPort = 0;
};

void TestExporterPrometheus::initTestCase()
{
    QVERIFY2(bHasProgram(QStringLiteral("promtool")) && bHasProgram(QStringLiteral("prometheus")),
             "promtool and prometheus are missing: scripts/deps.sh installs the package prometheus");
    // Later tests read the scenario through VDAQ_SIM_SCENARIO instead of this return value.
    const QString sScenario = TestPaths::useScenario(s_szScenario);
    QVERIFY(!sScenario.isEmpty());
    QString sError;
    QVERIFY2(m_oLab.bStart({"--commands", "-s", sScenario, "-b", "lab"}, &sError), qPrintable(sError));
    QVERIFY2(m_oHeld.bStart({"-s", sScenario, "-b", "held"}, &sError), qPrintable(sError));

    // The cached remote cards in the driver settings store, as the Control
    // Center leaves them after a discovery.
    {
        // The shared exporter reads its remote cards from these groups in the driver's user-scope
        // store.
        QSettings oStore(QSettings::NativeFormat, QSettings::UserScope, "Veltrona GmbH", "vdaq-driver");
        oStore.beginGroup(QStringLiteral("Remote Card # 01"));
        oStore.setValue("NIC", 0);
        oStore.setValue("IP", "127.0.0.181");
        oStore.setValue("Inst", 0);
        oStore.setValue("Type", 0x094451);
        oStore.setValue("SN", 681);
        oStore.setValue("LanbayType", 0x02445102);
        oStore.setValue("LanbaySN", 4281);
        oStore.setValue("LanbayFW", 70);
        oStore.endGroup();
        // The same card a second time (a store edited by hand): one card, one series.
        oStore.beginGroup(QStringLiteral("Remote Card # 03"));
        oStore.setValue("NIC", 0);
        oStore.setValue("IP", "127.0.0.181");
        oStore.setValue("Inst", 0);
        oStore.setValue("Type", 0x094451);
        oStore.setValue("SN", 681);
        oStore.endGroup();
        // The card of the held box, with no Lanbay keys.
        oStore.beginGroup(QStringLiteral("Remote Card # 02"));
        oStore.setValue("NIC", 0);
        oStore.setValue("IP", "127.0.0.182");
        oStore.setValue("Inst", 0);
        oStore.setValue("Type", 0x074451);
        oStore.setValue("SN", 682);
        oStore.endGroup();
    }
    const QString sResults = TestPaths::tempDir() + QStringLiteral("/results");
    QVERIFY(QDir().mkpath(sResults));
    {
        QFile oFile(sResults + QStringLiteral("/memory-7101.json"));
        QVERIFY(oFile.open(QIODevice::WriteOnly));
        oFile.write(R"({"format": "vdaq-result", "formatVersion": 1, "test": "memory",
                       "card": {"deviceName": "/dev/vdaq0", "serial": 7101},
                       "end": "2026-12-13T11:30:00.250Z", "exitCode": 2, "passed": false, "errorCount": 17})");
        // Truncated JSON: the page counts it in vdaq_test_result_files_ignored, as 1.
        QFile oBroken(sResults + QStringLiteral("/broken.json"));
        QVERIFY(oBroken.open(QIODevice::WriteOnly));
        oBroken.write("{\"format\": ");
        // The remote card's result as the Control Center writes it after the
        // cached cards were read again: the short form of its name.
        QFile oRemote(sResults + QStringLiteral("/standard-681.json"));
        QVERIFY(oRemote.open(QIODevice::WriteOnly));
        oRemote.write(R"({"format": "vdaq-result", "formatVersion": 1, "test": "standard",
                         "card": {"deviceName": "TCPIP[]::127.0.0.181::inst0", "serial": 681},
                         "end": "2026-12-13T11:40:00.000Z", "exitCode": 0, "passed": true, "errorCount": 0})");
    }
    {
        QSettings oSettings(QSettings::NativeFormat, QSettings::UserScope, "Veltrona GmbH", "vdaq-exporter");
        // The checks that a change shows in the very next scrape, such as card # 04 and the held
        // box, rely on these values.
        oSettings.setValue("MinIntervalSeconds", 0);
        oSettings.setValue("BoxTimeoutMs", 300);
        oSettings.setValue("ScrapeTimeLimitSeconds", 5);
        oSettings.setValue("ResultFolder", sResults);
    }

    QProcessEnvironment oEnvironment = QProcessEnvironment::systemEnvironment();
    // The simulated network time-out goes into the environment of this exporter only.
    oEnvironment.insert(QStringLiteral("VDAQ_SIM_NET_TIMEOUT_MS"), QStringLiteral("500"));
    m_oExporter.setProcessEnvironment(oEnvironment);
    m_oExporter.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    // Port 0 lets the system choose a port; the exporter prints the URL it got on its standard
    // output.
    m_oExporter.start(TestPaths::program(QStringLiteral("vdaq-exporter")), {"--listen", "127.0.0.1:0"});
    QVERIFY(m_oExporter.waitForStarted(START_TIMEOUT_MS));
    QByteArray baOut;
    const QDeadlineTimer oDeadline(START_TIMEOUT_MS);
    // Collects standard output until a whole line is there, the deadline passes or the exporter
    // exits.
    while (!baOut.contains('\n') && !oDeadline.hasExpired() && m_oExporter.state() == QProcess::Running) {
        m_oExporter.waitForReadyRead(100);
        baOut += m_oExporter.readAllStandardOutput();
    }
    const QRegularExpressionMatch oMatch =
        QRegularExpression(QStringLiteral("listening on http://127\\.0\\.0\\.1:(\\d+)/metrics"))
            .match(QString::fromLatin1(baOut));
    QVERIFY2(oMatch.hasMatch(), baOut.constData());
    // The page's port, taken from the printed line; every later test of the shared station reads
    // it.
    m_wExporterPort = static_cast<uint16_t>(oMatch.captured(1).toUInt());
}

void TestExporterPrometheus::cleanupTestCase()
{
    vEnd(m_oPrometheus);
    vEnd(m_oExporter);
    m_oLab.iStop();
    m_oHeld.iStop();
}

void TestExporterPrometheus::pageOfTheStation()
{
    int iStatus = 0;
    const QByteArray baPage = baGet(QUrl(QStringLiteral("http://127.0.0.1:%1/metrics").arg(m_wExporterPort)), &iStatus);
    QCOMPARE(iStatus, 200);
    const QList<QByteArray> abaLines = baPage.split('\n');
    // Whole lines, value included: 1797161400.25 is the result file's end time in Unix seconds,
    // with its milliseconds kept as a fraction.
    const QList<QByteArray> abaExpected = {
        // A card another program holds: busy, identity from the driver's refusal.
        "vdaq_card_busy{device=\"/dev/vdaq1\",serial=\"9101\"} 1",
        "vdaq_card_busy{device=\"/dev/vdaq0\",serial=\"7101\"} 0",
        "vdaq_sensor_celsius{device=\"/dev/vdaq0\",serial=\"7101\",group=\"base\",sensor=\"Base FPGA Temperature\"} 47",
        "vdaq_sensor_volts{device=\"/dev/vdaq0\",serial=\"7101\",group=\"base\",sensor=\"12V Bus\"} 12.15",
        "vdaq_sensor_celsius{device=\"TCPIP[0]::127.0.0.181::inst0::INSTR\",serial=\"681\",group=\"base\","
        "sensor=\"Base FPGA Temperature\"} 52",
        "vdaq_card_up{device=\"TCPIP[0]::127.0.0.181::inst0::INSTR\",serial=\"681\"} 1",
        // The server another PC holds: its card is left alone.
        "vdaq_lanbay_state{address=\"127.0.0.182\",state=\"other_pc\"} 1",
        "vdaq_card_busy{device=\"TCPIP[0]::127.0.0.182::inst0::INSTR\",serial=\"682\"} 1",
        "vdaq_lanbay_state{address=\"127.0.0.181\",state=\"free\"} 1",
        "vdaq_lanbay_info{address=\"127.0.0.181\",name=\"QX2.4451-02\",model=\"QX2.4451-02\"} 1",
        "vdaq_test_passed{test=\"memory\",device=\"/dev/vdaq0\",serial=\"7101\"} 0",
        "vdaq_test_errors{test=\"memory\",device=\"/dev/vdaq0\",serial=\"7101\"} 17",
        "vdaq_test_end_timestamp_seconds{test=\"memory\",device=\"/dev/vdaq0\",serial=\"7101\"} 1797161400.25",
        "vdaq_test_result_files_ignored 1",
        // The remote card's result under the name its card metrics carry.
        "vdaq_test_passed{test=\"standard\",device=\"TCPIP[0]::127.0.0.181::inst0::INSTR\",serial=\"681\"} 1",
    };
    // Each expected line must appear as a whole line; a failure prints the whole page.
    for (const QByteArray& baLine : abaExpected)
        QVERIFY2(abaLines.contains(baLine), (baLine + "\n--- page:\n" + baPage).constData());
    // Each series once: Prometheus refuses a whole scrape with a duplicate.
    QSet<QByteArray> oSeries;
    for (const QByteArray& baLine : abaLines) {
        if (baLine.isEmpty() || baLine.startsWith('#'))
            continue;
        // A series is the line up to its last space, so the value is dropped:
        // "vdaq_card_busy{...,serial=\"9101\"} 1" becomes "vdaq_card_busy{...,serial=\"9101\"}",
        // and spaces inside labels such as "Base FPGA Temperature" stay in it.
        const QByteArray baSeries = baLine.left(baLine.lastIndexOf(' '));
        QVERIFY2(!oSeries.contains(baSeries), baSeries.constData());
        oSeries.insert(baSeries);
    }
    // The box's own sensors on its card (box firmware 70: temperature and one fan).
    QVERIFY(baPage.contains("vdaq_sensor_fan_rpm{device=\"TCPIP[0]::127.0.0.181::inst0::INSTR\",serial=\"681\","
                            "group=\"lanbay\",sensor=\"Fan0\"}"));

    // The exporter opened the free box's card, and not the card of the server
    // another PC holds (each box logs every open it is asked for).
    QByteArray baLabLog;
    QDeadlineTimer oLogDeadline(HTTP_TIMEOUT_MS);
    // The lab box logs each open on its standard error; baLabLog keeps collecting so later checks
    // can search the same text.
    while (!baLabLog.contains(" opens instrument 0") && !oLogDeadline.hasExpired()) {
        m_oLab.oProcess().waitForReadyRead(100);
        baLabLog += m_oLab.oProcess().readAllStandardError();
    }
    QVERIFY2(baLabLog.contains(" opens instrument 0"), baLabLog.constData());
    // Opening nothing can only be shown by waiting, here a fixed half second.
    m_oHeld.oProcess().waitForReadyRead(500);
    const QByteArray baHeldLog = m_oHeld.oProcess().readAllStandardError();
    QVERIFY2(!baHeldLog.contains(" opens instrument"), baHeldLog.constData());

    // promtool check metrics reads the page from standard input. A non-zero exit or any output at
    // all fails the test, and after 30 s promtool is killed and waited for again.
    QProcess oPromtool;
    oPromtool.start(QStringLiteral("promtool"), {"check", "metrics"});
    QVERIFY(oPromtool.waitForStarted(5000));
    oPromtool.write(baPage);
    oPromtool.closeWriteChannel();
    if (!oPromtool.waitForFinished(30000))
        oPromtool.kill();
    oPromtool.waitForFinished(5000);
    const QByteArray baLint = oPromtool.readAll();
    QVERIFY2(oPromtool.exitStatus() == QProcess::NormalExit && oPromtool.exitCode() == 0, baLint.constData());
    QVERIFY2(baLint.trimmed().isEmpty(), baLint.constData());

    // The comma operator lets baGet fill iStatus first and then yields iStatus; the body is
    // dropped.
    QCOMPARE((baGet(QUrl(QStringLiteral("http://127.0.0.1:%1/other").arg(m_wExporterPort)), &iStatus), iStatus), 404);

    // A program of this PC takes the box: its card is busy and left alone.
    m_oLab.oProcess().write("hold here\n");
    QVERIFY(m_oLab.oProcess().waitForBytesWritten(HTTP_TIMEOUT_MS));
    QDeadlineTimer oHoldDeadline(HTTP_TIMEOUT_MS);
    while (!baLabLog.contains("command: holder now") && !oHoldDeadline.hasExpired()) {
        m_oLab.oProcess().waitForReadyRead(100);
        baLabLog += m_oLab.oProcess().readAllStandardError();
    }
    QVERIFY2(baLabLog.contains("command: holder now"), baLabLog.constData());
    const QList<QByteArray> abaHeld =
        baGet(QUrl(QStringLiteral("http://127.0.0.1:%1/metrics").arg(m_wExporterPort))).split('\n');
    QVERIFY(abaHeld.contains("vdaq_lanbay_state{address=\"127.0.0.181\",state=\"this_pc\"} 1"));
    QVERIFY(abaHeld.contains("vdaq_card_busy{device=\"TCPIP[0]::127.0.0.181::inst0::INSTR\",serial=\"681\"} 1"));
    // The error output read here covers everything since the last read, including the held scrape,
    // so no open may appear while the box was held.
    m_oLab.oProcess().write("release\n");
    QVERIFY(m_oLab.oProcess().waitForBytesWritten(HTTP_TIMEOUT_MS));
    m_oLab.oProcess().waitForReadyRead(500);
    QVERIFY(!m_oLab.oProcess().readAllStandardError().contains(" opens instrument"));

    // A card the store learns of (a discovery of the Control Center) is in
    // the next scrape.
    {
        // Written while the exporter runs; Inst 1 shows in the device name as inst1, and the held
        // box makes the card busy.
        QSettings oStore(QSettings::NativeFormat, QSettings::UserScope, "Veltrona GmbH", "vdaq-driver");
        oStore.beginGroup(QStringLiteral("Remote Card # 04"));
        oStore.setValue("NIC", 0);
        oStore.setValue("IP", "127.0.0.182");
        oStore.setValue("Inst", 1);
        oStore.setValue("Type", 0x074451);
        oStore.setValue("SN", 683);
        oStore.endGroup();
    }
    QVERIFY(baGet(QUrl(QStringLiteral("http://127.0.0.1:%1/metrics").arg(m_wExporterPort)))
                .split('\n')
                .contains("vdaq_card_busy{device=\"TCPIP[0]::127.0.0.182::inst1::INSTR\",serial=\"683\"} 1"));
}

// An instant query against Prometheus's HTTP API. It returns the sample only when exactly one
// series matched, and returns empty on zero, several or no answer, leaving poMetric untouched
// then. Each result's value is [timestamp, "text"], so at(1) is the sample as a string, and the
// series' labels go to poMetric.
QString TestExporterPrometheus::sQueryValue(const QString& sQuery, QJsonObject* poMetric)
{
    QUrl oUrl(QStringLiteral("http://127.0.0.1:%1/api/v1/query").arg(m_wPrometheusPort));
    QUrlQuery oQuery;
    oQuery.addQueryItem(QStringLiteral("query"), sQuery);
    oUrl.setQuery(oQuery);
    const QJsonObject oAnswer = QJsonDocument::fromJson(baGet(oUrl)).object();
    const QJsonArray aoResult = oAnswer.value("data").toObject().value("result").toArray();
    if (aoResult.size() != 1)
        return QString();
    if (poMetric)
        *poMetric = aoResult[0].toObject().value("metric").toObject();
    return aoResult[0].toObject().value("value").toArray().at(1).toString();
}

void TestExporterPrometheus::prometheusScrapesAndSeesTheBoxGo()
{
    // Also needed by sQueryValue here and in any later use.
    m_wPrometheusPort = wFreePort();
    QVERIFY(m_wPrometheusPort);
    const QString sFolder = TestPaths::tempDir() + QStringLiteral("/prometheus");
    QVERIFY(QDir().mkpath(sFolder + QStringLiteral("/data")));
    QFile oConfig(sFolder + QStringLiteral("/prometheus.yml"));
    QVERIFY(oConfig.open(QIODevice::WriteOnly));
    // One job named vdaq that scrapes the shared exporter every second; the job label is checked
    // below.
    oConfig.write(QStringLiteral("global:\n"
                                 "  scrape_interval: 1s\n"
                                 "  scrape_timeout: 1s\n"
                                 "scrape_configs:\n"
                                 "  - job_name: vdaq\n"
                                 "    static_configs:\n"
                                 "      - targets: ['127.0.0.1:%1']\n")
                      .arg(m_wExporterPort)
                      .toUtf8());
    oConfig.close();
    m_oPrometheus.setProcessChannelMode(QProcess::MergedChannels);
    // Both of Prometheus's output channels go to one log file in the test folder.
    m_oPrometheus.setStandardOutputFile(sFolder + QStringLiteral("/prometheus.log"));
    m_oPrometheus.start(QStringLiteral("prometheus"),
                        {QStringLiteral("--config.file=") + oConfig.fileName(),
                         QStringLiteral("--storage.tsdb.path=") + sFolder + QStringLiteral("/data"),
                         QStringLiteral("--web.listen-address=127.0.0.1:%1").arg(m_wPrometheusPort)});
    QVERIFY(m_oPrometheus.waitForStarted(START_TIMEOUT_MS));

    // A sensor value, a box state and an info label, once the first scrapes arrived.
    const QString sSensor = QStringLiteral("vdaq_sensor_celsius{serial=\"681\",sensor=\"Base FPGA Temperature\"}");
    const QString sBoxFree = QStringLiteral("vdaq_lanbay_state{address=\"127.0.0.181\",state=\"free\"}");
    const QString sBoxGone = QStringLiteral("vdaq_lanbay_state{address=\"127.0.0.181\",state=\"no_answer\"}");
    QDeadlineTimer oDeadline(SCRAPE_WAIT_MS);
    // Polls every 250 ms until the first scrapes are stored, the deadline passes or Prometheus
    // exits.
    while (sQueryValue(sSensor).isEmpty() && !oDeadline.hasExpired() && m_oPrometheus.state() == QProcess::Running)
        QTest::qWait(250);
    QCOMPARE(sQueryValue(sSensor), QStringLiteral("52"));
    QCOMPARE(sQueryValue(sBoxFree), QStringLiteral("1"));
    // While the box answers, its no_answer series still exists with 0; only the free state is 1.
    QCOMPARE(sQueryValue(sBoxGone), QStringLiteral("0"));
    QJsonObject oInfo;
    QCOMPARE(sQueryValue(QStringLiteral("vdaq_card_info{serial=\"681\"}"), &oInfo), QStringLiteral("1"));
    QCOMPARE(oInfo.value("type").toString(), QStringLiteral("Eon.4451-x4"));
    QCOMPARE(oInfo.value("box").toString(), QStringLiteral("127.0.0.181"));
    QCOMPARE(oInfo.value("remote").toString(), QStringLiteral("true"));
    QCOMPARE(oInfo.value("job").toString(), QStringLiteral("vdaq"));
    // The README's query for the hottest card of the lab.
    QJsonObject oHottest;
    QCOMPARE(sQueryValue(QString::fromLatin1(s_szHottestCard), &oHottest), QStringLiteral("52"));
    QCOMPARE(oHottest.value("serial").toString(), QStringLiteral("681"));
    // Empty now because no_answer has not yet been 1.
    QVERIFY(sQueryValue(QString::fromLatin1(s_szStoppedAnswering)).isEmpty());
    // A remote card's test result joins its info metric on (device, serial),
    // and so does a local card's.
    for (const char* pszSerial : {"681", "7101"}) {
        QJsonObject oJoined;
        // A one-to-one product on (device, serial) that copies type and remote from the info
        // metric. It finds a series only if the result's device label equals the card metrics'
        // one, which for 681 means the short name was matched to the full one.
        const QString sJoin = QStringLiteral("vdaq_test_passed{serial=\"%1\"} * on (device, serial) "
                                             "group_left (type, remote) vdaq_card_info")
                                  .arg(QLatin1String(pszSerial));
        QVERIFY2(!sQueryValue(sJoin, &oJoined).isEmpty(), pszSerial);
        QCOMPARE(oJoined.value("serial").toString(), QLatin1String(pszSerial));
        // The remote label tells the LAN card 681 from the local card 7101.
        QCOMPARE(oJoined.value("remote").toString(),
                 qstrcmp(pszSerial, "681") == 0 ? QStringLiteral("true") : QStringLiteral("false"));
        QVERIFY(!oJoined.value("type").toString().isEmpty());
    }

    // The box goes away: the next scrapes report it as not answering.
    m_oLab.iStop();
    // The same timer is reused with a fresh budget for the second wait.
    oDeadline.setRemainingTime(SCRAPE_WAIT_MS);
    while (sQueryValue(sBoxGone) != QLatin1String("1") && !oDeadline.hasExpired() &&
           m_oPrometheus.state() == QProcess::Running)
        QTest::qWait(250);
    QCOMPARE(sQueryValue(sBoxGone), QStringLiteral("1"));
    QCOMPARE(sQueryValue(sBoxFree), QStringLiteral("0"));
    // The card behind the stopped box counts as down.
    QCOMPARE(sQueryValue(QStringLiteral("vdaq_card_up{serial=\"681\"}")), QStringLiteral("0"));
    // The box's name stays as it last answered.
    QJsonObject oBox;
    QCOMPARE(sQueryValue(QStringLiteral("vdaq_lanbay_info{address=\"127.0.0.181\"}"), &oBox), QStringLiteral("1"));
    QCOMPARE(oBox.value("name").toString(), QStringLiteral("QX2.4451-02"));
    // The README's query for the boxes that stopped answering names it.
    QJsonObject oStopped;
    // Now no_answer is 1 and was 0 within the hour, so the query yields exactly this box.
    QCOMPARE(sQueryValue(QString::fromLatin1(s_szStoppedAnswering), &oStopped), QStringLiteral("1"));
    QCOMPARE(oStopped.value("address").toString(), QStringLiteral("127.0.0.181"));
    QCOMPARE(oStopped.value("name").toString(), QStringLiteral("QX2.4451-02"));
}

void TestExporterPrometheus::silentBoxWithinTimeLimit()
{
    SimBoxProcess oMute;
    QString sError;
    QVERIFY2(oMute.bStart({"-s", qEnvironmentVariable("VDAQ_SIM_SCENARIO"), "-b", "mute"}, &sError),
             qPrintable(sError));
    // A station of its own: the silent box's card cached, a box time-out
    // far beyond the scrape's limit of 1 s.
    const QString sConfig = TestPaths::tempDir() + QStringLiteral("/mute-config");
    {
        // An INI file at the path where the private XDG_CONFIG_HOME directs the driver's store,
        // under the organization's folder.
        QSettings oStore(sConfig + QStringLiteral("/Veltrona GmbH/vdaq-driver.conf"), QSettings::IniFormat);
        oStore.beginGroup(QStringLiteral("Remote Card # 01"));
        oStore.setValue("NIC", 0);
        oStore.setValue("IP", "127.0.0.183");
        oStore.setValue("Inst", 0);
        oStore.setValue("Type", 0x094451);
        oStore.setValue("SN", 691);
        oStore.endGroup();
        QSettings oSettings(sConfig + QStringLiteral("/Veltrona GmbH/vdaq-exporter.conf"), QSettings::IniFormat);
        oSettings.setValue("MinIntervalSeconds", 0);
        // A box time-out of 30 s against a scrape limit of 1 s: the scrape must finish without the
        // box.
        oSettings.setValue("BoxTimeoutMs", 30000);
        oSettings.setValue("ScrapeTimeLimitSeconds", 1);
    }
    QProcess oExporter;
    const QUrl oUrl = oStartStation(oExporter, sConfig);
    QVERIFY(!oUrl.isEmpty());

    // Twice: the first collection ends by its limit while the query still
    // waits; the second does not ask the box again until that query ended.
    for (int i = 0; i < 2; ++i) {
        // Each pass is a separate scrape of the private station.
        const QList<QByteArray> abaLines = baGet(oUrl).split('\n');
        // The collection did not wait for the box's time-out; the box has
        // never answered, so it shows no_answer, and only that.
        for (const char* pszState : {"free", "this_pc", "other_pc", "no_answer"}) {
            const QByteArray baLine = QByteArray("vdaq_lanbay_state{address=\"127.0.0.183\",state=\"") + pszState +
                                      "\"} " + (qstrcmp(pszState, "no_answer") == 0 ? "1" : "0");
            QVERIFY2(abaLines.contains(baLine), baLine.constData());
        }
        QVERIFY(abaLines.contains("vdaq_card_up{device=\"TCPIP[0]::127.0.0.183::inst0::INSTR\",serial=\"691\"} 0"));
        QVERIFY(abaLines.contains("vdaq_scrape_stale 0"));
        // The error counter grows by one per scrape that hit the limit: 1 after the first pass, 2
        // after the second.
        QVERIFY(abaLines.contains("vdaq_scrape_errors_total " + QByteArray::number(i + 1)));
    }
    vEnd(oExporter);
    QCOMPARE(oExporter.exitCode(), 0);
}

// The same start-up as the shared exporter, but XDG_CONFIG_HOME points its settings and driver
// store at sConfig. It returns an empty URL when the program does not start or prints no URL line
// within START_TIMEOUT_MS.
QUrl TestExporterPrometheus::oStartStation(QProcess& oExporter, const QString& sConfig)
{
    QProcessEnvironment oEnvironment = QProcessEnvironment::systemEnvironment();
    oEnvironment.insert(QStringLiteral("XDG_CONFIG_HOME"), sConfig);
    oExporter.setProcessEnvironment(oEnvironment);
    oExporter.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    oExporter.start(TestPaths::program(QStringLiteral("vdaq-exporter")), {"--listen", "127.0.0.1:0"});
    if (!oExporter.waitForStarted(START_TIMEOUT_MS))
        return QUrl();
    QByteArray baOut;
    const QDeadlineTimer oDeadline(START_TIMEOUT_MS);
    while (!baOut.contains('\n') && !oDeadline.hasExpired() && oExporter.state() == QProcess::Running) {
        oExporter.waitForReadyRead(100);
        baOut += oExporter.readAllStandardOutput();
    }
    const QRegularExpressionMatch oMatch =
        QRegularExpression(QStringLiteral("http://127\\.0\\.0\\.1:(\\d+)/metrics")).match(QString::fromLatin1(baOut));
    if (!oMatch.hasMatch())
        return QUrl();
    // The URL is rebuilt from the port alone, with /metrics appended.
    return QUrl(QStringLiteral("http://127.0.0.1:%1/metrics").arg(oMatch.captured(1)));
}

// A box that answers later than a collection lasts: every scrape shows
// exactly one state of it, no_answer before its first answer and then the
// state of its last answer.
void TestExporterPrometheus::boxSlowerThanCollection()
{
    SimBoxProcess oSlow;
    QString sError;
    QVERIFY2(oSlow.bStart({"-s", qEnvironmentVariable("VDAQ_SIM_SCENARIO"), "-b", "slow"}, &sError),
             qPrintable(sError));
    const QString sConfig = TestPaths::tempDir() + QStringLiteral("/slow-config");
    {
        QSettings oStore(sConfig + QStringLiteral("/Veltrona GmbH/vdaq-driver.conf"), QSettings::IniFormat);
        oStore.beginGroup(QStringLiteral("Remote Card # 01"));
        oStore.setValue("NIC", 0);
        oStore.setValue("IP", "127.0.0.184");
        oStore.setValue("Inst", 0);
        oStore.setValue("Type", 0x094451);
        oStore.setValue("SN", 695);
        oStore.endGroup();
        // The box answers after 1.5 s, a collection ends after 0.8 s.
        QSettings oSettings(sConfig + QStringLiteral("/Veltrona GmbH/vdaq-exporter.conf"), QSettings::IniFormat);
        oSettings.setValue("MinIntervalSeconds", 0);
        // Longer than the box's delay, so the query waits for its answer, while each scrape ends
        // at its 1 s limit.
        oSettings.setValue("BoxTimeoutMs", 5000);
        oSettings.setValue("ScrapeTimeLimitSeconds", 1);
    }
    QProcess oExporter;
    const QUrl oUrl = oStartStation(oExporter, sConfig);
    QVERIFY(!oUrl.isEmpty());

    QStringList asSeen;
    const QDeadlineTimer oDeadline(SCRAPE_WAIT_MS);
    // Scrapes until the free state appears or the deadline passes; a timeout then fails the
    // comparison below.
    while (!asSeen.contains(QLatin1String("free")) && !oDeadline.hasExpired()) {
        const QList<QByteArray> abaLines = baGet(oUrl).split('\n');
        QStringList asOne;
        for (const char* pszState : {"free", "this_pc", "other_pc", "no_answer"}) {
            const QByteArray baSeries =
                QByteArray("vdaq_lanbay_state{address=\"127.0.0.184\",state=\"") + pszState + "\"} ";
            // All four state series must exist on every page, each with 0 or 1.
            QVERIFY2(abaLines.contains(baSeries + '0') || abaLines.contains(baSeries + '1'), baSeries.constData());
            if (abaLines.contains(baSeries + '1'))
                asOne << QLatin1String(pszState);
        }
        // Exactly one state may be 1 on each page, even while the box's answer is still pending.
        QVERIFY2(asOne.size() == 1, qPrintable(asOne.join(QLatin1Char(','))));
        // Only changes are recorded, so the scrape sequence no_answer, no_answer, free gives
        // [no_answer, free].
        if (asSeen.isEmpty() || asSeen.last() != asOne[0])
            asSeen << asOne[0];
    }
    // The first scrape must show no_answer, and free must follow with no other state between.
    QCOMPARE(asSeen, QStringList({"no_answer", "free"}));
    vEnd(oExporter);
    QCOMPARE(oExporter.exitCode(), 0);
}

// The GUI-less main creates a QCoreApplication, which the network replies, event loops and child
// processes need.
QTEST_GUILESS_MAIN(TestExporterPrometheus)
#include "test_exporter_prometheus.moc"
