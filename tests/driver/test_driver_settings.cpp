// The driver settings store: defaults, write-if-missing, untouched buffers,
// cut texts, numbers stored as text, keys without values, failing writes.
#include "control/driver/DriverSettings.h"

#include <QDir>
#include <QFile>
#include <QSettings>
#include <QStandardPaths>
#include <QtTest>
#include <cstring>
#include <qplatformdefs.h>

class TestDriverSettings : public QObject
{
    Q_OBJECT

private:
    static QString storeDir()
    {
        return QStandardPaths::writableLocation(QStandardPaths::GenericConfigLocation) +
               QStringLiteral("/Veltrona GmbH");
    }
    static QString storeFile() { return storeDir() + QStringLiteral("/vdaq-driver.conf"); }

    // A store read freshly from disk, as the driver library or another process sees it.
    static QVariant storedValue(const QString& sKey)
    {
        QSettings oFile(storeFile(), QSettings::IniFormat);
        return oFile.value(sKey);
    }

private slots:
    void cleanup()
    {
        QDir(storeDir()).removeRecursively();
        QFile::remove(storeDir());
    }

    void readMissingValueWritesDefaultWhenAsked()
    {
        QVERIFY(DrvRegEnsureKey("Debug", true));
        uint32_t dwLevel = 77;
        QVERIFY(DrvRegReadDword("Debug", "LogLevel", &dwLevel, 1, true));
        QCOMPARE(dwLevel, 1u);
        QCOMPARE(storedValue("Debug/LogLevel").toUInt(), 1u);

        char szPath[64];
        QVERIFY(DrvRegReadString("Debug", "LogPath", "c:\\", szPath, sizeof szPath, true));
        QCOMPARE(szPath, "c:\\");
        QCOMPARE(storedValue("Debug/LogPath").toString(), QStringLiteral("c:\\"));
    }

    void readMissingValueWithoutWriteKeepsDefault()
    {
        QVERIFY(DrvRegEnsureKey("Debug", true));
        char szText[16];
        QVERIFY(!DrvRegReadString("Debug", "Missing", "dflt", szText, sizeof szText, false));
        QCOMPARE(szText, "dflt");
        uint32_t dwValue = 0;
        QVERIFY(!DrvRegReadDword("Debug", "Missing", &dwValue, 42, false));
        QCOMPARE(dwValue, 42u);
        QVERIFY(!storedValue("Debug/Missing").isValid());
    }

    void readFromMissingKeyLeavesBufferUntouched()
    {
        char szBuffer[16];
        std::memset(szBuffer, 'x', sizeof szBuffer);
        QVERIFY(!DrvRegReadString("NoSuchKey", "Value", "default", szBuffer, sizeof szBuffer, true));
        for (char c : szBuffer)
            QCOMPARE(c, 'x');
        uint32_t dwValue = 5;
        QVERIFY(!DrvRegReadDword("NoSuchKey", "Value", &dwValue, 9, true));
        QCOMPARE(dwValue, 5u);
        QVERIFY(!DrvRegEnsureKey("NoSuchKey", false));
    }

    void longTextIsCutToTheBuffer_data()
    {
        QTest::addColumn<QByteArray>("stored");
        QTest::addColumn<int>("bufferSize");
        QTest::addColumn<QByteArray>("expected");
        QTest::newRow("fits") << QByteArray("abc") << 8 << QByteArray("abc");
        QTest::newRow("exactly one short") << QByteArray("abcdefg") << 8 << QByteArray("abcdefg");
        QTest::newRow("cut") << QByteArray("abcdefghijklmnop") << 8 << QByteArray("abcdefg");
        QTest::newRow("one byte buffer") << QByteArray("abc") << 1 << QByteArray("");
        QTest::newRow("over-long value") << QByteArray(5000, 'L') << 200 << QByteArray(199, 'L');
    }

    void longTextIsCutToTheBuffer()
    {
        QFETCH(QByteArray, stored);
        QFETCH(int, bufferSize);
        QFETCH(QByteArray, expected);
        QVERIFY(DrvRegWriteString("Texts", "Value", stored.constData(), true));
        // A canary after the caller's buffer must survive.
        QByteArray oBuffer(bufferSize + 8, '#');
        QVERIFY(DrvRegReadString("Texts", "Value", "", oBuffer.data(), static_cast<uint32_t>(bufferSize), false));
        QCOMPARE(QByteArray(oBuffer.constData()), expected);
        QCOMPARE(oBuffer.right(8), QByteArray(8, '#'));
    }

    void zeroSizedBufferIsNeverWritten()
    {
        QVERIFY(DrvRegWriteString("Texts", "Value", "abc", true));
        char c = '#';
        QVERIFY(DrvRegReadString("Texts", "Value", "dflt", &c, 0, false));
        QCOMPARE(c, '#');
    }

    void numbersReadSafely_data()
    {
        QTest::addColumn<QString>("stored");
        QTest::addColumn<bool>("found");
        QTest::addColumn<uint>("expected");
        QTest::newRow("decimal") << "1234" << true << 1234u;
        QTest::newRow("negative as written by signed callers") << "-1" << true << 0xFFFFFFFFu;
        QTest::newRow("largest") << "4294967295" << true << 0xFFFFFFFFu;
        QTest::newRow("hexadecimal") << "0x10" << true << 16u;
        QTest::newRow("text") << "verbose" << false << 7u;
        QTest::newRow("empty") << "" << false << 7u;
        QTest::newRow("too large") << "99999999999" << false << 7u;
    }

    void numbersReadSafely()
    {
        QFETCH(QString, stored);
        QFETCH(bool, found);
        QFETCH(uint, expected);
        QVERIFY(DrvRegWriteString("Debug", "LogLevel", stored.toLatin1().constData(), true));
        uint32_t dwValue = 0;
        QCOMPARE(DrvRegReadDword("Debug", "LogLevel", &dwValue, 7, true), found);
        QCOMPARE(dwValue, static_cast<uint32_t>(expected));
        // A value that is no number is never replaced by the default.
        QCOMPARE(storedValue("Debug/LogLevel").toString(), stored);
    }

    void keysWithoutValuesExistUntilDeleted()
    {
        QVERIFY(!DrvRegEnsureKey("Demo Card # 01", false));
        QVERIFY(DrvRegEnsureKey("Demo Card # 01", true));
        QVERIFY(DrvRegEnsureKey("Demo Card # 01", false));
        // Another reader of the file sees the empty key too.
        QSettings oFile(storeFile(), QSettings::IniFormat);
        QVERIFY(oFile.childGroups().contains(QStringLiteral("Demo Card # 01")));

        QVERIFY(DrvRegWriteDword("Demo Card # 01", "Type", 0x90440, false));
        QVERIFY(DrvRegWriteDword("Demo Card # 01", "DemoSyncGroup", static_cast<uint32_t>(-1), false));
        QVERIFY(DrvRegDeleteKey("Demo Card # 01"));
        QVERIFY(!DrvRegEnsureKey("Demo Card # 01", false));
        uint32_t dwType = 0;
        QVERIFY(!DrvRegReadDword("Demo Card # 01", "Type", &dwType, 0, false));
        QVERIFY(!DrvRegDeleteKey("Demo Card # 01"));
    }

    void nestedKeysUseBackslashes()
    {
        QVERIFY(DrvRegWriteString("DevMap Remote\\Entry 1", "VISA", "TCPIP::127.0.0.2::inst0::INSTR", true));
        QVERIFY(DrvRegEnsureKey("DevMap Remote", false));
        QVERIFY(DrvRegEnsureKey("DevMap Remote\\Entry 1", false));
        char szVisa[64];
        QVERIFY(DrvRegReadString("DevMap Remote\\Entry 1", "VISA", "", szVisa, sizeof szVisa, false));
        QCOMPARE(szVisa, "TCPIP::127.0.0.2::inst0::INSTR");
        // Deleting the inner key keeps the outer one only if it has something left.
        QVERIFY(DrvRegDeleteKey("DevMap Remote\\Entry 1"));
        QVERIFY(!DrvRegEnsureKey("DevMap Remote\\Entry 1", false));
    }

    void writesToMissingKeysNeedTheCreateFlag()
    {
        QVERIFY(!DrvRegWriteDword("Speedtest", "Size", 4, false));
        QVERIFY(!DrvRegEnsureKey("Speedtest", false));
        QVERIFY(DrvRegWriteDword("Speedtest", "Size", 4, true));
        uint32_t dwSize = 0;
        QVERIFY(DrvRegReadDword("Speedtest", "Size", &dwSize, 0, false));
        QCOMPARE(dwSize, 4u);
        // The base key always exists.
        QVERIFY(DrvRegEnsureKey(nullptr, false));
        QVERIFY(DrvRegWriteDword(nullptr, "Device Mapping", 0, false));
    }

    // A value written as it is stored leaves the file alone (no replacement,
    // no wait for the disk); a value another process changed meanwhile is
    // written all the same.
    void unchangedValueIsNotWrittenAgain()
    {
        QVERIFY(DrvRegWriteDword(nullptr, "Device Mapping", 0, true));
        QVERIFY(DrvRegWriteString("Debug", "LogPath", "/tmp", true));
        const auto inode = [] {
            QT_STATBUF oStat;
            return QT_STAT(QFile::encodeName(storeFile()).constData(), &oStat) == 0 ? oStat.st_ino : ino_t(0);
        };
        const ino_t iBefore = inode();
        QVERIFY(iBefore != 0);
        QVERIFY(DrvRegWriteDword(nullptr, "Device Mapping", 0, true));
        QVERIFY(DrvRegWriteString("Debug", "LogPath", "/tmp", false));
        QCOMPARE(inode(), iBefore);

        // Another process stores other values.
        QFile oFile(storeFile());
        QVERIFY(oFile.open(QIODevice::WriteOnly | QIODevice::Truncate));
        oFile.write("[General]\nDevice%20Mapping=12345\n\n[Debug]\nLogPath=/var/tmp/elsewhere\n");
        oFile.close();
        QVERIFY(DrvRegWriteDword(nullptr, "Device Mapping", 0, true));
        QVERIFY(DrvRegWriteString("Debug", "LogPath", "/tmp", false));
        QCOMPARE(storedValue("Device Mapping").toUInt(), 0u);
        QCOMPARE(storedValue("Debug/LogPath").toString(), QStringLiteral("/tmp"));
    }

    void unwritableStoreReportsFailureAndKeepsBuffers()
    {
        QDir().mkpath(QFileInfo(storeDir()).path());
        // A file where the store's folder belongs: nothing can be written,
        // whatever the permissions of the user running the test.
        QFile oBlocker(storeDir());
        QVERIFY(oBlocker.open(QIODevice::WriteOnly));
        oBlocker.close();

        QVERIFY(!DrvRegEnsureKey("Debug", true));
        QVERIFY(!DrvRegWriteString("Debug", "LogPath", "/tmp", true));
        QVERIFY(!DrvRegWriteDword(nullptr, "Device Mapping", 0, true));
        uint32_t dwLevel = 0;
        QVERIFY(!DrvRegReadDword(nullptr, "LogLevel", &dwLevel, 1, true));
        QCOMPARE(dwLevel, 1u);
        // Nothing of the failed writes stays visible to this process.
        QVERIFY(!DrvRegEnsureKey("Debug", false));
        QVERIFY(!DrvRegReadDword(nullptr, "Device Mapping", &dwLevel, 5, false));
        QVERIFY(!DrvRegApply({{DrvRegChange::WRITE_DWORD, "Demo Card # 01", "Type", 0x70000, {}}}));
        QVERIFY(!DrvRegEnsureKey("Demo Card # 01", false));
    }

    void applyWritesAllChangesAtOnce()
    {
        QVERIFY(DrvRegWriteDword("Demo Card # 02", "Type", 2, true));
        QVERIFY(DrvRegApply({{DrvRegChange::ENSURE_KEY, "Demo Card # 01", {}, 0, {}},
                             {DrvRegChange::WRITE_DWORD, "Demo Card # 01", "Type", 0x70000, {}},
                             {DrvRegChange::WRITE_STRING, "Demo Card # 01", "Modification", 0, "SP1"},
                             {DrvRegChange::DELETE_KEY, "Demo Card # 02", {}, 0, {}}}));
        QCOMPARE(storedValue("Demo Card # 01/Type").toUInt(), 0x70000u);
        QCOMPARE(storedValue("Demo Card # 01/Modification").toString(), QStringLiteral("SP1"));
        QVERIFY(!DrvRegEnsureKey("Demo Card # 02", false));
    }

    void applyWithMissingKeyToDeleteChangesNothing()
    {
        QVERIFY(DrvRegWriteDword("Demo Card # 01", "Type", 1, true));
        QVERIFY(!DrvRegApply({{DrvRegChange::WRITE_DWORD, "Demo Card # 01", "Type", 9, {}},
                              {DrvRegChange::DELETE_KEY, "Demo Card # 05", {}, 0, {}}}));
        uint32_t dwType = 0;
        QVERIFY(DrvRegReadDword("Demo Card # 01", "Type", &dwType, 0, false));
        QCOMPARE(dwType, 1u);
        QCOMPARE(storedValue("Demo Card # 01/Type").toUInt(), 1u);
        // A later write does not carry the refused change along.
        QVERIFY(DrvRegWriteDword(nullptr, "Device Mapping", 0, true));
        QCOMPARE(storedValue("Demo Card # 01/Type").toUInt(), 1u);
    }

    // A key to remove when present: a missing one is no failure, a present
    // one goes with every value; the base key is never removed.
    void applyRemovesKeysWhenPresent()
    {
        QVERIFY(DrvRegWriteDword("Remote Card # 01", "SN", 1, true));
        QVERIFY(DrvRegWriteDword("Remote Card # 01", "Type", 2, true));
        QVERIFY(DrvRegApply({{DrvRegChange::REMOVE_KEY, "Remote Card # 01", {}, 0, {}},
                             {DrvRegChange::REMOVE_KEY, "Remote Card # 02", {}, 0, {}},
                             {DrvRegChange::WRITE_DWORD, "Remote Card # 01", "SN", 7, {}}}));
        QCOMPARE(storedValue("Remote Card # 01/SN").toUInt(), 7u);
        QVERIFY(!storedValue("Remote Card # 01/Type").isValid());
        QVERIFY(!DrvRegEnsureKey("Remote Card # 02", false));
        QVERIFY(!DrvRegApply(
            {{DrvRegChange::WRITE_DWORD, "Remote Card # 01", "SN", 8, {}}, {DrvRegChange::REMOVE_KEY, "", {}, 0, {}}}));
        QCOMPARE(storedValue("Remote Card # 01/SN").toUInt(), 7u);
        QVERIFY(DrvRegWriteDword(nullptr, "Device Mapping", 0, true));
        QCOMPARE(storedValue("Remote Card # 01/SN").toUInt(), 7u);
    }
};

QTEST_GUILESS_MAIN(TestDriverSettings)
#include "test_driver_settings.moc"
