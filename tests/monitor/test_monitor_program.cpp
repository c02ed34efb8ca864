// The built LanbayMonitor as a harness runs it: without a display it shows
// no boxes but says on the terminal what they would say, and ends by itself.
#include "SimBoxProcess.h"
#include "TestPaths.h"

#include <QSettings>
#include <QtTest>

#include <csignal>

namespace {

const char* const BOX = "127.0.0.122";
// Two polls of 10 s and the query's second, with room for a loaded machine.
constexpr int CHANGE_MS = 25000;

struct Run
{
    int lExitCode = -1;
    QByteArray baOut;
    QByteArray baErr;
};

Run run(const QStringList& asArguments)
{
    QProcess oProcess;
    oProcess.start(TestPaths::program(QStringLiteral("LanbayMonitor")), asArguments);
    Run oRun;
    if (!oProcess.waitForFinished(20000)) {
        oProcess.kill();
        oProcess.waitForFinished();
        return oRun;
    }
    oRun.lExitCode = oProcess.exitStatus() == QProcess::NormalExit ? oProcess.exitCode() : -1;
    oRun.baOut = oProcess.readAllStandardOutput();
    oRun.baErr = oProcess.readAllStandardError();
    return oRun;
}

bool bWaitFor(QProcess& oProcess, QByteArray& baSeen, const QByteArray& baText, int lTimeoutMs)
{
    QDeadlineTimer oDeadline(lTimeoutMs);
    while (!baSeen.contains(baText) && !oDeadline.hasExpired() && oProcess.state() == QProcess::Running) {
        oProcess.waitForReadyRead(100);
        baSeen += oProcess.readAllStandardError();
    }
    return baSeen.contains(baText);
}

} // namespace

class TestMonitorProgram : public QObject
{
    Q_OBJECT

private slots:
    void ending_data();
    void ending();
    void monitorsUntilTerminated();
};

void TestMonitorProgram::ending_data()
{
    QTest::addColumn<QStringList>("asArguments");
    QTest::addColumn<int>("lExitCode");
    QTest::addColumn<QString>("sOut");
    QTest::addColumn<QString>("sErr");
    const QString sUsage = QStringLiteral("Usage:\n") + TestPaths::program(QStringLiteral("LanbayMonitor")) +
                           QStringLiteral(" <IP>\n-h, --help:    Show this help.\n"
                                          "-v, --version: Show version information and quit.\n");
    QTest::newRow("-v") << QStringList{"-v"} << 0 << "1.2.24441\n"
                        << "";
    QTest::newRow("--version") << QStringList{"--version"} << 0 << "1.2.24441\n"
                               << "";
    QTest::newRow("--help") << QStringList{"--help"} << 0 << sUsage << "";
    QTest::newRow("/?") << QStringList{"/?"} << 0 << sUsage << "";
    QTest::newRow("no address") << QStringList{} << 1 << ""
                                << "Lanbay Monitor: No IP address provided on command line.\n";
    QTest::newRow("invalid address") << QStringList{"10.0.0.300"} << 1 << ""
                                     << "Lanbay Monitor: Provided IP address is invalid.\n";
    QTest::newRow("query fails") << QStringList{"255.255.255.255"} << 1 << ""
                                 << "Lanbay Monitor: Error getting state: Error occured during determination of "
                                    "lanbay state. This program will be closed. (code 65)\n";
}

void TestMonitorProgram::ending()
{
    QFETCH(QStringList, asArguments);
    QFETCH(int, lExitCode);
    QFETCH(QString, sOut);
    QFETCH(QString, sErr);
    const Run oRun = run(asArguments);
    QCOMPARE(oRun.lExitCode, lExitCode);
    if (!sOut.isEmpty())
        QCOMPARE(QString::fromLocal8Bit(oRun.baOut), sOut);
    QVERIFY2(QString::fromLocal8Bit(oRun.baErr).contains(sErr), oRun.baErr.constData());
}

void TestMonitorProgram::monitorsUntilTerminated()
{
    SimBoxProcess oBox;
    QString sError;
    QVERIFY2(oBox.bStart({QStringLiteral("--address"), QLatin1String(BOX), QStringLiteral("--commands")}, &sError),
             qPrintable(sError));

    QProcess oMonitor;
    oMonitor.start(TestPaths::program(QStringLiteral("LanbayMonitor")), {QLatin1String(BOX)});
    QVERIFY(oMonitor.waitForStarted());
    QByteArray baErr;
    QVERIFY2(bWaitFor(oMonitor, baErr, "no system tray", 10000), baErr.constData());

    oBox.oProcess().write("hold 198.51.100.7\n");
    QVERIFY(oBox.oProcess().waitForBytesWritten(5000));
    QVERIFY2(bWaitFor(oMonitor, baErr, "QX2.4451-02: digitizerLANBAY is now used by another PC.", CHANGE_MS),
             baErr.constData());
    QCOMPARE(oBox.iStop(), 0);
    QVERIFY2(bWaitFor(oMonitor, baErr, "QX2.4451-02: No connection to digitizerLANBAY.", CHANGE_MS), baErr.constData());

    // Terminated like a session ends it: the settings are written.
    ::kill(static_cast<pid_t>(oMonitor.processId()), SIGTERM);
    QVERIFY(oMonitor.waitForFinished(10000));
    QCOMPARE(oMonitor.exitStatus(), QProcess::NormalExit);
    QCOMPARE(oMonitor.exitCode(), 0);
    baErr += oMonitor.readAllStandardError();
    QCOMPARE(baErr.count("no system tray"), 1);
    QVERIFY2(!baErr.contains("available."), baErr.constData()); // the first state is never announced
    const QSettings oStore(QStringLiteral("Veltrona GmbH"), QStringLiteral("Lanbay Monitor"));
    QVERIFY(oStore.contains(QStringLiteral("pos")));
    QCOMPARE(oStore.value(QStringLiteral("StateChangedMessage")).toBool(), true);
}

QTEST_GUILESS_MAIN(TestMonitorProgram)
#include "test_monitor_program.moc"
