// Downloaded installers handed over between runs: recorded now or for the
// next start, started once with the right arguments, removed the start after;
// and refused, with the reason in a box, when the file at the stored path is
// not the file that was downloaded into the private folder.
#include "DownloadedInstaller.h"
#include "ModalDriver.h"
#include "TestPaths.h"
#include "control/app/InstallerHandover.h"
#include "control/core/PrivateFolder.h"
#include "control/core/ProgramSettings.h"

#include <QDir>
#include <QFile>
#include <QSettings>
#include <QtTest>

#include <sys/stat.h>
#include <unistd.h>

using namespace InstallerHandover;

namespace {

const QByteArray kScript = "#!/bin/sh\necho installing\n";

} // namespace

class TestInstallerHandover : public QObject
{
    Q_OBJECT

    struct Start
    {
        QString sProgram;
        QStringList oArguments;
    };
    QList<Start> m_oStarts;
    bool m_bStartWorks = true;

    Starter recorder()
    {
        return [this](const QString& sProgram, const QStringList& oArguments) {
            m_oStarts.append({sProgram, oArguments});
            return m_bStartWorks;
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

private slots:
    void initTestCase()
    {
        // Every run has its own cache folder.
        qputenv("XDG_CACHE_HOME", QFile::encodeName(TestPaths::tempDir() + "/cache"));
    }

    void init()
    {
        m_oStarts.clear();
        m_bStartWorks = true;
        ModalDriver::clear();
        QSettings oSettings(ProgramSettings::ORGANISATION, ProgramSettings::APPLICATION);
        oSettings.clear();
        oSettings.sync();
        QDir(QStandardPaths::writableLocation(QStandardPaths::GenericCacheLocation) + "/vdaqcontrol")
            .removeRecursively();
    }
    void cleanup() { QCOMPARE(ModalDriver::pending(), 0); }

    void pendingInstallerRunsAtNextStartAndIsRemovedAfter_data()
    {
        QTest::addColumn<QString>("fileName");
        QTest::addColumn<QString>("flagKey");
        QTest::addColumn<QString>("pathKey");
        QTest::addColumn<QStringList>("arguments");
        QTest::newRow("driver installer")
            << "vdaq_drv_setup_7.02.run" << ProgramSettings::KEY_UPDATE_DRIVER
            << ProgramSettings::KEY_UPDATE_PATH_DRIVER << QStringList{"-startapp", "/opt/vdaq/vdaqcontrol"};
        QTest::newRow("program installer, any case")
            << "VdaqControl_setup_2.46.run" << ProgramSettings::KEY_UPDATE_CONTROL
            << ProgramSettings::KEY_UPDATE_PATH_CONTROL << QStringList{"-start"};
    }

    void pendingInstallerRunsAtNextStartAndIsRemovedAfter()
    {
        QFETCH(QString, fileName);
        QFETCH(QString, flagKey);
        QFETCH(QString, pathKey);
        QFETCH(QStringList, arguments);
        const QString sInstaller = DownloadedInstaller::plant(fileName, kScript);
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
        QVERIFY(ModalDriver::seen().isEmpty());
    }

    // The size and SHA-256 recorded with the path are those of the file
    // (sha256sum of "#!/bin/sh\necho installing\n").
    void recordHoldsSizeAndHash()
    {
        const QString sInstaller = DownloadedInstaller::plant("vdaq_drv_setup.run", kScript);
        QSettings oSettings(ProgramSettings::ORGANISATION, ProgramSettings::APPLICATION);
        eRecordDownloadedInstaller(oSettings, false, sInstaller);
        QCOMPARE(oSettings.value("UpdateSizeDriver").toLongLong(), 26);
        QCOMPARE(oSettings.value("UpdateHashDriver").toString(),
                 QStringLiteral("0ce619c6c940c7c71a56a15360c8f4d662b6358bd35c47bbf3b70d2b3714d3f7"));
    }

    void updateNowLeavesTheFlagClear()
    {
        const QString sInstaller = DownloadedInstaller::plant("vdaq_drv_setup.run", kScript);
        QSettings oSettings(ProgramSettings::ORGANISATION, ProgramSettings::APPLICATION);
        QCOMPARE(eRecordDownloadedInstaller(oSettings, true, sInstaller), RELAUNCH_DRIVER);
        QCOMPARE(oSettings.value(ProgramSettings::KEY_UPDATE_DRIVER).toBool(), false);
        // After the event loop it is started with the driver's arguments.
        QVERIFY(bStartChosenInstaller(oSettings, RELAUNCH_DRIVER, sInstaller, "/own", recorder()));
        QCOMPARE(m_oStarts.size(), 1);
        QCOMPARE(m_oStarts[0].oArguments, QStringList({"-startapp", "/own"}));
        // The next start removes it.
        QVERIFY(!start(oSettings));
        QCOMPARE(m_oStarts.size(), 1);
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
        eRecordDownloadedInstaller(oSettings, false, DownloadedInstaller::plant("vdaqcontrol_setup.run", kScript));
        eRecordDownloadedInstaller(oSettings, false, DownloadedInstaller::plant("vdaq_drv_setup.run", kScript));
        QVERIFY(start(oSettings));
        QCOMPARE(m_oStarts.size(), 1);
        QVERIFY(m_oStarts[0].sProgram.endsWith("vdaq_drv_setup.run"));
        QVERIFY(start(oSettings));
        QCOMPARE(m_oStarts.size(), 2);
        QVERIFY(m_oStarts[1].sProgram.endsWith("vdaqcontrol_setup.run"));
    }

    // A pending installer that is not the downloaded file is not started:
    // the box says why, the pending flag and the record are cleared, and
    // the program starts normally.
    void refusedInstaller_data()
    {
        QTest::addColumn<QString>("sCase");
        QTest::addColumn<QString>("sWhy");
        QTest::newRow("planted") << "planted"
                                 << "its size (37 bytes) differs from the downloaded file (26 bytes).";
        QTest::newRow("wrong hash") << "wrong hash"
                                    << "its SHA-256 checksum differs from the downloaded file.";
        QTest::newRow("missing") << "missing"
                                 << "the file does not exist.";
        QTest::newRow("link") << "link"
                              << "the file is a symbolic link.";
        QTest::newRow("foreign owner") << "foreign owner"
                                       << "the file belongs to another user (uid 65534).";
        QTest::newRow("writable by others") << "writable by others"
                                            << "the file can be changed by other users.";
        QTest::newRow("not recorded") << "not recorded"
                                      << "its size and checksum were not recorded when it was downloaded.";
        QTest::newRow("shared temporary folder") << "shared temporary folder"
                                                 << "it does not lie in the private download folder %1.";
        QTest::newRow("Windows program") << "Windows program"
                                         << "vdaq_drv_setup.run is a Windows program, which this Linux edition "
                                            "cannot run.";
        QTest::newRow("start fails") << "start fails"
                                     << "it could not be started.";
    }
    void refusedInstaller()
    {
        QFETCH(QString, sCase);
        QFETCH(QString, sWhy);
        QSettings oSettings(ProgramSettings::ORGANISATION, ProgramSettings::APPLICATION);
        QString sInstaller;
        if (sCase == "shared temporary folder")
            sInstaller = DownloadedInstaller::write(TestPaths::tempDir() + "/vdaq_drv_setup.run", kScript);
        else if (sCase == "Windows program")
            sInstaller = DownloadedInstaller::plant("vdaq_drv_setup.run", QByteArray("MZ\x90\0\3\0\0\0", 8));
        else
            sInstaller = DownloadedInstaller::plant("vdaq_drv_setup.run", kScript);
        eRecordDownloadedInstaller(oSettings, false, sInstaller);
        const QByteArray acPath = QFile::encodeName(sInstaller);

        if (sCase == "planted") {
            DownloadedInstaller::write(sInstaller, "#!/bin/sh\nid > /tmp/owned-by-a-plant\n");
        } else if (sCase == "wrong hash") {
            QByteArray ba = kScript;
            ba[12] = 'E';
            DownloadedInstaller::write(sInstaller, ba);
        } else if (sCase == "missing") {
            QFile::remove(sInstaller);
        } else if (sCase == "link") {
            // The same bytes, reached through a link.
            const QString sTarget = DownloadedInstaller::write(TestPaths::tempDir() + "/elsewhere.run", kScript);
            QFile::remove(sInstaller);
            QVERIFY(QFile::link(sTarget, sInstaller));
        } else if (sCase == "foreign owner") {
            if (::chown(acPath.constData(), 65534, 65534) != 0)
                QSKIP("this account cannot give a file to another user");
        } else if (sCase == "writable by others") {
            QVERIFY(::chmod(acPath.constData(), 0777) == 0);
        } else if (sCase == "not recorded") {
            // As an older version left it: path and flag only.
            oSettings.remove("UpdateSizeDriver");
            oSettings.remove("UpdateHashDriver");
        } else if (sCase == "shared temporary folder") {
            sWhy = sWhy.arg(DownloadedInstaller::folder());
        } else if (sCase == "start fails") {
            m_bStartWorks = false;
        }

        ModalDriver::expect("OK");
        QVERIFY(!start(oSettings));
        QCOMPARE(ModalDriver::seen().size(), 1);
        QCOMPARE(ModalDriver::seen().first().sTitle, QStringLiteral("Installer not started"));
        QCOMPARE(ModalDriver::seen().first().sText,
                 QStringLiteral("The downloaded driver installer %1 was not started: %2\n\nThe Control Center starts "
                                "without it.")
                     .arg(sInstaller, sWhy));
        QCOMPARE(m_oStarts.size(), sCase == "start fails" ? 1 : 0);
        QCOMPARE(oSettings.value(ProgramSettings::KEY_UPDATE_DRIVER).toBool(), false);

        // Not tried again.
        QVERIFY(!start(oSettings));
        QCOMPARE(ModalDriver::seen().size(), 1);
        QCOMPARE(m_oStarts.size(), sCase == "start fails" ? 1 : 0);
        // A file outside the private folder is never removed.
        if (sCase == "shared temporary folder")
            QVERIFY(QFile::exists(sInstaller));
    }

    // "Update now": a file changed before the program ends is refused too.
    void chosenInstallerIsCheckedAfterTheEventLoop()
    {
        const QString sInstaller = DownloadedInstaller::plant("vdaqcontrol_setup.run", kScript);
        QSettings oSettings(ProgramSettings::ORGANISATION, ProgramSettings::APPLICATION);
        QCOMPARE(eRecordDownloadedInstaller(oSettings, true, sInstaller), RELAUNCH_CONTROL);
        DownloadedInstaller::write(sInstaller, "#!/bin/sh\nid > /tmp/owned-by-a-plant\n");
        ModalDriver::expect("OK");
        QVERIFY(!bStartChosenInstaller(oSettings, RELAUNCH_CONTROL, sInstaller, "/own", recorder()));
        QVERIFY(m_oStarts.isEmpty());
        QCOMPARE(ModalDriver::seen().size(), 1);
        QCOMPARE(ModalDriver::seen().first().sText,
                 QStringLiteral("The downloaded Control Center installer %1 was not started: its size (37 bytes) "
                                "differs from the downloaded file (26 bytes).")
                     .arg(sInstaller));
    }

    // The private folder is made with mode 0700; one that is not ours is refused.
    void privateFolder()
    {
        const QString sFolder = PrivateFolder::sDownloads();
        QCOMPARE(sFolder, DownloadedInstaller::folder());
        struct stat stInfo = {};
        QVERIFY(::lstat(QFile::encodeName(sFolder).constData(), &stInfo) == 0);
        QCOMPARE(stInfo.st_mode & 07777, mode_t(0700));
        QVERIFY(::lstat(QFile::encodeName(QFileInfo(sFolder).absolutePath()).constData(), &stInfo) == 0);
        QCOMPARE(stInfo.st_mode & 07777, mode_t(0700));

        QVERIFY(QDir(sFolder).removeRecursively());
        QVERIFY(QDir().mkpath(TestPaths::tempDir() + "/someone-elses"));
        QVERIFY(QFile::link(TestPaths::tempDir() + "/someone-elses", sFolder));
        QString sError;
        QVERIFY(PrivateFolder::sDownloads(&sError).isEmpty());
        QCOMPARE(sError, QStringLiteral("The folder %1 is a symbolic link.").arg(sFolder));

        QFile::remove(sFolder);
        QVERIFY(QDir().mkdir(sFolder));
        QVERIFY(::chmod(QFile::encodeName(sFolder).constData(), 0777) == 0);
        QVERIFY(PrivateFolder::sDownloads(&sError).isEmpty());
        QCOMPARE(sError, QStringLiteral("The folder %1 can be written by other users.").arg(sFolder));
    }
};

QTEST_MAIN(TestInstallerHandover)
#include "test_installer_handover.moc"
