// The version check in the main window on the simulated driver: the
// "Check Failed" labels, the "Check on startup" box, and an installer
// downloaded from the result dialog handed over for now or the next start.
#include "LocalHttpServer.h"
#include "MainWindowHarness.h"
#include "ModalDriver.h"
#include "TestPaths.h"
#include "VersionCheckFixture.h"
#include "control/app/CVdaqControl.h"
#include "control/app/InstallerHandover.h"
#include "control/core/DownloadServer.h"
#include "control/core/ProgramSettings.h"
#include "control/support/FileDownloader.h"
#include "control/support/VDAQ_CheckForNewVersion.h"

#include <QCheckBox>
#include <QLabel>
#include <QProcess>
#include <QSettings>
#include <QtTest>
#include <memory>

using namespace VersionCheckFixture;

namespace {

const char* const kListPath = "/dl/app_download_infos.xml";

QLabel* label(QWidget& oWindow, const QString& sText)
{
    for (QLabel* po : oWindow.findChildren<QLabel*>())
        if (po->text() == sText)
            return po;
    return nullptr;
}

} // namespace

class TestVersionCheckWindow : public QObject
{
    Q_OBJECT

    LocalHttpServer m_oServer;
    QString m_sDownloads;

    QString base() const { return m_oServer.sBaseUrl(); }
    std::unique_ptr<CVdaqControl> window()
    {
        bool bAbort = false;
        auto po = MainWindowHarness::poStartWindow(&bAbort, 0);
        return bAbort ? nullptr : std::move(po);
    }

private slots:
    void initTestCase()
    {
        QVERIFY(m_oServer.bListen());
        qputenv(DownloadServer::ENV_SERVER, base().toUtf8());
        qputenv("VDAQ_DRIVER_LIBRARY", QFile::encodeName(TestPaths::program("libvdaq_linux.so")));
        m_sDownloads = usePrivateCache(TestPaths::tempDir());
        FileDownloader::vSetInactivityTimeoutMs(700);
    }
    void init()
    {
        ModalDriver::clear();
        m_oServer.clearRequests();
        QSettings("Veltrona GmbH", "VdaqControl").clear();
        for (const QString& s : filesIn(m_sDownloads))
            QFile::remove(m_sDownloads + "/" + s);
    }
    void cleanup() { QCOMPARE(ModalDriver::pending(), 0); }

    // A failed background check shows the labels with the error; the
    // window asks nothing and fetches nothing while it is built.
    void checkFailedLabels()
    {
        m_oServer.serve(kListPath, {404, "gone", LocalHttpServer::Behaviour::Normal, {}, -1});
        auto poWindow = window();
        QVERIFY(poWindow);
        QVERIFY(!poWindow->poVersionCheck()->bNetworkCreated());
        QLabel* poFailed = label(*poWindow, "Check Failed");
        QVERIFY(poFailed && poFailed->isHidden());
        QVERIFY(label(*poWindow, "[")->isHidden());
        QSignalSpy oImported(poWindow->poVersionCheck(), &VDAQ_CheckForNewVersion::sigXmlFileImportDone);
        poWindow->poVersionCheck()->slCheckNewVersionAvailable();
        QTRY_COMPARE(oImported.count(), 1);
        QVERIFY(!poFailed->isHidden() && !label(*poWindow, "[")->isHidden() && !label(*poWindow, "]")->isHidden());
        QVERIFY2(poFailed->toolTip().startsWith("Error: ") && poFailed->toolTip().contains("Not Found"),
                 qPrintable(poFailed->toolTip()));
        QVERIFY(ModalDriver::seen().isEmpty());
    }

    // The built program: the background check of the start goes out once the
    // window is up; an automatic run fetches nothing.
    void programChecksInTheBackground()
    {
        QSettings("Veltrona GmbH", "VdaqControl").setValue("CheckNewVersions", 1u);
        m_oServer.serve(kListPath, versionList("2.44", "7.00", base()));
        QProcessEnvironment oEnv = QProcessEnvironment::systemEnvironment();
        QProcess oProgram;
        oProgram.setProcessEnvironment(oEnv);
        oProgram.start(TestPaths::program("vdaqcontrol"), QStringList());
        QVERIFY(oProgram.waitForStarted());
        QTRY_COMPARE_WITH_TIMEOUT(m_oServer.requests(), QStringList{kListPath}, 20000);
        QCOMPARE(oProgram.state(), QProcess::Running);
        oProgram.terminate();
        QVERIFY(oProgram.waitForFinished(10000));

        m_oServer.clearRequests();
        QProcess oAutomatic;
        oAutomatic.setProcessEnvironment(oEnv);
        oAutomatic.start(TestPaths::program("vdaqcontrol"), {"-t:m", "-n:1"});
        QVERIFY(oAutomatic.waitForFinished(20000));
        QTest::qWait(200);
        QVERIFY(m_oServer.requests().isEmpty());
    }

    // The first start asks once the event loop runs; "No" unticks the box.
    void startUpQuestionAndCheckBox()
    {
        auto poWindow = window();
        QVERIFY(poWindow);
        auto* poBox = poWindow->findChild<QCheckBox*>();
        for (QCheckBox* po : poWindow->findChildren<QCheckBox*>())
            if (po->text() == "Check on startup")
                poBox = po;
        QVERIFY(poBox->isChecked());
        ModalDriver::expect("No");
        poWindow->vScheduleStartUpCheck();
        QVERIFY(ModalDriver::seen().isEmpty());
        QTRY_COMPARE(ModalDriver::seen().size(), 1);
        QCOMPARE(ModalDriver::seen().first().sTitle, QStringLiteral("New version check"));
        QVERIFY(!poBox->isChecked());
        QCOMPARE(QSettings("Veltrona GmbH", "VdaqControl").value("CheckNewVersions").toUInt(), 0u);
        poBox->setChecked(true);
        QCOMPARE(QSettings("Veltrona GmbH", "VdaqControl").value("CheckNewVersions").toUInt(), 1u);
        QVERIFY(m_oServer.requests().isEmpty());
        // The next window shows the stored choice and asks nothing.
        poWindow.reset();
        auto poNext = window();
        QVERIFY(poNext->poVersionCheck()->bCheckOnStart() && !poNext->poVersionCheck()->bAskCheckOnStart());
    }

    // "Update Later": recorded for the next start, which runs the installer;
    // "Update Now": the window closes and keeps the installer for after the
    // event loop.
    void installerHandOver_data()
    {
        QTest::addColumn<bool>("bNow");
        QTest::newRow("later") << false;
        QTest::newRow("now") << true;
    }
    void installerHandOver()
    {
        QFETCH(bool, bNow);
        QSettings("Veltrona GmbH", "VdaqControl").setValue("CheckNewVersions", 1u);
        m_oServer.serve(kListPath, versionList("2.45", "7.00", base()));
        m_oServer.serve("/dl/vdaqcontrol_setup.sh", QByteArray("#!/bin/sh\n"));
        auto poWindow = window();
        QVERIFY(poWindow);
        ModalDriver::whenShown(
            "DlgUpdates", [](QDialog*) { return true; },
            [](QDialog* p) { button(p, "Update Control Center V2.45")->click(); });
        bool bUpdatesOpenAfter = false;
        ModalDriver::whenShown(
            "DlgDownload", [](QDialog* p) { return p->findChild<QPushButton*>("poButtonInstall")->isEnabled(); },
            [&, bNow](QDialog* p) {
                button(p, bNow ? "  Update Now (Restart)  " : "  Update Later (Next Start) ")->click();
                // After "Update Later" the result dialog stays for the other component.
                if (!bNow)
                    ModalDriver::whenShown(
                        "DlgUpdates", [](QDialog*) { return !ModalDriver::visibleDialog("DlgDownload"); },
                        [&](QDialog* poUpdates) {
                            bUpdatesOpenAfter = true;
                            button(poUpdates, "Close this window")->click();
                        });
            });
        for (QPushButton* po : poWindow->findChildren<QPushButton*>())
            if (po->text() == "Check for new version")
                po->click();
        const QString sInstaller = m_sDownloads + "/vdaqcontrol_setup.sh";
        QTRY_VERIFY_WITH_TIMEOUT(!QSettings("Veltrona GmbH", "VdaqControl").value("UpdatePathControl").isNull(), 10000);
        QTRY_VERIFY(!ModalDriver::visibleDialog("DlgUpdates") && !ModalDriver::visibleDialog("DlgDownload"));
        QVERIFY(QFile::exists(sInstaller));
        QSettings oPrefs("Veltrona GmbH", "VdaqControl");
        QCOMPARE(oPrefs.value("UpdatePathControl").toString(), sInstaller);
        QCOMPARE(oPrefs.value("UpdateControl").toBool(), !bNow);
        QCOMPARE(poWindow->isVisible(), !bNow);
        QCOMPARE(bUpdatesOpenAfter, !bNow);
        if (bNow) {
            QCOMPARE(poWindow->sInstallerPath(), sInstaller);
            QCOMPARE(int(poWindow->eRelaunchMode()), int(InstallerHandover::RELAUNCH_CONTROL));
            return;
        }
        QVERIFY(poWindow->sInstallerPath().isEmpty());
        // The next start runs it with "-start".
        QStringList asStarted;
        QVERIFY(InstallerHandover::runPendingInstaller(oPrefs, ProgramSettings::KEY_UPDATE_CONTROL,
                                                       ProgramSettings::KEY_UPDATE_PATH_CONTROL, "/own",
                                                       [&](const QString& s, const QStringList& as) {
                                                           asStarted << s << as;
                                                           return true;
                                                       }));
        QCOMPARE(asStarted, QStringList({sInstaller, "-start"}));
    }
};

QTEST_MAIN(TestVersionCheckWindow)
#include "test_version_check_window.moc"
