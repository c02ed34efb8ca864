// The version list as read from the network: what is taken from it, what
// makes it unusable, how its versions compare, which addresses are fetched
// and how firmware components are named in it.
#include "control/core/CardInfo.h"
#include "control/core/DownloadServer.h"
#include "control/firmware/update/FirmwareInfoTable.h"
#include "control/support/VersionList.h"
#include "control/support/VersionListParser.h"

#include <QtTest>

namespace {

const char* const kList = R"(<?xml version="1.0" encoding="UTF-8"?>
<downloads>
  <APP_VDAQCTRL>
    <version> 2.45 </version>
    <url>https://dl.example/vdaqcontrol_setup_245.sh</url>
    <changelog>https://dl.example/changes.php</changelog>
  </APP_VDAQCTRL>
  <APP_VDAQCTRLWIN64><version>9.99</version></APP_VDAQCTRLWIN64>
  <APP_VDAQDRVWIN>
    <version>7.03</version>
    <url>https://dl.example/vdaq_drv_703.sh</url>
    <url_linux>https://dl.example/vdaq_drv_703.deb</url_linux>
  </APP_VDAQDRVWIN>
  <FW_CYR>
    <name>Cyr44xxCtrl</name>
    <version>30</version>
    <changelog>https://dl.example/fw
        changes.txt</changelog>
  </FW_CYR>
  <FW_OTHER>
    <url>https://dl.example/belongs-to-previous</url>
    <name>EonExtSH</name>
    <version>12</version>
    <version>14</version>
  </FW_OTHER>
  <UNKNOWN><version>1.0</version></UNKNOWN>
</downloads>
)";

} // namespace

class TestVersionList : public QObject
{
    Q_OBJECT

private slots:
    // Recognised elements, simplified texts, the firmware "name" rule, the
    // last of two values, the other build and unknown elements ignored.
    void parsesTheList()
    {
        VersionList oList;
        QString sError;
        QVERIFY2(VersionListParser::bParse(QByteArray(kList), &oList, &sError), qPrintable(sError));
        QCOMPARE(oList.sValue(VersionList::APP_CONTROL, "version"), QStringLiteral("2.45"));
        QCOMPARE(oList.sValue(VersionList::APP_DRIVER, "url_linux"),
                 QStringLiteral("https://dl.example/vdaq_drv_703.deb"));
        QCOMPARE(oList.oApplications.size(), 2);
        QCOMPARE(oList.firmwareValues("Cyr44xxCtrl").value("changelog"),
                 QStringLiteral("https://dl.example/fw changes.txt"));
        // A child before "name" is stored under the previous name.
        QCOMPARE(oList.firmwareValues("Cyr44xxCtrl").value("url"),
                 QStringLiteral("https://dl.example/belongs-to-previous"));
        QCOMPARE(oList.firmwareValues("EonExtSH").value("version"), QStringLiteral("14"));
        QCOMPARE(oList.oFirmware.size(), 2);
    }

    void refusesBadLists_data()
    {
        QTest::addColumn<QByteArray>("baXml");
        QTest::newRow("empty") << QByteArray();
        QTest::newRow("not xml") << QByteArray("<html><body>Service unavailable");
        QTest::newRow("truncated") << QByteArray(kList).left(300);
        QTest::newRow("two roots") << QByteArray("<a/><b/>");
        QTest::newRow("nested value") << QByteArray(
            "<r><APP_VDAQCTRL><version><x>2.45</x></version></APP_VDAQCTRL></r>");
        QTest::newRow("entity expansion") << QByteArray(
            "<?xml version=\"1.0\"?><!DOCTYPE r [<!ENTITY a \"aaaaaaaaaa\"><!ENTITY b \"&a;&a;&a;&a;&a;&a;\">"
            "<!ENTITY c \"&b;&b;&b;&b;&b;&b;\">]><r><APP_VDAQCTRL><version>&c;</version></APP_VDAQCTRL></r>");
        QTest::newRow("external entity") << QByteArray(
            "<?xml version=\"1.0\"?><!DOCTYPE r [<!ENTITY x SYSTEM \"file:///etc/passwd\">]>"
            "<r><APP_VDAQCTRL><version>&x;</version></APP_VDAQCTRL></r>");
        QTest::newRow("undeclared entity") << QByteArray("<r><APP_VDAQCTRL><version>&x;</version></APP_VDAQCTRL></r>");
        QTest::newRow("deep nesting") << (QByteArray("<a>").repeated(100000) + QByteArray("</a>").repeated(100000));
    }
    void refusesBadLists()
    {
        QFETCH(QByteArray, baXml);
        VersionList oList;
        oList.oApplications[1]["version"] = "untouched";
        QString sError;
        QVERIFY(!VersionListParser::bParse(baXml, &oList, &sError));
        QVERIFY(!sError.isEmpty());
        QCOMPARE(oList.sValue(1, "version"), QStringLiteral("untouched"));
    }

    void comparesVersions_data()
    {
        QTest::addColumn<QString>("sPublished");
        QTest::addColumn<int>("lMajor");
        QTest::addColumn<int>("lMinor");
        QTest::addColumn<bool>("bNewer");
        QTest::newRow("same") << "2.44" << 2 << 44 << false;
        QTest::newRow("minor above") << "2.45" << 2 << 44 << true;
        QTest::newRow("major above") << "3.0" << 2 << 44 << true;
        QTest::newRow("major above, minor below") << "3.01" << 2 << 44 << true;
        QTest::newRow("older") << "2.43" << 2 << 44 << false;
        QTest::newRow("three parts") << "2.44.1" << 2 << 44 << false;
        QTest::newRow("three parts, higher") << "3.1.1" << 2 << 44 << false;
        QTest::newRow("letters") << "x.y" << 2 << 44 << false;
        QTest::newRow("empty") << "" << 2 << 44 << false;
        QTest::newRow("one part") << "5" << 2 << 44 << false;
    }
    void comparesVersions()
    {
        QFETCH(QString, sPublished);
        QFETCH(int, lMajor);
        QFETCH(int, lMinor);
        QFETCH(bool, bNewer);
        QCOMPARE(VersionList::bNewer(sPublished, lMajor, lMinor), bNewer);
    }

    // The driver is held against the installed packed version word.
    void comparesTheDriver()
    {
        VersionList oList;
        oList.oApplications[VersionList::APP_DRIVER]["version"] = "7.03";
        QVERIFY(oList.bDriverOutdated(int32_t(0x07020000 | 24000)));
        QVERIFY(!oList.bDriverOutdated(int32_t(0x07030000 | 9000)));
        QVERIFY(!oList.bDriverOutdated(int32_t(0x08000000)));
        QVERIFY(oList.bDriverOutdated(0));
        QVERIFY(!VersionList().bControlOutdated());
    }

    void allowsAddresses_data()
    {
        QTest::addColumn<QString>("sUrl");
        QTest::addColumn<bool>("bAllowed");
        QTest::newRow("https") << "https://www.veltrona.example/dl/app_download_infos.xml" << true;
        QTest::newRow("http elsewhere") << "http://www.veltrona.example/dl/app_download_infos.xml" << false;
        QTest::newRow("http loopback") << "http://127.0.0.1:8080/x" << true;
        QTest::newRow("http loopback v6") << "http://[::1]:8080/x" << true;
        QTest::newRow("http localhost") << "http://localhost/x" << true;
        QTest::newRow("http name that starts like loopback") << "http://127.0.0.1.evil.example/x" << false;
        QTest::newRow("ftp") << "ftp://127.0.0.1/x" << false;
        QTest::newRow("file") << "file:///etc/passwd" << false;
        QTest::newRow("no host") << "https:///x" << false;
    }
    void allowsAddresses()
    {
        QFETCH(QString, sUrl);
        QFETCH(bool, bAllowed);
        QCOMPARE(DownloadServer::bAllowed(QUrl(sUrl)), bAllowed);
    }

    void serverAddress()
    {
        qunsetenv(DownloadServer::ENV_SERVER);
        QCOMPARE(DownloadServer::oVersionListUrl().toString(),
                 QStringLiteral("https://www.veltrona.example/dl/app_download_infos.xml"));
        QSettings("Veltrona GmbH", "VdaqControl").setValue("DownloadServer", "https://mirror.example/");
        QCOMPARE(DownloadServer::sBaseAddress(), QStringLiteral("https://mirror.example"));
        qputenv(DownloadServer::ENV_SERVER, "http://127.0.0.1:9/");
        QCOMPARE(DownloadServer::sBaseAddress(), QStringLiteral("http://127.0.0.1:9"));
        qunsetenv(DownloadServer::ENV_SERVER);
        QSettings("Veltrona GmbH", "VdaqControl").remove("DownloadServer");
        QVERIFY(DownloadServer::sDownloadTarget(QUrl("https://x.example/dl/")).isEmpty());
        QVERIFY(DownloadServer::sDownloadTarget(QUrl("https://x.example/dl/%2E%2E")).isEmpty());
        const QString sTarget = DownloadServer::sDownloadTarget(QUrl("https://x.example/dl/..%2F..%2Fpasswd"));
        QVERIFY2(!sTarget.contains("..") && sTarget.endsWith("/vdaqcontrol/downloads/passwd"), qPrintable(sTarget));
    }

    void namesFirmwareComponents_data()
    {
        QTest::addColumn<int>("lKey");
        QTest::addColumn<int>("lType");
        QTest::addColumn<QString>("sName");
        QTest::newRow("Cyr control") << 0 << 0x074411 << "Cyr44xxCtrl";
        QTest::newRow("Dax control") << 0 << 0x087A01
                                     << "Cyr7Axx"
                                        "Ctrl";
        QTest::newRow("Eon module") << 1 << 0x095911 << "EonMod59";
        QTest::newRow("Fyn star-hub") << 2 << 0x0A2210 << "FynExtSH";
        QTest::newRow("Dax star-hub") << 2 << 0x084411 << "CyrExtSH8";
        QTest::newRow("Eon star-hub") << 2 << 0x095911 << "EonExtSH";
        QTest::newRow("Bex: no prefix") << 0 << 0x063110 << "31xxCtrl";
        QTest::newRow("Bex: no star-hub name") << 2 << 0x063110 << "";
    }
    void namesFirmwareComponents()
    {
        QFETCH(int, lKey);
        QFETCH(int, lType);
        QFETCH(QString, sName);
        QCOMPARE(FirmwareInfoTable::componentXmlName(lKey, lType), sName);
    }

    // Rows by what the card has; newer published versions only.
    void firmwareRows()
    {
        CardInfo oCard;
        oCard.lCardType = 0x095911;
        oCard.lFwCtrl = (1 << 16) | 23;
        oCard.lModules = 1;
        oCard.lFwModuleB = (1 << 16) | 7;
        QMap<int, FirmwareVersionInfo> oRows = FirmwareInfoTable::installed(oCard);
        QCOMPARE(oRows.keys(), QList<int>({0}));
        QCOMPARE(oRows[0].sCurrent, QStringLiteral("1.23"));
        oCard.lModules = 2;
        oCard.bStarhub = true;
        oCard.lFwExtension = (1 << 16) | 5;
        oRows = FirmwareInfoTable::installed(oCard);
        QCOMPARE(oRows.keys(), QList<int>({0, 1, 2}));
        QCOMPARE(oRows[1].sCurrent, QStringLiteral("1.07"));
        QCOMPARE(oRows[2].lRow, 2);

        const QMap<QString, VersionValues> oPublished = {
            {"Eon59xxCtrl", {{"version", "24"}, {"url", "https://dl.example/fw.sh"}, {"changelog", "c"}}},
            {"EonMod59", {{"version", "7"}}},
            {"EonExtSH", {{"version", "x"}}},
        };
        QVERIFY(FirmwareInfoTable::bApplyPublished(oRows, oCard.lCardType,
                                                   [&](const QString& s) { return oPublished.value(s); }));
        QCOMPARE(oRows[0].sNew, QStringLiteral("1.24"));
        QCOMPARE(oRows[0].lNew, 24);
        QCOMPARE(oRows[0].sUrl, QStringLiteral("https://dl.example/fw.sh"));
        QVERIFY(oRows[1].sNew.isEmpty()); // equal is not newer
        QVERIFY(oRows[2].sNew.isEmpty());
    }
};

QTEST_GUILESS_MAIN(TestVersionList)
#include "test_version_list.moc"
