#include "ProgramRun.h"
#include "TestPaths.h"

#include "exporter/MetricsServer.h"

#include <QDeadlineTimer>
#include <QDir>
#include <QEventLoop>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QProcess>
#include <QSettings>
#include <QTimer>
#include <QtTest>
#include <arpa/inet.h>
#include <csignal>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

constexpr int WAIT_MS = 15000;

// One request; the status code, 0 when none came within the bound.
int iRequest(const QByteArray& baMethod, const QUrl& oUrl, QByteArray* pbaBody = nullptr)
{
    QNetworkAccessManager oManager;
    QNetworkRequest oRequest(oUrl);
    oRequest.setTransferTimeout(WAIT_MS);
    // A HEAD answer has a length but no body: only head() knows not to wait for it.
    QNetworkReply* poReply =
        baMethod == "HEAD" ? oManager.head(oRequest) : oManager.sendCustomRequest(oRequest, baMethod);
    QEventLoop oLoop;
    QTimer::singleShot(WAIT_MS + 1000, &oLoop, &QEventLoop::quit);
    QObject::connect(poReply, &QNetworkReply::finished, &oLoop, &QEventLoop::quit);
    if (!poReply->isFinished())
        oLoop.exec();
    if (!poReply->isFinished())
        poReply->abort();
    const int iStatus = poReply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt();
    if (pbaBody)
        *pbaBody = poReply->readAll();
    delete poReply;
    return iStatus;
}

void vEnd(QProcess& oProcess)
{
    ProgramRun::bSignal(oProcess, SIGTERM);
    ProgramRun::bEndsWithin(oProcess, WAIT_MS);
}

QString sExporter()
{
    return TestPaths::program(QStringLiteral("vdaq-exporter"));
}

// A TCP connection to the exporter from the loopback address pszFrom (-1 when none).
int iConnectFrom(const char* pszFrom, uint16_t wPort)
{
    const int iSocket = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (iSocket < 0)
        return -1;
    sockaddr_in oFrom{};
    oFrom.sin_family = AF_INET;
    inet_pton(AF_INET, pszFrom, &oFrom.sin_addr);
    sockaddr_in oTo{};
    oTo.sin_family = AF_INET;
    oTo.sin_port = htons(wPort);
    oTo.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    if (::bind(iSocket, reinterpret_cast<sockaddr*>(&oFrom), sizeof oFrom) != 0 ||
        ::connect(iSocket, reinterpret_cast<sockaddr*>(&oTo), sizeof oTo) != 0) {
        ::close(iSocket);
        return -1;
    }
    return iSocket;
}

// One whole request from the address pszFrom; the answer as it came (head
// and body), read until the exporter closes or WAIT_MS passed.
QByteArray baRawRequest(const char* pszFrom, uint16_t wPort, const QByteArray& baRequest)
{
    const int iSocket = iConnectFrom(pszFrom, wPort);
    if (iSocket < 0)
        return QByteArray();
    QByteArray baAnswer;
    if (::send(iSocket, baRequest.constData(), static_cast<size_t>(baRequest.size()), MSG_NOSIGNAL) ==
        baRequest.size()) {
        const QDeadlineTimer oDeadline(WAIT_MS);
        pollfd oPoll{iSocket, POLLIN, 0};
        while (!oDeadline.hasExpired() && ::poll(&oPoll, 1, static_cast<int>(oDeadline.remainingTime())) > 0) {
            char acBuffer[4096];
            const ssize_t llRead = ::recv(iSocket, acBuffer, sizeof acBuffer, 0);
            if (llRead <= 0)
                break;
            baAnswer.append(acBuffer, static_cast<int>(llRead));
        }
    }
    ::close(iSocket);
    return baAnswer;
}

// Whether the other end closed the connection (or reset it).
bool bClosedByPeer(int iSocket)
{
    pollfd oPoll{iSocket, POLLIN, 0};
    if (::poll(&oPoll, 1, 0) <= 0)
        return false;
    char c = 0;
    return ::recv(iSocket, &c, 1, MSG_DONTWAIT) <= 0;
}

// Starts the exporter on a free port of 127.0.0.1; the base URL, or empty.
QString sStartExporter(QProcess& oProcess)
{
    oProcess.start(sExporter(), {"--listen", "127.0.0.1:0"});
    if (!oProcess.waitForStarted(WAIT_MS))
        return QString();
    QByteArray baOut;
    const QDeadlineTimer oDeadline(WAIT_MS);
    while (!baOut.contains('\n') && !oDeadline.hasExpired() && oProcess.state() == QProcess::Running) {
        oProcess.waitForReadyRead(100);
        baOut += oProcess.readAllStandardOutput();
    }
    const QRegularExpressionMatch oMatch =
        QRegularExpression(QStringLiteral("http://127\\.0\\.0\\.1:(\\d+)/metrics")).match(QString::fromLatin1(baOut));
    return oMatch.hasMatch() ? QStringLiteral("http://127.0.0.1:") + oMatch.captured(1) : QString();
}

} // namespace

// The program itself: its command line, its methods and paths, its end on
// SIGTERM, and its start by a socket that systemd hands over.
class TestExporterProgram : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void refusedCommandLine_data();
    void refusedCommandLine();
    void methodsPathsAndTerm();
    void socketActivation();
    void slowClientsOfOneAddress();
    void linkToFifoInResultFolder();
};

void TestExporterProgram::initTestCase()
{
    QVERIFY(!TestPaths::useScenario(R"({"cards": [{"type": "0x074451", "serial": 7301}]})").isEmpty());
}

void TestExporterProgram::refusedCommandLine_data()
{
    QTest::addColumn<QStringList>("asArguments");
    QTest::addColumn<QString>("sNamed");
    QTest::newRow("leading zero") << QStringList{"--listen", "127.0.0.01:9758"} << "127.0.0.01:9758";
    QTest::newRow("host name") << QStringList{"--listen=localhost:9758"} << "localhost:9758";
    QTest::newRow("no port") << QStringList{"--listen", "127.0.0.1"} << "127.0.0.1";
    QTest::newRow("unknown") << QStringList{"--lisen", "127.0.0.1:1"} << "--lisen";
}

void TestExporterProgram::refusedCommandLine()
{
    QFETCH(QStringList, asArguments);
    QFETCH(QString, sNamed);
    QProcess oProcess;
    oProcess.start(sExporter(), asArguments);
    QVERIFY(oProcess.waitForFinished(WAIT_MS));
    QCOMPARE(oProcess.exitCode(), 2);
    QVERIFY2(oProcess.readAllStandardError().contains(sNamed.toLatin1()), qPrintable(sNamed));
}

void TestExporterProgram::methodsPathsAndTerm()
{
    QProcess oProcess;
    oProcess.start(sExporter(), {"--listen", "127.0.0.1:0"});
    QVERIFY(oProcess.waitForStarted(WAIT_MS));
    QByteArray baOut;
    const QDeadlineTimer oDeadline(WAIT_MS);
    while (!baOut.contains('\n') && !oDeadline.hasExpired() && oProcess.state() == QProcess::Running) {
        oProcess.waitForReadyRead(100);
        baOut += oProcess.readAllStandardOutput();
    }
    const QRegularExpressionMatch oMatch =
        QRegularExpression(QStringLiteral("http://127\\.0\\.0\\.1:(\\d+)/metrics")).match(QString::fromLatin1(baOut));
    QVERIFY2(oMatch.hasMatch(), baOut.constData());
    const QString sBase = QStringLiteral("http://127.0.0.1:") + oMatch.captured(1);

    QByteArray baBody;
    QCOMPARE(iRequest("GET", QUrl(sBase + "/metrics"), &baBody), 200);
    QVERIFY(baBody.contains("vdaq_card_info{device=\"/dev/vdaq0\",serial=\"7301\""));
    QCOMPARE(iRequest("HEAD", QUrl(sBase + "/metrics")), 200);
    QCOMPARE(iRequest("POST", QUrl(sBase + "/metrics")), 405);
    const QByteArray baRefused =
        baRawRequest("127.0.0.1", static_cast<uint16_t>(oMatch.captured(1).toUInt()),
                     "DELETE /metrics HTTP/1.1\r\nHost: 127.0.0.1\r\nConnection: close\r\n\r\n");
    QVERIFY2(baRefused.startsWith("HTTP/1.1 405"), baRefused.constData());
    QVERIFY2(baRefused.contains("\r\nAllow: GET, HEAD\r\n"), baRefused.constData());
    QCOMPARE(iRequest("GET", QUrl(sBase + "/metrics/extra")), 404);
    QCOMPARE(iRequest("GET", QUrl(sBase + "/")), 200);

    QVERIFY(ProgramRun::bSignal(oProcess, SIGTERM));
    QVERIFY(ProgramRun::bEndsWithin(oProcess, WAIT_MS));
    QCOMPARE(oProcess.exitStatus(), QProcess::NormalExit);
    QCOMPARE(oProcess.exitCode(), 0);
    QVERIFY(oProcess.readAllStandardError().contains("ending on signal"));
}

void TestExporterProgram::socketActivation()
{
    // A listening socket handed over as descriptor 3 with LISTEN_PID and
    // LISTEN_FDS, as systemd's socket unit does.
    const int iSocket = ::socket(AF_INET, SOCK_STREAM, 0);
    QVERIFY(iSocket >= 0);
    sockaddr_in oAddress{};
    oAddress.sin_family = AF_INET;
    oAddress.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t dwSize = sizeof oAddress;
    QVERIFY(::bind(iSocket, reinterpret_cast<sockaddr*>(&oAddress), sizeof oAddress) == 0);
    QVERIFY(::listen(iSocket, 8) == 0);
    QVERIFY(::getsockname(iSocket, reinterpret_cast<sockaddr*>(&oAddress), &dwSize) == 0);
    const int iPort = ntohs(oAddress.sin_port);

    QProcess oProcess;
    oProcess.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    // The configured address must not matter: the socket decides.
    oProcess.start(
        QStringLiteral("sh"),
        {"-c", QStringLiteral("exec 3<&%1; LISTEN_FDS=1 LISTEN_PID=$$ exec \"$0\" --listen 127.0.0.1:1").arg(iSocket),
         sExporter()});
    QVERIFY(oProcess.waitForStarted(WAIT_MS));
    ::close(iSocket);
    QByteArray baBody;
    QCOMPARE(iRequest("GET", QUrl(QStringLiteral("http://127.0.0.1:%1/metrics").arg(iPort)), &baBody), 200);
    QVERIFY(baBody.contains("serial=\"7301\""));
    vEnd(oProcess);
    QCOMPARE(oProcess.exitCode(), 0);
    QVERIFY(oProcess.readAllStandardOutput().contains("socket systemd handed over"));
}

// 40 connections from one address that send their request head (or body) a
// line at a time never lock out the scrapes: one address gets only a few
// connections, a scrape from another address is served meanwhile, and a
// request that takes too long is cut off, after which the same address is
// served again.
void TestExporterProgram::slowClientsOfOneAddress()
{
    constexpr int SLOW_CLIENTS = 40;
    const char* const pszSlow = "127.0.0.190";
    QProcess oProcess;
    oProcess.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    const QString sBase = sStartExporter(oProcess);
    QVERIFY(!sBase.isEmpty());
    const uint16_t wPort = static_cast<uint16_t>(QUrl(sBase).port());

    // The first few send a whole head and then a body a little at a time.
    QVector<int> aiSlow;
    for (int i = 0; i < SLOW_CLIENTS; ++i) {
        const int iSocket = iConnectFrom(pszSlow, wPort);
        QVERIFY(iSocket >= 0);
        aiSlow.append(iSocket);
        const QByteArray baStart = i < 4 ? "POST /metrics HTTP/1.1\r\nHost: 127.0.0.1\r\nContent-Length: 100000\r\n\r\n"
                                         : "GET /metrics HTTP/1.1\r\nHost: 127.0.0.1\r\n";
        ::send(iSocket, baStart.constData(), static_cast<size_t>(baStart.size()), MSG_NOSIGNAL);
    }
    const QByteArray baScrape = "GET /metrics HTTP/1.1\r\nHost: 127.0.0.1\r\nConnection: close\r\n\r\n";
    const QByteArray baServed = baRawRequest("127.0.0.1", wPort, baScrape);
    QVERIFY2(baServed.startsWith("HTTP/1.1 200"), baServed.constData());
    QVERIFY(baServed.contains("serial=\"7301\""));

    // The slow ones go on with a header line now and then; each is closed
    // by the exporter all the same.
    const QDeadlineTimer oDeadline(MetricsServer::HEAD_DEADLINE_MS + WAIT_MS);
    int iOpen = SLOW_CLIENTS;
    while (iOpen > 0 && !oDeadline.hasExpired()) {
        iOpen = 0;
        for (const int iSocket : qAsConst(aiSlow)) {
            if (bClosedByPeer(iSocket))
                continue;
            ++iOpen;
            ::send(iSocket, "X-Slow: 1\r\n", 11, MSG_NOSIGNAL);
        }
        QTest::qWait(500);
    }
    for (const int iSocket : qAsConst(aiSlow))
        ::close(iSocket);
    QCOMPARE(iOpen, 0);
    const QByteArray baAgain = baRawRequest(pszSlow, wPort, baScrape);
    QVERIFY2(baAgain.startsWith("HTTP/1.1 200"), baAgain.constData());
    vEnd(oProcess);
    QCOMPARE(oProcess.exitCode(), 0);
}

// Links to a FIFO and to a device in the result folder, and a FIFO itself:
// no scrape waits for them, the sound result is served, and SIGTERM ends the
// program (a blocked reader used to hold it until the FIFO got a writer).
void TestExporterProgram::linkToFifoInResultFolder()
{
    const QString sResults = TestPaths::tempDir() + QStringLiteral("/fifo-results");
    QVERIFY(QDir().mkpath(sResults));
    {
        QFile oFile(sResults + QStringLiteral("/memory-7301.json"));
        QVERIFY(oFile.open(QIODevice::WriteOnly));
        oFile.write(R"({"format": "vdaq-result", "formatVersion": 1, "test": "memory",
                       "card": {"deviceName": "/dev/vdaq0", "serial": 7301},
                       "end": "2026-12-13T11:30:00.250Z", "exitCode": 0, "passed": true, "errorCount": 0})");
    }
    const QString sFifo = TestPaths::tempDir() + QStringLiteral("/a-fifo");
    QCOMPARE(::mkfifo(QFile::encodeName(sFifo).constData(), 0600), 0);
    QCOMPARE(::mkfifo(QFile::encodeName(sResults + QStringLiteral("/fifo.json")).constData(), 0600), 0);
    QVERIFY(QFile::link(sFifo, sResults + QStringLiteral("/link-to-fifo.json")));
    QVERIFY(QFile::link(QStringLiteral("/dev/ptmx"), sResults + QStringLiteral("/link-to-ptmx.json")));
    {
        QSettings oSettings(QSettings::NativeFormat, QSettings::UserScope, "Veltrona GmbH", "vdaq-exporter");
        oSettings.setValue("MinIntervalSeconds", 0);
        oSettings.setValue("ScrapeTimeLimitSeconds", 3);
        oSettings.setValue("ResultFolder", sResults);
    }
    QProcess oProcess;
    oProcess.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    const QString sBase = sStartExporter(oProcess);
    QVERIFY(!sBase.isEmpty());
    // Twice: the second collection must not find a part still hanging.
    for (int i = 0; i < 2; ++i) {
        QByteArray baBody;
        QCOMPARE(iRequest("GET", QUrl(sBase + "/metrics"), &baBody), 200);
        const QList<QByteArray> abaLines = baBody.split('\n');
        QVERIFY2(abaLines.contains("vdaq_test_passed{test=\"memory\",device=\"/dev/vdaq0\",serial=\"7301\"} 1"),
                 baBody.constData());
        QVERIFY(abaLines.contains("vdaq_test_result_files_ignored 3"));
        QVERIFY(abaLines.contains("vdaq_scrape_stale 0"));
        QVERIFY(abaLines.contains("vdaq_scrape_errors_total 0"));
    }
    QVERIFY(ProgramRun::bSignal(oProcess, SIGTERM));
    QVERIFY(ProgramRun::bEndsWithin(oProcess, WAIT_MS));
    QCOMPARE(oProcess.exitStatus(), QProcess::NormalExit);
    QCOMPARE(oProcess.exitCode(), 0);
    QSettings(QSettings::NativeFormat, QSettings::UserScope, "Veltrona GmbH", "vdaq-exporter").clear();
}

QTEST_GUILESS_MAIN(TestExporterProgram)
#include "test_exporter_program.moc"
