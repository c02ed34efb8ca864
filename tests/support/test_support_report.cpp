// The whole support report on the simulated platform: a healthy lab where
// every device is OK, and the faults scenario where each fault is named in
// words, a silent box and a slow server are reported within their limits,
// and a card that another PC holds is named and never opened.
#include "SimBoxProcess.h"
#include "TestPaths.h"
#include "common/TraceLog.h"
#include "control/app/SupportReportSources.h"
#include "control/core/ProgramSettings.h"
#include "control/driver/DriverSettings.h"
#include "control/driver/VdaqLibrary.h"
#include "control/mapping/DeviceMappingStore.h"
#include "control/support/SupportReport.h"

#include <KZip>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QtTest>
#include <memory>

namespace {

struct Unpacked
{
    QStringList asOrder; // file names in archive order
    QMap<QString, QByteArray> oFiles;
};

void vUnpack(const KArchiveDirectory* poDir, const QString& sPrefix, Unpacked& oOut)
{
    for (const QString& sName : poDir->entries()) {
        const KArchiveEntry* poEntry = poDir->entry(sName);
        if (poEntry->isDirectory()) {
            vUnpack(static_cast<const KArchiveDirectory*>(poEntry), sPrefix + sName + QLatin1Char('/'), oOut);
        } else {
            oOut.oFiles.insert(sPrefix + sName, static_cast<const KArchiveFile*>(poEntry)->data());
        }
    }
}

bool bUnpack(const QString& sPath, Unpacked& oOut)
{
    KZip oZip(sPath);
    if (!oZip.open(QIODevice::ReadOnly))
        return false;
    vUnpack(oZip.directory(), QString(), oOut);
    // The order in which the entries were written (the central directory).
    QFile oFile(sPath);
    if (!oFile.open(QIODevice::ReadOnly))
        return false;
    const QByteArray baZip = oFile.readAll();
    for (int i = baZip.indexOf("PK\x01\x02"); i >= 0; i = baZip.indexOf("PK\x01\x02", i + 4)) {
        const auto uLength = static_cast<quint8>(baZip[i + 28]) | (static_cast<quint8>(baZip[i + 29]) << 8);
        oOut.asOrder << QString::fromUtf8(baZip.mid(i + 46, uLength));
    }
    return true;
}

QByteArray baFile(const QString& sPath)
{
    QFile oFile(sPath);
    return oFile.open(QIODevice::ReadOnly) ? oFile.readAll() : QByteArray("(missing)");
}

// A cached remote card in the driver settings store, as the window stores it.
void vStoreCachedCard(int32_t lPosition, const char* pszAddress, uint32_t dwType, uint32_t dwSerial)
{
    const QByteArray baKey = QStringLiteral("Remote Card # %1").arg(lPosition, 2, 10, QLatin1Char('0')).toLatin1();
    QVERIFY(DrvRegWriteString(baKey.constData(), "IP", pszAddress, true));
    QVERIFY(DrvRegWriteDword(baKey.constData(), "NIC", 0, true));
    QVERIFY(DrvRegWriteDword(baKey.constData(), "Inst", 0, true));
    QVERIFY(DrvRegWriteDword(baKey.constData(), "Type", dwType, true));
    QVERIFY(DrvRegWriteDword(baKey.constData(), "SN", dwSerial, true));
}

// The "Devices" lines of summary.txt.
QStringList asDeviceLines(const QString& sSummary)
{
    QStringList asLines;
    bool bIn = false;
    for (const QString& sLine : sSummary.split(QLatin1Char('\n'))) {
        if (sLine == QLatin1String("Devices")) {
            bIn = true;
            continue;
        }
        if (bIn && sLine.isEmpty())
            break;
        if (bIn)
            asLines << sLine.trimmed();
    }
    return asLines;
}

} // namespace

class TestSupportReport : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void init();
    void cleanup();
    void healthyLab();
    void faultsScenario();
    void maskSecrets_data();
    void maskSecrets();

private:
    // Collects and writes the report; the unpacked archive.
    void vReport(const SupportReport::Limits& oLimits, Unpacked& oOut);
    void vStartBox(const QString& sScenario, const QString& sBox);
    void vFirmwareFolder(const QString& sFolder);
    void vCheckParts(const Unpacked& oReport);

    std::vector<std::unique_ptr<SimBoxProcess>> m_apoBoxes;
    QString m_sFirmware;
    int32_t m_lRun = 0;
};

void TestSupportReport::initTestCase()
{
    QCoreApplication::setOrganizationName(QLatin1String(ProgramSettings::ORGANISATION));
    QCoreApplication::setApplicationName(QLatin1String(ProgramSettings::APPLICATION_OBJECT));
    QCOMPARE(dwBindVdaqLibraryFile(TestPaths::program(QStringLiteral("libvdaq_linux.so")), false), 0u);
}

void TestSupportReport::init()
{
    // Each case starts with an empty store, preferences and firmware folder.
    QFile::remove(DrvRegLocation());
    QScopedPointer<QSettings> poSettings(ProgramSettings::poOpen());
    poSettings->clear();
    poSettings->sync();
    m_sFirmware = TestPaths::tempDir() + QStringLiteral("/firmware%1").arg(++m_lRun);
    QVERIFY(QDir().mkpath(m_sFirmware));
    poSettings->setValue(QLatin1String(ProgramSettings::KEY_FIRMWARE_PATH), m_sFirmware);
    poSettings->sync();
    TraceLine("support report test: case %s\n", QTest::currentTestFunction());
}

void TestSupportReport::cleanup()
{
    for (auto& poBox : m_apoBoxes)
        poBox->iStop();
    m_apoBoxes.clear();
}

void TestSupportReport::vStartBox(const QString& sScenario, const QString& sBox)
{
    auto poBox = std::make_unique<SimBoxProcess>();
    QString sError;
    // The sample boxes run on addresses of their own, never the demo's.
    const QString sFile = sScenario == QLatin1String("lanbox.json")
                              ? TestPaths::sampleBoxesScenario()
                              : TestPaths::sourceDir() + QStringLiteral("/sim/scenarios/") + sScenario;
    QVERIFY2(poBox->bStart({QStringLiteral("--scenario"), sFile, QStringLiteral("--box"), sBox}, &sError),
             qPrintable(sError));
    m_apoBoxes.push_back(std::move(poBox));
}

void TestSupportReport::vReport(const SupportReport::Limits& oLimits, Unpacked& oOut)
{
    SupportReport oReport(SupportReportSources::oMake(nullptr), oLimits);
    const std::atomic<bool> bCancel{false};
    QStringList asSteps;
    QCOMPARE(oReport.dwCollect(bCancel, [&asSteps](int32_t, const QString& sText) { asSteps << sText; }), 0u);
    QVERIFY(asSteps.size() >= 4);
    const QString sPath = TestPaths::tempDir() + QStringLiteral("/report%1.zip").arg(m_lRun);
    QString sError;
    QCOMPARE(oReport.dwWrite(sPath, bCancel, &sError), 0u);
    QVERIFY2(bUnpack(sPath, oOut), qPrintable(sPath));
}

// Every part the report promises, summary.txt first.
void TestSupportReport::vCheckParts(const Unpacked& oReport)
{
    QVERIFY(!oReport.asOrder.isEmpty());
    QCOMPARE(oReport.asOrder.first(), QStringLiteral("summary.txt"));
    for (const char* pszPart :
         {"summary.txt", "summary.json", "info-tree.txt", "settings/vdaq-driver.conf", "settings/VdaqControl.conf",
          "logs/trace-log.txt", "logs/driver-log.txt", "sensors.txt", "lanbay-states.txt", "firmware-files.txt"})
        QVERIFY2(oReport.oFiles.contains(QLatin1String(pszPart)), pszPart);
    // The stores as stored, the logs' ends.
    QCOMPARE(oReport.oFiles.value(QStringLiteral("settings/vdaq-driver.conf")), baFile(DrvRegLocation()));
    QScopedPointer<QSettings> poSettings(ProgramSettings::poOpen());
    QCOMPARE(oReport.oFiles.value(QStringLiteral("settings/VdaqControl.conf")), baFile(poSettings->fileName()));
    QVERIFY(oReport.oFiles.value(QStringLiteral("logs/trace-log.txt"))
                .contains(QByteArray("support report test: case ") + QTest::currentTestFunction()));
    QVERIFY(!oReport.oFiles.value(QStringLiteral("logs/driver-log.txt")).isEmpty());

    const QString sSummary = QString::fromUtf8(oReport.oFiles.value(QStringLiteral("summary.txt")));
    for (const char* pszLine : {"Program: ", "Driver library: ", "Driver build: 7.02 Build 24000", "Kernel: Linux ",
                                "Distribution: ", "Qt: 5.15", "CPU: ", "Memory: "})
        QVERIFY2(sSummary.contains(QLatin1String("\n  ") + QLatin1String(pszLine)), pszLine);
    QVERIFY(!sSummary.contains(QLatin1String("Memory: unknown")));

    const QJsonObject oJson = QJsonDocument::fromJson(oReport.oFiles.value(QStringLiteral("summary.json"))).object();
    QCOMPARE(oJson.value(QStringLiteral("version")).toInt(), 1);
    QCOMPARE(oJson.value(QStringLiteral("system")).toObject().value(QStringLiteral("Driver build")).toString(),
             QStringLiteral("7.02 Build 24000"));
    // The same devices and verdicts as the text.
    QStringList asFromJson;
    for (const QJsonValue& oDevice : oJson.value(QStringLiteral("devices")).toArray()) {
        const QJsonObject o = oDevice.toObject();
        asFromJson << QStringLiteral("%1 %2: %3")
                          .arg(o.value(QStringLiteral("kind")).toString(), o.value(QStringLiteral("name")).toString(),
                               o.value(QStringLiteral("verdict")).toString());
        QCOMPARE(o.value(QStringLiteral("ok")).toBool(), o.value(QStringLiteral("verdict")).toString() == "OK");
    }
    QCOMPARE(asFromJson, asDeviceLines(sSummary));
}

void TestSupportReport::vFirmwareFolder(const QString& sFolder)
{
    QProcess oGen;
    oGen.start(TestPaths::program(QStringLiteral("vdaq-sfwgen")),
               {QStringLiteral("--component"), QStringLiteral("Eon59xxCtrl"), QStringLiteral("--version"),
                QStringLiteral("12"), QStringLiteral("--min-driver"), QStringLiteral("23000"), QStringLiteral("-o"),
                sFolder + QStringLiteral("/Eon59xxCtrl_type1_ver012_cc00.sfw")});
    QVERIFY(oGen.waitForFinished(30000));
    QCOMPARE(oGen.exitCode(), 0);
}

// A healthy lab: the demo's installed cards, a LAN box and a remote server
// cached in the store, a firmware file the driver may write. Every device OK.
void TestSupportReport::healthyLab()
{
    qputenv("VDAQ_SIM_SCENARIO",
            QFile::encodeName(TestPaths::sourceDir() + QStringLiteral("/sim/scenarios/demo.json")));
    vStartBox(QStringLiteral("lanbox.json"), QStringLiteral("qx2"));
    vStartBox(QStringLiteral("lanbox.json"), QStringLiteral("server"));
    vStoreCachedCard(1, "127.0.0.32", 0x094451, 12001);
    vStoreCachedCard(2, "127.0.0.33", 0x074451, 13001);
    vFirmwareFolder(m_sFirmware);
    const QByteArray baStoreBefore = baFile(DrvRegLocation());

    Unpacked oReport;
    vReport(SupportReport::Limits(), oReport);
    vCheckParts(oReport);

    const QStringList asDevices = asDeviceLines(QString::fromUtf8(oReport.oFiles.value(QStringLiteral("summary.txt"))));
    QVERIFY(asDevices.size() >= 8);
    for (const QString& sLine : asDevices)
        QVERIFY2(sLine.endsWith(QLatin1String(": OK")), qPrintable(sLine));
    for (const char* pszDevice :
         {"LAN box 127.0.0.32 (QX2.4451-02): OK", "LAN box 127.0.0.33",
          "Cached card TCPIP[0]::127.0.0.32::inst0::INSTR", "Cached card TCPIP[0]::127.0.0.33::inst0::INSTR",
          "Firmware file Eon59xxCtrl_type1_ver012_cc00.sfw: OK"})
        QVERIFY2(std::any_of(asDevices.begin(), asDevices.end(),
                             [pszDevice](const QString& s) { return s.startsWith(QLatin1String(pszDevice)); }),
                 pszDevice);

    // One reading of every sensor of the cards.
    const QString sSensors = QString::fromUtf8(oReport.oFiles.value(QStringLiteral("sensors.txt")));
    QVERIFY(sSensors.contains(QLatin1String("Base FPGA Temperature: ")));
    const QString sTree = QString::fromUtf8(oReport.oFiles.value(QStringLiteral("info-tree.txt")));
    QVERIFY(sTree.startsWith(QLatin1String("Local\n")));
    QVERIFY(sTree.contains(QLatin1String("\nRemote\n")));
    QVERIFY(sTree.contains(QLatin1String("Cached Eon.4451-x4    sn 12001")));
    QVERIFY(oReport.oFiles.value(QStringLiteral("firmware-files.txt")).contains("minimum driver build 23000"));
    // Nothing was changed.
    QCOMPARE(baFile(DrvRegLocation()), baStoreBefore);
}

// The faults scenario: each fault in words, in its time limit.
void TestSupportReport::faultsScenario()
{
    qputenv("VDAQ_SIM_SCENARIO",
            QFile::encodeName(TestPaths::sourceDir() + QStringLiteral("/sim/scenarios/faults.json")));
    for (const char* pszBox : {"hot", "silent", "slow"})
        vStartBox(QStringLiteral("faults.json"), QLatin1String(pszBox));
    vStartBox(QStringLiteral("lanbox.json"), QStringLiteral("qx6")); // its card is held by 192.0.2.17
    vStoreCachedCard(1, "127.0.0.40", 0x094451, 12401);
    vStoreCachedCard(2, "127.0.0.41", 0x094451, 12411);
    vStoreCachedCard(3, "127.0.0.42", 0x074451, 12421);
    vStoreCachedCard(4, "127.0.0.43", 0x094451, 12431); // no box at that address
    vStoreCachedCard(5, "127.0.0.34", 0x064031, 14001);
    {
        QFile oBroken(m_sFirmware + QStringLiteral("/Broken_type1_ver001_cc00.sfw"));
        QVERIFY(oBroken.open(QIODevice::WriteOnly));
        oBroken.write("this is no firmware file at all");
    }
    QProcess oGen;
    oGen.start(TestPaths::program(QStringLiteral("vdaq-sfwgen")),
               {QStringLiteral("--component"), QStringLiteral("Eon59xxCtrl"), QStringLiteral("--min-driver"),
                QStringLiteral("30000"), QStringLiteral("-o"),
                m_sFirmware + QStringLiteral("/Eon59xxCtrl_type1_ver013_cc00.sfw")});
    QVERIFY(oGen.waitForFinished(30000));
    QCOMPARE(oGen.exitCode(), 0);
    // A Star-Hub image newer than the one the first card runs (1.02).
    oGen.start(TestPaths::program(QStringLiteral("vdaq-sfwgen")),
               {QStringLiteral("--component"), QStringLiteral("EonExtSH"), QStringLiteral("--version"),
                QStringLiteral("3"), QStringLiteral("-o"),
                m_sFirmware + QStringLiteral("/EonExtSH_type1_ver003_cc00.sfw")});
    QVERIFY(oGen.waitForFinished(30000));
    QCOMPARE(oGen.exitCode(), 0);
    // A mapping, switched on, that names a card this PC no longer has; the
    // driver leaves it unused.
    QCOMPARE(DeviceMappingStore::dwStore(true, {{QStringLiteral("vdaq0"), QString(), QStringLiteral("vdaq7")}}, {}),
             0u);
    const QByteArray baStoreBefore = baFile(DrvRegLocation());

    SupportReport::Limits oLimits;
    oLimits.dwCardDeadlineMs = 2000;
    Unpacked oReport;
    vReport(oLimits, oReport);
    vCheckParts(oReport);

    const QStringList asDevices = asDeviceLines(QString::fromUtf8(oReport.oFiles.value(QStringLiteral("summary.txt"))));
    const QString sCards = QStringLiteral(
        "Card /dev/vdaq0 Eon.4451-x4 sn 09001: Star-Hub firmware 1.02 is older than EonExtSH_type1_ver003_cc00.sfw "
        "(version 3) in the firmware folder\n"
        "Card /dev/vdaq1 Eon.4451-x4 sn 09002: cannot be opened: used by another program (not touched)\n"
        "Card /dev/vdaq2 Cyr.4451-x8 sn 07003: cannot be opened: power cycle needed\n"
        "Card /dev/vdaq3 Ark.3122 sn 03002: cannot be opened: Clock section not locked: check the reference clock\n"
        "LAN box 127.0.0.40 (QX2.4451-02): OK\n"
        "LAN box 127.0.0.41: does not answer: no answer within 2 s\n"
        "LAN box 127.0.0.43: does not answer: refused (nothing listens on port 9758)\n"
        "Cached card TCPIP[0]::127.0.0.40::inst0::INSTR Eon.4451-x4 sn 12401: sensor Base FPGA Temperature 97 "
        "\u00b0C outside -20 \u00b0C to 85 \u00b0C\n"
        "Cached card TCPIP[0]::127.0.0.41::inst0::INSTR Eon.4451-x4 sn 12411: its box 127.0.0.41 is gone (no "
        "answer to the state query)\n"
        "Cached card TCPIP[0]::127.0.0.42::inst0::INSTR Cyr.4451-x8 sn 12421: sensor reading: no answer within 2 s\n"
        "Cached card TCPIP[0]::127.0.0.43::inst0::INSTR Eon.4451-x4 sn 12431: its box 127.0.0.43 is gone (no "
        "answer to the state query)\n"
        "Cached card TCPIP[0]::127.0.0.34::inst0::INSTR Bex.4031-Exp sn 14001: not read: its box is used by another PC "
        "(not opened)\n"
        "Firmware file Eon59xxCtrl_type1_ver013_cc00.sfw: needs driver build 30000 or newer; the installed driver "
        "is 7.02 Build 24000\n"
        "Device mapping vdaq0 -> vdaq7: no longer fits: no card is at vdaq7 now, so the driver cannot use the local "
        "mapping");
    qInfo("%s", qPrintable(asDevices.join(QLatin1Char('\n'))));
    for (const QString& sExpected : sCards.split(QLatin1Char('\n')))
        QVERIFY2(asDevices.contains(sExpected), qPrintable(sExpected));
    QVERIFY(std::any_of(asDevices.begin(), asDevices.end(), [](const QString& s) {
        return s.startsWith(QLatin1String("Firmware file Broken_type1_ver001_cc00.sfw: cannot be read: "));
    }));
    // The server answers late, but does answer: it is no fault of its own.
    QVERIFY(std::any_of(asDevices.begin(), asDevices.end(), [](const QString& s) {
        return s.startsWith(QLatin1String("LAN box 127.0.0.42")) && s.endsWith(": OK");
    }));

    // The held card was never opened, nothing was changed.
    m_apoBoxes.back()->iStop();
    QVERIFY2(!m_apoBoxes.back()->baOutput().contains("opens instrument"), m_apoBoxes.back()->baOutput().constData());
    QCOMPARE(baFile(DrvRegLocation()), baStoreBefore);
    // This run read no version list, and the report fetched none.
    QVERIFY(oReport.oFiles.value(QStringLiteral("summary.txt")).contains("version list not checked"));
}

// Passwords in stored addresses are masked wherever they stand; nothing
// else changes.
void TestSupportReport::maskSecrets_data()
{
    QTest::addColumn<QByteArray>("text");
    QTest::addColumn<QByteArray>("masked");
    QTest::newRow("download server") << QByteArray("DownloadServer=https://fleet:s3cret@updates.example/vdaq/\n")
                                     << QByteArray("DownloadServer=https://fleet:***@updates.example/vdaq/\n");
    QTest::newRow("'@' in the password") << QByteArray("url=https://fleet:p@ss@host:8443/list")
                                         << QByteArray("url=https://fleet:***@host:8443/list");
    QTest::newRow("two addresses on a line")
        << QByteArray("http://a:1@h1/x and ftp://b:2@h2") << QByteArray("http://a:***@h1/x and ftp://b:***@h2");
    QTest::newRow("empty password") << QByteArray("https://user:@host") << QByteArray("https://user:***@host");
    QTest::newRow("an address inside a query")
        << QByteArray("https://h/?next=https://u:pw@inner/") << QByteArray("https://h/?next=https://u:***@inner/");
    QTest::newRow("no password") << QByteArray("https://user@host/ and https://host:8443/")
                                 << QByteArray("https://user@host/ and https://host:8443/");
    QTest::newRow("no address") << QByteArray("TCPIP[0]::127.0.0.2::inst0::INSTR time 12:30@desk")
                                << QByteArray("TCPIP[0]::127.0.0.2::inst0::INSTR time 12:30@desk");
    QTest::newRow("bytes that are no UTF-8")
        << QByteArray("\xff\xfe https://u:pw@h \x80") << QByteArray("\xff\xfe https://u:***@h \x80");
}

void TestSupportReport::maskSecrets()
{
    QFETCH(QByteArray, text);
    QFETCH(QByteArray, masked);
    QCOMPARE(SupportReport::baMaskSecrets(text), masked);
}

QTEST_GUILESS_MAIN(TestSupportReport)
#include "test_support_report.moc"
