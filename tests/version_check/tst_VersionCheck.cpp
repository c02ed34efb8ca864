// The version check against a local HTTP server: the result dialog, the
// notification of a background check, the first-start question, the
// firmware-only check, failures of every kind, and installer downloads that
// complete, are cut short, stall, fail or are redirected.
#include "LocalHttpServer.h"
#include "ModalDriver.h"
#include "TestPaths.h"
#include "VersionCheckFixture.h"
#include "control/support/DownloadServer.h"
#include "control/support/FileDownloader.h"
#include "control/support/VDAQ_CheckForNewVersion.h"

#include <QCheckBox>
#include <QDesktopServices>
#include <QLabel>
#include <QSettings>
#include <QSignalSpy>
#include <QtTest>

using namespace VersionCheckFixture;

namespace {

// The installed driver version every checker reports through its reader. Rows that publish driver
// "7.02" expect it to count as up to date, and rows that publish "7.03", "7.10" or "8.00" expect
// an update to be offered.
constexpr int32_t kDriver702 = 0x07020000 | 24000;
// Where the local server keeps the version list. Tests that check the request log expect this path
// and no other to have been fetched.
const char* const kListPath = "/dl/app_download_infos.xml";

// Receives what the program would open in the browser.
class UrlRecorder : public QObject
{
    Q_OBJECT
public:
    // Every URL handed to the handler, in order. init clears it so that each test sees only its
    // own openings.
    QList<QUrl> aoUrls;
public slots:
    // Registered in initTestCase as the handler for both https and http, so
    // QDesktopServices::openUrl calls this slot and no real browser is started.
    void open(const QUrl& oUrl) { aoUrls << oUrl; }
};

} // namespace

// One local HTTP server serves the whole run. init resets its request log, the URL recorder, the
// stored settings and the download folder before each test. cleanup then fails the test if any
// answer queued with ModalDriver::expect went unused.
class TestVersionCheck : public QObject
{
    Q_OBJECT

    LocalHttpServer m_oServer;
    UrlRecorder m_oBrowser;
    // The folder that TMPDIR points at. Installers are expected to land here under their URL file
    // name, as sDownloadPath shows.
    QString m_sDownloads;

    // The address of the listening server. It is put into DownloadServer::ENV_SERVER and also used
    // to build every download URL in these tests.
    QString base() const { return m_oServer.sBaseUrl(); }
    void publish(const QString& sControl, const QString& sDriver, const QByteArray& baFirmware = QByteArray())
    {
        // Replaces the version list. base() is passed in so the links in the list point back at
        // this server; firmwareOnlyCheck uses baFirmware to add a firmware entry.
        m_oServer.serve(kListPath, versionList(sControl, sDriver, base(), baFirmware));
    }
    std::unique_ptr<VDAQ_CheckForNewVersion> checker()
    {
        // A new checker per call, so no state carries over from an earlier check in the same test.
        auto po = std::make_unique<VDAQ_CheckForNewVersion>();
        // The driver version comes from this lambda, so comparisons always use kDriver702 and
        // never whatever driver is installed on the machine.
        po->setDriverVersionReader([] { return kDriver702; });
        return po;
    }

private slots:
    void initTestCase()
    {
        // Listening must succeed first, because base() and everything built on it depends on the
        // running server.
        QVERIFY(m_oServer.bListen());
        // Points the checker at the local server. failures overrides this value for one row and
        // restores it afterwards.
        qputenv(DownloadServer::ENV_SERVER, base().toUtf8());
        m_sDownloads = TestPaths::tempDir() + "/downloads";
        QVERIFY(QDir().mkpath(m_sDownloads));
        // Downloads resolve their temporary folder through TMPDIR, so installers end up in
        // m_sDownloads, where filesIn can inspect them.
        qputenv("TMPDIR", QFile::encodeName(m_sDownloads));
        // A short inactivity timeout makes stalled and silent transfers fail within about a
        // second, which keeps the stall rows well inside the QTRY timeouts.
        FileDownloader::vSetInactivityTimeoutMs(700);
        QDesktopServices::setUrlHandler("https", &m_oBrowser, "open");
        QDesktopServices::setUrlHandler("http", &m_oBrowser, "open");
    }
    void init()
    {
        vNewTest();
        // Drops queued answers and recorded boxes left over from the previous test.
        ModalDriver::clear();
        m_oServer.clearRequests();
        m_oBrowser.aoUrls.clear();
        // Clearing the store makes "CheckNewVersions" absent at the start of every test, which
        // firstStartQuestion needs for the question to appear.
        QSettings("Veltrona GmbH", "VdaqControl").clear();
        // Empties the download folder so that each filesIn comparison sees only the files of the
        // current test.
        for (const QString& s : filesIn(m_sDownloads))
            QFile::remove(m_sDownloads + "/" + s);
    }
    void cleanup()
    {
        // A leftover expected answer means a message box the test relied on never appeared.
        QCOMPARE(ModalDriver::pending(), 0);
    }

    // A check the user started always shows the result dialog, with one
    // row per component.
    void userCheckShowsTheResult_data()
    {
        QTest::addColumn<QString>("sControl");
        QTest::addColumn<QString>("sDriver");
        // The buttons of the result dialog in order, as buttonTexts lists them, with disabled ones
        // carrying a "(disabled)" suffix.
        QTest::addColumn<QStringList>("asButtons");
        QTest::newRow("up to date") << "2.44" << "7.02"
                                    << QStringList{"Control Center is up-to-date (disabled)",
                                                   "Driver is up-to-date (disabled)", "Close this window"};
        QTest::newRow("program outdated") << "2.45" << "7.02"
                                          << QStringList{"Update Control Center V2.45", "Changelog",
                                                         "Driver is up-to-date (disabled)", "Close this window"};
        // A published "2.44.1" still yields the up-to-date row, so that version does not compare
        // as newer than the running program.
        QTest::newRow("driver outdated") << "2.44.1" << "7.10"
                                         << QStringList{"Control Center is up-to-date (disabled)",
                                                        "Update Driver V7.10", "Changelog", "Close this window"};
        // "3.0" must compare as newer even though it has fewer parts than the running program's
        // version.
        QTest::newRow("both") << "3.0" << "8.00"
                              << QStringList{"Update Control Center V3.0", "Changelog", "Update Driver V8.00",
                                             "Changelog", "Close this window"};
    }
    void userCheckShowsTheResult()
    {
        QFETCH(QString, sControl);
        QFETCH(QString, sDriver);
        QFETCH(QStringList, asButtons);
        publish(sControl, sDriver);
        auto po = checker();
        // No network object exists before a check starts. firstStartQuestion relies on this to
        // show that answering "No" sent nothing.
        QVERIFY(!po->bNetworkCreated());
        QSignalSpy oImported(po.get(), &VDAQ_CheckForNewVersion::sigXmlFileImportDone);
        QStringList asSeen;
        QString sTitle;
        // The handler is registered before the check starts, because the dialog opens while the
        // event loop runs during the QTRY calls below.
        whenShown("DlgUpdates", [](QDialog*) { return true; }, [&](QDialog* poDialog) {
            sTitle = poDialog->windowTitle();
            asSeen = buttonTexts(poDialog);
            button(poDialog, "Close this window")->click();
        });
        po->slExecNewVersionCheck();
        QTRY_COMPARE(oImported.count(), 1);
        // The dialog may open after the import signal, so this waits for the handler itself to
        // have run.
        QTRY_VERIFY(!asSeen.isEmpty());
        QCOMPARE(sTitle, QStringLiteral("Updates"));
        QCOMPARE(asSeen, asButtons);
        // Showing the result fetched exactly one thing, the list, and no installer.
        QCOMPARE(m_oServer.requests(), QStringList{kListPath});
        // The result is shown through DlgUpdates and never through a message box.
        QVERIFY(ModalDriver::seen().isEmpty());
    }

    // A background check that finds nothing shows nothing at all; one that
    // finds something notifies, and "Do not show again" is stored.
    void backgroundCheck()
    {
        publish("2.44", "7.02");
        auto po = checker();
        QSignalSpy oImported(po.get(), &VDAQ_CheckForNewVersion::sigXmlFileImportDone);
        po->slCheckNewVersionAvailable();
        QTRY_COMPARE(oImported.count(), 1);
        // The short wait gives a dialog that opened by mistake time to appear before the test
        // checks that none is visible.
        QTest::qWait(100);
        QVERIFY(!visibleDialog("DlgCheckNewVersion") && !visibleDialog("DlgUpdates"));
        QVERIFY(ModalDriver::seen().isEmpty());
        // A check that finds nothing leaves the setting unwritten.
        QVERIFY(!QSettings("Veltrona GmbH", "VdaqControl").contains("CheckNewVersions"));

        // Both components are newer now, so the same checker has to notify.
        publish("2.45", "7.03");
        QSignalSpy oChanged(po.get(), &VDAQ_CheckForNewVersion::sigCheckOnStartChanged);
        QString sText;
        whenShown("DlgCheckNewVersion", [](QDialog*) { return true; }, [&](QDialog* poDialog) {
            sText = poDialog->findChild<QLabel*>("poLabelText")->text();
            QCOMPARE(poDialog->windowTitle(), QStringLiteral("New version check"));
            // Ticking "Do not show again" before Close is what stores 0 and emits
            // sigCheckOnStartChanged(false).
            poDialog->findChild<QCheckBox*>("poCheckBoxHide")->setChecked(true);
            button(poDialog, "Close")->click();
        });
        po->slCheckNewVersionAvailable();
        QTRY_COMPARE(oImported.count(), 2);
        QCOMPARE(sText, QStringLiteral("New Veltrona software version available:\n\nControl Center version: 2.45"
                                       "\nDriver version: 7.03"));
        QCOMPARE(oChanged.count(), 1);
        QCOMPARE(oChanged.first().first().toBool(), false);
        QCOMPARE(QSettings("Veltrona GmbH", "VdaqControl").value("CheckNewVersions").toUInt(), 0u);
        QTest::qWait(100);
        // Closing the notification does not lead on to the result dialog.
        QVERIFY(!visibleDialog("DlgUpdates"));

        // Download in the notification leads to the result dialog.
        QStringList asSeen;
        // Two handlers are queued: Download in the notification, and then the result dialog it
        // opens.
        whenShown("DlgCheckNewVersion", [](QDialog*) { return true; },
                  [&](QDialog* poDialog) { button(poDialog, "Download")->click(); });
        whenShown("DlgUpdates", [](QDialog*) { return true; }, [&](QDialog* poDialog) {
            asSeen = buttonTexts(poDialog);
            button(poDialog, "Close this window")->click();
        });
        po->slCheckNewVersionAvailable();
        QTRY_VERIFY(!asSeen.isEmpty());
        QCOMPARE(asSeen.first(), QStringLiteral("Update Control Center V2.45"));
        // The checkbox is left unticked on this third notice, and the setting reads 1 again. The
        // stored value follows the last notification's checkbox.
        QCOMPARE(QSettings("Veltrona GmbH", "VdaqControl").value("CheckNewVersions").toUInt(), 1u);
    }

    // Without "CheckNewVersions" the first start asks. No: stored off, no
    // request. Yes: a background check, the setting still unwritten.
    void firstStartQuestion_data()
    {
        QTest::addColumn<QString>("sAnswer");
        QTest::newRow("no") << "No";
        QTest::newRow("yes") << "Yes";
    }
    void firstStartQuestion()
    {
        QFETCH(QString, sAnswer);
        publish("2.44", "7.02");
        auto po = checker();
        // Because init cleared the settings, a new checker has to ask.
        QVERIFY(po->bAskCheckOnStart());
        QSignalSpy oChanged(po.get(), &VDAQ_CheckForNewVersion::sigCheckOnStartChanged);
        QSignalSpy oImported(po.get(), &VDAQ_CheckForNewVersion::sigXmlFileImportDone);
        ModalDriver::expect(sAnswer);
        po->slDoStartUpCheck();
        // The question is asked inside slDoStartUpCheck itself, because the seen list is read
        // right after the call without waiting.
        QCOMPARE(ModalDriver::seen().size(), 1);
        QCOMPARE(ModalDriver::seen().first().sTitle, QStringLiteral("New version check"));
        QCOMPARE(ModalDriver::seen().first().sText,
                 QStringLiteral("The Veltrona Control Center can automatically check for new downloadable versions "
                                "at program start. Do you want to enable that feature (recommended) ?"));
        if (sAnswer == "No") {
            QCOMPARE(oChanged.count(), 1);
            QCOMPARE(QSettings("Veltrona GmbH", "VdaqControl").value("CheckNewVersions").toUInt(), 0u);
            QTest::qWait(100);
            // After the wait, an empty request log shows that "No" stopped any check from being
            // sent.
            QVERIFY(m_oServer.requests().isEmpty());
            QVERIFY(!po->bNetworkCreated());
        } else {
            QTRY_COMPARE(oImported.count(), 1);
            QCOMPARE(m_oServer.requests(), QStringList{kListPath});
            QVERIFY(!QSettings("Veltrona GmbH", "VdaqControl").contains("CheckNewVersions"));
        }
        // A stored choice is not asked again.
        QSettings("Veltrona GmbH", "VdaqControl").setValue("CheckNewVersions", 0u);
        auto poAgain = checker();
        QVERIFY(!poAgain->bAskCheckOnStart() && !poAgain->bCheckOnStart());
        poAgain->slDoStartUpCheck();
        QVERIFY(!poAgain->bNetworkCreated());
    }

    // For the firmware information dialog: no dialog, but the list is read
    // and the end is signalled.
    void firmwareOnlyCheck()
    {
        // The extra XML is a firmware entry that firmwareValues later finds by its name element.
        publish("2.45", "7.03", "<FW_X><name>Cyr44xxCtrl</name><version>31</version></FW_X>");
        auto po = checker();
        QSignalSpy oImported(po.get(), &VDAQ_CheckForNewVersion::sigXmlFileImportDone);
        // FIRMWARE_ONLY reads the list but shows neither the notification nor the result dialog.
        po->startCheck(VDAQ_CheckForNewVersion::FIRMWARE_ONLY);
        QTRY_COMPARE(oImported.count(), 1);
        QTest::qWait(100);
        QVERIFY(!visibleDialog("DlgUpdates"));
        QVERIFY(po->bXmlImported());
        // The published 2.45 and 7.03 are newer, so both up-to-date flags are false after the
        // import.
        QVERIFY(!po->bControlCenterUpToDate() && !po->bDriverUpToDate());
        QCOMPARE(po->firmwareValues("Cyr44xxCtrl").value("version"), QStringLiteral("31"));
    }

    // Failures: a box for a check the user started, only the signal for a
    // background check; the end of the import is signalled either way.
    void failures_data()
    {
        QTest::addColumn<int>("lStatus");
        QTest::addColumn<QByteArray>("baBody");
        QTest::addColumn<int>("eBehaviour");
        QTest::addColumn<QString>("sServer"); // empty: the local server
        // The text the error message must contain. An empty value accepts any message that is not
        // empty, since every string contains "".
        QTest::addColumn<QString>("sErrorPart");
        QTest::newRow("not found") << 404 << QByteArray("gone") << int(LocalHttpServer::Behaviour::Normal) << ""
                                   << "Not Found";
        QTest::newRow("server error") << 500 << QByteArray("oops") << int(LocalHttpServer::Behaviour::Normal) << ""
                                      << "Internal Server Error";
        // The version element is never closed, so the XML is ill-formed.
        QTest::newRow("malformed") << 200 << QByteArray("<downloads><APP_VDAQCTRL><version>2.45</APP_VDAQCTRL>")
                                   << int(LocalHttpServer::Behaviour::Normal) << "" << "";
        QTest::newRow("cut short") << 200 << versionList("2.45", "7.02", "https://x")
                                   << int(LocalHttpServer::Behaviour::CutShort) << "" << "";
        // 3 MB sent with no length header: the expected error names the 1024 kB limit, so the size
        // is enforced while reading, not from a declared length.
        QTest::newRow("huge") << 200 << QByteArray(3 * 1024 * 1024, ' ') << int(LocalHttpServer::Behaviour::NoLength)
                              << "" << "larger than 1024 kB";
        QTest::newRow("stalls") << 200 << versionList("2.45", "7.02", "https://x")
                                << int(LocalHttpServer::Behaviour::Stall) << "" << "";
        QTest::newRow("never answers") << 200 << QByteArray() << int(LocalHttpServer::Behaviour::Silent) << ""
                                       << "";
        // The override address uses plain http. It is refused before any request, which the end of
        // the test confirms through the empty local log.
        QTest::newRow("plain http elsewhere") << 200 << QByteArray() << int(LocalHttpServer::Behaviour::Normal)
                                              << "http://downloads.invalid" << "not an HTTPS address";
    }
    void failures()
    {
        QFETCH(int, lStatus);
        QFETCH(QByteArray, baBody);
        QFETCH(int, eBehaviour);
        QFETCH(QString, sServer);
        QFETCH(QString, sErrorPart);
        m_oServer.serve(kListPath, {lStatus, baBody, LocalHttpServer::Behaviour(eBehaviour), {}});
        // Set before checker() is called, so that the new checker sees the other address. It is
        // restored near the end of the test.
        if (!sServer.isEmpty())
            qputenv(DownloadServer::ENV_SERVER, sServer.toUtf8());
        auto po = checker();
        QSignalSpy oImported(po.get(), &VDAQ_CheckForNewVersion::sigXmlFileImportDone);
        QSignalSpy oFailed(po.get(), &VDAQ_CheckForNewVersion::sigErrorOccurred);

        // A background check first: it reports only through sigErrorOccurred and shows no box.
        po->slCheckNewVersionAvailable();
        // The long timeout allows for rows that end only after a timeout rather than a reply.
        QTRY_COMPARE_WITH_TIMEOUT(oImported.count(), 1, 10000);
        QCOMPARE(oFailed.count(), 1);
        const QString sError = oFailed.first().first().toString();
        QVERIFY2(!sError.isEmpty() && sError.contains(sErrorPart), qPrintable(sError));
        QVERIFY(ModalDriver::seen().isEmpty());

        // The same failure in a user check must show exactly one error box, which is answered with
        // OK.
        ModalDriver::expect("OK");
        po->slExecNewVersionCheck();
        QTRY_COMPARE_WITH_TIMEOUT(oImported.count(), 2, 10000);
        // The count stays 1, so the user check reports through the box alone and not through the
        // signal.
        QCOMPARE(oFailed.count(), 1);
        QTRY_COMPARE(ModalDriver::seen().size(), 1);
        QCOMPARE(ModalDriver::seen().first().sTitle, QStringLiteral("Error during version check"));
        QCOMPARE(ModalDriver::seen().first().sText, "An error occured during the version check:\n" + sError);
        QVERIFY(!visibleDialog("DlgUpdates"));
        // After a failed check both components count as up to date, so no update is offered.
        QVERIFY(po->bControlCenterUpToDate() && po->bDriverUpToDate());
        qputenv(DownloadServer::ENV_SERVER, base().toUtf8());
        if (!sServer.isEmpty())
            QVERIFY(m_oServer.requests().isEmpty());
    }

    // An installer from the result dialog: complete ("Update Later" hands
    // it over for the next start), or failed in every way with nothing left
    // on disk.
    void installerDownload_data()
    {
        // The HTTP status served for the installer path, or the redirect status when baLocation is
        // set.
        QTest::addColumn<int>("lStatus");
        QTest::addColumn<int>("eBehaviour");
        QTest::addColumn<QByteArray>("baLocation");
        // Whether the complete installer should end up on disk.
        QTest::addColumn<bool>("bArrives");
        QTest::newRow("complete") << 200 << int(LocalHttpServer::Behaviour::Normal) << QByteArray() << true;
        QTest::newRow("no length") << 200 << int(LocalHttpServer::Behaviour::NoLength) << QByteArray() << true;
        // A redirect to another path on the same server is followed.
        QTest::newRow("redirected here") << 302 << int(LocalHttpServer::Behaviour::Normal)
                                         << QByteArray("/dl/mirror/vdaq_drv_setup.sh") << true;
        QTest::newRow("cut short") << 200 << int(LocalHttpServer::Behaviour::CutShort) << QByteArray() << false;
        QTest::newRow("stalls") << 200 << int(LocalHttpServer::Behaviour::Stall) << QByteArray() << false;
        QTest::newRow("never answers") << 200 << int(LocalHttpServer::Behaviour::Silent) << QByteArray() << false;
        QTest::newRow("server error") << 500 << int(LocalHttpServer::Behaviour::Normal) << QByteArray() << false;
        // A redirect to a plain-http address elsewhere must be refused.
        QTest::newRow("redirected elsewhere over http")
            << 302 << int(LocalHttpServer::Behaviour::Normal) << QByteArray("http://downloads.invalid/x.sh") << false;
    }
    void installerDownload()
    {
        QFETCH(int, lStatus);
        QFETCH(int, eBehaviour);
        QFETCH(QByteArray, baLocation);
        QFETCH(bool, bArrives);
        // 10 + 307200 + 1 = 307211 bytes, which the progress label shows as "300 kB / 300 kB".
        const QByteArray baInstaller = "#!/bin/sh\n" + QByteArray(300 * 1024, '#') + "\n";
        if (baLocation.isEmpty()) {
            m_oServer.serve("/dl/vdaq_drv_setup.sh", {lStatus, baInstaller, LocalHttpServer::Behaviour(eBehaviour), {}});
        } else {
            // Only the original path redirects; the mirror path serves the installer normally.
            m_oServer.redirect("/dl/vdaq_drv_setup.sh", baLocation, lStatus);
            m_oServer.serve("/dl/mirror/vdaq_drv_setup.sh", baInstaller);
        }
        auto po = checker();
        QSignalSpy oExec(po.get(), &VDAQ_CheckForNewVersion::sigExecUpdate);
        QSignalSpy oMessage(po.get(), &VDAQ_CheckForNewVersion::sigSendMessage);
        QString sProgress;
        if (bArrives) {
            // An enabled poButtonInstall marks the finished download, so the progress label is
            // read only once the installer has fully arrived.
            whenShown(
                "DlgDownload", [](QDialog* p) { return p->findChild<QPushButton*>("poButtonInstall")->isEnabled(); },
                [&](QDialog* poDialog) {
                    sProgress = poDialog->findChild<QLabel*>("poLabelSize")->text();
                    QCOMPARE(poDialog->findChild<QPushButton*>("poButtonClose")->text(),
                             QStringLiteral("  Update Later (Next Start) "));
                    poDialog->findChild<QPushButton*>("poButtonClose")->click();
                });
        } else {
            // What arrived before the failure is shown.
            whenShown("DlgDownload", [](QDialog* p) { return !p->findChild<QLabel*>("poLabelSize")->text().isEmpty(); },
                      [&](QDialog* p) { sProgress = p->findChild<QLabel*>("poLabelSize")->text(); });
            ModalDriver::expect("OK");
        }
        // slDownloadFile returns only when the dialog is done, because the checks right after it
        // do not wait.
        po->slDownloadFile(base() + "/dl/vdaq_drv_setup.sh");
        const QString sTarget = m_sDownloads + "/vdaq_drv_setup.sh";
        // The target is the download folder plus the requested file name, even when a redirect
        // served another path.
        QCOMPARE(po->sDownloadPath(), sTarget);
        if (bArrives) {
            QCOMPARE(oExec.count(), 1);
            // false is what "Update Later" sends; "Update Now" in installNowAndAbort sends true.
            QCOMPARE(oExec.first().at(0).toBool(), false);
            QCOMPARE(oExec.first().at(1).toString(), sTarget);
            QFile oFile(sTarget);
            QVERIFY(oFile.open(QIODevice::ReadOnly));
            QCOMPARE(oFile.readAll(), baInstaller);
            // The saved installer must be executable by its owner.
            QVERIFY(oFile.permissions() & QFileDevice::ExeOwner);
            QCOMPARE(sProgress, QStringLiteral("300 kB / 300 kB"));
            // Only the installer remains, with no partial or extra file beside it.
            QCOMPARE(filesIn(m_sDownloads), QStringList{"vdaq_drv_setup.sh"});
            QCOMPARE(oMessage.count(), 0);
        } else {
            QCOMPARE(oExec.count(), 0);
            QCOMPARE(ModalDriver::seen().size(), 1);
            QCOMPARE(ModalDriver::seen().first().sTitle, QStringLiteral("Error occurred"));
            QCOMPARE(ModalDriver::seen().first().sText, QStringLiteral("Download failed."));
            QCOMPARE(oMessage.count(), 1);
            QCOMPARE(oMessage.first().at(0).toInt(), 2);
            QCOMPARE(oMessage.first().at(1).toString(), QStringLiteral("Download failed"));
            QCOMPARE(oMessage.first().at(2).toString(), QStringLiteral("Control Center cannot download installer file."));
            // A failed download leaves nothing behind, not even the part that arrived.
            QCOMPARE(filesIn(m_sDownloads), QStringList());
            if (eBehaviour == int(LocalHttpServer::Behaviour::Stall))
                QCOMPARE(sProgress, QStringLiteral("150 kB / 300 kB"));
        }
    }

    // "Update Now" after a complete download; Abort during one leaves nothing.
    void installNowAndAbort()
    {
        // A tiny installer, so the download finishes at once.
        m_oServer.serve("/dl/vdaqcontrol_setup.sh", QByteArray("#!/bin/sh\n"));
        auto po = checker();
        QSignalSpy oExec(po.get(), &VDAQ_CheckForNewVersion::sigExecUpdate);
        whenShown("DlgDownload", [](QDialog* p) { return p->findChild<QPushButton*>("poButtonInstall")->isEnabled(); },
                  [&](QDialog* poDialog) {
                      // The title is built from the file name in the URL.
                      QCOMPARE(poDialog->windowTitle(), QStringLiteral("Download: vdaqcontrol_setup.sh"));
                      button(poDialog, "  Update Now (Restart)  ")->click();
                  });
        po->slDownloadFile(base() + "/dl/vdaqcontrol_setup.sh");
        QCOMPARE(oExec.count(), 1);
        // "Update Now" emits sigExecUpdate with true as its first argument.
        QCOMPARE(oExec.first().at(0).toBool(), true);

        // A 1000-byte body that stalls. Abort is clicked as soon as poButtonClose becomes visible.
        m_oServer.serve("/dl/slow.sh", {200, QByteArray(1000, 'x'), LocalHttpServer::Behaviour::Stall, {}});
        whenShown("DlgDownload", [](QDialog* p) { return p->findChild<QPushButton*>("poButtonClose")->isVisible(); },
                  [&](QDialog* poDialog) { button(poDialog, "Abort")->click(); });
        po->slDownloadFile(base() + "/dl/slow.sh");
        // Aborting emits no further sigExecUpdate.
        QCOMPARE(oExec.count(), 1);
        QVERIFY(!filesIn(m_sDownloads).contains("slow.sh"));
        // Abort removes only its own partial file; the installer downloaded earlier stays.
        QCOMPARE(filesIn(m_sDownloads), QStringList{"vdaqcontrol_setup.sh"});
    }

    // A changelog page opens in the browser; any other address is downloaded.
    void changelogPageOpensTheBrowser()
    {
        auto po = checker();
        QSignalSpy oMessage(po.get(), &VDAQ_CheckForNewVersion::sigSendMessage);
        // The address goes to QDesktopServices, so m_oBrowser records it, and no status message is
        // sent.
        po->slDownloadFile("https://www.veltrona.example/dl/changes.php");
        QCOMPARE(m_oBrowser.aoUrls, QList<QUrl>{QUrl("https://www.veltrona.example/dl/changes.php")});
        QCOMPARE(oMessage.count(), 0);
        QVERIFY(m_oServer.requests().isEmpty());
    }

    // The firmware package is fetched silently.
    void silentPackageDownload()
    {
        m_oServer.serve("/dl/fw_cyr.sh", QByteArray("#!/bin/sh\n"));
        auto po = checker();
        // No whenShown handler is registered, so the successful package download runs without any
        // dialog.
        QVERIFY(po->downloadPackage(base() + "/dl/fw_cyr.sh"));
        QCOMPARE(po->sDownloadPath(), m_sDownloads + "/fw_cyr.sh");
        QVERIFY(QFile::exists(m_sDownloads + "/fw_cyr.sh"));
        // A URL that ends in "/" has no file name and fails. The seen count below stays 1 from the
        // next call, so this failure shows no box.
        QVERIFY(!po->downloadPackage(base() + "/dl/"));
        ModalDriver::expect("OK");
        // The missing file fails on the server side and shows exactly one error box.
        QVERIFY(!po->downloadPackage(base() + "/dl/missing.sh"));
        QCOMPARE(ModalDriver::seen().size(), 1);
    }
};

// Creates the application object that the dialogs, QSettings and the event loops in these tests
// need.
QTEST_MAIN(TestVersionCheck)
#include "tst_VersionCheck.moc"
