// The built program: the version probe, and a pending installer handed over
// across two starts.
#include "TestPaths.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QSettings>
#include <QStandardPaths>
#include <QtTest>

class TestProgramStart : public QObject
{
    Q_OBJECT

    static QString configDir() { return QStandardPaths::writableLocation(QStandardPaths::GenericConfigLocation); }

    static QProcessEnvironment environment()
    {
        QProcessEnvironment oEnv = QProcessEnvironment::systemEnvironment();
        oEnv.insert("VDAQ_DRIVER_LIBRARY", TestPaths::binDir() + "/stubs/libvdaq_stub_full.so");
        oEnv.insert("VDAQ_STUB_LOADED", TestPaths::tempDir() + "/stub-loaded");
        return oEnv;
    }

private slots:
    void versionProbeEndsAtOnce_data()
    {
        QTest::addColumn<QStringList>("arguments");
        QTest::newRow("alone") << QStringList{"-v"};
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
        for (const char* sz : {"DISPLAY", "WAYLAND_DISPLAY", "QT_QPA_PLATFORM"})
            oEnv.remove(QLatin1String(sz));
        oProgram.setProcessEnvironment(oEnv);
        oProgram.start(TestPaths::program("vdaqcontrol"), arguments);
        QVERIFY(oProgram.waitForFinished(10000));
        QCOMPARE(oProgram.exitStatus(), QProcess::NormalExit);
        QCOMPARE(oProgram.exitCode(), 36462457 & 0xFF);
        QCOMPARE(oProgram.readAllStandardOutput(), QByteArray("36462457\n"));
        QVERIFY(!QFile::exists(TestPaths::tempDir() + "/stub-loaded"));
        QVERIFY(QDir(configDir()).entryList(QDir::NoDotAndDotDot | QDir::AllEntries).isEmpty());
    }

    void pendingInstallerAcrossTwoStarts()
    {
        const QString sInstaller = TestPaths::tempDir() + "/vdaq_drv_setup.sh";
        const QString sReport = TestPaths::tempDir() + "/installer-arguments";
        {
            QFile oScript(sInstaller);
            QVERIFY(oScript.open(QIODevice::WriteOnly));
            oScript.write(QStringLiteral("#!/bin/sh\necho \"$@\" > '%1.tmp' && mv '%1.tmp' '%1'\n").arg(sReport).toUtf8());
            oScript.close();
            oScript.setPermissions(oScript.permissions() | QFileDevice::ExeOwner);
            QSettings oPrefs("Veltrona GmbH", "VdaqControl");
            oPrefs.setValue("UpdateDriver", true);
            oPrefs.setValue("UpdatePathDriver", sInstaller);
        }

        // First start: the installer runs, the program ends with 0 and opens no window.
        QProcess oFirst;
        oFirst.setProcessEnvironment(environment());
        oFirst.start(TestPaths::program("vdaqcontrol"), QStringList());
        QVERIFY(oFirst.waitForFinished(20000));
        QCOMPARE(oFirst.exitCode(), 0);
        QTRY_VERIFY_WITH_TIMEOUT(QFile::exists(sReport), 10000);
        QFile oReport(sReport);
        QVERIFY(oReport.open(QIODevice::ReadOnly));
        const QString sOwnPath = QFileInfo(TestPaths::program("vdaqcontrol")).canonicalFilePath();
        QCOMPARE(QString::fromUtf8(oReport.readAll()).trimmed(), "-startapp " + sOwnPath);
        QVERIFY(QFile::exists(sInstaller));
        {
            QSettings oPrefs("Veltrona GmbH", "VdaqControl");
            QCOMPARE(oPrefs.value("UpdateDriver").toBool(), false);
        }
        QFile::remove(sReport);

        // Second start: the installer file goes, the path is cleared, the window opens.
        QProcess oSecond;
        oSecond.setProcessEnvironment(environment());
        oSecond.start(TestPaths::program("vdaqcontrol"), QStringList());
        QVERIFY(oSecond.waitForStarted());
        QTRY_VERIFY_WITH_TIMEOUT(!QFile::exists(sInstaller), 10000);
        QTRY_VERIFY_WITH_TIMEOUT(QSettings("Veltrona GmbH", "VdaqControl").value("UpdatePathDriver").toString().isEmpty(),
                                 10000);
        QCOMPARE(oSecond.state(), QProcess::Running);
        oSecond.terminate();
        QVERIFY(oSecond.waitForFinished(10000));
        QVERIFY(!QFile::exists(sReport));
    }
};

QTEST_GUILESS_MAIN(TestProgramStart)
#include "test_program_start.moc"
