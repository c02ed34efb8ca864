// The built LanbayMonitor as a harness runs it: without a display it shows
// no boxes but says on the terminal what they would say, and ends by itself.
#include "ProgramRun.h"
#include "SimBoxProcess.h"
#include "TestPaths.h"

#include <QNetworkInterface>
#include <QSettings>
#include <QTemporaryDir>
#include <QtTest>

#include <csignal>
#include <cstdlib>
#include <fcntl.h>
#include <unistd.h>

namespace {

// The loopback address that the simulated box listens on and that the monitor is given to watch.
const char* const BOX = "127.0.0.122";
// Two polls of 10 s and the query's second, with room for a loaded machine.
constexpr int CHANGE_MS = 25000;

// Runs the built program to its end with the current environment and a 20-second limit, returning
// its exit code and captured output.
ProgramRun::Result run(const QStringList& asArguments)
{
    return ProgramRun::run(QStringLiteral("LanbayMonitor"), asArguments, QProcessEnvironment::systemEnvironment(),
                           20000);
}

// Appends stderr to baSeen in 100 ms steps until the text appears, the deadline passes or the
// process stops. baSeen accumulates across calls, so later waits also see earlier output. The
// result reflects only whether the text was seen.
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
    void helpAndVersionOnTheTerminal_data();
    void helpAndVersionOnTheTerminal();
    void monitorsUntilTerminated();
    void thisPcBehindDebianHostsFile_data();
    void thisPcBehindDebianHostsFile();
};

// Successful help and version runs exit 0 with their text on stdout. Failures exit 1 with one line
// on stderr, prefixed by the program's title.
void TestMonitorProgram::ending_data()
{
    QTest::addColumn<QStringList>("asArguments");
    QTest::addColumn<int>("lExitCode");
    QTest::addColumn<QString>("sOut");
    QTest::addColumn<QString>("sErr");
    // The usage text contains the program's full path as it was started, so it is built from the
    // same path the runner uses.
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
    // The parser accepts this address, so the failure comes from the state query itself, and its
    // error code appears in the message.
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
    const ProgramRun::Result oRun = run(asArguments);
    QCOMPARE(oRun.lExitCode, lExitCode);
    // stdout is compared only where output is expected. stderr is checked by containment, so extra
    // lines pass, and on failure it is printed.
    if (!sOut.isEmpty())
        QCOMPARE(QString::fromLocal8Bit(oRun.baOut), sOut);
    QVERIFY2(QString::fromLocal8Bit(oRun.baErr).contains(sErr), oRun.baErr.constData());
}

void TestMonitorProgram::helpAndVersionOnTheTerminal_data()
{
    QTest::addColumn<QString>("sArgument");
    QTest::addColumn<QString>("sOut");
    QTest::newRow("--version") << "--version"
                               << "1.2.24441";
    QTest::newRow("-v") << "-v"
                        << "1.2.24441";
    QTest::newRow("--help") << "--help"
                            << "-v, --version: Show version information and quit.";
}

// Started from a terminal, help and version are printed there, also when a
// display is named (here one that does not exist: a box would need it).
void TestMonitorProgram::helpAndVersionOnTheTerminal()
{
    QFETCH(QString, sArgument);
    QFETCH(QString, sOut);
    // A pseudo-terminal stands in for the terminal. O_NOCTTY keeps it from becoming the test's
    // controlling terminal.
    const int iMaster = ::posix_openpt(O_RDWR | O_NOCTTY);
    QVERIFY(iMaster >= 0);
    // grantpt and unlockpt must succeed before the slave side named by ptsname can be opened by
    // the program.
    QVERIFY(::grantpt(iMaster) == 0 && ::unlockpt(iMaster) == 0);
    const QString sTerminal = QString::fromLocal8Bit(::ptsname(iMaster));
    QProcess oProgram;
    QProcessEnvironment oEnv = QProcessEnvironment::systemEnvironment();
    // Dropping the platform overrides and naming a display that does not exist would make any
    // window fail. Passing therefore shows that help and version are handled before a window is
    // needed.
    oEnv.remove("QT_QPA_PLATFORM");
    oEnv.remove("WAYLAND_DISPLAY");
    oEnv.insert("DISPLAY", ":97.3");
    oProgram.setProcessEnvironment(oEnv);
    // stdout goes to the terminal's slave side, so the program writes to a real terminal.
    oProgram.setStandardOutputFile(sTerminal);
    oProgram.start(TestPaths::program(QStringLiteral("LanbayMonitor")), {sArgument});
    QVERIFY(oProgram.waitForFinished(20000));
    QByteArray baOut;
    char ac[4096];
    ::fcntl(iMaster, F_SETFL, O_NONBLOCK);
    for (ssize_t n; (n = ::read(iMaster, ac, sizeof ac)) > 0;)
        baOut.append(ac, int(n));
    ::close(iMaster);
    QCOMPARE(oProgram.exitStatus(), QProcess::NormalExit);
    QCOMPARE(oProgram.exitCode(), 0);
    QVERIFY2(baOut.contains(sOut.toUtf8()), baOut.constData());
}

void TestMonitorProgram::monitorsUntilTerminated()
{
    // --commands lets the test steer the box through its stdin, as the "hold" line below does.
    SimBoxProcess oBox;
    QString sError;
    QVERIFY2(oBox.bStart({QStringLiteral("--address"), QLatin1String(BOX), QStringLiteral("--commands")}, &sError),
             qPrintable(sError));

    QProcess oMonitor;
    oMonitor.start(TestPaths::program(QStringLiteral("LanbayMonitor")), {QLatin1String(BOX)});
    QVERIFY(oMonitor.waitForStarted());
    QByteArray baErr;
    // Without a tray, the program says so on stderr once it runs; that line marks that monitoring
    // has begun.
    QVERIFY2(bWaitFor(oMonitor, baErr, "no system tray", 10000), baErr.constData());

    // The box is told it is held by a foreign address. Within two polls the monitor should print
    // the change with name and kind.
    oBox.oProcess().write("hold 198.51.100.7\n");
    QVERIFY(oBox.oProcess().waitForBytesWritten(5000));
    QVERIFY2(bWaitFor(oMonitor, baErr, "QX2.4451-02: digitizerLANBAY is now used by another PC.", CHANGE_MS),
             baErr.constData());
    // Stopping the box turns its next query into no connection, which the monitor must announce
    // with the remembered name and kind.
    QCOMPARE(oBox.iStop(), 0);
    QVERIFY2(bWaitFor(oMonitor, baErr, "QX2.4451-02: No connection to digitizerLANBAY.", CHANGE_MS), baErr.constData());

    // Terminated like a session ends it: the settings are written.
    QVERIFY(ProgramRun::bSignal(oMonitor, SIGTERM));
    QVERIFY(ProgramRun::bEndsWithin(oMonitor, 10000));
    QCOMPARE(oMonitor.exitStatus(), QProcess::NormalExit);
    QCOMPARE(oMonitor.exitCode(), 0);
    baErr += oMonitor.readAllStandardError();
    // The no-tray notice is printed once, not on every poll.
    QCOMPARE(baErr.count("no system tray"), 1);
    QVERIFY2(!baErr.contains("available."), baErr.constData()); // the first state is never announced
    // The monitor's own store, opened in the default format, must hold the position and flag
    // written when SIGTERM ended the program.
    const QSettings oStore(QStringLiteral("Veltrona GmbH"), QStringLiteral("Lanbay Monitor"));
    QVERIFY(oStore.contains(QStringLiteral("pos")));
    QCOMPARE(oStore.value(QStringLiteral("StateChangedMessage")).toBool(), true);
}

void TestMonitorProgram::thisPcBehindDebianHostsFile_data()
{
    // The box reports the PC that holds it as it sees it: the address the
    // query came from, or this PC's address on its network.
    QTest::addColumn<QByteArray>("baHolder");
    QTest::newRow("the address the query came from") << QByteArray("here");
    // Only the first non-loopback IPv4 address is added. Without one, only the first row runs.
    for (const QHostAddress& oAddress : QNetworkInterface::allAddresses()) {
        if (oAddress.protocol() == QAbstractSocket::IPv4Protocol && !oAddress.isLoopback()) {
            QTest::newRow("this PC's address on its network") << oAddress.toString().toLatin1();
            break;
        }
    }
}

void TestMonitorProgram::thisPcBehindDebianHostsFile()
{
    QFETCH(QByteArray, baHolder);
    // As on a Debian installation, the host name resolves to 127.0.1.1, an
    // address no box ever reports. The monitor runs with such a hosts file in
    // a mount namespace of its own.
    if (QProcess::execute(QStringLiteral("unshare"), {QStringLiteral("-m"), QStringLiteral("true")}) != 0)
        QSKIP("no mount namespace for a hosts file of our own here");
    // The directory lies under VDAQ_TEST_TMP when that is set, otherwise under the system's
    // temporary path.
    QTemporaryDir oDir(QDir(qEnvironmentVariable("VDAQ_TEST_TMP", QDir::tempPath())).filePath(QStringLiteral("hosts")));
    QVERIFY(oDir.isValid());
    const QString sHosts = oDir.filePath(QStringLiteral("hosts"));
    {
        QFile oHosts(sHosts);
        QVERIFY(oHosts.open(QIODevice::WriteOnly));
        // The file maps this machine's host name to a loopback alias that the box never reports.
        oHosts.write("127.0.0.1\tlocalhost\n127.0.1.1\t" + QSysInfo::machineHostName().toLatin1() + "\n");
    }

    SimBoxProcess oBox;
    QString sError;
    QVERIFY2(oBox.bStart({QStringLiteral("--address"), QLatin1String(BOX), QStringLiteral("--commands")}, &sError),
             qPrintable(sError));
    QProcess oMonitor;
    // unshare -m gives the shell a mount namespace, so the bind over /etc/hosts stays inside it.
    // "sh" fills $0, so the hosts file, the program and the address are $1 to $3. exec replaces
    // the shell, so SIGTERM reaches the monitor itself.
    oMonitor.start(QStringLiteral("unshare"),
                   {QStringLiteral("-m"), QStringLiteral("sh"), QStringLiteral("-c"),
                    QStringLiteral("mount --bind \"$1\" /etc/hosts && getent hosts \"$(hostname)\" >&2 && exec \"$2\" "
                                   "\"$3\""),
                    QStringLiteral("sh"), sHosts, TestPaths::program(QStringLiteral("LanbayMonitor")),
                    QLatin1String(BOX)});
    QVERIFY(oMonitor.waitForStarted());
    QByteArray baErr;
    QVERIFY2(bWaitFor(oMonitor, baErr, "no system tray", 10000), baErr.constData());
    // getent's line goes to stderr first, proving the host name resolves to the alias before the
    // monitor starts.
    QVERIFY2(baErr.startsWith("127.0.1.1"), baErr.constData());

    oBox.oProcess().write("hold " + baHolder + "\n");
    QVERIFY(oBox.oProcess().waitForBytesWritten(5000));
    // The monitor must recognise itself as the holder despite the alias, and never report another
    // PC.
    QVERIFY2(bWaitFor(oMonitor, baErr, "QX2.4451-02: digitizerLANBAY is now used by this PC.", CHANGE_MS),
             baErr.constData());
    QVERIFY2(!baErr.contains("used by another PC"), baErr.constData());
    QVERIFY(ProgramRun::bSignal(oMonitor, SIGTERM));
    QVERIFY(ProgramRun::bEndsWithin(oMonitor, 10000));
    QCOMPARE(oMonitor.exitCode(), 0);
}

QTEST_GUILESS_MAIN(TestMonitorProgram)
#include "test_monitor_program.moc"
