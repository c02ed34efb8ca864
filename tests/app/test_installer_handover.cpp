// Downloaded installers handed over between runs: recorded now or for the
// next start, started once with the right arguments, removed the start after.
#include "control/app/InstallerHandover.h"
#include "control/core/ProgramSettings.h"
#include "TestPaths.h"

#include <QFile>
#include <QSettings>
#include <QtTest>

using namespace InstallerHandover;

class TestInstallerHandover : public QObject
{
    Q_OBJECT

    struct Start
    {
        QString sProgram;
        QStringList oArguments;
    };
    QList<Start> m_oStarts;

    Starter recorder()
    {
        return [this](const QString& sProgram, const QStringList& oArguments) {
            m_oStarts.append({sProgram, oArguments});
            return true;
        };
    }

    // One program start: both kinds in the order the program checks them.
    bool start(QSettings& oSettings)
    {
        return runPendingInstaller(oSettings, ProgramSettings::KEY_UPDATE_DRIVER,
                                   ProgramSettings::KEY_UPDATE_PATH_DRIVER, "/opt/vdaq/vdaqcontrol", recorder()) ||
               runPendingInstaller(oSettings, ProgramSettings::KEY_UPDATE_CONTROL,
                                   ProgramSettings::KEY_UPDATE_PATH_CONTROL, "/opt/vdaq/vdaqcontrol", recorder());
    }

    static QString makeInstaller(const QString& sName)
    {
        const QString sPath = TestPaths::tempDir() + QLatin1Char('/') + sName;
        QFile oFile(sPath);
        oFile.open(QIODevice::WriteOnly);
        oFile.write("#!/bin/sh\n");
        return sPath;
    }

private slots:
    void init()
    {
        m_oStarts.clear();
        QSettings oSettings(ProgramSettings::ORGANISATION, ProgramSettings::APPLICATION);
        oSettings.clear();
        oSettings.sync();
    }

    void pendingInstallerRunsAtNextStartAndIsRemovedAfter_data()
    {
        QTest::addColumn<QString>("fileName");
        QTest::addColumn<QString>("flagKey");
        QTest::addColumn<QString>("pathKey");
        QTest::addColumn<QStringList>("arguments");
        QTest::newRow("driver installer") << "vdaq_drv_setup_7.02.run" << ProgramSettings::KEY_UPDATE_DRIVER
                                          << ProgramSettings::KEY_UPDATE_PATH_DRIVER
                                          << QStringList{"-startapp", "/opt/vdaq/vdaqcontrol"};
        QTest::newRow("program installer, any case") << "VdaqControl_setup_2.46.run" << ProgramSettings::KEY_UPDATE_CONTROL
                                                     << ProgramSettings::KEY_UPDATE_PATH_CONTROL << QStringList{"-start"};
    }

    void pendingInstallerRunsAtNextStartAndIsRemovedAfter()
    {
        QFETCH(QString, fileName);
        QFETCH(QString, flagKey);
        QFETCH(QString, pathKey);
        QFETCH(QStringList, arguments);
        const QString sInstaller = makeInstaller(fileName);
        QSettings oSettings(ProgramSettings::ORGANISATION, ProgramSettings::APPLICATION);

        // Downloaded, "update later".
        const RelaunchMode eMode = eRecordDownloadedInstaller(oSettings, false, sInstaller);
        QCOMPARE(eMode, flagKey == ProgramSettings::KEY_UPDATE_DRIVER ? RELAUNCH_DRIVER : RELAUNCH_CONTROL);
        QCOMPARE(oSettings.value(flagKey).toBool(), true);
        QCOMPARE(oSettings.value(pathKey).toString(), sInstaller);

        // First start: the installer runs and the program ends.
        QVERIFY(start(oSettings));
        QCOMPARE(m_oStarts.size(), 1);
        QCOMPARE(m_oStarts[0].sProgram, sInstaller);
        QCOMPARE(m_oStarts[0].oArguments, arguments);
        QCOMPARE(oSettings.value(flagKey).toBool(), false);
        QVERIFY(QFile::exists(sInstaller));

        // Second start: nothing runs, the file is removed and the path cleared.
        QVERIFY(!start(oSettings));
        QCOMPARE(m_oStarts.size(), 1);
        QVERIFY(!QFile::exists(sInstaller));
        QCOMPARE(oSettings.value(pathKey).toString(), QString());

        // Third start: idle.
        QVERIFY(!start(oSettings));
        QCOMPARE(m_oStarts.size(), 1);
    }

    void updateNowLeavesTheFlagClear()
    {
        const QString sInstaller = makeInstaller("vdaq_drv_setup.run");
        QSettings oSettings(ProgramSettings::ORGANISATION, ProgramSettings::APPLICATION);
        QCOMPARE(eRecordDownloadedInstaller(oSettings, true, sInstaller), RELAUNCH_DRIVER);
        QCOMPARE(oSettings.value(ProgramSettings::KEY_UPDATE_DRIVER).toBool(), false);
        // The program started it after its event loop; the next start removes it.
        QVERIFY(!start(oSettings));
        QVERIFY(m_oStarts.isEmpty());
        QVERIFY(!QFile::exists(sInstaller));
    }

    void pendingFlagWithoutPathIsCleared()
    {
        QSettings oSettings(ProgramSettings::ORGANISATION, ProgramSettings::APPLICATION);
        oSettings.setValue(ProgramSettings::KEY_UPDATE_CONTROL, true);
        QVERIFY(!start(oSettings));
        QVERIFY(m_oStarts.isEmpty());
        QCOMPARE(oSettings.value(ProgramSettings::KEY_UPDATE_CONTROL).toBool(), false);
    }

    void driverInstallerIsCheckedFirst()
    {
        QSettings oSettings(ProgramSettings::ORGANISATION, ProgramSettings::APPLICATION);
        eRecordDownloadedInstaller(oSettings, false, makeInstaller("vdaqcontrol_setup.run"));
        eRecordDownloadedInstaller(oSettings, false, makeInstaller("vdaq_drv_setup.run"));
        QVERIFY(start(oSettings));
        QCOMPARE(m_oStarts.size(), 1);
        QVERIFY(m_oStarts[0].sProgram.endsWith("vdaq_drv_setup.run"));
        QVERIFY(start(oSettings));
        QCOMPARE(m_oStarts.size(), 2);
        QVERIFY(m_oStarts[1].sProgram.endsWith("vdaqcontrol_setup.run"));
    }
};

QTEST_GUILESS_MAIN(TestInstallerHandover)
#include "test_installer_handover.moc"
