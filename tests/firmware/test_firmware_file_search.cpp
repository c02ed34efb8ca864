// Firmware folder searches: newest file first, header checks, no fallback to
// older files, the file names of the current and the legacy series.
#include <QDir>
#include <QFile>
#include <QtTest>

#include "SfwFiles.h"
#include "SfwWriter.h"
#include "TestPaths.h"
#include "control/firmware/format/FirmwareError.h"
#include "control/firmware/format/FirmwareFileSearch.h"

namespace {

QByteArray currentFile(uint32_t dwHeaderVersion, uint32_t dwType = 32)
{
    SfwWriter w(SfwWriter::Tagged);
    w.addValue(FW_TAG_TARGET_DEVICE, 0);
    w.addValue(FW_TAG_FIRMWARE_TYPE, dwType);
    w.addValue(FW_TAG_VERSION_WORD, SfwWriter::currentVersionWord(dwHeaderVersion, 3) | 0xF0000000u);
    w.addValue(FW_TAG_MIN_DRIVER_VERSION, 9000);
    w.addValue(FW_TAG_MIN_BASE_FIRMWARE, 4);
    return SfwFiles::bytes(w);
}

QByteArray legacyFile(uint32_t dwVersionWord)
{
    SfwWriter w(SfwWriter::Fixed);
    w.setTargetDevice(60);
    w.setFirmwareType(3);
    w.setVersionWord(dwVersionWord);
    w.addSampleRecords(SfwWriter::ListA, 4);
    return SfwFiles::bytes(w);
}

} // namespace

class tst_FirmwareFileSearch : public QObject
{
    Q_OBJECT

private:
    QString m_sFolder;
    void put(const QString& sName, const QByteArray& ba);

private slots:
    void init();
    void currentFileName_data();
    void currentFileName();
    void newestVersionWins();
    void headerVersionMismatch();
    void badNewestFileDoesNotFallBack_data();
    void badNewestFileDoesNotFallBack();
    void onlyRegularFilesCount();
    void nothingFound();
    void legacyFilePath_data();
    void legacyFilePath();
    void legacySearch_data();
    void legacySearch();
    void switchCandidates();
};

void tst_FirmwareFileSearch::put(const QString& sName, const QByteArray& ba)
{
    QFile file(m_sFolder + QLatin1Char('/') + sName);
    QVERIFY(file.open(QIODevice::WriteOnly));
    QCOMPARE(file.write(ba), qint64(ba.size()));
}

void tst_FirmwareFileSearch::init()
{
    static int s_lRun = 0;
    m_sFolder = TestPaths::tempDir() + QStringLiteral("/fw%1").arg(++s_lRun);
    QVERIFY(QDir().mkpath(m_sFolder));
}

void tst_FirmwareFileSearch::currentFileName_data()
{
    QTest::addColumn<QString>("name");
    QTest::addColumn<int>("type");
    QTest::addColumn<int>("version");
    QTest::addColumn<QString>("file");
    QTest::newRow("main image") << "Eon59xxCtrl" << 1 << 12 << "Eon59xxCtrl_type1_ver012_cc00.sfw";
    QTest::newRow("golden image") << "Cyr44xxCtrl" << 2 << 7 << "Cyr44xxCtrl_type2_ver007_cc00.sfw";
    QTest::newRow("three digits") << "FynExtSH" << 1 << 999 << "FynExtSH_type1_ver999_cc00.sfw";
}

void tst_FirmwareFileSearch::currentFileName()
{
    QFETCH(QString, name);
    QFETCH(int, type);
    QFETCH(int, version);
    QFETCH(QString, file);
    QCOMPARE(FirmwareFileSearch::currentFileName(name, type, version), file);
}

void tst_FirmwareFileSearch::newestVersionWins()
{
    put(QStringLiteral("Eon59xxCtrl_type1_ver010_cc00.sfw"), currentFile(10));
    put(QStringLiteral("Eon59xxCtrl_type1_ver012_cc00.sfw"), currentFile(12));
    put(QStringLiteral("Eon59xxCtrl_type2_ver100_cc00.sfw"), currentFile(100, 31));
    put(QStringLiteral("Eon65xxCtrl_type1_ver200_cc00.sfw"), currentFile(200));

    const FirmwareFileMatch m = FirmwareFileSearch::findCurrent(m_sFolder, QStringLiteral("Eon59xxCtrl"), 1);
    QCOMPARE(m.eStatus, FirmwareFileMatch::Found);
    QCOMPARE(m.dwVersion, 12u);
    QCOMPARE(m.sPath, m_sFolder + QStringLiteral("/Eon59xxCtrl_type1_ver012_cc00.sfw"));
    QCOMPARE(m.header.dwFirmwareType, 32u);
    QCOMPARE(m.header.dwVersionWord, 0xF00C0300u);
    QCOMPARE(m.header.dwMinDriverVersion, 9000u);
    QCOMPARE(m.header.dwMinBaseFirmware, 4u);
    QVERIFY(m.messageText().isEmpty());

    const FirmwareFileMatch golden = FirmwareFileSearch::findCurrent(m_sFolder, QStringLiteral("Eon59xxCtrl"), 2);
    QCOMPARE(golden.eStatus, FirmwareFileMatch::Found);
    QCOMPARE(golden.dwVersion, 100u);
}

// The newest file's header says 11: the search fails with the data of the
// mismatch box and does not take version 10 instead.
void tst_FirmwareFileSearch::headerVersionMismatch()
{
    put(QStringLiteral("Eon59xxCtrl_type1_ver010_cc00.sfw"), currentFile(10));
    put(QStringLiteral("Eon59xxCtrl_type1_ver012_cc00.sfw"), currentFile(11));

    const FirmwareFileMatch m = FirmwareFileSearch::findCurrent(m_sFolder, QStringLiteral("Eon59xxCtrl"), 1);
    QCOMPARE(m.eStatus, FirmwareFileMatch::VersionMismatch);
    QVERIFY(!m.found());
    QCOMPARE(m.dwVersion, 12u);
    QCOMPARE(m.dwHeaderVersion, 11u);
    QCOMPARE(m.messageTitle(), QStringLiteral("Firmware Version Mismatch"));
    QCOMPARE(m.messageText(),
             QStringLiteral("The firmware version from the file name does not match the firmware version from the "
                            "file's header.\nFirmware Version from file name: 12\nFirmware Version from header: 11"));
}

void tst_FirmwareFileSearch::badNewestFileDoesNotFallBack_data()
{
    QTest::addColumn<QByteArray>("file");
    QTest::addColumn<uint>("error");
    QByteArray baCorrupt = currentFile(12);
    baCorrupt[30] = char(baCorrupt[30] ^ 0x40);
    QTest::newRow("checksum") << baCorrupt << uint(FW_ERR_CHECKSUM);
    QTest::newRow("empty") << QByteArray() << uint(FW_ERR_FILE_READ);
    QTest::newRow("not an sfw file") << QByteArray("#!/bin/sh\necho hello world\n") << uint(FW_ERR_WRONG_FILE_TYPE);
}

void tst_FirmwareFileSearch::badNewestFileDoesNotFallBack()
{
    QFETCH(QByteArray, file);
    QFETCH(uint, error);
    put(QStringLiteral("CyrPower_type1_ver003_cc00.sfw"), currentFile(3, 20));
    put(QStringLiteral("CyrPower_type1_ver012_cc00.sfw"), file);

    const FirmwareFileMatch m = FirmwareFileSearch::findCurrent(m_sFolder, QStringLiteral("CyrPower"), 1);
    QCOMPARE(m.eStatus, FirmwareFileMatch::ReadError);
    QCOMPARE(m.dwError, uint32_t(error));
    QCOMPARE(m.messageTitle(), QStringLiteral("Error reading firmware file"));
    QCOMPARE(m.messageText(),
             QStringLiteral("Could not read firmware file\n") +
                 QDir::toNativeSeparators(m_sFolder + QStringLiteral("/CyrPower_type1_ver012_cc00.sfw")) +
                 QStringLiteral("\n\nError: ") + QString::fromLatin1(firmwareErrorString(error)));
}

void tst_FirmwareFileSearch::onlyRegularFilesCount()
{
    put(QStringLiteral("FynExtSH_type1_ver005_cc00.sfw"), currentFile(5, 140));
    QVERIFY(QDir(m_sFolder).mkdir(QStringLiteral("FynExtSH_type1_ver009_cc00.sfw")));
    const FirmwareFileMatch m = FirmwareFileSearch::findCurrent(m_sFolder, QStringLiteral("FynExtSH"), 1);
    QCOMPARE(m.eStatus, FirmwareFileMatch::Found);
    QCOMPARE(m.dwVersion, 5u);
}

void tst_FirmwareFileSearch::nothingFound()
{
    put(QStringLiteral("Eon59xxCtrl_type1_ver1000_cc00.sfw"), currentFile(1000));
    put(QStringLiteral("Eon59xxCtrl_type1_ver000_cc00.sfw"), currentFile(0));
    put(QStringLiteral("Eon59xxCtrl_type1_ver12_cc00.sfw"), currentFile(12));
    put(QStringLiteral("Eon59xxCtrl_type1_ver012_cc01.sfw"), currentFile(12));
    const FirmwareFileMatch m = FirmwareFileSearch::findCurrent(m_sFolder, QStringLiteral("Eon59xxCtrl"), 1);
    QCOMPARE(m.eStatus, FirmwareFileMatch::NotFound);
    QVERIFY(m.messageTitle().isEmpty());
    QCOMPARE(FirmwareFileSearch::findCurrent(m_sFolder + QStringLiteral("/none"), QStringLiteral("X"), 1).eStatus,
             FirmwareFileMatch::NotFound);
}

void tst_FirmwareFileSearch::legacyFilePath_data()
{
    QTest::addColumn<uint>("type");
    QTest::addColumn<uint>("function");
    QTest::addColumn<uint>("word");
    QTest::addColumn<QString>("file");
    QTest::newRow("Ark control, analog in") << 3u << 1u << 0x03050200u << "ArkCtrl_ad_type03_ver05_cc02.sfw";
    QTest::newRow("Ark control, analog out") << 3u << 2u << 0x03050000u << "ArkCtrl_dadio_type03_ver05_cc00.sfw";
    QTest::newRow("Ark control, digital out") << 3u << 4u << 0x03050000u << "ArkCtrl_dadio_type03_ver05_cc00.sfw";
    QTest::newRow("Ark control, digital in") << 3u << 8u << 0x03050000u << "ArkCtrl_dadio_type03_ver05_cc00.sfw";
    QTest::newRow("Ark control, digital io") << 3u << 16u << 0x03050000u << "ArkCtrl_dadio_type03_ver05_cc00.sfw";
    QTest::newRow("Ark control, other function") << 3u << 32u << 0x03050000u << "";
    QTest::newRow("Ark control, no function") << 3u << 0u << 0x03050000u << "";
    QTest::newRow("Bex control ignores the function") << 13u << 1u << 0x0D630000u << "BexCtrl_type13_ver99_cc00.sfw";
    QTest::newRow("clock") << 2u << 1u << 0x02010000u << "ArkClk_type02_ver01_cc00.sfw";
    QTest::newRow("module") << 230u << 0u << 0xE60A1100u << "ArkMod30_type230_ver10_cc17.sfw";
    QTest::newRow("unknown type code") << 4u << 1u << 0x04010000u << "";
}

void tst_FirmwareFileSearch::legacyFilePath()
{
    QFETCH(uint, type);
    QFETCH(uint, function);
    QFETCH(uint, word);
    QFETCH(QString, file);
    const QString sPath = FirmwareFileSearch::legacyFilePath(QStringLiteral("/fw"), type, function, word);
    QCOMPARE(sPath, file.isEmpty() ? QString() : QStringLiteral("/fw/") + file);
}

// Folder: Ark control files of type 3, customer code 2, versions 3 and 7, one
// of version 9 with another customer code, and the "_dadio" image version 8.
void tst_FirmwareFileSearch::legacySearch_data()
{
    QTest::addColumn<uint>("function");
    QTest::addColumn<uint>("current");
    QTest::addColumn<uint>("result");
    QTest::addColumn<QString>("decidingFile");
    QTest::newRow("newer file") << 1u << 0x03050200u << 0x03070200u << "ArkCtrl_ad_type03_ver07_cc02.sfw";
    QTest::newRow("same version") << 1u << 0x03070200u << 0x03070200u << "ArkCtrl_ad_type03_ver07_cc02.sfw";
    QTest::newRow("no downgrade") << 1u << 0x03080200u << 0x03080200u << "ArkCtrl_ad_type03_ver07_cc02.sfw";
    QTest::newRow("customer code kept") << 1u << 0x03010500u << 0x03010500u << "";
    QTest::newRow("function picks the image")
        << 2u << 0x03010200u << 0x03080200u << "ArkCtrl_dadio_type03_ver08_cc02.sfw";
    QTest::newRow("no name for the function") << 64u << 0x03010200u << 0x03010200u << "";
}

void tst_FirmwareFileSearch::legacySearch()
{
    QFETCH(uint, function);
    QFETCH(uint, current);
    QFETCH(uint, result);
    QFETCH(QString, decidingFile);
    put(QStringLiteral("ArkCtrl_ad_type03_ver03_cc02.sfw"), legacyFile(0x03030200u));
    put(QStringLiteral("ArkCtrl_ad_type03_ver07_cc02.sfw"), legacyFile(0x03070200u));
    put(QStringLiteral("ArkCtrl_ad_type03_ver09_cc01.sfw"), legacyFile(0x03090100u));
    put(QStringLiteral("ArkCtrl_dadio_type03_ver08_cc02.sfw"), legacyFile(0x03080200u));

    const LegacyFirmwareMatch m = FirmwareFileSearch::findLegacy(m_sFolder, 3, function, current);
    QCOMPARE(m.dwVersionWord, uint32_t(result));
    QCOMPARE(m.sPath, decidingFile.isEmpty() ? QString() : m_sFolder + QLatin1Char('/') + decidingFile);
    QCOMPARE(m.dwError, uint32_t(FW_OK));
}

// The later name wins for a customer code; the pattern ignores case, the
// customer code does not.
void tst_FirmwareFileSearch::switchCandidates()
{
    const QByteArray ba = currentFile(1);
    put(QStringLiteral("Eon59xxCtrl_type1_ver010_cc00.sfw"), ba);
    put(QStringLiteral("Eon59xxCtrl_type1_ver012_cc00.sfw"), ba);
    put(QStringLiteral("eon59XXctrl_TYPE1_ver005_cc07.sfw"), ba);
    put(QStringLiteral("Eon59xxCtrl_type1_ver020_CC08.sfw"), ba);
    put(QStringLiteral("Eon59xxCtrl_type2_ver030_cc09.sfw"), ba);
    put(QStringLiteral("Eon65xxCtrl_type1_ver030_cc10.sfw"), ba);
    QVERIFY(QDir(m_sFolder).mkdir(QStringLiteral("Eon59xxCtrl_type1_ver099_cc11.sfw")));

    const QVector<FirmwareSwitchCandidate> a =
        FirmwareFileSearch::findSwitchCandidates(m_sFolder, QStringLiteral("Eon"), QStringLiteral("59"));
    QCOMPARE(a.size(), 2);
    QCOMPARE(a[0].dwCustomerCode, 0u);
    QCOMPARE(a[0].sPath, m_sFolder + QStringLiteral("/Eon59xxCtrl_type1_ver012_cc00.sfw"));
    QCOMPARE(a[1].dwCustomerCode, 7u);
    QCOMPARE(a[1].sPath, m_sFolder + QStringLiteral("/eon59XXctrl_TYPE1_ver005_cc07.sfw"));
    QCOMPARE(FirmwareFileSearch::switchFilePattern(QStringLiteral("Cyr"), QStringLiteral("44")),
             QStringLiteral("Cyr44xxCtrl_Type1_ver*.sfw"));
}

QTEST_GUILESS_MAIN(tst_FirmwareFileSearch)
#include "test_firmware_file_search.moc"
