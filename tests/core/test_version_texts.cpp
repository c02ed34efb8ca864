// Version words, kernel and driver-type texts, and the window title.
#include "control/app/DriverStartup.h"
#include "control/core/VersionTexts.h"

#include <QtTest>

using namespace VersionTexts;

class TestVersionTexts : public QObject
{
    Q_OBJECT

private slots:
    void packedVersion_data()
    {
        QTest::addColumn<int>("version");
        QTest::addColumn<QString>("text");
        QTest::newRow("driver") << 0x07025DC0 << "7.02 Build 24000";
        QTest::newRow("program") << 36462457 << "2.44 Build 24441";
        QTest::newRow("zero") << 0 << "0.00 Build 0";
        QTest::newRow("all bits") << -1 << "255.255 Build 65535";
    }

    void packedVersion()
    {
        QFETCH(int, version);
        QFETCH(QString, text);
        QCOMPARE(sPackedVersion(version), text);
    }

    void kernelAndDriverType_data()
    {
        QTest::addColumn<QString>("actual");
        QTest::addColumn<QString>("expected");
        QTest::newRow("demo") << sKernelVersion(0, 1) << "not used in demo mode";
        QTest::newRow("family one missing")
            << sKernelVersion(-1, 1) << "kernel driver not loaded or no Ark/Bex card in the PC";
        QTest::newRow("family two missing")
            << sKernelVersion(-1, 2) << "kernel driver not loaded or no Cyr/Dax/Eon/Fyn card in the PC";
        QTest::newRow("kernel version") << sKernelVersion(0x03120100, 2) << "3.18 Build 256";
        QTest::newRow("linux 32") << sDriverType(1) << "Linux 32 Bit";
        QTest::newRow("windows 32") << sDriverType(4) << "Windows 32 Bit";
        QTest::newRow("windows 64") << sDriverType(5) << "Windows 64 Bit";
        QTest::newRow("wow64") << sDriverType(6) << "Windows WOW64";
        QTest::newRow("linux 64") << sDriverType(7) << "Linux 64 Bit";
        QTest::newRow("unknown type") << sDriverType(2) << "unknown";
        QTest::newRow("program version shows its word size")
            << sProgramVersion()
            << QString(sizeof(void*) == 8 ? "2.44 build 24441 (64 bit)" : "2.44 build 24441 (32 bit)");
        QTest::newRow("banner version") << sProgramVersionShort() << "2.44.24441";
    }

    void kernelAndDriverType()
    {
        QFETCH(QString, actual);
        QFETCH(QString, expected);
        QCOMPARE(actual, expected);
    }

    void windowTitle()
    {
        const QString sArch = sizeof(void*) == 8 ? "x64" : "x86";
        QCOMPARE(sWindowTitle(0x07025DC0, 1, "bench7"),
                 "Veltrona Control Center V2.44 " + sArch + " (Lib V7.02) (Loglevel 1) [bench7]");
        QCOMPARE(sWindowTitle(0, 3, "h"), "Veltrona Control Center V2.44 " + sArch + " (Loglevel 3) [h]");
    }

    void driverVersionCheck_data()
    {
        QTest::addColumn<int>("version");
        QTest::addColumn<bool>("tooOld");
        QTest::newRow("no answer passes") << 0 << false;
        QTest::newRow("build 8985") << ((3 << 24) | (19 << 16) | 8985) << true;
        QTest::newRow("build 8986") << ((3 << 24) | (19 << 16) | 8986) << false;
        QTest::newRow("only the build counts") << ((9 << 24) | 8000) << true;
        QTest::newRow("build 65535") << 0x0100FFFF << false;
        QTest::newRow("build 0 of a known version") << 0x07020000 << true;
    }

    void driverVersionCheck()
    {
        QFETCH(int, version);
        QFETCH(bool, tooOld);
        QCOMPARE(DriverStartup::bDriverTooOld(version), tooOld);
    }
};

QTEST_GUILESS_MAIN(TestVersionTexts)
#include "test_version_texts.moc"
