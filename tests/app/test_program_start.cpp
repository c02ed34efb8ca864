// The built program: the version probe, a pending installer handed over
// across two starts, and pending installers that are not what was downloaded:
// refused with the reason on standard error and in the trace, and the
// program starts normally.
#include "DownloadedInstaller.h"
#include "ProgramRun.h"
#include "TestPaths.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QSettings>
#include <QStandardPaths>
#include <QtTest>

#include <sys/stat.h>
#include <unistd.h>

// Each test runs the built vdaqcontrol as a child process, either directly with QProcess or
// through ProgramRun, in an environment that points the driver at a stub library. VDAQ_STUB_LOADED
// names a file whose absence the tests take as the driver never having been loaded. The tests
// themselves need no GUI, hence QTEST_GUILESS_MAIN.
class TestProgramStart : public QObject
{
    Q_OBJECT

    static QString configDir() { return QStandardPaths::writableLocation(QStandardPaths::GenericConfigLocation); }

    static QProcessEnvironment environment()
    {
        // The environment starts as a copy of this test's own environment, so values set with
        // qputenv in initTestCase reach the child too.
        QProcessEnvironment oEnv = QProcessEnvironment::systemEnvironment();
        oEnv.insert("VDAQ_DRIVER_LIBRARY", TestPaths::binDir() + "/stubs/libvdaq_stub_full.so");
        oEnv.insert("VDAQ_STUB_LOADED", TestPaths::tempDir() + "/stub-loaded");
        return oEnv;
    }

    // A driver installer as a download leaves it: in the private folder
    // (0700), its size and SHA-256 recorded beside the path, due at the next
    // start. The script writes its arguments into sReport.
    static QString pendingInstaller(const QString& sReport)
    {
        // The script writes to "<report>.tmp" and then renames it to the report. A test polling
        // for the report therefore never reads a half-written file.
        const QByteArray baScript =
            QStringLiteral("#!/bin/sh\necho \"$@\" > '%1.tmp' && mv '%1.tmp' '%1'\n").arg(sReport).toUtf8();
        // DownloadedInstaller::plant places the script under the given file name and returns its
        // path, which the preferences below record.
        const QString sInstaller = DownloadedInstaller::plant("vdaq_drv_setup.sh", baScript);
        QSettings oPrefs("Veltrona GmbH", "VdaqControl");
        // These are the values the program reads at start: the flag that an installer is due, its
        // path, and the byte size and hex SHA-256 of exactly baScript. Any later change to the
        // file's bytes makes the size or the hash disagree with what is recorded here.
        oPrefs.setValue("UpdateDriver", true);
        oPrefs.setValue("UpdatePathDriver", sInstaller);
        oPrefs.setValue("UpdateSizeDriver", baScript.size());
        oPrefs.setValue("UpdateHashDriver",
                        QString::fromLatin1(QCryptographicHash::hash(baScript, QCryptographicHash::Sha256).toHex()));
        return sInstaller;
    }

private slots:
    void versionProbeEndsAtOnce_data()
    {
        QTest::addColumn<QStringList>("arguments");
        QTest::newRow("alone") << QStringList{"-v"};
        // Here the version request "/V" comes among the arguments of a memory test request for
        // card 1234. It must still end the program before any test starts.
        QTest::newRow("with a test request") << QStringList{"-t:m", "/V", "-n:1234"};
    }

    void versionProbeEndsAtOnce()
    {
        QFETCH(QStringList, arguments);
        QDir(configDir()).removeRecursively();
        QProcess oProgram;
        // No display is needed either: neither a display nor a platform
        // choice reaches the program.
        QProcessEnvironment oEnv = environment();
        // Without these variables the program could not open a window, so a run that finishes
        // normally shows that the probe never needed one.
        for (const char* sz : {"DISPLAY", "WAYLAND_DISPLAY", "QT_QPA_PLATFORM"})
            oEnv.remove(QLatin1String(sz));
        oProgram.setProcessEnvironment(oEnv);
        oProgram.start(TestPaths::program("vdaqcontrol"), arguments);
        QVERIFY(oProgram.waitForFinished(10000));
        QCOMPARE(oProgram.exitStatus(), QProcess::NormalExit);
        // An exit status keeps only the low 8 bits, so the number printed on standard output is
        // compared whole, while the exit code is compared masked with 0xFF.
        QCOMPARE(oProgram.exitCode(), 36462457 & 0xFF);
        QCOMPARE(oProgram.readAllStandardOutput(), QByteArray("36462457\n"));
        // The marker file is missing, so the driver stub was never loaded.
        QVERIFY(!QFile::exists(TestPaths::tempDir() + "/stub-loaded"));
        // The configuration folder was removed before the run and is still empty, so nothing was
        // stored.
        QVERIFY(QDir(configDir()).entryList(QDir::NoDotAndDotDot | QDir::AllEntries).isEmpty());
    }

    // --help and --version answer on standard output and end with 0, like
    // any Linux program: no display, no driver, no window, nothing stored.
    void helpAndVersionOnStandardOutput_data()
    {
        QTest::addColumn<QStringList>("arguments");
        QTest::addColumn<QString>("expected");
        // Each row names a text that must appear somewhere on standard output; it is not compared
        // against the whole output.
        QTest::newRow("--help") << QStringList{"--help"} << "Usage: vdaqcontrol";
        QTest::newRow("--help with a test request") << QStringList{"-t:m", "--help"} << "--support-report FILE";
        QTest::newRow("--help names the disk test") << QStringList{"--help"} << "-t:sh";
        QTest::newRow("--version") << QStringList{"--version"} << "vdaqcontrol 2.44.";
    }

    void helpAndVersionOnStandardOutput()
    {
        QFETCH(QStringList, arguments);
        QFETCH(QString, expected);
        QDir(configDir()).removeRecursively();
        QProcessEnvironment oEnv = environment();
        for (const char* sz : {"DISPLAY", "WAYLAND_DISPLAY", "QT_QPA_PLATFORM"})
            oEnv.remove(QLatin1String(sz));
        // ProgramRun::run starts the program with a 10 second limit and returns its exit code
        // together with standard output and standard error.
        const ProgramRun::Result oRun = ProgramRun::run("vdaqcontrol", arguments, oEnv, 10000);
        QCOMPARE(oRun.lExitCode, 0);
        QVERIFY2(QString::fromUtf8(oRun.baOut).contains(expected), oRun.baOut.constData());
        // Standard error must stay empty, and anything printed there becomes the failure message.
        QVERIFY2(oRun.baErr.isEmpty(), oRun.baErr.constData());
        QVERIFY(!QFile::exists(TestPaths::tempDir() + "/stub-loaded"));
        QVERIFY(QDir(configDir()).entryList(QDir::NoDotAndDotDot | QDir::AllEntries).isEmpty());
    }

    // This is set before any child starts, so every run inherits the cache folder through
    // systemEnvironment() in environment().
    void initTestCase() { qputenv("XDG_CACHE_HOME", QFile::encodeName(TestPaths::tempDir() + "/cache")); }

    void pendingInstallerAcrossTwoStarts()
    {
        const QString sReport = TestPaths::tempDir() + "/installer-arguments";
        const QString sInstaller = pendingInstaller(sReport);

        // First start: the installer runs, the program ends with 0 and opens no window.
        QProcess oFirst;
        oFirst.setProcessEnvironment(environment());
        // Started without arguments: only the pending installer decides what this start does.
        oFirst.start(TestPaths::program("vdaqcontrol"), QStringList());
        QVERIFY(oFirst.waitForFinished(20000));
        QCOMPARE(oFirst.exitCode(), 0);
        // The installer can finish after the program has already exited, so the report is polled
        // for up to 10 seconds.
        QTRY_VERIFY_WITH_TIMEOUT(QFile::exists(sReport), 10000);
        QFile oReport(sReport);
        QVERIFY(oReport.open(QIODevice::ReadOnly));
        const QString sOwnPath = QFileInfo(TestPaths::program("vdaqcontrol")).canonicalFilePath();
        // The installer gets "-startapp" followed by the program's canonical path as its
        // arguments; trimmed() drops the newline written by echo.
        QCOMPARE(QString::fromUtf8(oReport.readAll()).trimmed(), "-startapp " + sOwnPath);
        // After the first start the installer file is still there, but the due flag is cleared, so
        // the installer does not run a second time.
        QVERIFY(QFile::exists(sInstaller));
        {
            QSettings oPrefs("Veltrona GmbH", "VdaqControl");
            QCOMPARE(oPrefs.value("UpdateDriver").toBool(), false);
        }
        // The report is removed, so the check at the end can show that the second start did not
        // run the installer again.
        QFile::remove(sReport);

        // Second start: the installer file goes, the path is cleared, the window opens.
        QProcess oSecond;
        oSecond.setProcessEnvironment(environment());
        oSecond.start(TestPaths::program("vdaqcontrol"), QStringList());
        // Only the start is awaited, because this run opens its window and keeps running.
        QVERIFY(oSecond.waitForStarted());
        QTRY_VERIFY_WITH_TIMEOUT(!QFile::exists(sInstaller), 10000);
        QTRY_VERIFY_WITH_TIMEOUT(
            QSettings("Veltrona GmbH", "VdaqControl").value("UpdatePathDriver").toString().isEmpty(), 10000);
        // Still running at this point means the program went on to its window instead of ending.
        QCOMPARE(oSecond.state(), QProcess::Running);
        // terminate() sends SIGTERM; the test then waits up to 10 seconds for the program to end.
        oSecond.terminate();
        QVERIFY(oSecond.waitForFinished(10000));
        QVERIFY(!QFile::exists(sReport));
    }

    // Automatic mode with no card: a program that starts normally ends with
    // 4. A refused installer is named on standard error and in the trace.
    void refusedInstallerInAutomaticMode_data()
    {
        QTest::addColumn<QString>("sCase");
        QTest::addColumn<QString>("sWhy");
        // The "planted" reason is a template; the test fills %1 with the planted file's size and
        // %2 with the recorded size.
        QTest::newRow("planted") << "planted"
                                 << "its size (%1 bytes) differs from the downloaded file (%2 bytes).";
        QTest::newRow("wrong hash") << "wrong hash"
                                    << "its SHA-256 checksum differs from the downloaded file.";
        QTest::newRow("missing") << "missing"
                                 << "the file does not exist.";
        QTest::newRow("link") << "link"
                              << "the file is a symbolic link.";
        QTest::newRow("foreign owner") << "foreign owner"
                                       << "the file belongs to another user (uid 65534).";
    }
    void refusedInstallerInAutomaticMode()
    {
        QFETCH(QString, sCase);
        QFETCH(QString, sWhy);
        QDir(configDir()).removeRecursively();
        const QString sReport = TestPaths::tempDir() + "/installer-arguments";
        QFile::remove(sReport);
        const QString sInstaller = pendingInstaller(sReport);
        const QByteArray acPath = QFile::encodeName(sInstaller);
        // These are the bytes pendingInstaller recorded, read back so the planted case can quote
        // their size.
        QByteArray baScript;
        {
            QFile oFile(sInstaller);
            QVERIFY(oFile.open(QIODevice::ReadOnly));
            baScript = oFile.readAll();
        }
        // Rewrites the installer in place, keeping its path. The recorded size and hash in the
        // preferences stay as they were.
        auto fnWrite = [&](const QByteArray& ba) {
            QFile oFile(sInstaller);
            QVERIFY(oFile.open(QIODevice::WriteOnly | QIODevice::Truncate));
            oFile.write(ba);
        };
        if (sCase == "planted") {
            // Would leave the report behind if it ran.
            const QByteArray baPlant = QStringLiteral("#!/bin/sh\ntouch '%1'\n").arg(sReport).toUtf8();
            fnWrite(baPlant);
            // With a planted script of 40 bytes and a recorded 70, the reason would read "its size
            // (40 bytes) differs from the downloaded file (70 bytes).".
            sWhy = sWhy.arg(baPlant.size()).arg(baScript.size());
        } else if (sCase == "wrong hash") {
            QByteArray ba = baScript;
            // "echo" and "ECHO" have the same length, so the size still matches and only the hash
            // check can refuse the file.
            ba.replace("echo", "ECHO");
            fnWrite(ba);
        } else if (sCase == "missing") {
            QFile::remove(sInstaller);
        } else if (sCase == "link") {
            // The installer is replaced by a symbolic link to an exact copy of itself. Size and
            // hash both still match, so only the link check can refuse it.
            const QString sTarget = TestPaths::tempDir() + "/elsewhere.sh";
            QFile::remove(sTarget);
            QVERIFY(QFile::copy(sInstaller, sTarget));
            QFile::remove(sInstaller);
            QVERIFY(QFile::link(sTarget, sInstaller));
        } else if (sCase == "foreign owner") {
            // Giving the file to uid and gid 65534 needs the right to change owners; without it
            // the case is skipped. The content is unchanged, so only the owner check applies.
            if (::chown(acPath.constData(), 65534, 65534) != 0)
                QSKIP("this account cannot give a file to another user");
        }
        // The trace file comes from the test's environment and is removed first, so only this
        // run's lines are searched.
        const QString sTrace = qEnvironmentVariable("VDAQ_TRACE_FILE");
        QFile::remove(sTrace);

        // A scenario with an empty card list; ProgramRun::headless builds an environment without a
        // display that uses it.
        const QString sNoCards = TestPaths::useScenario(R"({"cards": []})", "no-cards.json");
        QVERIFY(!sNoCards.isEmpty());
        QProcessEnvironment oEnv = ProgramRun::headless(sNoCards);
        // Without this variable the driver library named in environment() is not forced on this
        // run.
        oEnv.remove("VDAQ_DRIVER_LIBRARY");
        // Automatic mode with the "-t:sp" request and "-n:500", allowed 60 seconds.
        const ProgramRun::Result oRun = ProgramRun::run("vdaqcontrol", {"-t:sp", "-n:500"}, oEnv, 60000);
        const QByteArray baErr = oRun.baErr;
        // Exit code 4 shows that the program continued into its normal automatic run after
        // refusing the installer.
        QVERIFY2(oRun.lExitCode == 4, baErr.constData());

        // The expected message joins the installer's path and the row's reason, encoded the way
        // the program writes to standard error.
        const QByteArray baLine = QStringLiteral("Installer not started: The downloaded driver installer %1 was not "
                                                 "started: %2")
                                      .arg(sInstaller, sWhy)
                                      .toLocal8Bit();
        // On standard error the message carries the "vdaqcontrol: " prefix; in the trace it
        // appears without that prefix.
        QVERIFY2(baErr.contains("vdaqcontrol: " + baLine), baErr.constData());
        QFile oTrace(sTrace);
        QVERIFY(oTrace.open(QIODevice::ReadOnly));
        QVERIFY(oTrace.readAll().contains(baLine));
        // The 200 ms leave time for an installer that was wrongly started to write its report
        // before the absence is checked.
        QTest::qWait(200);
        QVERIFY(!QFile::exists(sReport));
        QSettings oPrefs("Veltrona GmbH", "VdaqControl");
        // A refusal also clears the due flag and the path, so the refused file is not tried again
        // at the next start.
        QCOMPARE(oPrefs.value("UpdateDriver").toBool(), false);
        QCOMPARE(oPrefs.value("UpdatePathDriver").toString(), QString());
    }
};

QTEST_GUILESS_MAIN(TestProgramStart)
#include "test_program_start.moc"
