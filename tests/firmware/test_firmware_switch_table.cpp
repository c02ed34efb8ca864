// The rows of the firmware switching dialog, decided without widgets: which
// files of a folder are offered, with which version, text and state.
#include "SwitchFiles.h"
#include "TestPaths.h"

#include "control/core/CardInfo.h"
#include "control/firmware/switching/FirmwareSwitchTable.h"

#include <QtTest>

namespace {

constexpr int32_t kEon59 = 0x095911;
constexpr uint32_t kEon59Control = 32; // firmware type code of "Eon59xxCtrl"

CardInfo card(int32_t lType, uint32_t dwActiveWord, int32_t lDemo = 0)
{
    CardInfo oCard;
    oCard.lCardType = lType;
    oCard.lFwCtrlActive = static_cast<int32_t>(dwActiveWord);
    oCard.lDemo = lDemo;
    return oCard;
}

QString rowText(const FirmwareSwitchRow& o)
{
    static const char* const aszInfo[] = {"selectable", "undescribed", "currently used", "needs driver"};
    return QStringLiteral("%1|%2|%3|%4|%5|%6")
        .arg(o.dwCustomerCode)
        .arg(o.sFile, o.sVersion(), o.sCustomerCode(), o.sDescription, QLatin1String(aszInfo[o.eInfo]));
}

} // namespace

class TestFirmwareSwitchTable : public QObject
{
    Q_OBJECT

private slots:
    void seriesAndFamily_data()
    {
        QTest::addColumn<int32_t>("lType");
        QTest::addColumn<QString>("sSeries");
        QTest::addColumn<QString>("sFamily");
        QTest::newRow("Eon") << kEon59 << "Eon"
                             << "59";
        QTest::newRow("Cyr") << 0x074451 << "Cyr"
                             << "44";
        QTest::newRow("Dax uses the Cyr files") << 0x087731 << "Cyr"
                                                << "77";
        QTest::newRow("Fyn") << 0x0A6311 << "Fyn"
                             << "63";
    }

    void seriesAndFamily()
    {
        QFETCH(int32_t, lType);
        QFETCH(QString, sSeries);
        QFETCH(QString, sFamily);
        QCOMPARE(FirmwareSwitchTable::seriesPrefix(card(lType, 0)), sSeries);
        QCOMPARE(FirmwareSwitchTable::familyDigits(lType), sFamily);
        QCOMPARE(FirmwareSwitchTable::seriesPrefix(card(lType, 0, 3)), sSeries);
    }

    void decide_data()
    {
        QTest::addColumn<bool>("bDescribed");
        QTest::addColumn<uint32_t>("dwWord");
        QTest::addColumn<uint32_t>("dwMinDriver");
        QTest::addColumn<int>("eInfo");
        const uint32_t dwRunning = SwitchFiles::versionWord(12, 2);
        QTest::newRow("another variant") << true << SwitchFiles::versionWord(12, 3) << 24000u
                                         << int(FirmwareSwitchRow::Selectable);
        QTest::newRow("the variant in use") << true << dwRunning << 0u << int(FirmwareSwitchRow::CurrentlyUsed);
        QTest::newRow("same variant, other version")
            << true << SwitchFiles::versionWord(13, 2) << 0u << int(FirmwareSwitchRow::Selectable);
        QTest::newRow("driver one build too old")
            << true << SwitchFiles::versionWord(12, 3) << 24001u << int(FirmwareSwitchRow::NeedsDriver);
        QTest::newRow("in use wins over the driver check")
            << true << dwRunning << 30000u << int(FirmwareSwitchRow::CurrentlyUsed);
        QTest::newRow("undescribed wins over everything")
            << false << dwRunning << 30000u << int(FirmwareSwitchRow::Undescribed);
    }

    void decide()
    {
        QFETCH(bool, bDescribed);
        QFETCH(uint32_t, dwWord);
        QFETCH(uint32_t, dwMinDriver);
        QFETCH(int, eInfo);
        QCOMPARE(
            int(FirmwareSwitchTable::decide(bDescribed, dwWord, SwitchFiles::versionWord(12, 2), 24000, dwMinDriver)),
            eInfo);
    }

    // One folder with what a real one holds: two versions of one code, a
    // variant for a newer driver, an undescribed code, a damaged file, a name
    // in other case, and files that are no candidates.
    void folderRows()
    {
        const QString sFolder = TestPaths::tempDir() + QStringLiteral("/folder");
        SwitchFiles::write(sFolder, "Eon59", kEon59Control, 10, 0);
        SwitchFiles::write(sFolder, "Eon59", kEon59Control, 12, 0);
        SwitchFiles::write(sFolder, "Eon59", kEon59Control, 5, 2, 30000);
        SwitchFiles::writeDamaged(sFolder, "Eon59", 1, 3);
        SwitchFiles::write(sFolder, "Eon65", 33, 40, 5);                     // another family
        SwitchFiles::write(sFolder + "/sub", "Eon59", kEon59Control, 50, 6); // not in the folder itself
        const QString sLower = SwitchFiles::write(sFolder, "Eon59", kEon59Control, 20, 4);
        QVERIFY(QFile::rename(sLower, sFolder + "/eon59xxctrl_type1_ver020_cc04.sfw"));
        QFile oGolden(sFolder + "/Eon59xxCtrl_type2_ver030_cc07.sfw");
        QVERIFY(oGolden.open(QIODevice::WriteOnly));
        oGolden.close();

        const QMap<uint32_t, QString> oDescriptions{
            {0, "Standard firmware"}, {1, "Unused"}, {2, "Fast trigger re-arm"}, {3, "Long segments"}};
        const QVector<FirmwareSwitchRow> aoRows = FirmwareSwitchTable::folderRows(
            card(kEon59, SwitchFiles::versionWord(12, 0)), sFolder, oDescriptions, 24000);
        QStringList asRows;
        for (const FirmwareSwitchRow& o : aoRows)
            asRows << rowText(o);
        const QStringList asExpected{"0|Eon59xxCtrl_Type1_ver012_cc00.sfw|12|0|Standard firmware|currently used",
                                     "2|Eon59xxCtrl_Type1_ver005_cc02.sfw|5|2|Fast trigger re-arm|needs driver",
                                     "3|Eon59xxCtrl_Type1_ver001_cc03.sfw|0|0|Long segments|selectable",
                                     "4|eon59xxctrl_type1_ver020_cc04.sfw|20|4|Unknown firmware|undescribed"};
        QCOMPARE(asRows, asExpected);
        QCOMPARE(aoRows.at(0).sPath, sFolder + "/Eon59xxCtrl_Type1_ver012_cc00.sfw");
        QCOMPARE(aoRows.at(1).header.dwMinDriverVersion, 30000u);

        // A driver that describes nothing: every row points to a newer driver.
        for (const FirmwareSwitchRow& o : FirmwareSwitchTable::folderRows(card(kEon59, 0), sFolder, {}, 24000))
            QCOMPARE(int(o.eInfo), int(FirmwareSwitchRow::Undescribed));
        QVERIFY(FirmwareSwitchTable::folderRows(card(kEon59, 0), QString(), oDescriptions, 24000).isEmpty());
    }

    // A demo card offers the codes the driver describes, version 999, and
    // no file.
    void demoRows()
    {
        const QMap<uint32_t, QString> oDescriptions{{0, "Standard firmware"}, {1, "Customer 1"}, {5, "Five"}};
        const CardInfo oCard = card(0x0A9631, FirmwareSwitchTable::demoVersionWord(1), 2);
        QStringList asRows;
        for (const FirmwareSwitchRow& o : FirmwareSwitchTable::demoRows(oCard, oDescriptions, 24000)) {
            asRows << rowText(o);
            QCOMPARE(o.sPath, QStringLiteral("egal.sfw"));
            QCOMPARE(o.header.dwVersionWord >> 28, 1u);
        }
        const QStringList asExpected{"0|egal.sfw|999|0|Standard firmware|selectable",
                                     "1|egal.sfw|999|1|Customer 1|currently used", "5|egal.sfw|999|5|Five|selectable"};
        QCOMPARE(asRows, asExpected);
    }
};

QTEST_GUILESS_MAIN(TestFirmwareSwitchTable)
#include "test_firmware_switch_table.moc"
