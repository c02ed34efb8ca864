#include "TestPaths.h"

#include "control/core/RemoteResourceName.h"
#include "exporter/FleetCollector.h"
#include "exporter/ResultFolder.h"

#include <QDir>
#include <QFile>
#include <QtTest>
#include <sys/stat.h>
#include <unistd.h>

namespace {

// A result file as the automatic tests write it.
QByteArray baResult(const char* pszTest, const char* pszCard, const char* pszEnd, bool bPassed, int iErrors,
                    const char* pszRate)
{
    QByteArray ba = QByteArrayLiteral("{\"format\": \"vdaq-result\", \"formatVersion\": 1, \"test\": \"") + pszTest +
                    "\", \"card\": " + pszCard + ", \"end\": \"" + pszEnd +
                    "\", \"exitCode\": " + (bPassed ? "0" : "2") + ", \"passed\": " + (bPassed ? "true" : "false") +
                    ", \"errorCount\": " + QByteArray::number(iErrors);
    if (pszRate)
        ba += QByteArrayLiteral(", \"rateMiBps\": ") + pszRate;
    return ba + "}\n";
}

const char* const CARD_7001 = "{\"deviceName\": \"/dev/vdaq4\", \"serial\": 7001, \"type\": \"Cyr.4451-x8\"}";
const char* const CARD_9001 = "{\"deviceName\": \"/dev/vdaq7\", \"serial\": 9001}";

} // namespace

// The result folder: the newest result per test and card, everything else
// ignored and counted.
class TestResultFolder : public QObject
{
    Q_OBJECT

private slots:
    void newestPerTestAndCard();
    void refusedFiles_data();
    void refusedFiles();
    void missingFolder();
    void linksAndSpecialFilesNotRead();
    void oneDeviceTextPerCard_data();
    void oneDeviceTextPerCard();
};

void TestResultFolder::newestPerTestAndCard()
{
    const QString sFolder = TestPaths::tempDir() + QStringLiteral("/results");
    QVERIFY(QDir().mkpath(sFolder));
    const QList<QPair<QString, QByteArray>> aoFiles = {
        {"a-old-standard.json", baResult("standard", CARD_7001, "2026-12-13T10:00:00.000Z", false, 3, "100.5")},
        {"b-new-standard.json", baResult("standard", CARD_7001, "2026-12-13T11:30:00.250Z", true, 0, "1536.5")},
        {"c-memory.json", baResult("memory", CARD_7001, "2026-12-13T09:00:00.000Z", false, 12, nullptr)},
        {"d-memory-other-card.json", baResult("memory", CARD_9001, "2026-12-12T09:00:00.001Z", true, 0, nullptr)},
        {"e-disk.json", baResult("disk", "null", "2026-12-13T08:00:00.000Z", true, 0, "250")},
        {"f-broken.json", QByteArray("{\"format\": \"vdaq-result\", ")},
        {"g-other-format.json", QByteArray("{\"format\": \"something-else\", \"formatVersion\": 1}")},
        {"notes.txt", QByteArray("not a result")},
    };
    for (const auto& oFile : aoFiles) {
        QFile o(sFolder + QLatin1Char('/') + oFile.first);
        QVERIFY(o.open(QIODevice::WriteOnly));
        o.write(oFile.second);
    }

    const ResultFolder::Scan oScan = ResultFolder::oScan(sFolder);
    QCOMPARE(oScan.lIgnored, 2);
    QCOMPARE(oScan.aoResults.size(), 4);
    // Sorted by test, then serial: disk, memory 7001, memory 9001, standard 7001.
    const StoredResult& oDisk = oScan.aoResults[0];
    QCOMPARE(oDisk.sTest, QStringLiteral("disk"));
    QVERIFY(!oDisk.bHasCard);
    QVERIFY(oDisk.bHasRate);
    QCOMPARE(oDisk.dRateMiBps, 250.0);
    const StoredResult& oMemory = oScan.aoResults[1];
    QCOMPARE(oMemory.sTest, QStringLiteral("memory"));
    QCOMPARE(oMemory.llSerial, int64_t(7001));
    QCOMPARE(oMemory.sDevice, QStringLiteral("/dev/vdaq4"));
    QVERIFY(!oMemory.bPassed);
    QCOMPARE(oMemory.llErrorCount, int64_t(12));
    QCOMPARE(oMemory.llExitCode, int64_t(2));
    QVERIFY(!oMemory.bHasRate);
    QCOMPARE(oScan.aoResults[2].llSerial, int64_t(9001));
    // 2026-12-12T09:00:00.001Z
    QCOMPARE(oScan.aoResults[2].llEndMs, int64_t(1797066000001));
    const StoredResult& oStandard = oScan.aoResults[3];
    QCOMPARE(oStandard.sTest, QStringLiteral("standard"));
    QCOMPARE(oStandard.sFile, QStringLiteral("b-new-standard.json"));
    QVERIFY(oStandard.bPassed);
    QCOMPARE(oStandard.dRateMiBps, 1536.5);
    // 2026-12-13T11:30:00.250Z
    QCOMPARE(oStandard.llEndMs, int64_t(1797161400250));
}

void TestResultFolder::refusedFiles_data()
{
    QTest::addColumn<QByteArray>("baJson");
    const QByteArray baGood = baResult("fifo", CARD_7001, "2026-12-13T11:30:00.250Z", true, 0, "800");
    QTest::newRow("sound") << baGood;
    auto replaced = [&](const char* pszFrom, const char* pszTo) {
        QByteArray ba = baGood;
        return ba.replace(pszFrom, pszTo);
    };
    QTest::newRow("format version 2") << replaced("\"formatVersion\": 1", "\"formatVersion\": 2");
    QTest::newRow("format version text") << replaced("\"formatVersion\": 1", "\"formatVersion\": \"1\"");
    QTest::newRow("unknown test") << replaced("\"fifo\"", "\"calibration\"");
    QTest::newRow("card missing") << replaced(CARD_7001, "null");
    QTest::newRow("serial as text") << replaced("\"serial\": 7001", "\"serial\": \"7001\"");
    QTest::newRow("serial fraction") << replaced("\"serial\": 7001", "\"serial\": 7001.5");
    QTest::newRow("end without ms") << replaced("11:30:00.250Z", "11:30:00Z");
    QTest::newRow("end local time") << replaced("11:30:00.250Z", "11:30:00.250+01:00");
    QTest::newRow("end no date") << replaced("2026-12-13T11:30:00.250Z", "yesterday at noon");
    QTest::newRow("passed as number") << replaced("\"passed\": true", "\"passed\": 1");
    QTest::newRow("error count missing") << replaced(", \"errorCount\": 0", "");
    QTest::newRow("rate as text") << replaced("\"rateMiBps\": 800", "\"rateMiBps\": \"800\"");
    QTest::newRow("array") << QByteArray("[1, 2]");
    QTest::newRow("empty") << QByteArray();
}

void TestResultFolder::refusedFiles()
{
    QFETCH(QByteArray, baJson);
    StoredResult oResult;
    QString sReason;
    const bool bSound = QByteArray(QTest::currentDataTag()) == "sound";
    QCOMPARE(ResultFolder::bParse(baJson, oResult, &sReason), bSound);
    QCOMPARE(sReason.isEmpty(), bSound);
}

void TestResultFolder::missingFolder()
{
    const ResultFolder::Scan oScan = ResultFolder::oScan(TestPaths::tempDir() + QStringLiteral("/no-such-folder"));
    QCOMPARE(oScan.lIgnored, 0);
    QVERIFY(oScan.aoResults.isEmpty());
}

// Links (to a result, a FIFO, a device, nowhere), a FIFO and a file beyond
// the bound are counted as ignored, never followed, never block the scan;
// the one sound result is read.
void TestResultFolder::linksAndSpecialFilesNotRead()
{
    const QString sFolder = TestPaths::tempDir() + QStringLiteral("/special");
    QVERIFY(QDir().mkpath(sFolder));
    const QString sGood = sFolder + QStringLiteral("/good.json");
    {
        QFile oFile(sGood);
        QVERIFY(oFile.open(QIODevice::WriteOnly));
        oFile.write(baResult("memory", CARD_7001, "2026-12-13T11:30:00.250Z", true, 0, nullptr));
        // Another card's result beyond the bound: padded after the object.
        QFile oLarge(sFolder + QStringLiteral("/large.json"));
        QVERIFY(oLarge.open(QIODevice::WriteOnly));
        oLarge.write(baResult("memory", CARD_9001, "2026-12-13T11:30:00.250Z", true, 0, nullptr));
        oLarge.write(QByteArray(ResultFolder::MAX_FILE_BYTES, ' '));
    }
    const QString sFifo = TestPaths::tempDir() + QStringLiteral("/fifo");
    QCOMPARE(::mkfifo(QFile::encodeName(sFifo).constData(), 0600), 0);
    QCOMPARE(::mkfifo(QFile::encodeName(sFolder + QStringLiteral("/fifo.json")).constData(), 0600), 0);
    const QList<QPair<QString, QString>> aoLinks = {
        {sFifo, QStringLiteral("link-to-fifo.json")},
        {QStringLiteral("/dev/ptmx"), QStringLiteral("link-to-ptmx.json")},
        {sGood, QStringLiteral("link-to-good.json")},
        {sFolder + QStringLiteral("/nothing"), QStringLiteral("dangling.json")},
    };
    for (const auto& oLink : aoLinks)
        QVERIFY(QFile::link(oLink.first, sFolder + QLatin1Char('/') + oLink.second));

    const ResultFolder::Scan oScan = ResultFolder::oScan(sFolder);
    QCOMPARE(oScan.lIgnored, 6);
    QCOMPARE(oScan.aoResults.size(), 1);
    QCOMPARE(oScan.aoResults[0].sFile, QStringLiteral("good.json"));
}

// A remote card's device text in a result file names the card as its
// metrics do: by the cached card of the same host and instance, or in the
// full resource form.
void TestResultFolder::oneDeviceTextPerCard_data()
{
    QTest::addColumn<QString>("sWritten");
    QTest::addColumn<QString>("sCanonical");
    QTest::addColumn<QString>("sJoined");
    const QString sCached = QStringLiteral("TCPIP[1]::10.1.1.7::inst2::INSTR");
    QTest::newRow("local") << "/dev/vdaq3"
                           << "/dev/vdaq3"
                           << "/dev/vdaq3";
    QTest::newRow("as discovery names it") << sCached << sCached << sCached;
    QTest::newRow("reload form, cached") << "TCPIP[]::10.1.1.7::inst2"
                                         << "TCPIP[0]::10.1.1.7::inst2::INSTR" << sCached;
    QTest::newRow("other interface, cached") << "TCPIP[0]::10.1.1.7::inst2::INSTR"
                                             << "TCPIP[0]::10.1.1.7::inst2::INSTR" << sCached;
    QTest::newRow("reload form, not cached") << "TCPIP[]::10.1.1.8::inst0"
                                             << "TCPIP[0]::10.1.1.8::inst0::INSTR"
                                             << "TCPIP[0]::10.1.1.8::inst0::INSTR";
    QTest::newRow("other instance") << "TCPIP[]::10.1.1.7::inst1"
                                    << "TCPIP[0]::10.1.1.7::inst1::INSTR"
                                    << "TCPIP[0]::10.1.1.7::inst1::INSTR";
    QTest::newRow("no host") << "TCPIP[0]"
                             << "TCPIP[0]"
                             << "TCPIP[0]";
}

void TestResultFolder::oneDeviceTextPerCard()
{
    QFETCH(QString, sWritten);
    QFETCH(QString, sCanonical);
    QFETCH(QString, sJoined);
    QCOMPARE(RemoteResourceName::sCanonical(sWritten), sCanonical);
    const QHash<QString, QString> oCached = {
        {QStringLiteral("10.1.1.7/2"), QStringLiteral("TCPIP[1]::10.1.1.7::inst2::INSTR")}};
    QCOMPARE(FleetCollector::sResultDevice(sWritten, oCached), sJoined);
}

QTEST_GUILESS_MAIN(TestResultFolder)
#include "test_result_folder.moc"
