// The support report's verdict on a card's firmware: each component the
// card record holds against the newest file of the firmware folder (the
// update dialog's " -> Update available") and against the version list (the
// firmware information dialog's newer version), without a card and without
// widgets.
#include "SfwFolder.h"
#include "TestPaths.h"
#include "control/core/CardInfo.h"
#include "control/firmware/update/FirmwareCardCheck.h"

#include <QtTest>

namespace {

struct File
{
    const char* pszName;
    int lType;
    uint32_t dwVersion;
};

constexpr int32_t word(int32_t lMinor)
{
    return (1 << 16) | lMinor;
}

} // namespace

Q_DECLARE_METATYPE(QVector<File>)
using Published = QMap<QString, int>;

class TestFirmwareCardCheck : public QObject
{
    Q_OBJECT

private slots:
    void problems_data()
    {
        QTest::addColumn<int32_t>("lCardType");
        QTest::addColumn<int32_t>("lCtrl");
        QTest::addColumn<int32_t>("lModuleA");
        QTest::addColumn<int32_t>("lExtension");
        QTest::addColumn<bool>("bStarhub");
        QTest::addColumn<QVector<File>>("aoFiles");
        QTest::addColumn<bool>("bList");
        QTest::addColumn<Published>("oPublished");
        QTest::addColumn<QStringList>("asExpected");

        const Published oNone;
        // Cyr.4451 (family 44): "Cyr44xxCtrl", "CyrMod44", "CyrExtSH8_EXTM".
        QTest::newRow("Control older than the folder's file")
            << 0x074451 << word(23) << 0 << 0 << false << QVector<File>{{"Cyr44xxCtrl", 1, 25}} << false << oNone
            << QStringList{"Control firmware 1.23 is older than Cyr44xxCtrl_type1_ver025_cc00.sfw (version 25) in "
                           "the firmware folder"};
        QTest::newRow("the newest file decides")
            << 0x074451 << word(23) << 0 << 0 << false << QVector<File>{{"Cyr44xxCtrl", 1, 9}, {"Cyr44xxCtrl", 1, 101}}
            << false << oNone
            << QStringList{"Control firmware 1.23 is older than Cyr44xxCtrl_type1_ver101_cc00.sfw (version 101) in "
                           "the firmware folder"};
        QTest::newRow("Control as new as the file")
            << 0x074451 << word(25) << 0 << 0 << false << QVector<File>{{"Cyr44xxCtrl", 1, 25}} << false << oNone
            << QStringList();
        QTest::newRow("Control newer than the file")
            << 0x074451 << word(26) << 0 << 0 << false << QVector<File>{{"Cyr44xxCtrl", 1, 25}} << false << oNone
            << QStringList();
        QTest::newRow("a newer golden image is no Control update")
            << 0x074451 << word(23) << 0 << 0 << false << QVector<File>{{"Cyr44xxCtrl", 2, 99}} << false << oNone
            << QStringList();
        QTest::newRow("another family's file")
            << 0x074451 << word(23) << 0 << 0 << false << QVector<File>{{"Cyr22xxCtrl", 1, 99}} << false << oNone
            << QStringList();
        QTest::newRow("module and Star-Hub older")
            << 0x074451 << word(30) << word(7) << word(2) << true
            << QVector<File>{{"CyrMod44", 1, 8}, {"CyrExtSH8_EXTM", 1, 3}} << false << oNone
            << QStringList{"Module A firmware 1.07 is older than CyrMod44_type1_ver008_cc00.sfw (version 8) in the "
                           "firmware folder",
                           "Star-Hub firmware 1.02 is older than CyrExtSH8_EXTM_type1_ver003_cc00.sfw (version 3) in "
                           "the firmware folder"};
        QTest::newRow("a card record without versions (not read)")
            << 0x074451 << 0 << 0 << 0 << false << QVector<File>{{"Cyr44xxCtrl", 1, 25}} << true
            << Published{{"Cyr44xxCtrl", 40}} << QStringList();
        // Eon.4451 has no family files; the series' Star-Hub image still counts.
        QTest::newRow("Eon without family files, Star-Hub older")
            << 0x094451 << word(23) << word(7) << word(2) << true
            << QVector<File>{{"Eon59xxCtrl", 1, 99}, {"EonExtSH", 1, 3}} << false << oNone
            << QStringList{"Star-Hub firmware 1.02 is older than EonExtSH_type1_ver003_cc00.sfw (version 3) in the "
                           "firmware folder"};
        QTest::newRow("older series: no current-series files")
            << 0x033122 << word(1) << 0 << 0 << false << QVector<File>{{"Cyr44xxCtrl", 1, 25}} << false << oNone
            << QStringList();
        QTest::newRow("version list newer")
            << 0x074451 << word(23) << 0 << 0 << false << QVector<File>{} << true << Published{{"Cyr44xxCtrl", 30}}
            << QStringList{"BaseCtrl firmware 1.23 is older than 1.30 in the version list"};
        QTest::newRow("version list the same") << 0x074451 << word(23) << 0 << 0 << false << QVector<File>{} << true
                                               << Published{{"Cyr44xxCtrl", 23}} << QStringList();
        QTest::newRow("version list without the card's element")
            << 0x074451 << word(23) << 0 << 0 << false << QVector<File>{} << true << Published{{"Cyr22xxCtrl", 90}}
            << QStringList();
        QTest::newRow("folder and version list both newer")
            << 0x074451 << word(23) << 0 << 0 << false << QVector<File>{{"Cyr44xxCtrl", 1, 24}} << true
            << Published{{"Cyr44xxCtrl", 30}}
            << QStringList{"Control firmware 1.23 is older than Cyr44xxCtrl_type1_ver024_cc00.sfw (version 24) in "
                           "the firmware folder",
                           "BaseCtrl firmware 1.23 is older than 1.30 in the version list"};
    }
    void problems()
    {
        QFETCH(int32_t, lCardType);
        QFETCH(int32_t, lCtrl);
        QFETCH(int32_t, lModuleA);
        QFETCH(int32_t, lExtension);
        QFETCH(bool, bStarhub);
        QFETCH(QVector<File>, aoFiles);
        QFETCH(bool, bList);
        QFETCH(Published, oPublished);
        QFETCH(QStringList, asExpected);

        const QString sFolder = TestPaths::tempDir() + QStringLiteral("/fw-") + QString::number(++m_lCase);
        QVERIFY(QDir().mkpath(sFolder));
        for (const File& oFile : aoFiles)
            writeSfw(sFolder, QLatin1String(oFile.pszName), oFile.lType, oFile.dwVersion, 22);
        CardInfo oCard;
        oCard.lCardType = lCardType;
        oCard.lFwCtrl = lCtrl;
        oCard.lFwModuleA = lModuleA;
        oCard.lFwExtension = lExtension;
        oCard.bStarhub = bStarhub;
        FirmwareInfoTable::Lookup fnPublished;
        QStringList asAsked;
        if (bList)
            fnPublished = [&oPublished, &asAsked](const QString& sName) {
                asAsked << sName;
                QMap<QString, QString> oValues;
                if (oPublished.contains(sName))
                    oValues.insert(QStringLiteral("version"), QString::number(oPublished.value(sName)));
                return oValues;
            };
        QCOMPARE(FirmwareCardCheck::asProblems(oCard, sFolder, fnPublished), asExpected);
        // Without a folder only the version list is held against the card.
        const QStringList asListOnly = FirmwareCardCheck::asProblems(oCard, QString(), fnPublished);
        for (const QString& sProblem : asListOnly)
            QVERIFY2(sProblem.endsWith(QLatin1String("in the version list")), qPrintable(sProblem));
    }

    // Reading the folder changes nothing in it.
    void writesNothing()
    {
        const QString sFolder = TestPaths::tempDir() + QStringLiteral("/fw-untouched");
        const QString sPath = writeSfw(sFolder, QStringLiteral("Cyr44xxCtrl"), 1, 25, 22);
        const QDateTime oBefore = QFileInfo(sPath).lastModified();
        CardInfo oCard;
        oCard.lCardType = 0x074451;
        oCard.lFwCtrl = word(23);
        QCOMPARE(FirmwareCardCheck::asProblems(oCard, sFolder, {}).size(), 1);
        QCOMPARE(QDir(sFolder).entryList(QDir::Files),
                 QStringList{QStringLiteral("Cyr44xxCtrl_type1_ver025_cc00.sfw")});
        QCOMPARE(QFileInfo(sPath).lastModified(), oBefore);
    }

private:
    int32_t m_lCase = 0;
};

QTEST_GUILESS_MAIN(TestFirmwareCardCheck)
#include "test_firmware_card_check.moc"
