// The firmware information dialog on a version checker served by a local
// HTTP server: the table with and without newer versions, selection and
// changelog, the warning when the program or driver is out of date, and the
// firmware package downloaded and run into its "Firmware Update" folder.
#include "LocalHttpServer.h"
#include "ModalDriver.h"
#include "TestPaths.h"
#include "VersionCheckFixture.h"
#include "control/core/CardInfo.h"
#include "control/firmware/DlgFirmwareInfo.h"
#include "control/support/DownloadServer.h"
#include "control/support/FileDownloader.h"
#include "control/support/VDAQ_CheckForNewVersion.h"

#include <QDesktopServices>
#include <QHeaderView>
#include <QSettings>
#include <QTableWidget>
#include <QtTest>

using namespace VersionCheckFixture;

namespace {

constexpr int32_t kDriver702 = 0x07020000 | 24000;
const char* const kListPath = "/dl/app_download_infos.xml";

class UrlRecorder : public QObject
{
    Q_OBJECT
public:
    QList<QUrl> aoUrls;
public slots:
    void open(const QUrl& oUrl) { aoUrls << oUrl; }
};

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

class TestFirmwareInfoDialog : public QObject
{
    Q_OBJECT

    LocalHttpServer m_oServer;
    UrlRecorder m_oBrowser;
    QString m_sDownloads;

    QString base() const { return m_oServer.sBaseUrl(); }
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
        m_sDownloads = TestPaths::tempDir() + "/downloads";
        QVERIFY(QDir().mkpath(m_sDownloads));
        qputenv("TMPDIR", QFile::encodeName(m_sDownloads));
        FileDownloader::vSetInactivityTimeoutMs(700);
        QDesktopServices::setUrlHandler("http", &m_oBrowser, "open");
        QSettings("Veltrona GmbH", "VdaqControl").setValue("CheckNewVersions", 1u);
    }
    void init()
    {
        vNewTest();
        ModalDriver::clear();
        m_oServer.clearRequests();
        m_oBrowser.aoUrls.clear();
    }
    void cleanup() { QCOMPARE(ModalDriver::pending(), 0); }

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
        DlgFirmwareInfo oDialog(&oCard, poCheck.get());
        QCOMPARE(oDialog.windowTitle(), QStringLiteral("Firmware information"));
        auto* poUpdate = oDialog.findChild<QPushButton*>("poButtonUpdateFirmware");
        QVERIFY(!poUpdate->isEnabled());
        // The table fills when the list has arrived.
        QTRY_COMPARE(tableRows(oDialog), asRows);
        QCOMPARE(poUpdate->isEnabled(), bUpdate);
        auto* poTable = oDialog.findChild<QTableWidget*>("poTableWidget");
        QCOMPARE(poTable->horizontalHeaderItem(2)->text(), QStringLiteral("New Version"));
        QVERIFY(!(poTable->item(0, 1)->flags() & Qt::ItemIsEditable));
        QVERIFY(ModalDriver::seen().isEmpty());

        // A second dialog uses the list already read.
        DlgFirmwareInfo oAgain(&oCard, poCheck.get());
        QCOMPARE(tableRows(oAgain), asRows);
        QCOMPARE(m_oServer.requests(), QStringList{kListPath});
    }

    // The list cannot be read: the checker's box, then installed versions
    // with "up-to-date" and no update.
    void listUnavailable()
    {
        m_oServer.serve(kListPath, {503, "busy", LocalHttpServer::Behaviour::Normal, {}});
        auto poCheck = checker();
        CardInfo oCard = cyrCard(2, false);
        ModalDriver::expect("OK");
        DlgFirmwareInfo oDialog(&oCard, poCheck.get());
        QTRY_COMPARE(tableRows(oDialog), QStringList({"BaseCtrl | 1.23 | up-to-date", "Module | 1.07 | up-to-date"}));
        QTRY_COMPARE(ModalDriver::seen().size(), 1);
        QCOMPARE(ModalDriver::seen().first().sTitle, QStringLiteral("Error during version check"));
        QVERIFY(!oDialog.findChild<QPushButton*>("poButtonUpdateFirmware")->isEnabled());
    }

    void selectionAndChangelog()
    {
        m_oServer.serve(kListPath, versionList("2.44", "7.02", base(), firmware(24, 7)));
        auto poCheck = checker();
        CardInfo oCard = cyrCard(2, false);
        DlgFirmwareInfo oDialog(&oCard, poCheck.get());
        oDialog.show();
        QTRY_COMPARE(tableRows(oDialog).size(), 2);
        auto* poTable = oDialog.findChild<QTableWidget*>("poTableWidget");
        auto* poChangelog = oDialog.findChild<QPushButton*>("poButtonChangelog");
        QVERIFY(poChangelog->isHidden());
        QTest::mouseClick(poTable->viewport(), Qt::LeftButton, {},
                          poTable->visualItemRect(poTable->item(0, 1)).center());
        QCOMPARE(oDialog.m_lSelectedRow, 0);
        QCOMPARE(poTable->selectedItems().size(), 3);
        QVERIFY(!poChangelog->isHidden());
        poChangelog->click();
        QCOMPARE(m_oBrowser.aoUrls, QList<QUrl>{QUrl(base() + "/dl/fw/changes.txt")});
        // The module row has no changelog: nothing opens.
        poTable->selectRow(1);
        poChangelog->click();
        QCOMPARE(m_oBrowser.aoUrls.size(), 1);
        poTable->clearSelection();
        QCOMPARE(oDialog.m_lSelectedRow, -1);
        QVERIFY(poChangelog->isHidden());
    }

    // Outdated program or driver: the warning names them, nothing is fetched.
    void outdatedSoftwareFirst_data()
    {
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
        m_oServer.serve(kListPath, versionList(sControl, sDriver, base(), firmware(24, 7)));
        auto poCheck = checker();
        CardInfo oCard = cyrCard(1, false);
        DlgFirmwareInfo oDialog(&oCard, poCheck.get());
        auto* poUpdate = oDialog.findChild<QPushButton*>("poButtonUpdateFirmware");
        QTRY_VERIFY(poUpdate->isEnabled());
        ModalDriver::expect("OK");
        poUpdate->click();
        QCOMPARE(ModalDriver::seen().size(), 1);
        QCOMPARE(ModalDriver::seen().first().sTitle, QStringLiteral("Update needed"));
        QCOMPARE(ModalDriver::seen().first().sText,
                 "The following software is out of date. Please update before installing new firmware versions:\n\n" +
                     sList);
        QCOMPARE(m_oServer.requests(), QStringList{kListPath});
        QVERIFY(oDialog.m_strFirmwarePath.isEmpty());
        QCOMPARE(oDialog.result(), 0);
    }

    // "Update Firmware": the package is fetched, run with "-silent" and its
    // folder handed over; a failed fetch keeps the dialog open.
    void updateFirmware()
    {
        m_oServer.serve(kListPath, versionList("2.44", "7.02", base(), firmware(24, 7)));
        m_oServer.serve("/dl/fw/cyr_fw_package.sh", {404, "no", LocalHttpServer::Behaviour::Normal, {}});
        auto poCheck = checker();
        CardInfo oCard = cyrCard(1, false);
        DlgFirmwareInfo oDialog(&oCard, poCheck.get());
        oDialog.show();
        auto* poUpdate = oDialog.findChild<QPushButton*>("poButtonUpdateFirmware");
        QTRY_VERIFY(poUpdate->isEnabled());
        ModalDriver::expect("OK");
        poUpdate->click();
        QCOMPARE(ModalDriver::seen().size(), 1);
        QCOMPARE(ModalDriver::seen().first().sText, QStringLiteral("Download failed."));
        QVERIFY(oDialog.isVisible());
        QVERIFY(oDialog.m_strFirmwarePath.isEmpty());

        m_oServer.serve("/dl/fw/cyr_fw_package.sh",
                        QByteArray("#!/bin/sh\nd=\"$(dirname \"$0\")/Firmware Update\"\nmkdir -p \"$d\"\n"
                                   "echo \"$@\" > \"$d/arguments\"\n"));
        poUpdate->click();
        QCOMPARE(oDialog.result(), int(QDialog::Accepted));
        QVERIFY(!oDialog.m_bSelectFolderManually);
        QCOMPARE(oDialog.m_strFirmwarePath, m_sDownloads + "/Firmware Update");
        QFile oArguments(oDialog.m_strFirmwarePath + "/arguments");
        QVERIFY(oArguments.open(QIODevice::ReadOnly));
        QCOMPARE(oArguments.readAll().trimmed(), QByteArray("-silent"));
    }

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
#include "tst_FirmwareInfoDialog.moc"
