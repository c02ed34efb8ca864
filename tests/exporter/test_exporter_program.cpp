#include "TestPaths.h"

#include <QDeadlineTimer>
#include <QEventLoop>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QProcess>
#include <QTimer>
#include <QtTest>
#include <arpa/inet.h>
#include <csignal>
#include <netinet/in.h>
#include <sys/socket.h>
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
    if (oProcess.state() == QProcess::NotRunning)
        return;
    ::kill(static_cast<pid_t>(oProcess.processId()), SIGTERM);
    if (!oProcess.waitForFinished(WAIT_MS)) {
        oProcess.kill();
        oProcess.waitForFinished(WAIT_MS);
    }
}

QString sExporter()
{
    return TestPaths::program(QStringLiteral("vdaq-exporter"));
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
    QCOMPARE(iRequest("GET", QUrl(sBase + "/metrics/extra")), 404);
    QCOMPARE(iRequest("GET", QUrl(sBase + "/")), 200);

    ::kill(static_cast<pid_t>(oProcess.processId()), SIGTERM);
    QVERIFY(oProcess.waitForFinished(WAIT_MS));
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

QTEST_GUILESS_MAIN(TestExporterProgram)
#include "test_exporter_program.moc"
