// Decisions of the support settings without widgets: the level shown for a
// stored level, what a log change asks, which folders can be stored, and
// reading and applying the kernel settings on a scripted driver.
#include "control/core/VendorWebPages.h"
#include "control/support/KernelSettings.h"
#include "control/support/SupportRules.h"

#include <QtTest>

using namespace SupportRules;

namespace {

// Register accesses of a scripted driver: reads answer from the table,
// writes are recorded as "register=value" and fail with the table's code.
struct ScriptedDriver
{
    // Code each read returns per register; a register without an entry answers 0, which the rows
    // use as success and 0x402 as failure.
    QMap<int32_t, uint32_t> oReadCode;
    QMap<int32_t, int32_t> oReadValue; // absent: the preset stays
    // Code each write returns per register, again 0 for registers without an entry.
    QMap<int32_t, uint32_t> oWriteCode;
    // Register numbers in the order they were read, failed reads included.
    QStringList asReads;
    // One "register=value" entry per write attempt, in call order, whether the write succeeded or
    // not.
    QStringList asWrites;

    // The returned function captures this, so the driver object must outlive every call made
    // through it; each test keeps it on its stack for the whole test.
    KernelSettings::RegisterRead reader()
    {
        return [this](int32_t lRegister, int32_t* plValue) {
            // Recorded before anything else, so a read that fails still shows up; the row "driver
            // error" expects the continuous register listed though it failed.
            asReads << QString::number(lRegister);
            // The value is written only when the table has one, so "preset left" can test a
            // successful read that leaves the caller's preset untouched.
            if (oReadValue.contains(lRegister))
                *plValue = oReadValue.value(lRegister);
            // Value and code are independent: "usage unreadable" stores 800 yet returns 0x402, so
            // KernelSettings must ignore a value that came with a failing code.
            return oReadCode.value(lRegister, 0);
        };
    }
    KernelSettings::RegisterWrite writer()
    {
        return [this](int32_t lRegister, int32_t lValue) {
            asWrites << QStringLiteral("%1=%2").arg(lRegister).arg(lValue);
            // Every write attempt is recorded before its code is returned, so a write that fails
            // still appears in asWrites, as the row "continuous write fails" expects with its
            // "128" entry.
            return oWriteCode.value(lRegister, 0);
        };
    }
};

// Register numbers as text, to match asReads entries and to prefix the "register=value" write
// entries.
const QString CONT = QString::number(REG_CONT_MEM_SIZE);
const QString USAGE = QString::number(REG_MEMORY_USAGE);

} // namespace

class TestSupportRules : public QObject
{
    Q_OBJECT

private slots:
    // A null query means no URL at all. An unknown series or tab drops its part while the family
    // part stays, and a series name with a space is quoted.
    void downloadPageOfACard_data()
    {
        QTest::addColumn<int>("cardType");
        QTest::addColumn<int>("tab");
        QTest::addColumn<QString>("query");
        QTest::newRow("no card") << 0 << 0 << QString();
        QTest::newRow("Eon documents") << 0x094451 << 0 << "Series=Eon&Families=44xx&Tab=Documents";
        QTest::newRow("Ark Express firmware") << 0x043122 << 3 << "Series=\"Ark Express\"&Families=31xx&Tab=Firmware";
        QTest::newRow("Bex Express notes") << 0x066031 << 4 << "Series=\"Bex Express\"&Families=60xx&Tab=Notes";
        QTest::newRow("family byte below 16") << 0x0A0510 << 2 << "Series=Fyn&Families=05xx&Tab=Linux";
        QTest::newRow("unknown series and tab") << 0x0B4451 << 7 << "&Families=44xx";
    }

    void downloadPageOfACard()
    {
        QFETCH(int, cardType);
        QFETCH(int, tab);
        QFETCH(QString, query);
        // The server comes from the environment; it is set only around the call and removed before
        // QCOMPARE, because a failing compare returns at once and would otherwise leave it set for
        // later tests.
        qputenv("VDAQ_DOWNLOAD_SERVER", "https://dl.test/");
        const QString sUrl = VendorWebPages::sDownloadPageUrl(cardType, tab);
        qunsetenv("VDAQ_DOWNLOAD_SERVER");
        // Only the query part varies by row; every non-null result shares the server prefix and
        // the "en/downloads/drivers?" path.
        QCOMPARE(sUrl, query.isNull() ? QString() : QStringLiteral("https://dl.test/en/downloads/drivers?") + query);
    }

    // Stored levels are clamped: negatives become 0, without Debug the highest shown is 3, and
    // with Debug it is 6, so 7 shows as 6 and INT32_MAX as 3.
    void shownLevel_data()
    {
        QTest::addColumn<int>("lStored");
        QTest::addColumn<bool>("bDebug");
        QTest::addColumn<int>("lShown");
        QTest::newRow("negative") << -1 << false << 0;
        QTest::newRow("far negative") << int(INT32_MIN) << true << 0;
        QTest::newRow("highest user level") << 3 << false << 3;
        QTest::newRow("internal level without Debug") << 5 << false << 3;
        QTest::newRow("internal level with Debug") << 5 << true << 5;
        QTest::newRow("above internal levels") << 7 << true << 6;
        QTest::newRow("huge") << int(INT32_MAX) << false << 3;
    }
    void shownLevel()
    {
        QFETCH(int, lStored);
        QFETCH(bool, bDebug);
        QFETCH(int, lShown);
        QCOMPARE(lShownLevel(lStored, bDebug), lShown);
    }

    // The rows pin down when a question is asked. Moving to 3 asks about all calls, but keeping 3
    // asks nothing, and jumping to 6 asks nothing either. Switching append on asks only at a level
    // above 0, and reaching 3 with append kept asks about all calls instead. Only a change of the
    // third flag gives the restart note.
    void logQuestion_data()
    {
        QTest::addColumn<int>("lStoredLevel");
        QTest::addColumn<bool>("bStoredAppend");
        QTest::addColumn<bool>("bStoredFlag");
        QTest::addColumn<int>("lLevel");
        QTest::addColumn<bool>("bAppend");
        QTest::addColumn<bool>("bFlag");
        QTest::addColumn<int>("eQuestion");
        QTest::addColumn<bool>("bRestart");
        // The enum values go through int because the data columns are declared as int.
        const int NONE = int(LogQuestion::None), APPEND = int(LogQuestion::Append), ALL = int(LogQuestion::AllCalls);
        QTest::newRow("level 1 to 2") << 1 << false << true << 2 << false << true << NONE << false;
        QTest::newRow("level to 3") << 1 << false << true << 3 << false << true << ALL << false;
        QTest::newRow("level 3 kept, path changed") << 3 << false << true << 3 << false << true << NONE << false;
        QTest::newRow("internal level above 3") << 2 << false << true << 6 << false << true << NONE << false;
        QTest::newRow("append on at level 0") << 0 << false << true << 0 << true << true << NONE << false;
        QTest::newRow("append on at level 1") << 1 << false << true << 1 << true << true << APPEND << false;
        QTest::newRow("append off") << 2 << true << true << 2 << false << true << NONE << false;
        QTest::newRow("append kept, level to 3") << 2 << true << true << 3 << true << true << ALL << false;
        QTest::newRow("flag switched off") << 1 << false << true << 1 << false << false << NONE << true;
        QTest::newRow("flag switched on") << 1 << false << false << 1 << false << true << NONE << true;
    }
    void logQuestion()
    {
        QFETCH(int, lStoredLevel);
        QFETCH(bool, bStoredAppend);
        QFETCH(bool, bStoredFlag);
        QFETCH(int, lLevel);
        QFETCH(bool, bAppend);
        QFETCH(bool, bFlag);
        QFETCH(int, eQuestion);
        QFETCH(bool, bRestart);
        // LogState is filled in the order level, append, flag; the stored state is compared with
        // the shown one.
        const LogState oStored{lStoredLevel, bStoredAppend, bStoredFlag};
        const LogState oShown{lLevel, bAppend, bFlag};
        QCOMPARE(int(eLogQuestion(oStored, oShown)), eQuestion);
        QCOMPARE(bRestartNote(oStored, oShown), bRestart);
    }

    // A chosen folder gets its "/" first; the limit holds for the result.
    void chosenFolder_data()
    {
        QTest::addColumn<QString>("sFolder");
        QTest::addColumn<QString>("sChosen");
        QTest::addColumn<int>("eCheck");
        // 255 characters: "/" plus 254 letters. With the added slash it is 256 and still Ok; one
        // more letter gives 257 and TooLong, so 256 is the largest length accepted.
        const QString s255 = QLatin1Char('/') + QString(254, QLatin1Char('a'));
        QTest::newRow("slash added") << "/var/log"
                                     << "/var/log/" << int(PathCheck::Ok);
        QTest::newRow("slash kept") << "/var/log/"
                                    << "/var/log/" << int(PathCheck::Ok);
        QTest::newRow("root") << "/"
                              << "/" << int(PathCheck::Ok);
        QTest::newRow("256 with the slash") << s255 << s255 + "/" << int(PathCheck::Ok);
        QTest::newRow("257 with the slash") << s255 + "b" << s255 + "b/" << int(PathCheck::TooLong);
        // "ö" and "ß" lie within Latin-1 and pass; the Chinese letters in the next row do not.
        QTest::newRow("Latin-1 letters") << QString::fromUtf8("/tmp/Größe") << QString::fromUtf8("/tmp/Größe/")
                                         << int(PathCheck::Ok);
        QTest::newRow("beyond Latin-1") << QString::fromUtf8("/tmp/日志") << QString::fromUtf8("/tmp/日志/")
                                        << int(PathCheck::NotLatin1);
    }
    void chosenFolder()
    {
        QFETCH(QString, sFolder);
        QFETCH(QString, sChosen);
        QFETCH(int, eCheck);
        QCOMPARE(sChosenFolder(sFolder), sChosen);
        // The check runs on the folder after its slash was added, which is why 255 characters
        // typed become 256 checked.
        QCOMPARE(int(ePathCheck(sChosenFolder(sFolder))), eCheck);
    }

    // The log file name is appended with or without a trailing slash in the folder. The default
    // folder ends in "/" and must exist as a directory.
    void logFileAndLinks()
    {
        QCOMPARE(sLogFilePath(QStringLiteral("/var/log/")), QStringLiteral("/var/log/vdaqdrv_debug.txt"));
        QCOMPARE(sLogFilePath(QStringLiteral("/var/log")), QStringLiteral("/var/log/vdaqdrv_debug.txt"));
        QVERIFY(sDefaultLogPath().endsWith(QLatin1Char('/')));
        QVERIFY(QFileInfo(sDefaultLogPath()).isDir());
        // With the environment variable set, both links use that server. Once it is removed, the
        // downloads link falls back to an https address.
        qputenv("VDAQ_DOWNLOAD_SERVER", "http://127.0.0.1:8123/");
        QCOMPARE(VendorWebPages::sKnowledgebaseUrl(),
                 QStringLiteral("http://127.0.0.1:8123/support/knowledgebase/index.php"));
        QCOMPARE(VendorWebPages::sDownloadsUrl(), QStringLiteral("http://127.0.0.1:8123/support/downloads.php"));
        qunsetenv("VDAQ_DOWNLOAD_SERVER");
        QVERIFY(VendorWebPages::sDownloadsUrl().startsWith(QLatin1String("https://")));
    }

    // Without a card or with a demo card first, nothing is read and the defaults stay: 0 MByte and
    // 100 %. The usage register holds tenths of a percent, so 805 reads as 80. A failed or
    // preset-leaving continuous read stops before the usage register is read and leaves both
    // unavailable. A failed usage read only affects usage.
    void kernelRead_data()
    {
        QTest::addColumn<bool>("bCard");
        QTest::addColumn<bool>("bDemo");
        QTest::addColumn<uint>("dwContCode");
        QTest::addColumn<int>("lContValue"); // -1: the driver leaves the preset
        QTest::addColumn<uint>("dwUsageCode");
        QTest::addColumn<int>("lUsageValue");
        QTest::addColumn<QStringList>("asReads");
        QTest::addColumn<bool>("bContAvailable");
        QTest::addColumn<int>("lCont");
        QTest::addColumn<bool>("bUsageAvailable");
        QTest::addColumn<int>("lUsage");
        QTest::newRow("no card") << false << false << 0u << 32 << 0u << 800 << QStringList() << false << 0 << false
                                 << 100;
        QTest::newRow("first card demo") << true << true << 0u << 32 << 0u << 800 << QStringList() << false << 0
                                         << false << 100;
        QTest::newRow("both") << true << false << 0u << 32 << 0u << 805 << QStringList{CONT, USAGE} << true << 32
                              << true << 80;
        QTest::newRow("zero MByte is a value")
            << true << false << 0u << 0 << 0u << 1000 << QStringList{CONT, USAGE} << true << 0 << true << 100;
        QTest::newRow("driver error") << true << false << 0x402u << 32 << 0u << 800 << QStringList{CONT} << false << 0
                                      << false << 100;
        QTest::newRow("preset left") << true << false << 0u << -1 << 0u << 800 << QStringList{CONT} << false << 0
                                     << false << 100;
        QTest::newRow("usage unreadable")
            << true << false << 0u << 128 << 0x402u << 800 << QStringList{CONT, USAGE} << true << 128 << false << 100;
    }
    void kernelRead()
    {
        QFETCH(bool, bCard);
        QFETCH(bool, bDemo);
        QFETCH(uint, dwContCode);
        QFETCH(int, lContValue);
        QFETCH(uint, dwUsageCode);
        QFETCH(int, lUsageValue);
        ScriptedDriver oDriver;
        // Both registers get a code; the continuous value is scripted only when the row gives one.
        oDriver.oReadCode = {{REG_CONT_MEM_SIZE, dwContCode}, {REG_MEMORY_USAGE, dwUsageCode}};
        if (lContValue >= 0)
            oDriver.oReadValue.insert(REG_CONT_MEM_SIZE, lContValue);
        oDriver.oReadValue.insert(REG_MEMORY_USAGE, lUsageValue);
        KernelSettings oKernel;
        // The braces build the card presence as {card present, first card is a demo}.
        oKernel.vRead({bCard, bDemo}, oDriver.reader());
        QTEST(oDriver.asReads, "asReads");
        QTEST(oKernel.bContMemAvailable(), "bContAvailable");
        QTEST(int(oKernel.lContMem()), "lCont");
        QTEST(oKernel.bMemoryUsageAvailable(), "bUsageAvailable");
        QTEST(int(oKernel.lMemoryUsage()), "lUsage");
    }

    // Rows show the question comes only when the new size exceeds both 64 and the current size: 32
    // to 64 asks nothing, 32 to 65 asks, and lowering or keeping never asks.
    void askLargeBuffer_data()
    {
        QTest::addColumn<bool>("bAvailable");
        QTest::addColumn<int>("lCurrent");
        QTest::addColumn<int>("lNew");
        QTest::addColumn<bool>("bAsk");
        QTest::newRow("32 to 64") << true << 32 << 64 << false;
        QTest::newRow("64 to 128") << true << 64 << 128 << true;
        QTest::newRow("32 to 65") << true << 32 << 65 << true;
        QTest::newRow("unchanged 128") << true << 128 << 128 << false;
        QTest::newRow("lowered 256 to 128") << true << 256 << 128 << false;
        QTest::newRow("not available") << false << 0 << 128 << false;
    }
    void askLargeBuffer()
    {
        QFETCH(bool, bAvailable);
        QFETCH(int, lCurrent);
        QFETCH(int, lNew);
        ScriptedDriver oDriver;
        // A failing code makes the continuous memory unavailable, and then no size asks anything.
        oDriver.oReadCode = {{REG_CONT_MEM_SIZE, bAvailable ? 0u : 0x402u}};
        oDriver.oReadValue = {{REG_CONT_MEM_SIZE, lCurrent}, {REG_MEMORY_USAGE, 1000}};
        KernelSettings oKernel;
        oKernel.vRead({true, false}, oDriver.reader());
        QTEST(oKernel.bAskLargeBuffer(lNew), "bAsk");
    }

    // Both values are written even when unchanged; usage is written in tenths (50 % becomes 500),
    // but only changed values produce a message. A failed continuous write stops before usage and
    // reports both failures. A demo card now writes nothing and reports both. No card now writes
    // and reports nothing.
    void kernelApply_data()
    {
        QTest::addColumn<bool>("bUsageReadable");
        QTest::addColumn<bool>("bDemoNow"); // the first card became a demo card since loading
        QTest::addColumn<bool>("bCardNow");
        QTest::addColumn<int>("lNewCont");
        QTest::addColumn<int>("lNewUsage");
        QTest::addColumn<uint>("dwContWrite");
        QTest::addColumn<uint>("dwUsageWrite");
        QTest::addColumn<QStringList>("asWrites");
        QTest::addColumn<QStringList>("asMessages"); // "title|text"
        // Expected messages are built from the same text functions, so the rows check which
        // messages come and their order, not their wording.
        const QString sSetup = sTitleSetup();
        const QString sFailed = KernelSettings::sTitleAccessFailed();
        const QString sContFailed = sFailed + "|" + KernelSettings::sTextContMemWriteFailed();
        const QString sUsageFailed = sFailed + "|" + KernelSettings::sTextMemoryUsageWriteFailed();
        // Loaded: 64 MByte, 80 %.
        QTest::newRow("unchanged: written, nothing told") << true << false << true << 64 << 80 << 0u << 0u
                                                          << QStringList{CONT + "=64", USAGE + "=800"} << QStringList();
        QTest::newRow("both changed") << true << false << true << 128 << 50 << 0u << 0u
                                      << QStringList{CONT + "=128", USAGE + "=500"}
                                      << QStringList{sSetup + "|" + KernelSettings::sTextContMemChanged(64, 128),
                                                     sSetup + "|" + KernelSettings::sTextMemoryUsageChanged(80, 50)};
        QTest::newRow("continuous write fails: usage not tried")
            << true << false << true << 128 << 50 << 0x402u << 0u << QStringList{CONT + "=128"}
            << QStringList{sContFailed, sUsageFailed};
        QTest::newRow("usage write fails")
            << true << false << true << 32 << 50 << 0u << 0x402u << QStringList{CONT + "=32", USAGE + "=500"}
            << QStringList{sSetup + "|" + KernelSettings::sTextContMemChanged(64, 32), sUsageFailed};
        QTest::newRow("first card now demo: nothing written")
            << true << true << true << 128 << 50 << 0u << 0u << QStringList() << QStringList{sContFailed, sUsageFailed};
        QTest::newRow("no card now: nothing written, nothing told")
            << true << false << false << 128 << 50 << 0u << 0u << QStringList() << QStringList();
        QTest::newRow("usage not available: only continuous memory")
            << false << false << true << 16 << 50 << 0u << 0u << QStringList{CONT + "=16"}
            << QStringList{sSetup + "|" + KernelSettings::sTextContMemChanged(64, 16)};
    }
    void kernelApply()
    {
        QFETCH(bool, bUsageReadable);
        QFETCH(bool, bDemoNow);
        QFETCH(bool, bCardNow);
        QFETCH(int, lNewCont);
        QFETCH(int, lNewUsage);
        QFETCH(uint, dwContWrite);
        QFETCH(uint, dwUsageWrite);
        ScriptedDriver oDriver;
        oDriver.oReadValue = {{REG_CONT_MEM_SIZE, 64}, {REG_MEMORY_USAGE, 800}};
        // Only the usage read code varies; the continuous read answers 0 because it has no entry.
        oDriver.oReadCode = {{REG_MEMORY_USAGE, bUsageReadable ? 0u : 0x402u}};
        oDriver.oWriteCode = {{REG_CONT_MEM_SIZE, dwContWrite}, {REG_MEMORY_USAGE, dwUsageWrite}};
        KernelSettings oKernel;
        // Loading always sees a real card, so the state before applying is 64 MByte and 80 %; the
        // presence given to aoApply can differ from it.
        oKernel.vRead({true, false}, oDriver.reader());
        const QList<SupportMessage> aoMessages =
            oKernel.aoApply(lNewCont, lNewUsage, {bCardNow, bDemoNow}, oDriver.writer());
        QStringList asMessages;
        for (const SupportMessage& oMessage : aoMessages) {
            // Every message, failures and setup notes alike, must be of kind Warning.
            QCOMPARE(oMessage.eKind, SupportMessage::Warning);
            asMessages << oMessage.sTitle + "|" + oMessage.sText;
        }
        QTEST(oDriver.asWrites, "asWrites");
        QTEST(asMessages, "asMessages");
        // The new values are the current ones: applying them again tells nothing.
        QCOMPARE(oKernel.lContMem(), lNewCont);
        QVERIFY(!oKernel.bAskLargeBuffer(lNewCont));
    }

    // Whole percent are shown: leaving an untouched value keeps its tenths.
    void usageKeepsTenthsUntilChanged()
    {
        // 805 tenths show as 80 %. Applying 80 again writes 805 back and tells nothing. Applying
        // 81 writes 810 and tells once. Applying 81 again writes 810 and tells nothing, because 81
        // is now the current value.
        ScriptedDriver oDriver;
        oDriver.oReadValue = {{REG_CONT_MEM_SIZE, 64}, {REG_MEMORY_USAGE, 805}};
        KernelSettings oKernel;
        oKernel.vRead({true, false}, oDriver.reader());
        QCOMPARE(oKernel.lMemoryUsage(), 80);
        QVERIFY(oKernel.aoApply(64, 80, {true, false}, oDriver.writer()).isEmpty());
        QCOMPARE(oDriver.asWrites.last(), USAGE + "=805");
        QCOMPARE(oKernel.aoApply(64, 81, {true, false}, oDriver.writer()).size(), 1);
        QCOMPARE(oDriver.asWrites.last(), USAGE + "=810");
        QVERIFY(oKernel.aoApply(64, 81, {true, false}, oDriver.writer()).isEmpty());
        QCOMPARE(oDriver.asWrites.last(), USAGE + "=810");
    }

    void changeTexts()
    {
        QCOMPARE(KernelSettings::sTextMemoryUsageChanged(80, 50),
                 QStringLiteral("The setup for the MemoryUsage has been changed (80% -> 50%). This setup will have "
                                "effect after system restart only.\n\nPlease do a system restart after closing the "
                                "control center\n"));
        // Only the opening sentence is checked here; the full text format is pinned by the usage
        // text above.
        QVERIFY(KernelSettings::sTextContMemChanged(64, 128).startsWith(
            QStringLiteral("The setup for the continuous memory buffer has been changed (64 MB -> 128 MB).")));
    }
};

// GUI-less main: these rules need no widgets.
QTEST_GUILESS_MAIN(TestSupportRules)
#include "test_support_rules.moc"
