// What the demo dialog offers for a type: the boxes of series, family, type
// and memory, the successor note, captions and enabled states by series,
// pre-checked features; the LAN box boxes; the tables themselves.
#include "control/core/CardNameFormatter.h"
#include "control/core/LanbayModelTable.h"
#include "control/demo/DemoCardModelTable.h"
#include "control/demo/DemoLanbayChoices.h"
#include "control/demo/DemoSeriesTable.h"
#include "control/demo/DemoTypeChoices.h"

#include <QtTest>

namespace {

QStringList texts(const QVector<DemoChoice>& aoItems)
{
    QStringList asTexts;
    for (const DemoChoice& oItem : aoItems)
        asTexts << oItem.sText;
    return asTexts;
}

const DemoFeatureBox& box(uint32_t dwMask, bool bExtended)
{
    int32_t lCount = 0;
    const DemoFeatureBox* paoBoxes = DemoFeatureBits::paoBoxes(&lCount);
    for (int32_t i = 0; i < lCount; ++i) {
        if (paoBoxes[i].dwMask == dwMask && paoBoxes[i].bExtended == bExtended)
            return paoBoxes[i];
    }
    qFatal("no such box");
}

} // namespace

class TestDemoChoices : public QObject
{
    Q_OBJECT

private slots:
    void seriesInTheirOrderWithOfferedDefaults()
    {
        const QVector<DemoChoice> aoSeries = DemoTypeChoices::aoSeries();
        QCOMPARE(texts(aoSeries),
                 (QStringList{"Ark", "Ark-Exp", "Eon-x4", "Bex", "Bex-Exp", "Cyr-x8", "Dax-x4", "Fyn-x16"}));
        for (const DemoChoice& oSeries : aoSeries) {
            // Each default model is an offered model of its own series.
            QCOMPARE(DemoTypeChoices::lTypeIndex(DemoTypeChoices::aoTypes(oSeries.dwCode), oSeries.dwCode) >= 0, true);
            QCOMPARE((oSeries.dwCode >> 16) & 0xFF, oSeries.dwData);
        }
        QCOMPARE(QString::fromLatin1(DemoSeriesTable::pszName(0x0B1234)), QStringLiteral("Unknown"));
    }

    void modelTableIsOrderedAndNamedLikeTheProgram()
    {
        uint32_t dwPrevious = 0;
        int lRows = 0;
        for (const DemoCardModel* p = DemoCardModelTable::paoModels(); p->dwType != DemoCardModelTable::END_OF_TABLE;
             ++p, ++lRows) {
            QVERIFY2(p->dwType > dwPrevious, p->pszName); // ordered by series and family
            dwPrevious = p->dwType;
            if (p->dwType & 0xFF)
                QCOMPARE(QString::fromLatin1(p->pszName), CardNameFormatter::sCardName(int32_t(p->dwType)));
            QVERIFY(p->paoMemory && p->poFeatures);
            if (p->dwSuccessor && p->dwSuccessor != DemoCardModelTable::NO_SUCCESSOR)
                QVERIFY(DemoCardModelTable::poFind(p->dwSuccessor));
        }
        QVERIFY(lRows > 20);
        for (const LanbayModelTable::LongRow* p : LanbayModelTable::apoLongRows()) {
            QCOMPARE(QString::fromLatin1(p->szName), LanbayModelTable::sModelText(p->dwCode));
            for (uint32_t k = 0; k < p->dwInstruments; ++k)
                QVERIFY2(DemoCardModelTable::poFind(p->adwCardTypes[k]), p->szName);
        }
    }

    void familiesAndTypesOfTheCurrentType_data()
    {
        QTest::addColumn<uint32_t>("dwType");
        QTest::addColumn<QStringList>("asFamilies");
        QTest::addColumn<int>("lFamily");
        QTest::addColumn<QStringList>("asTypes");
        QTest::addColumn<int>("lType");
        // The family row (low byte 0) and models not offered are left out.
        QTest::newRow("Ark 2211") << 0x032211u << QStringList{"22xx", "60xx"} << 0
                                  << QStringList{"Ark.2210", "Ark.2211", "Ark.2220"} << 1;
        QTest::newRow("Cyr 6631") << 0x076631u << QStringList{"44xx", "66xx", "77xx", "96xx"} << 1
                                  << QStringList{"Cyr.6620-x8", "Cyr.6631-x8"} << 1;
        QTest::newRow("Cyr 4450 without the prototype")
            << 0x074450u << QStringList{"44xx", "66xx", "77xx", "96xx"} << 0
            << QStringList{"Cyr.4450-x8", "Cyr.4451-x8", "Cyr.4480-x8"} << 0;
        QTest::newRow("Eon 4460") << 0x094460u << QStringList{"44xx", "66xx", "77xx"} << 0
                                  << QStringList{"Eon.4450-x4", "Eon.4460-x4"} << 1;
    }

    void familiesAndTypesOfTheCurrentType()
    {
        QFETCH(uint32_t, dwType);
        QFETCH(QStringList, asFamilies);
        QFETCH(int, lFamily);
        QFETCH(QStringList, asTypes);
        QFETCH(int, lType);
        const QVector<DemoChoice> aoFamilies = DemoTypeChoices::aoFamilies(dwType);
        QCOMPARE(texts(aoFamilies), asFamilies);
        QCOMPARE(DemoTypeChoices::lFamilyIndex(aoFamilies, dwType), lFamily);
        // Choosing a family makes its first offered model current.
        for (const DemoChoice& oFamily : aoFamilies)
            QCOMPARE(DemoTypeChoices::lTypeIndex(DemoTypeChoices::aoTypes(oFamily.dwCode), oFamily.dwCode), 0);
        const QVector<DemoChoice> aoTypes = DemoTypeChoices::aoTypes(dwType);
        QCOMPARE(texts(aoTypes), asTypes);
        QCOMPARE(DemoTypeChoices::lTypeIndex(aoTypes, dwType), lType);
    }

    void memoryOptions_data()
    {
        QTest::addColumn<uint32_t>("dwType");
        QTest::addColumn<QStringList>("asTexts");
        QTest::addColumn<QVector<uint32_t>>("adwMB");
        QTest::newRow("code 42 offers 4 GB") << 0x074450u << QStringList{"1 GB", "2 GB", "4 GB", "8 GB", "16 GB"}
                                             << QVector<uint32_t>{1024, 2048, 4096, 8192, 16384};
        QTest::newRow("code 40 too, an unknown code is not offered")
            << 0x054410u << QStringList{"512 MB", "1 GB", "4 GB"} << QVector<uint32_t>{512, 1024, 4096};
        QTest::newRow("small") << 0x032210u << QStringList{"64 MB", "128 MB", "256 MB", "512 MB"}
                               << QVector<uint32_t>{64, 128, 256, 512};
        QTest::newRow("unknown model") << 0x0B0001u << QStringList{} << QVector<uint32_t>{};
    }

    void memoryOptions()
    {
        QFETCH(uint32_t, dwType);
        QFETCH(QStringList, asTexts);
        QFETCH(QVector<uint32_t>, adwMB);
        const QVector<DemoChoice> aoMemory = DemoTypeChoices::aoMemory(dwType);
        QCOMPARE(texts(aoMemory), asTexts);
        QVector<uint32_t> adwData;
        for (const DemoChoice& oItem : aoMemory)
            adwData << oItem.dwData;
        QCOMPARE(adwData, adwMB);
    }

    void successorNote_data()
    {
        QTest::addColumn<uint32_t>("dwType");
        QTest::addColumn<QString>("sNote");
        QTest::newRow("none") << 0x074450u << QString();
        QTest::newRow("obsolete") << 0x032211u << QStringLiteral("This card is not available for new designs.");
        QTest::newRow("replaced") << 0x054410u
                                  << QStringLiteral("This card type has been replaced by Bex.4410-Exp and is not "
                                                    "available for new designs.");
    }

    void successorNote()
    {
        QFETCH(uint32_t, dwType);
        QFETCH(QString, sNote);
        QCOMPARE(DemoTypeChoices::sSuccessorNote(dwType), sNote);
    }

    void captionsBySeries_data()
    {
        QTest::addColumn<uint32_t>("dwType");
        QTest::addColumn<QStringList>("asCaptions"); // bit 5, bit 6, bit 18, ext bit 4
        QTest::addColumn<bool>("bStarhub");          // star-hub boxes enabled
        QTest::addColumn<bool>("bQuartz2");
        QTest::newRow("Ark") << 0x032210u
                             << QStringList{"Star-Hub 5 Cards", "Star-Hub 16 Cards", "Digital I/O (SMB)",
                                            "DDS (20 tones)"}
                             << true << true;
        QTest::newRow("Ark-Exp") << 0x042210u
                                 << QStringList{"Star-Hub 5 Cards", "Star-Hub 16 Cards", "Digital I/O (SMB)",
                                                "DDS (20 tones)"}
                                 << true << true;
        QTest::newRow("Bex") << 0x054420u
                             << QStringList{"Star-Hub 4 Cards", "Star-Hub 8 Cards", "Digital I/O (SMB)",
                                            "DDS (20 tones)"}
                             << true << true;
        QTest::newRow("Bex-Exp") << 0x064410u
                                 << QStringList{"Star-Hub 4 Cards", "Star-Hub 8 Cards", "Digital I/O (SMB)",
                                                "DDS (20 tones)"}
                                 << true << true;
        QTest::newRow("Cyr") << 0x074450u
                             << QStringList{"Star-Hub 8 Cards", "Star-Hub 16 Cards", "Digital I/O (SMA)",
                                            "DDS (20 tones)"}
                             << true << false;
        QTest::newRow("Dax") << 0x084410u
                             << QStringList{"Star-Hub not available", "Star-Hub not available", "Digital I/O (SMB)",
                                            "DDS (20 tones)"}
                             << false << false;
        QTest::newRow("Eon") << 0x094450u
                             << QStringList{"Star-Hub 6 Cards", "Star-Hub 16 Cards", "Digital I/O (SMB)",
                                            "DDS (16 tones)"}
                             << true << false;
        QTest::newRow("Fyn") << 0x0A2220u
                             << QStringList{"Star-Hub 5 Cards", "Star-Hub 8 Cards", "Digital I/O (SMB)",
                                            "DDS (64 tones)"}
                             << true << false;
    }

    void captionsBySeries()
    {
        QFETCH(uint32_t, dwType);
        QFETCH(QStringList, asCaptions);
        QFETCH(bool, bStarhub);
        QFETCH(bool, bQuartz2);
        const QStringList asShown{
            DemoTypeChoices::sCaption(dwType, box(0x20, false)), DemoTypeChoices::sCaption(dwType, box(0x40, false)),
            DemoTypeChoices::sCaption(dwType, box(0x40000, false)), DemoTypeChoices::sCaption(dwType, box(0x10, true))};
        QCOMPARE(asShown, asCaptions);
        QCOMPARE(DemoTypeChoices::bBoxEnabled(dwType, box(0x20, false)), bStarhub);
        QCOMPARE(DemoTypeChoices::bBoxEnabled(dwType, box(0x40, false)), bStarhub);
        QVERIFY(DemoTypeChoices::bBoxEnabled(dwType, box(0x1, false)));
        QCOMPARE(DemoTypeChoices::bQuartz2Enabled(dwType), bQuartz2);
        QCOMPARE(DemoTypeChoices::bModificationEnabled(dwType), !bQuartz2);
        // The older series check the acquisition modes, the others follow the model.
        const uint32_t dwPre = DemoTypeChoices::dwPrecheckedFeatures(dwType);
        if (bQuartz2)
            QCOMPARE(dwPre, 0x1u | 0x2 | 0x8 | 0x80 | 0x1000);
        else
            QCOMPARE(dwPre, DemoCardModelTable::poFind(dwType)->poFeatures->dwFeatures);
    }

    void modificationsOfTheFamily()
    {
        QCOMPARE(DemoTypeChoices::asModifications(0x074451),
                 (QStringList{"Default", "SP1 Low Noise", "SP2 50 Ohm only", "SP3 AC coupled"}));
        QCOMPARE(DemoTypeChoices::asModifications(0x077720), QStringList{"Default"});
        for (const DemoCardModel* p = DemoCardModelTable::paoModels(); p->dwType != DemoCardModelTable::END_OF_TABLE;
             ++p) {
            for (const QString& sName : DemoTypeChoices::asModifications(p->dwType))
                QVERIFY2(sName.size() <= 15, qPrintable(sName)); // the store holds 15 characters
        }
    }

    void lanbayBoxes()
    {
        QCOMPARE(texts(DemoLanbayChoices::aoSeries()), (QStringList{"QX2", "QX6"}));
        QCOMPARE(texts(DemoLanbayChoices::aoFamilies(0x02440208)), (QStringList{"44x", "48x", "66x", "77x"}));
        QCOMPARE(texts(DemoLanbayChoices::aoTypes(0x02440208)),
                 (QStringList{"QX2.442-04", "QX2.442-08", "QX2.444-08"}));
        const QVector<DemoChoice> aoTypes = DemoLanbayChoices::aoTypes(0x0644020C);
        QCOMPARE(DemoLanbayChoices::lIndexOf(aoTypes, 0x0644020C, 0xFFFFFFFF), 1);
        QCOMPARE(LanbayModelTable::sModelText(0x0644020C), QStringLiteral("QX6.442-12"));
        QCOMPARE(LanbayModelTable::sModelText(0x07440203), QStringLiteral("Unknown.442-03"));
    }
};

QTEST_GUILESS_MAIN(TestDemoChoices)
#include "test_demo_choices.moc"
