// The version check against a local HTTP server: the result dialog, the
// notification of a background check, the first-start question, the
// firmware-only check, failures of every kind, and installer downloads that
// complete, are cut short, stall, fail or are redirected.
#include "LocalHttpServer.h"
#include "ModalDriver.h"
#include "TestPaths.h"
#include "UrlCatcher.h"
#include "VersionCheckFixture.h"
#include "control/core/DownloadServer.h"
#include "control/support/FileDownloader.h"
#include "control/support/VDAQ_CheckForNewVersion.h"

#include <QCheckBox>
#include <QLabel>
#include <QSettings>
#include <QSignalSpy>
#include <QSslCertificate>
#include <QSslConfiguration>
#include <QSslKey>
#include <QtTest>

#include <limits>
#include <sys/stat.h>
#include <unistd.h>

using namespace VersionCheckFixture;

namespace {

constexpr int32_t kDriver702 = 0x07020000 | 24000;
const char* const kListPath = "/dl/app_download_infos.xml";

// A self-signed certificate for 127.0.0.1 (valid for a century), trusted by
// this test only: the local HTTPS server of the redirect cases.
const char* const kTestCertificate = "-----BEGIN CERTIFICATE-----\n"
                                     "MIIDHDCCAgSgAwIBAgIUaH3yk2QaTP0eYQFkzgdpW+MGFKAwDQYJKoZIhvcNAQEL\n"
                                     "BQAwFDESMBAGA1UEAwwJMTI3LjAuMC4xMCAXDTI2MTIxMzA0MDU0NFoYDzIxMjYx\n"
                                     "MTE5MDQwNTQ0WjAUMRIwEAYDVQQDDAkxMjcuMC4wLjEwggEiMA0GCSqGSIb3DQEB\n"
                                     "AQUAA4IBDwAwggEKAoIBAQCcbjb5n/nNbnkAqDxqL62tt2sbAlY5at/cEhd6DtWM\n"
                                     "FypuLj+ndhanYHmM7en/6zEVQE3l/R7bY7XKYYHLhMM+idmKi7paOl0RH6D/FAu7\n"
                                     "HhUdNuA0DQ79Vpg2OoozxCnD0AsgLVitgtdRErPWPQL71oNenLgPYBe/lXkdHSne\n"
                                     "uBcow1AmjW1LKIADazIKzfvjo8xDeoccOnVR1evKlbs3VdijXKUP9OhZRRPjODBY\n"
                                     "4qdSQtONEz4NiYDRADlD4M7sqx/RKij+qp+P3uYyB3AZxs/Exm2mSz7v18ISpBlP\n"
                                     "5DcmAvn5GApGgXRSIMDmYl9Ocokoaw1yqQLxpAjieWuxAgMBAAGjZDBiMB0GA1Ud\n"
                                     "DgQWBBQvgwf+1X3oSJp5zrPnCudUZLrcsDAfBgNVHSMEGDAWgBQvgwf+1X3oSJp5\n"
                                     "zrPnCudUZLrcsDAPBgNVHRMBAf8EBTADAQH/MA8GA1UdEQQIMAaHBH8AAAEwDQYJ\n"
                                     "KoZIhvcNAQELBQADggEBADk2+7j2wIYLJE4bOgTeZoJkUqbmzvh0BZ9lfMOnjQEb\n"
                                     "/O66QvEi/OFEfmHAriOf9rovW4IERtCu0rLxtecrT4ZqU2CIw93w3nB0+pQlT4XE\n"
                                     "h8Xu37n9vSJTH+pFVUS1y/szu1XVeutgW/436PHIAQ/3RSJ4uJeoLWv17PqynfgW\n"
                                     "NVrN4Hj8mE5NhJ7SyaQ5eUO1Zt9RRs8UgZBjqyZkdl0I3f6Y+gt6ZTJJ7pvbLw1r\n"
                                     "BN5BhKLTvBK0i3nnlxqLZPQ8Vb8dTu1mQ7vGWRVIbvCmxLdh4jecxXLJgV7HZ1g5\n"
                                     "tM6GnoOVHY8aeYmambd2DTEd/Baje8ezGEFuqF+ZmoQ=\n"
                                     "-----END CERTIFICATE-----\n";
const char* const kTestKey = "-----BEGIN PRIVATE KEY-----\n"
                             "MIIEvQIBADANBgkqhkiG9w0BAQEFAASCBKcwggSjAgEAAoIBAQCcbjb5n/nNbnkA\n"
                             "qDxqL62tt2sbAlY5at/cEhd6DtWMFypuLj+ndhanYHmM7en/6zEVQE3l/R7bY7XK\n"
                             "YYHLhMM+idmKi7paOl0RH6D/FAu7HhUdNuA0DQ79Vpg2OoozxCnD0AsgLVitgtdR\n"
                             "ErPWPQL71oNenLgPYBe/lXkdHSneuBcow1AmjW1LKIADazIKzfvjo8xDeoccOnVR\n"
                             "1evKlbs3VdijXKUP9OhZRRPjODBY4qdSQtONEz4NiYDRADlD4M7sqx/RKij+qp+P\n"
                             "3uYyB3AZxs/Exm2mSz7v18ISpBlP5DcmAvn5GApGgXRSIMDmYl9Ocokoaw1yqQLx\n"
                             "pAjieWuxAgMBAAECggEAB9K1Oh+ngQAU2hUPzGmtAGKLXzLrN/zhzCI1fVuvj017\n"
                             "SD5U3Z2YvW8kNQmS6cML1dm865MQj305krD0qkZt8zs2n2ikfa2siNYxmYAZpBZ5\n"
                             "jNf5N3Etvjqt6wxbbAJT6mCFperOpALGnN3YE49CjnCoajthMxelqGWjxHJ4bRRo\n"
                             "w3MYj7ihgOwyWAhGGpbNxVRBTJIYUlt4o6TF01EGHlEWA2kBAJ8jieLJ+/giAqG+\n"
                             "srj9k26QvGySyuH4nf7Sm1nfAuQ4qI0/RVLZ4TUD10cPsn7rwdV7dWcArpmFjYCf\n"
                             "dXpMksMRtLRtyBoO8NK3Ug6/FqdMFXanofmD+js7aQKBgQDLLdQMy1+dMI6QrVdI\n"
                             "gVQb9Cw8mXbQwnuGXvsoEGEpWowxeNbA3U+TB3YFDHI9hswaGJJ0fhRNNxqU+WGJ\n"
                             "MvitqsoujJ3kLeH6jvRSvxhvznhwopTB2eWv0Re3LDG5gDJbHRRDb8l3mDop6OS8\n"
                             "TQtrzYlKW7CVXdf7IUmBx8+RVQKBgQDFGSJsVpg3ydxYX8EHWJZlLYWmVEKFEWUH\n"
                             "7zC5pPi+b4mKEjDgmFTygrfUtMl3CZBp9kRI/8Dy3ohKH1d99lDJfTQjeIzFykTj\n"
                             "whGTP8fneM/WjoViKVOwPz8KRG8o8DaRjP5UqW/3f0kqlFzb8+7cUrRuxBs6Cv7L\n"
                             "YxGKDZBg7QKBgQDBx3arsTgC6nG+SKSrcTVv58RdE5y/ZA19zY7K2jxgvYxiDrb7\n"
                             "gNfJCd+k1wcJ6Us2RGNCGZFxR3HhzasZuHR25iIonVJlcuFJIBij5r/+urQh8N3h\n"
                             "uNkYg1qUB+Fw43Sjc6uE2dQTbStkF0w4z15qNcCQG7zh6Hv6dvftgE1WdQKBgGN+\n"
                             "s6TS9dY7vVKTS8Lkkk8S8sOrB0VbKZAey477W2HuthSP6EKIQ2GEYT4r4QOJPXBw\n"
                             "E7px+LnhYhVgyu7YN6Hu5TH+ubliyPHcVrjpWoVbtDdQDL8ns4pl8vHA6AhXcoR5\n"
                             "Ey4ztkTO6WVoLZQPCIYJ7fF4Z3IeeM68/O6euEJlAoGAKfJZv7BMfpW7wpIYSLnT\n"
                             "5iHh1WTkJxQJhWmba7qHhYHQznjd/3EBiKbupiKbFbsIvz74hw2NvsYHUvLSEFkz\n"
                             "W71ctLWBYkoZvRf0vni30jTR2GzfdnrA3ATZc0DjhkN4O5duuN4kUgU0t2BdWmnB\n"
                             "hPvsbr4TQY6u7W+ea8Y3h4c=\n"
                             "-----END PRIVATE KEY-----\n";

} // namespace

class TestVersionCheck : public QObject
{
    Q_OBJECT

    LocalHttpServer m_oServer;
    UrlCatcher m_oBrowser;
    QString m_sDownloads;

    QString base() const { return m_oServer.sBaseUrl(); }
    static int lMode(const QString& sPath)
    {
        struct stat stInfo = {};
        return ::lstat(QFile::encodeName(sPath).constData(), &stInfo) == 0 ? int(stInfo.st_mode & 07777) : -1;
    }
    void publish(const QString& sControl, const QString& sDriver, const QByteArray& baFirmware = QByteArray())
    {
        m_oServer.serve(kListPath, versionList(sControl, sDriver, base(), baFirmware));
    }
    std::unique_ptr<VDAQ_CheckForNewVersion> checker()
    {
        auto po = std::make_unique<VDAQ_CheckForNewVersion>();
        po->setDriverVersionReader([] { return kDriver702; });
        return po;
    }

private slots:
    void initTestCase()
    {
        QVERIFY(m_oServer.bListen());
        qputenv(DownloadServer::ENV_SERVER, base().toUtf8());
        m_sDownloads = usePrivateCache(TestPaths::tempDir());
        FileDownloader::vSetInactivityTimeoutMs(700);
        FileDownloader::vSetDeadlineMs(2000);
        CheckForNewVersion::vSetDeadlineMs(2000);
    }
    void init()
    {
        ModalDriver::clear();
        m_oServer.clearRequests();
        m_oBrowser.aoUrls.clear();
        QSettings("Veltrona GmbH", "VdaqControl").clear();
        for (const QString& s : filesIn(m_sDownloads))
            QFile::remove(m_sDownloads + "/" + s);
        FileDownloader::vSetMaximumBytes(0);
    }
    void cleanup() { QCOMPARE(ModalDriver::pending(), 0); }

    // A check the user started always shows the result dialog, with one
    // row per component.
    void userCheckShowsTheResult_data()
    {
        QTest::addColumn<QString>("sControl");
        QTest::addColumn<QString>("sDriver");
        QTest::addColumn<QStringList>("asButtons");
        QTest::newRow("up to date") << "2.44"
                                    << "7.02"
                                    << QStringList{"Control Center is up-to-date (disabled)",
                                                   "Driver is up-to-date (disabled)", "Close this window"};
        QTest::newRow("program outdated") << "2.45"
                                          << "7.02"
                                          << QStringList{"Update Control Center V2.45", "Changelog",
                                                         "Driver is up-to-date (disabled)", "Close this window"};
        QTest::newRow("driver outdated") << "2.44.1"
                                         << "7.10"
                                         << QStringList{"Control Center is up-to-date (disabled)",
                                                        "Update Driver V7.10", "Changelog", "Close this window"};
        QTest::newRow("both") << "3.0"
                              << "8.00"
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
        QVERIFY(!po->bNetworkCreated());
        QSignalSpy oImported(po.get(), &VDAQ_CheckForNewVersion::sigXmlFileImportDone);
        QStringList asSeen;
        QString sTitle;
        ModalDriver::whenShown(
            "DlgUpdates", [](QDialog*) { return true; },
            [&](QDialog* poDialog) {
                sTitle = poDialog->windowTitle();
                asSeen = buttonTexts(poDialog);
                button(poDialog, "Close this window")->click();
            });
        po->slExecNewVersionCheck();
        QTRY_COMPARE(oImported.count(), 1);
        QTRY_VERIFY(!asSeen.isEmpty());
        QCOMPARE(sTitle, QStringLiteral("Updates"));
        QCOMPARE(asSeen, asButtons);
        QCOMPARE(m_oServer.requests(), QStringList{kListPath});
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
        QTest::qWait(100);
        QVERIFY(!ModalDriver::visibleDialog("DlgCheckNewVersion") && !ModalDriver::visibleDialog("DlgUpdates"));
        QVERIFY(ModalDriver::seen().isEmpty());
        QVERIFY(!QSettings("Veltrona GmbH", "VdaqControl").contains("CheckNewVersions"));

        publish("2.45", "7.03");
        QSignalSpy oChanged(po.get(), &VDAQ_CheckForNewVersion::sigCheckOnStartChanged);
        QString sText;
        ModalDriver::whenShown(
            "DlgCheckNewVersion", [](QDialog*) { return true; },
            [&](QDialog* poDialog) {
                sText = poDialog->findChild<QLabel*>("poLabelText")->text();
                QCOMPARE(poDialog->windowTitle(), QStringLiteral("New version check"));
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
        QVERIFY(!ModalDriver::visibleDialog("DlgUpdates"));

        // Download in the notification leads to the result dialog.
        QStringList asSeen;
        ModalDriver::whenShown(
            "DlgCheckNewVersion", [](QDialog*) { return true; },
            [&](QDialog* poDialog) { button(poDialog, "Download")->click(); });
        ModalDriver::whenShown(
            "DlgUpdates", [](QDialog*) { return true; },
            [&](QDialog* poDialog) {
                asSeen = buttonTexts(poDialog);
                button(poDialog, "Close this window")->click();
            });
        po->slCheckNewVersionAvailable();
        QTRY_VERIFY(!asSeen.isEmpty());
        QCOMPARE(asSeen.first(), QStringLiteral("Update Control Center V2.45"));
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
        QVERIFY(po->bAskCheckOnStart());
        QSignalSpy oChanged(po.get(), &VDAQ_CheckForNewVersion::sigCheckOnStartChanged);
        QSignalSpy oImported(po.get(), &VDAQ_CheckForNewVersion::sigXmlFileImportDone);
        ModalDriver::expect(sAnswer);
        po->slDoStartUpCheck();
        QCOMPARE(ModalDriver::seen().size(), 1);
        QCOMPARE(ModalDriver::seen().first().sTitle, QStringLiteral("New version check"));
        QCOMPARE(ModalDriver::seen().first().sText,
                 QStringLiteral("The Veltrona Control Center can automatically check for new downloadable versions "
                                "at program start. Do you want to enable that feature (recommended) ?"));
        if (sAnswer == "No") {
            QCOMPARE(oChanged.count(), 1);
            QCOMPARE(QSettings("Veltrona GmbH", "VdaqControl").value("CheckNewVersions").toUInt(), 0u);
            QTest::qWait(100);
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
        publish("2.45", "7.03", "<FW_X><name>Cyr44xxCtrl</name><version>31</version></FW_X>");
        auto po = checker();
        QSignalSpy oImported(po.get(), &VDAQ_CheckForNewVersion::sigXmlFileImportDone);
        po->startCheck(VDAQ_CheckForNewVersion::FIRMWARE_ONLY);
        QTRY_COMPARE(oImported.count(), 1);
        QTest::qWait(100);
        QVERIFY(!ModalDriver::visibleDialog("DlgUpdates"));
        QVERIFY(po->bXmlImported());
        QVERIFY(!po->bControlCenterUpToDate() && !po->bDriverUpToDate());
        QCOMPARE(po->firmwareValues("Cyr44xxCtrl").value("version"), QStringLiteral("31"));
    }

    // The firmware-only mode belongs to the check the firmware information
    // dialog started: a check the user starts afterwards shows its result,
    // whether the firmware dialog's check read the list or failed.
    void userCheckAfterAFirmwareOnlyCheck_data()
    {
        QTest::addColumn<bool>("bFirmwareCheckFails");
        QTest::newRow("list read") << false;
        QTest::newRow("list failed") << true;
    }
    void userCheckAfterAFirmwareOnlyCheck()
    {
        QFETCH(bool, bFirmwareCheckFails);
        if (bFirmwareCheckFails)
            m_oServer.serve(kListPath, {404, QByteArray("gone"), LocalHttpServer::Behaviour::Normal, {}});
        else
            publish("2.45", "7.02");
        auto po = checker();
        QSignalSpy oImported(po.get(), &VDAQ_CheckForNewVersion::sigXmlFileImportDone);
        if (bFirmwareCheckFails)
            ModalDriver::expect("OK");
        po->startCheck(VDAQ_CheckForNewVersion::FIRMWARE_ONLY);
        QTRY_COMPARE(oImported.count(), 1);
        QTest::qWait(100);
        QVERIFY(!ModalDriver::visibleDialog("DlgUpdates"));

        publish("2.45", "7.02");
        QStringList asSeen;
        ModalDriver::whenShown(
            "DlgUpdates", [](QDialog*) { return true; },
            [&](QDialog* poDialog) {
                asSeen = buttonTexts(poDialog);
                button(poDialog, "Close this window")->click();
            });
        po->slExecNewVersionCheck();
        QTRY_COMPARE(oImported.count(), 2);
        QTRY_COMPARE(asSeen, (QStringList{"Update Control Center V2.45", "Changelog", "Driver is up-to-date (disabled)",
                                          "Close this window"}));
    }

    // Failures: a box for a check the user started, only the signal for a
    // background check; the end of the import is signalled either way.
    void failures_data()
    {
        QTest::addColumn<int>("lStatus");
        QTest::addColumn<QByteArray>("baBody");
        QTest::addColumn<int>("eBehaviour");
        QTest::addColumn<QString>("sServer"); // empty: the local server
        QTest::addColumn<QString>("sErrorPart");
        QTest::addColumn<qint64>("llAnnounced"); // -1: the body's own length
        QTest::newRow("not found") << 404 << QByteArray("gone") << int(LocalHttpServer::Behaviour::Normal) << ""
                                   << "Not Found" << qint64(-1);
        QTest::newRow("server error") << 500 << QByteArray("oops") << int(LocalHttpServer::Behaviour::Normal) << ""
                                      << "Internal Server Error" << qint64(-1);
        QTest::newRow("malformed") << 200 << QByteArray("<downloads><APP_VDAQCTRL><version>2.45</APP_VDAQCTRL>")
                                   << int(LocalHttpServer::Behaviour::Normal) << ""
                                   << "" << qint64(-1);
        QTest::newRow("cut short") << 200 << versionList("2.45", "7.02", "https://x")
                                   << int(LocalHttpServer::Behaviour::CutShort) << ""
                                   << "" << qint64(-1);
        QTest::newRow("huge") << 200 << QByteArray(3 * 1024 * 1024, ' ') << int(LocalHttpServer::Behaviour::NoLength)
                              << ""
                              << "larger than 1024 kB" << qint64(-1);
        QTest::newRow("stalls") << 200 << versionList("2.45", "7.02", "https://x")
                                << int(LocalHttpServer::Behaviour::Stall) << ""
                                << "" << qint64(-1);
        QTest::newRow("never answers") << 200 << QByteArray() << int(LocalHttpServer::Behaviour::Silent) << ""
                                       << "The server gave no answer within 0.7 s." << qint64(-1);
        // Besides the inactivity timer an overall deadline ends the check.
        QTest::newRow("trickle") << 200 << versionList("2.45", "7.02", "https://x")
                                 << int(LocalHttpServer::Behaviour::Trickle) << ""
                                 << "The version list did not arrive within 2 s." << qint64(-1);
        // The limit holds as the bytes arrive, not only at progress reports.
        QTest::newRow("beyond the limit at once, then silence")
            << 200 << QByteArray(2 * 1024 * 1024, ' ') << int(LocalHttpServer::Behaviour::NoLengthStall) << ""
            << "The version list is larger than 1024 kB." << qint64(-1);
        QTest::newRow("announced beyond the limit")
            << 200 << versionList("2.45", "7.02", "https://x") << int(LocalHttpServer::Behaviour::Stall) << ""
            << "The version list is larger than 1024 kB." << qint64(5 * 1024 * 1024);
        QTest::newRow("plain http elsewhere")
            << 200 << QByteArray() << int(LocalHttpServer::Behaviour::Normal) << "http://downloads.invalid"
            << "not an HTTPS address" << qint64(-1);
    }
    void failures()
    {
        QFETCH(int, lStatus);
        QFETCH(QByteArray, baBody);
        QFETCH(int, eBehaviour);
        QFETCH(QString, sServer);
        QFETCH(QString, sErrorPart);
        QFETCH(qint64, llAnnounced);
        m_oServer.serve(kListPath, {lStatus, baBody, LocalHttpServer::Behaviour(eBehaviour), {}, llAnnounced});
        if (!sServer.isEmpty())
            qputenv(DownloadServer::ENV_SERVER, sServer.toUtf8());
        auto po = checker();
        QSignalSpy oImported(po.get(), &VDAQ_CheckForNewVersion::sigXmlFileImportDone);
        QSignalSpy oFailed(po.get(), &VDAQ_CheckForNewVersion::sigErrorOccurred);

        po->slCheckNewVersionAvailable();
        QTRY_COMPARE_WITH_TIMEOUT(oImported.count(), 1, 10000);
        QCOMPARE(oFailed.count(), 1);
        const QString sError = oFailed.first().first().toString();
        QVERIFY2(!sError.isEmpty() && sError.contains(sErrorPart), qPrintable(sError));
        QVERIFY(ModalDriver::seen().isEmpty());

        ModalDriver::expect("OK");
        po->slExecNewVersionCheck();
        QTRY_COMPARE_WITH_TIMEOUT(oImported.count(), 2, 10000);
        QCOMPARE(oFailed.count(), 1);
        QTRY_COMPARE(ModalDriver::seen().size(), 1);
        QCOMPARE(ModalDriver::seen().first().sTitle, QStringLiteral("Error during version check"));
        QCOMPARE(ModalDriver::seen().first().sText, "An error occured during the version check:\n" + sError);
        QVERIFY(!ModalDriver::visibleDialog("DlgUpdates"));
        QVERIFY(po->bControlCenterUpToDate() && po->bDriverUpToDate());
        qputenv(DownloadServer::ENV_SERVER, base().toUtf8());
        if (!sServer.isEmpty())
            QVERIFY(m_oServer.requests().isEmpty());
    }

    // An endless body is cut as soon as the limit is passed: the client takes
    // little more than the limit and its buffers, not whatever the server
    // can push between two progress reports.
    void endlessListIsCutAtTheLimit()
    {
        m_oServer.serve(kListPath, {200, QByteArray(), LocalHttpServer::Behaviour::Endless, {}, -1});
        auto po = checker();
        QSignalSpy oImported(po.get(), &VDAQ_CheckForNewVersion::sigXmlFileImportDone);
        QSignalSpy oFailed(po.get(), &VDAQ_CheckForNewVersion::sigErrorOccurred);
        po->slCheckNewVersionAvailable();
        QTRY_COMPARE_WITH_TIMEOUT(oImported.count(), 1, 10000);
        QCOMPARE(oFailed.count(), 1);
        QCOMPARE(oFailed.first().first().toString(), QStringLiteral("The version list is larger than 1024 kB."));
        QTest::qWait(100);
        qInfo("The client took %lld bytes of the endless list.", m_oServer.endlessBytesTaken());
        // Far below the 100 MB the old check let in; loopback socket buffers and
        // a loaded sanitizer build take up to about 20 MB before the abort.
        QVERIFY2(m_oServer.endlessBytesTaken() < 48 * 1024 * 1024,
                 qPrintable(QString::number(m_oServer.endlessBytesTaken())));
    }

    // An installer from the result dialog: complete ("Update Later" hands
    // it over for the next start), or failed in every way with nothing left
    // on disk.
    void installerDownload_data()
    {
        QTest::addColumn<int>("lStatus");
        QTest::addColumn<int>("eBehaviour");
        QTest::addColumn<QByteArray>("baLocation");
        QTest::addColumn<bool>("bArrives");
        QTest::addColumn<qint64>("llAnnounced"); // Content-Length sent; -1: the real one
        QTest::addColumn<qint64>("llMaximum");   // size limit; 0: the default
        QTest::addColumn<QString>("sCause");     // named in the box after "Download failed."
        const int NORMAL = int(LocalHttpServer::Behaviour::Normal);
        QTest::newRow("complete") << 200 << NORMAL << QByteArray() << true << qint64(-1) << qint64(0) << "";
        QTest::newRow("no length") << 200 << int(LocalHttpServer::Behaviour::NoLength) << QByteArray() << true
                                   << qint64(-1) << qint64(0) << "";
        QTest::newRow("redirected here") << 302 << NORMAL << QByteArray("/dl/mirror/vdaq_drv_setup.sh") << true
                                         << qint64(-1) << qint64(0) << "";
        QTest::newRow("cut short") << 200 << int(LocalHttpServer::Behaviour::CutShort) << QByteArray() << false
                                   << qint64(-1) << qint64(0) << "";
        QTest::newRow("stalls") << 200 << int(LocalHttpServer::Behaviour::Stall) << QByteArray() << false << qint64(-1)
                                << qint64(0) << "No data for 0.7 s.";
        QTest::newRow("never answers") << 200 << int(LocalHttpServer::Behaviour::Silent) << QByteArray() << false
                                       << qint64(-1) << qint64(0) << "The server gave no answer within 0.7 s.";
        QTest::newRow("trickle") << 200 << int(LocalHttpServer::Behaviour::Trickle) << QByteArray() << false
                                 << qint64(-1) << qint64(0) << "The download did not complete within 2 s.";
        QTest::newRow("server error") << 500 << NORMAL << QByteArray() << false << qint64(-1) << qint64(0)
                                      << "Internal Server Error";
        QTest::newRow("redirected elsewhere over http")
            << 302 << NORMAL << QByteArray("http://downloads.invalid/x.sh") << false << qint64(-1) << qint64(0)
            << "Refused redirect to http://downloads.invalid/x.sh.";
        // Sizes: the announced length and the bytes received are held against
        // the limit (1 GiB by default) and the free space of the folder.
        QTest::newRow("announced beyond the limit")
            << 200 << NORMAL << QByteArray() << false << qint64(2) * 1024 * 1024 * 1024 << qint64(0)
            << "The file is larger than 1024.0 MB.";
        QTest::newRow("received beyond the limit")
            << 200 << int(LocalHttpServer::Behaviour::NoLength) << QByteArray() << false << qint64(-1)
            << qint64(200 * 1024) << "The file is larger than 0.2 MB.";
        QTest::newRow("announced beyond the free space") << 200 << NORMAL << QByteArray() << false << (qint64(1) << 50)
                                                         << std::numeric_limits<qint64>::max() << "MB are free in ";
    }
    void installerDownload()
    {
        QFETCH(int, lStatus);
        QFETCH(int, eBehaviour);
        QFETCH(QByteArray, baLocation);
        QFETCH(bool, bArrives);
        QFETCH(qint64, llAnnounced);
        QFETCH(qint64, llMaximum);
        QFETCH(QString, sCause);
        FileDownloader::vSetMaximumBytes(llMaximum);
        const QByteArray baInstaller = "#!/bin/sh\n" + QByteArray(300 * 1024, '#') + "\n";
        if (baLocation.isEmpty()) {
            m_oServer.serve("/dl/vdaq_drv_setup.sh",
                            {lStatus, baInstaller, LocalHttpServer::Behaviour(eBehaviour), {}, llAnnounced});
        } else {
            m_oServer.redirect("/dl/vdaq_drv_setup.sh", baLocation, lStatus);
            m_oServer.serve("/dl/mirror/vdaq_drv_setup.sh", baInstaller);
        }
        auto po = checker();
        QSignalSpy oExec(po.get(), &VDAQ_CheckForNewVersion::sigExecUpdate);
        QSignalSpy oMessage(po.get(), &VDAQ_CheckForNewVersion::sigSendMessage);
        QString sProgress;
        if (bArrives) {
            ModalDriver::whenShown(
                "DlgDownload", [](QDialog* p) { return p->findChild<QPushButton*>("poButtonInstall")->isEnabled(); },
                [&](QDialog* poDialog) {
                    sProgress = poDialog->findChild<QLabel*>("poLabelSize")->text();
                    QCOMPARE(poDialog->findChild<QPushButton*>("poButtonClose")->text(),
                             QStringLiteral("  Update Later (Next Start) "));
                    poDialog->findChild<QPushButton*>("poButtonClose")->click();
                });
        } else {
            // What arrived before the failure is shown. A stalled server sent
            // half: the label gets there, however the halves come in.
            const bool bStalls = eBehaviour == int(LocalHttpServer::Behaviour::Stall);
            ModalDriver::whenShown(
                "DlgDownload",
                [bStalls](QDialog* p) {
                    const QString sText = p->findChild<QLabel*>("poLabelSize")->text();
                    return bStalls ? sText == QLatin1String("150 kB / 300 kB") : !sText.isEmpty();
                },
                [&](QDialog* p) { sProgress = p->findChild<QLabel*>("poLabelSize")->text(); });
            // A download that wrongly completes is declined, so that the test ends.
            ModalDriver::whenShown(
                "DlgDownload", [](QDialog* p) { return p->findChild<QPushButton*>("poButtonInstall")->isEnabled(); },
                [](QDialog* p) { p->findChild<QPushButton*>("poButtonClose")->click(); });
            ModalDriver::expect("OK");
        }
        po->slDownloadFile(base() + "/dl/vdaq_drv_setup.sh");
        const QString sTarget = m_sDownloads + "/vdaq_drv_setup.sh";
        QCOMPARE(po->sDownloadPath(), sTarget);
        if (bArrives) {
            QCOMPARE(oExec.count(), 1);
            QCOMPARE(oExec.first().at(0).toBool(), false);
            QCOMPARE(oExec.first().at(1).toString(), sTarget);
            QFile oFile(sTarget);
            QVERIFY(oFile.open(QIODevice::ReadOnly));
            QCOMPARE(oFile.readAll(), baInstaller);
            // In the private folder (0700); only its owner may read, change or run it.
            QCOMPARE(lMode(sTarget), 0700);
            QCOMPARE(lMode(m_sDownloads), 0700);
            QCOMPARE(sProgress, QStringLiteral("300 kB / 300 kB"));
            QCOMPARE(filesIn(m_sDownloads), QStringList{"vdaq_drv_setup.sh"});
            QCOMPARE(oMessage.count(), 0);
        } else {
            QCOMPARE(oExec.count(), 0);
            QCOMPARE(ModalDriver::seen().size(), 1);
            QCOMPARE(ModalDriver::seen().first().sTitle, QStringLiteral("Error occurred"));
            const QString sText = ModalDriver::seen().first().sText;
            QVERIFY2(sText.startsWith(QStringLiteral("Download failed.")), qPrintable(sText));
            if (!sCause.isEmpty())
                QVERIFY2(sText.startsWith(QStringLiteral("Download failed.\n\n")) && sText.contains(sCause),
                         qPrintable(sText));
            QCOMPARE(oMessage.count(), 1);
            QCOMPARE(oMessage.first().at(0).toInt(), 2);
            QCOMPARE(oMessage.first().at(1).toString(), QStringLiteral("Download failed"));
            QCOMPARE(oMessage.first().at(2).toString(),
                     QStringLiteral("Control Center cannot download installer file."));
            QCOMPARE(filesIn(m_sDownloads), QStringList());
            if (eBehaviour == int(LocalHttpServer::Behaviour::Stall))
                QCOMPARE(sProgress, QStringLiteral("150 kB / 300 kB"));
        }
    }

    // "Update Now" after a complete download; Abort during one leaves nothing.
    void installNowAndAbort()
    {
        m_oServer.serve("/dl/vdaqcontrol_setup.sh", QByteArray("#!/bin/sh\n"));
        auto po = checker();
        QSignalSpy oExec(po.get(), &VDAQ_CheckForNewVersion::sigExecUpdate);
        ModalDriver::whenShown(
            "DlgDownload", [](QDialog* p) { return p->findChild<QPushButton*>("poButtonInstall")->isEnabled(); },
            [&](QDialog* poDialog) {
                QCOMPARE(poDialog->windowTitle(), QStringLiteral("Download: vdaqcontrol_setup.sh"));
                button(poDialog, "  Update Now (Restart)  ")->click();
            });
        po->slDownloadFile(base() + "/dl/vdaqcontrol_setup.sh");
        QCOMPARE(oExec.count(), 1);
        QCOMPARE(oExec.first().at(0).toBool(), true);

        m_oServer.serve("/dl/slow.sh", {200, QByteArray(1000, 'x'), LocalHttpServer::Behaviour::Stall, {}});
        ModalDriver::whenShown(
            "DlgDownload", [this](QDialog*) { return m_oServer.requests().contains("/dl/slow.sh"); },
            [&](QDialog* poDialog) { button(poDialog, "Abort")->click(); });
        po->slDownloadFile(base() + "/dl/slow.sh");
        QCOMPARE(oExec.count(), 1);
        QVERIFY(!filesIn(m_sDownloads).contains("slow.sh"));
        QCOMPARE(filesIn(m_sDownloads), QStringList{"vdaqcontrol_setup.sh"});
    }

    // HTTPS is never traded for HTTP: a redirect from the HTTPS server to
    // plain HTTP (even on this machine) is refused for the list and for an
    // installer; HTTPS itself works, also redirected within HTTPS.
    void httpsRedirectToHttpIsRefused()
    {
        const QSslCertificate oCertificate{QByteArray(kTestCertificate)};
        QSslConfiguration oTls = QSslConfiguration::defaultConfiguration();
        oTls.addCaCertificate(oCertificate);
        QSslConfiguration::setDefaultConfiguration(oTls);
        LocalHttpServer oSecure;
        QVERIFY(oSecure.bListenTls(oCertificate, QSslKey(QByteArray(kTestKey), QSsl::Rsa)));
        qputenv(DownloadServer::ENV_SERVER, oSecure.sBaseUrl().toUtf8());

        // Over HTTPS the list is read and an installer arrives.
        oSecure.serve(kListPath, versionList("2.44", "7.02", oSecure.sBaseUrl()));
        oSecure.redirect("/dl/vdaq_drv_setup.sh", "/dl/mirror/vdaq_drv_setup.sh");
        oSecure.serve("/dl/mirror/vdaq_drv_setup.sh", QByteArray("#!/bin/sh\n"));
        auto po = checker();
        QSignalSpy oImported(po.get(), &VDAQ_CheckForNewVersion::sigXmlFileImportDone);
        QSignalSpy oFailed(po.get(), &VDAQ_CheckForNewVersion::sigErrorOccurred);
        po->slCheckNewVersionAvailable();
        QTRY_COMPARE_WITH_TIMEOUT(oImported.count(), 1, 10000);
        QVERIFY2(oFailed.isEmpty(), oFailed.isEmpty() ? "" : qPrintable(oFailed.first().first().toString()));
        QVERIFY(po->bXmlImported());
        QVERIFY(po->downloadPackage(oSecure.sBaseUrl() + "/dl/vdaq_drv_setup.sh"));

        // Redirected to plain HTTP: refused, the plain server never asked.
        m_oServer.serve(kListPath, versionList("2.45", "7.02", base()));
        m_oServer.serve("/dl/plain.sh", QByteArray("#!/bin/sh\n"));
        oSecure.redirect(kListPath, (base() + kListPath).toUtf8());
        oSecure.redirect("/dl/plain.sh", (base() + "/dl/plain.sh").toUtf8());
        po->slCheckNewVersionAvailable();
        QTRY_COMPARE_WITH_TIMEOUT(oImported.count(), 2, 10000);
        QCOMPARE(oFailed.count(), 1);
        QVERIFY(po->bControlCenterUpToDate());
        ModalDriver::expect("OK");
        QVERIFY(!po->downloadPackage(oSecure.sBaseUrl() + "/dl/plain.sh"));
        QCOMPARE(ModalDriver::seen().size(), 1);
        QVERIFY(!QFile::exists(m_sDownloads + "/plain.sh"));
        QVERIFY2(!m_oServer.requests().contains(kListPath) && !m_oServer.requests().contains("/dl/plain.sh"),
                 qPrintable(m_oServer.requests().join(",")));
        qputenv(DownloadServer::ENV_SERVER, base().toUtf8());
    }

    // A changelog page opens in the browser; any other address is downloaded.
    void changelogPageOpensTheBrowser()
    {
        auto po = checker();
        QSignalSpy oMessage(po.get(), &VDAQ_CheckForNewVersion::sigSendMessage);
        po->slDownloadFile("https://www.veltrona.example/dl/changes.php");
        QCOMPARE(m_oBrowser.aoUrls, QList<QUrl>{QUrl("https://www.veltrona.example/dl/changes.php")});
        QCOMPARE(oMessage.count(), 0);
        QVERIFY(m_oServer.requests().isEmpty());
    }

    // The list names the Windows installer: a file this edition cannot run
    // is said so and never handed over.
    void windowsInstallerIsNamed()
    {
        m_oServer.serve("/dl/vdaq_drv_setup.exe", QByteArray("MZ\x90\0\3\0\0\0PE", 10));
        auto po = checker();
        QSignalSpy oExec(po.get(), &VDAQ_CheckForNewVersion::sigExecUpdate);
        QSignalSpy oMessage(po.get(), &VDAQ_CheckForNewVersion::sigSendMessage);
        ModalDriver::whenShown(
            "DlgDownload", [](QDialog* p) { return p->findChild<QPushButton*>("poButtonInstall")->isEnabled(); },
            [&](QDialog* poDialog) { poDialog->findChild<QPushButton*>("poButtonClose")->click(); });
        po->slDownloadFile(base() + "/dl/vdaq_drv_setup.exe");
        QCOMPARE(oExec.count(), 0);
        QCOMPARE(oMessage.count(), 1);
        QCOMPARE(oMessage.first().at(0).toInt(), 2);
        QCOMPARE(oMessage.first().at(1).toString(), QStringLiteral("Installer cannot run"));
        QCOMPARE(oMessage.first().at(2).toString(),
                 QStringLiteral("vdaq_drv_setup.exe is a Windows program, which this Linux edition cannot run.\n\n"
                                "Install the Linux package from the download page instead."));
        QCOMPARE(filesIn(m_sDownloads), QStringList());
    }

    // Downloads go only into the user's own folder: never into the shared
    // temporary folder, and not into a download folder that is a link or
    // belongs to someone else.
    void downloadFolderMustBePrivate_data()
    {
        QTest::addColumn<QString>("sCase");
        QTest::addColumn<QString>("sWhy");
        QTest::newRow("link") << "link"
                              << "The folder %1 is a symbolic link.";
        QTest::newRow("foreign owner") << "foreign owner"
                                       << "The folder %1 belongs to another user (uid 65534).";
        QTest::newRow("open to others") << "open to others"
                                        << "The folder %1 can be written by other users.";
    }
    void downloadFolderMustBePrivate()
    {
        QFETCH(QString, sCase);
        QFETCH(QString, sWhy);
        m_oServer.serve("/dl/vdaq_drv_setup.sh", QByteArray("#!/bin/sh\n"));
        const QString sShared = qEnvironmentVariable("TMPDIR");
        const QString sElsewhere = TestPaths::tempDir() + "/someone-elses";
        if (QFileInfo(m_sDownloads).isSymLink())
            QFile::remove(m_sDownloads);
        QDir(m_sDownloads).removeRecursively();
        QVERIFY(QDir().mkpath(QFileInfo(m_sDownloads).absolutePath()));
        QVERIFY(QDir().mkpath(sElsewhere));
        const QByteArray acFolder = QFile::encodeName(m_sDownloads);
        if (sCase == "link") {
            QVERIFY(QFile::link(sElsewhere, m_sDownloads));
        } else {
            QVERIFY(::mkdir(acFolder.constData(), 0700) == 0);
            if (sCase == "open to others")
                QVERIFY(::chmod(acFolder.constData(), 0777) == 0);
            else if (::chown(acFolder.constData(), 65534, 65534) != 0)
                QSKIP("this account cannot give a folder to another user");
        }
        auto po = checker();
        QSignalSpy oExec(po.get(), &VDAQ_CheckForNewVersion::sigExecUpdate);
        QSignalSpy oMessage(po.get(), &VDAQ_CheckForNewVersion::sigSendMessage);
        // A download that wrongly goes ahead is declined, so that the test ends.
        ModalDriver::whenShown(
            "DlgDownload", [](QDialog* p) { return p->findChild<QPushButton*>("poButtonInstall")->isEnabled(); },
            [](QDialog* p) { p->findChild<QPushButton*>("poButtonClose")->click(); });
        po->slDownloadFile(base() + "/dl/vdaq_drv_setup.sh");
        QCOMPARE(oExec.count(), 0);
        QCOMPARE(oMessage.count(), 1);
        QCOMPARE(oMessage.first().at(1).toString(), QStringLiteral("Download failed"));
        QCOMPARE(oMessage.first().at(2).toString(),
                 "Control Center cannot download installer file.\n\n" + sWhy.arg(m_sDownloads));
        QVERIFY(m_oServer.requests().isEmpty());
        QCOMPARE(filesIn(sElsewhere), QStringList());
        QCOMPARE(filesIn(sShared), QStringList());
        if (sCase == "link")
            QFile::remove(m_sDownloads);
        else
            QDir(m_sDownloads).removeRecursively();
    }

    // The firmware package is fetched silently.
    void silentPackageDownload()
    {
        m_oServer.serve("/dl/fw_cyr.sh", QByteArray("#!/bin/sh\n"));
        auto po = checker();
        QVERIFY(po->downloadPackage(base() + "/dl/fw_cyr.sh"));
        QCOMPARE(po->sDownloadPath(), m_sDownloads + "/fw_cyr.sh");
        QVERIFY(QFile::exists(m_sDownloads + "/fw_cyr.sh"));
        QVERIFY(!po->downloadPackage(base() + "/dl/"));
        ModalDriver::expect("OK");
        QVERIFY(!po->downloadPackage(base() + "/dl/missing.sh"));
        QCOMPARE(ModalDriver::seen().size(), 1);
    }
};

QTEST_MAIN(TestVersionCheck)
#include "test_version_check.moc"
