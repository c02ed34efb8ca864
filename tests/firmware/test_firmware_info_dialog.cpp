// The firmware information dialog on a version checker served by a local
// HTTP server: the table with and without newer versions, selection and
// changelog, the warning when the program or driver is out of date, and the
// firmware package downloaded and run in a fresh private folder, with every
// way it can fail reported as an error.
#include "LocalHttpServer.h"
#include "ModalDriver.h"
#include "TestPaths.h"
#include "UrlCatcher.h"
#include "VersionCheckFixture.h"
#include "control/core/CardInfo.h"
#include "control/core/DownloadServer.h"
#include "control/firmware/update/DlgFirmwareInfo.h"
#include "control/firmware/update/FirmwarePackageRun.h"
#include "control/support/FileDownloader.h"
#include "control/support/VDAQ_CheckForNewVersion.h"

#include <QElapsedTimer>
#include <QHeaderView>
#include <QLabel>
#include <QRegularExpression>
#include <QSettings>
#include <QTableWidget>
#include <QtTest>

#include <sys/stat.h>

using namespace VersionCheckFixture;

namespace {

// The checker's driver reader returns this value in every test, so a list naming driver "7.02"
// raises no driver warning, while one naming "7.10" flags the driver (see outdatedSoftwareFirst).
constexpr int32_t kDriver702 = 0x07020000 | 24000;
// Path of the version list on the local server; several tests check that it was the only path
// requested.
const char* const kListPath = "/dl/app_download_infos.xml";

// Builds a card whose versions the table shows as "1.minor": lFwCtrl = (1 << 16) | 23 appears as
// "1.23", lFwModuleB as "1.07" and lFwExtension as "1.05". With lModules 1 the table has no module
// row, and bStarhub adds the Star-Hub row (see table_data).
CardInfo cyrCard(int lModules, bool bStarhub)
{
    CardInfo oCard;
    oCard.lCardType = 0x074411;
    oCard.lSerialNumber = 7101;
    oCard.lFwCtrl = (1 << 16) | 23;
    oCard.lModules = lModules;
    oCard.lFwModuleB = (1 << 16) | 7;
    oCard.bStarhub = bStarhub;
    oCard.lFwExtension = (1 << 16) | 5;
    return oCard;
}

// Flattens the firmware table into one "a | b | c" string per row. A cell whose font weight is 75
// gets a trailing "*", which is how the expected rows mark a newer version. Every cell is read
// through item(), so the dialog is expected to fill each one.
QStringList tableRows(DlgFirmwareInfo& oDialog)
{
    auto* poTable = oDialog.findChild<QTableWidget*>("poTableWidget");
    QStringList as;
    for (int r = 0; r < poTable->rowCount(); ++r) {
        QStringList asRow;
        for (int c = 0; c < poTable->columnCount(); ++c) {
            QTableWidgetItem* po = poTable->item(r, c);
            asRow << po->text() + (po->font().weight() == 75 ? "*" : "");
        }
        as << asRow.join(" | ");
    }
    return as;
}

} // namespace

// Each test serves its own version list on m_oServer and builds a fresh checker, so a list read in
// one test never carries over to the next.
class TestFirmwareInfoDialog : public QObject
{
    Q_OBJECT

    LocalHttpServer m_oServer;
    // Records the http URLs the dialog asks to open in aoUrls, instead of opening them.
    UrlCatcher m_oBrowser{{QStringLiteral("http")}};
    // Private downloads folder returned by usePrivateCache; packageFailures plants files in it,
    // and updateFirmware expects it to be empty after a run.
    QString m_sDownloads;
    // Parent of m_sDownloads. Each package run creates its "firmware-" folder with six more
    // characters here.
    QString m_sCacheRoot;

    // Returns the permission bits of sPath (mode & 07777, for example 0700 for a folder only the
    // user may use), or -1 when the path does not exist. lstat reports a symbolic link's own mode,
    // not its target's.
    static int lMode(const QString& sPath)
    {
        struct stat stInfo = {};
        return ::lstat(QFile::encodeName(sPath).constData(), &stInfo) == 0 ? int(stInfo.st_mode & 07777) : -1;
    }
    // Returns the file content with surrounding whitespace trimmed, so the newline that echo and
    // pwd add in the package script drops out. Returns an empty array when the file cannot be
    // opened.
    static QByteArray readAll(const QString& sPath)
    {
        QFile oFile(sPath);
        return oFile.open(QIODevice::ReadOnly) ? oFile.readAll().trimmed() : QByteArray();
    }

    QString base() const { return m_oServer.sBaseUrl(); }
    // Firmware part of the version list. QString::arg fills the lowest placeholder first, so lCtrl
    // goes to %1, lModule to %2, and base() to every %3. Only the control entry carries package
    // URLs and a changelog, which is why the module row opens nothing in selectionAndChangelog.
    QByteArray firmware(int lCtrl, int lModule) const
    {
        return QStringLiteral("<FW_CYR_CTRL><name>Cyr44xxCtrl</name><version>%1</version>"
                              "<url>%3/dl/fw/cyr_fw_package.sh</url><url_linux>%3/dl/fw/cyr.tgz</url_linux>"
                              "<changelog>%3/dl/fw/changes.txt</changelog></FW_CYR_CTRL>"
                              "<FW_CYR_MOD><name>CyrMod44</name><version>%2</version></FW_CYR_MOD>")
            .arg(lCtrl)
            .arg(lModule)
            .arg(base())
            .toUtf8();
    }
    // A checker whose driver version comes from kDriver702 and not from a driver, so the
    // outdated-driver decision depends only on the list that is served.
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
        // Points the download server at the local server, so list and package requests reach
        // m_oServer.
        qputenv(DownloadServer::ENV_SERVER, base().toUtf8());
        m_sDownloads = usePrivateCache(TestPaths::tempDir());
        m_sCacheRoot = QFileInfo(m_sDownloads).absolutePath();
        // Short limits keep failing cases quick: a download stops after 700 ms without activity,
        // and a package running past 1500 ms is stopped, which the "hangs" row expects as "within
        // 1.5 s".
        FileDownloader::vSetInactivityTimeoutMs(700);
        FirmwarePackageRun::vSetTimeLimitMs(1500);
        QSettings("Veltrona GmbH", "VdaqControl").setValue("CheckNewVersions", 1u);
    }
    // Resets the recorded boxes, the server's request log and the caught URLs, so checks such as
    // requests() == {kListPath} see only the current test.
    void init()
    {
        ModalDriver::clear();
        m_oServer.clearRequests();
        m_oBrowser.aoUrls.clear();
    }
    // Every answer queued with ModalDriver::expect must have been taken by a box.
    void cleanup() { QCOMPARE(ModalDriver::pending(), 0); }

    // Published control versions are compared with the card's 23, and module versions with its 7.
    // Published 24 > 23 gives "1.24*" and enables the update, while 6 < 7 and 20 < 23 stay
    // "up-to-date". A newer module appears as "1.9*", so the published number is not padded the
    // way the installed "1.07" is. With one module, even a newer published module adds no row.
    void table_data()
    {
        QTest::addColumn<int>("lModules");
        QTest::addColumn<bool>("bStarhub");
        QTest::addColumn<int>("lPublishedCtrl");
        QTest::addColumn<int>("lPublishedModule");
        QTest::addColumn<QStringList>("asRows");
        QTest::addColumn<bool>("bUpdate");
        QTest::newRow("newer Control, module equal")
            << 2 << true << 24 << 7
            << QStringList{"BaseCtrl | 1.23 | 1.24*", "Module | 1.07 | up-to-date", "Star-Hub | 1.05 | up-to-date"}
            << true;
        QTest::newRow("nothing newer") << 2 << false << 23 << 6
                                       << QStringList{"BaseCtrl | 1.23 | up-to-date", "Module | 1.07 | up-to-date"}
                                       << false;
        QTest::newRow("one module: no module row")
            << 1 << false << 23 << 9 << QStringList{"BaseCtrl | 1.23 | up-to-date"} << false;
        QTest::newRow("newer module only")
            << 3 << false << 20 << 9 << QStringList{"BaseCtrl | 1.23 | up-to-date", "Module | 1.07 | 1.9*"} << true;
    }
    void table()
    {
        QFETCH(int, lModules);
        QFETCH(bool, bStarhub);
        QFETCH(int, lPublishedCtrl);
        QFETCH(int, lPublishedModule);
        QFETCH(QStringList, asRows);
        QFETCH(bool, bUpdate);
        m_oServer.serve(kListPath, versionList("2.44", "7.02", base(), firmware(lPublishedCtrl, lPublishedModule)));
        auto poCheck = checker();
        CardInfo oCard = cyrCard(lModules, bStarhub);
        // No box is queued: a successful list read must show none (checked below).
        DlgFirmwareInfo oDialog(&oCard, poCheck.get());
        QCOMPARE(oDialog.windowTitle(), QStringLiteral("Firmware information"));
        auto* poUpdate = oDialog.findChild<QPushButton*>("poButtonUpdateFirmware");
        // The update button stays disabled until the list has arrived.
        QVERIFY(!poUpdate->isEnabled());
        // The table fills when the list has arrived.
        QTRY_COMPARE(tableRows(oDialog), asRows);
        QCOMPARE(poUpdate->isEnabled(), bUpdate);
        auto* poTable = oDialog.findChild<QTableWidget*>("poTableWidget");
        QCOMPARE(poTable->horizontalHeaderItem(2)->text(), QStringLiteral("New Version"));
        // Version cells are read-only.
        QVERIFY(!(poTable->item(0, 1)->flags() & Qt::ItemIsEditable));
        QVERIFY(ModalDriver::seen().isEmpty());

        // A second dialog uses the list already read.
        DlgFirmwareInfo oAgain(&oCard, poCheck.get());
        QCOMPARE(tableRows(oAgain), asRows);
        // Only one request reached the server for both dialogs, so the second dialog took the list
        // from the checker instead of fetching it again.
        QCOMPARE(m_oServer.requests(), QStringList{kListPath});
    }

    // The list cannot be read: the checker's box, then the installed
    // versions with the newest unknown (never "up-to-date"), the reason
    // above the table and no update. A list read later fills the table.
    void listUnavailable()
    {
        // A 503 reply makes the list read fail; the note above the table later reports it with
        // "server replied".
        m_oServer.serve(kListPath, {503, "busy", LocalHttpServer::Behaviour::Normal, {}, -1});
        auto poCheck = checker();
        CardInfo oCard = cyrCard(2, false);
        // Answers the checker's "Error during version check" box; QTRY below waits for it to
        // appear.
        ModalDriver::expect("OK");
        DlgFirmwareInfo oDialog(&oCard, poCheck.get());
        const QString sUnknown = QStringLiteral("unknown (version list not read)");
        QTRY_COMPARE(tableRows(oDialog), QStringList({"BaseCtrl | 1.23 | " + sUnknown, "Module | 1.07 | " + sUnknown}));
        QTRY_COMPARE(ModalDriver::seen().size(), 1);
        QCOMPARE(ModalDriver::seen().first().sTitle, QStringLiteral("Error during version check"));
        auto* poUpdate = oDialog.findChild<QPushButton*>("poButtonUpdateFirmware");
        QVERIFY(!poUpdate->isEnabled());
        // Even when disabled, the button carries a non-empty tooltip.
        QVERIFY(!poUpdate->toolTip().isEmpty());
        auto* poNote = oDialog.findChild<QLabel*>("poLabelListError");
        QVERIFY(!poNote->isHidden());
        QVERIFY2(poNote->text().contains("could not be read") && poNote->text().contains("server replied"),
                 qPrintable(poNote->text()));

        // Serving a valid list and restarting the check on the same checker refills the open
        // dialog, hides the note and enables the update.
        m_oServer.serve(kListPath, versionList("2.44", "7.02", base(), firmware(24, 7)));
        ModalDriver::expect("OK");
        poCheck->startFirmwareCheck();
        QTRY_COMPARE(tableRows(oDialog), QStringList({"BaseCtrl | 1.23 | 1.24*", "Module | 1.07 | up-to-date"}));
        QVERIFY(poNote->isHidden());
        QVERIFY(poUpdate->isEnabled());
        // Drops the OK queued for the second check if no box took it, so cleanup's pending count
        // is zero.
        ModalDriver::clear();
    }

    void selectionAndChangelog()
    {
        m_oServer.serve(kListPath, versionList("2.44", "7.02", base(), firmware(24, 7)));
        auto poCheck = checker();
        CardInfo oCard = cyrCard(2, false);
        DlgFirmwareInfo oDialog(&oCard, poCheck.get());
        // show() is needed because visualItemRect and the mouse click act on a laid-out viewport.
        oDialog.show();
        QTRY_COMPARE(tableRows(oDialog).size(), 2);
        auto* poTable = oDialog.findChild<QTableWidget*>("poTableWidget");
        auto* poChangelog = oDialog.findChild<QPushButton*>("poButtonChangelog");
        QVERIFY(poChangelog->isHidden());
        // Clicking one cell selects its whole row (three items) and sets m_lSelectedRow to 0,
        // which reveals the changelog button.
        QTest::mouseClick(poTable->viewport(), Qt::LeftButton, {},
                          poTable->visualItemRect(poTable->item(0, 1)).center());
        QCOMPARE(oDialog.m_lSelectedRow, 0);
        QCOMPARE(poTable->selectedItems().size(), 3);
        QVERIFY(!poChangelog->isHidden());
        poChangelog->click();
        // This is the control entry's <changelog> URL, caught by m_oBrowser.
        QCOMPARE(m_oBrowser.aoUrls, QList<QUrl>{QUrl(base() + "/dl/fw/changes.txt")});
        // The module row has no changelog: nothing opens.
        poTable->selectRow(1);
        poChangelog->click();
        QCOMPARE(m_oBrowser.aoUrls.size(), 1);
        // Clearing the selection sets m_lSelectedRow back to -1 and hides the button again.
        poTable->clearSelection();
        QCOMPARE(oDialog.m_lSelectedRow, -1);
        QVERIFY(poChangelog->isHidden());
    }

    // Outdated program or driver: the warning names them, nothing is fetched.
    void outdatedSoftwareFirst_data()
    {
        // Each row puts a newer version on the list than is installed: "7.10" for the driver
        // against kDriver702, and "2.45" for the program, which other tests show is not flagged at
        // "2.44". sList is the expected end of the warning, one name per line.
        QTest::addColumn<QString>("sControl");
        QTest::addColumn<QString>("sDriver");
        QTest::addColumn<QString>("sList");
        QTest::newRow("driver") << "2.44"
                                << "7.10"
                                << "Driver\n";
        QTest::newRow("both") << "2.45"
                              << "7.10"
                              << "Control Center\nDriver\n";
    }
    void outdatedSoftwareFirst()
    {
        QFETCH(QString, sControl);
        QFETCH(QString, sDriver);
        QFETCH(QString, sList);
        // cyrCard with firmware(24, 7) makes the control row newer, so the button is enabled and
        // the click reaches the software check.
        m_oServer.serve(kListPath, versionList(sControl, sDriver, base(), firmware(24, 7)));
        auto poCheck = checker();
        CardInfo oCard = cyrCard(1, false);
        DlgFirmwareInfo oDialog(&oCard, poCheck.get());
        auto* poUpdate = oDialog.findChild<QPushButton*>("poButtonUpdateFirmware");
        QTRY_VERIFY(poUpdate->isEnabled());
        ModalDriver::expect("OK");
        poUpdate->click();
        // The box opens inside click(), so seen() already holds it here.
        QCOMPARE(ModalDriver::seen().size(), 1);
        QCOMPARE(ModalDriver::seen().first().sTitle, QStringLiteral("Update needed"));
        QCOMPARE(ModalDriver::seen().first().sText,
                 "The following software is out of date. Please update before installing new firmware versions:\n\n" +
                     sList);
        // No package was requested, because the software check comes before any download.
        QCOMPARE(m_oServer.requests(), QStringList{kListPath});
        QVERIFY(oDialog.m_strFirmwarePath.isEmpty());
        // Result 0: the dialog was neither accepted nor rejected.
        QCOMPARE(oDialog.result(), 0);
    }

    // "Update Firmware": the package is fetched, moved into a fresh private
    // folder, run there with "-silent", and the firmware folder it unpacked
    // is handed over; a failed fetch keeps the dialog open.
    void updateFirmware()
    {
        m_oServer.serve(kListPath, versionList("2.44", "7.02", base(), firmware(24, 7)));
        // A 404 for the package first, to see the download failure reported while the dialog stays
        // open.
        m_oServer.serve("/dl/fw/cyr_fw_package.sh", {404, "no", LocalHttpServer::Behaviour::Normal, {}, -1});
        auto poCheck = checker();
        CardInfo oCard = cyrCard(1, false);
        DlgFirmwareInfo oDialog(&oCard, poCheck.get());
        oDialog.show();
        auto* poUpdate = oDialog.findChild<QPushButton*>("poButtonUpdateFirmware");
        QTRY_VERIFY(poUpdate->isEnabled());
        ModalDriver::expect("OK");
        poUpdate->click();
        QCOMPARE(ModalDriver::seen().size(), 1);
        QVERIFY(ModalDriver::seen().first().sText.startsWith(QStringLiteral("Download failed.")));
        QVERIFY(oDialog.isVisible());
        QVERIFY(oDialog.m_strFirmwarePath.isEmpty());

        // The script writes its arguments, its working folder and one .sfw file into "Firmware
        // Update" beside itself, so the checks below can see how and where it was run.
        m_oServer.serve("/dl/fw/cyr_fw_package.sh",
                        QByteArray("#!/bin/sh\nd=\"$(dirname \"$0\")/Firmware Update\"\nmkdir -p \"$d\"\n"
                                   "echo \"$@\" > \"$d/arguments\"\npwd > \"$d/cwd\"\n"
                                   "echo fw > \"$d/Cyr44xxCtrl_type1_ver024_cc00.sfw\"\n"));
        // Second click, with the package now served. The run completes inside click(), and the
        // dialog is accepted.
        poUpdate->click();
        QCOMPARE(oDialog.result(), int(QDialog::Accepted));
        QVERIFY(!oDialog.m_bSelectFolderManually);
        // A fresh folder of this run, private to the user.
        const QString sRunFolder = QFileInfo(oDialog.m_strFirmwarePath).absolutePath();
        // The run folder is the cache root plus "firmware-" and six characters, which are not
        // known in advance.
        QVERIFY2(QRegularExpression("^" + QRegularExpression::escape(m_sCacheRoot) + "/firmware-[^/]{6}$")
                     .match(sRunFolder)
                     .hasMatch(),
                 qPrintable(sRunFolder));
        QCOMPARE(oDialog.m_strFirmwarePath, sRunFolder + "/Firmware Update");
        // 0700: only the user may read, write or enter the folder.
        QCOMPARE(lMode(sRunFolder), 0700);
        QVERIFY(QFile::exists(sRunFolder + "/cyr_fw_package.sh"));
        QCOMPARE(readAll(oDialog.m_strFirmwarePath + "/arguments"), QByteArray("-silent"));
        QCOMPARE(readAll(oDialog.m_strFirmwarePath + "/cwd"), QFile::encodeName(sRunFolder));
        // The download is moved out of m_sDownloads, and nothing is left in TMPDIR.
        QCOMPARE(filesIn(m_sDownloads), QStringList());
        QCOMPARE(filesIn(qEnvironmentVariable("TMPDIR")), QStringList());
    }

    // Every way a package can fail is an error with its cause, never a folder
    // handed over; a folder someone else filled beforehand is never used.
    void packageFailures_data()
    {
        QTest::addColumn<QByteArray>("baPackage");
        QTest::addColumn<QString>("sText"); // a regular expression
        // Unpacks a valid firmware file, so the exit-code and crash rows fail for their own reason
        // and not for a missing file.
        const QByteArray baUnpack = "d=\"$(dirname \"$0\")/Firmware Update\"\nmkdir -p \"$d\"\n"
                                    "echo fw > \"$d/Cyr44xxCtrl_type1_ver024_cc00.sfw\"\n";
        QTest::newRow("non-zero exit") << "#!/bin/sh\n" + baUnpack + "exit 3\n"
                                       << "The firmware package ended with exit code 3\\.";
        // kill -SEGV $$ makes the shell end by a signal, which is reported as a crash and not as
        // an exit code.
        QTest::newRow("crash") << "#!/bin/sh\n" + baUnpack + "kill -SEGV $$\n"
                               << "The firmware package crashed\\.";
        // Creates the folder but no .sfw file. The message names the run folder, matched with the
        // same firmware-XXXXXX pattern as in updateFirmware.
        QTest::newRow("no firmware file")
            << QByteArray("#!/bin/sh\nmkdir -p \"$(dirname \"$0\")/Firmware Update\"\n")
            << "The firmware package left no firmware file \\(\\*\\.sfw\\) in " +
                   QRegularExpression::escape(m_sCacheRoot) + "/firmware-[^/]{6}/Firmware Update\\.";
        // The shebang names an interpreter that does not exist, so starting the package fails. The
        // reason after the colon varies and is matched by .+.
        QTest::newRow("cannot start") << QByteArray("#!/nonexistent/interpreter\n")
                                      << "The firmware package cyr_fw_package\\.sh could not be started: .+";
        // The explicit length 10 keeps the embedded zero bytes, where a plain literal would stop
        // at the first one.
        QTest::newRow("Windows program") << QByteArray("MZ\x90\0\3\0\0\0PE", 10)
                                         << "cyr_fw_package\\.sh is a Windows program, which this Linux edition "
                                            "cannot run\\.";
        // exec replaces the shell with sleep 30, which outlasts the 1500 ms limit set in
        // initTestCase.
        QTest::newRow("hangs") << QByteArray("#!/bin/sh\nexec sleep 30\n")
                               << "The firmware package did not finish within 1\\.5 s and was stopped\\.";
    }
    void packageFailures()
    {
        QFETCH(QByteArray, baPackage);
        QFETCH(QString, sText);
        // Firmware files planted where a fixed folder would be looked for.
        for (const QString& sFolder : {qEnvironmentVariable("TMPDIR"), m_sDownloads}) {
            // Each folder gets a ver099 file, newer than the package's ver024. If a fixed folder
            // were used, it would show in m_strFirmwarePath, which must stay empty.
            QVERIFY(QDir().mkpath(sFolder + "/Firmware Update"));
            QFile oPlant(sFolder + "/Firmware Update/Cyr44xxCtrl_type1_ver099_cc00.sfw");
            QVERIFY(oPlant.open(QIODevice::WriteOnly));
        }
        m_oServer.serve(kListPath, versionList("2.44", "7.02", base(), firmware(24, 7)));
        m_oServer.serve("/dl/fw/cyr_fw_package.sh", baPackage);
        auto poCheck = checker();
        CardInfo oCard = cyrCard(1, false);
        DlgFirmwareInfo oDialog(&oCard, poCheck.get());
        oDialog.show();
        auto* poUpdate = oDialog.findChild<QPushButton*>("poButtonUpdateFirmware");
        QTRY_VERIFY(poUpdate->isEnabled());
        // While the package runs the window lives: the busy dialog shows.
        bool bBusySeen = false;
        // The first callback accepts every busy dialog; the second only notes that one appeared.
        // Only the "hangs" row checks this, since the other packages can end before the busy
        // dialog shows.
        ModalDriver::whenShown(
            FirmwarePackageRun::BUSY_DIALOG_NAME, [](QDialog*) { return true; }, [&](QDialog*) { bBusySeen = true; });
        ModalDriver::expect("OK");
        poUpdate->click();
        QCOMPARE(ModalDriver::seen().size(), 1);
        QCOMPARE(ModalDriver::seen().first().sTitle, QStringLiteral("Firmware package failed"));
        // The pattern is anchored at both ends, so the whole message must match.
        QVERIFY2(QRegularExpression("^" + sText + "$").match(ModalDriver::seen().first().sText).hasMatch(),
                 qPrintable(ModalDriver::seen().first().sText));
        QVERIFY(oDialog.isVisible());
        QCOMPARE(oDialog.result(), 0);
        QVERIFY(oDialog.m_strFirmwarePath.isEmpty());
        if (QTest::currentDataTag() == QByteArray("hangs"))
            QVERIFY(bBusySeen);
        // A failed run leaves no folder behind.
        QCOMPARE(QDir(m_sCacheRoot).entryList({"firmware-*"}, QDir::Dirs), QStringList());
        // Removes the planted folders so the next row plants them again from scratch.
        for (const QString& sFolder : {qEnvironmentVariable("TMPDIR"), m_sDownloads})
            QDir(sFolder + "/Firmware Update").removeRecursively();
    }

    // Cancel in the busy dialog stops the package at once; nothing is
    // reported as an error and the dialog stays open.
    void cancelPackage()
    {
        m_oServer.serve(kListPath, versionList("2.44", "7.02", base(), firmware(24, 7)));
        m_oServer.serve("/dl/fw/cyr_fw_package.sh", QByteArray("#!/bin/sh\nexec sleep 30\n"));
        // A one-minute limit, so only Cancel can end the 30 s sleep within the 10 s bound checked
        // below. The limit is set back to 1500 ms at the end for the tests that follow.
        FirmwarePackageRun::vSetTimeLimitMs(60000);
        auto poCheck = checker();
        CardInfo oCard = cyrCard(1, false);
        DlgFirmwareInfo oDialog(&oCard, poCheck.get());
        oDialog.show();
        auto* poUpdate = oDialog.findChild<QPushButton*>("poButtonUpdateFirmware");
        QTRY_VERIFY(poUpdate->isEnabled());
        QString sLabel;
        // On the busy dialog: record its label, then press Cancel 200 ms later. The timer is tied
        // to the busy dialog, so it is dropped if that dialog goes away first.
        ModalDriver::whenShown(
            FirmwarePackageRun::BUSY_DIALOG_NAME, [](QDialog*) { return true; },
            [&](QDialog* poBusy) {
                sLabel = poBusy->findChild<QLabel*>()->text();
                QTimer::singleShot(200, poBusy, [poBusy] { button(poBusy, "Cancel")->click(); });
            });
        QElapsedTimer oClock;
        oClock.start();
        poUpdate->click();
        // click() returns only after the run is over; less than 10 s shows the sleep was stopped.
        QVERIFY(oClock.elapsed() < 10000);
        QCOMPARE(sLabel, QStringLiteral("Unpacking the firmware package..."));
        // Cancel shows no box at all.
        QVERIFY(ModalDriver::seen().isEmpty());
        QVERIFY(oDialog.isVisible());
        QVERIFY(oDialog.m_strFirmwarePath.isEmpty());
        FirmwarePackageRun::vSetTimeLimitMs(1500);
    }

    // The manual-folder button accepts the dialog with m_bSelectFolderManually set, while Close
    // rejects it.
    void selectFolderManually()
    {
        m_oServer.serve(kListPath, versionList("2.44", "7.02", base(), firmware(24, 7)));
        auto poCheck = checker();
        CardInfo oCard = cyrCard(1, false);
        DlgFirmwareInfo oDialog(&oCard, poCheck.get());
        oDialog.show();
        oDialog.findChild<QPushButton*>("poButtonSelectFwFolder")->click();
        QCOMPARE(oDialog.result(), int(QDialog::Accepted));
        QVERIFY(oDialog.m_bSelectFolderManually);
        DlgFirmwareInfo oClosed(&oCard, poCheck.get());
        oClosed.show();
        oClosed.findChild<QPushButton*>("poButtonClose")->click();
        QCOMPARE(oClosed.result(), int(QDialog::Rejected));
    }
};

QTEST_MAIN(TestFirmwareInfoDialog)
#include "test_firmware_info_dialog.moc"
