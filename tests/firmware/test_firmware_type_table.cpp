// The firmware type table: lookups by code, the doubled code 24, and the
// naming rules that the updaters rely on, checked over every row.
#include <QtTest>

#include "control/firmware/format/FirmwareTypeTable.h"

class tst_FirmwareTypeTable : public QObject
{
    Q_OBJECT

private slots:
    void lookup_data();
    void lookup();
    void missKeepsOutputs();
    void namesFollowTheirSeries();
};

void tst_FirmwareTypeTable::lookup_data()
{
    QTest::addColumn<uint>("code");
    QTest::addColumn<uint>("series");
    QTest::addColumn<QString>("name");
    QTest::newRow("first row") << 1u << 1u << "ArkCfg";
    QTest::newRow("Ark control") << 3u << 1u << "ArkCtrl";
    QTest::newRow("Bex control") << 13u << 2u << "BexCtrl";
    QTest::newRow("code 24 is the 66xx image") << 24u << 3u << "Cyr66xxCtrl";
    QTest::newRow("Cyr power") << 20u << 3u << "CyrPower";
    QTest::newRow("Eon golden") << 31u << 4u << "EonGoldCtrl";
    QTest::newRow("Fyn 63xx") << 44u << 5u << "Fyn63xxCtrl";
    QTest::newRow("Cyr extension") << 120u << 3u << "CyrExtSH8_EXTM";
    QTest::newRow("Ark module 303x") << 330u << 1u << "ArkMod303x";
    QTest::newRow("Ark module 30 diff") << 430u << 1u << "ArkMod30Diff";
    QTest::newRow("last row") << 277u << 3u << "CyrMod77";
}

void tst_FirmwareTypeTable::lookup()
{
    QFETCH(uint, code);
    QFETCH(uint, series);
    QFETCH(QString, name);
    uint32_t dwSeries = 0;
    QString sName;
    QVERIFY(lookupFirmwareType(code, dwSeries, sName));
    QCOMPARE(dwSeries, uint32_t(series));
    QCOMPARE(sName, name);
}

void tst_FirmwareTypeTable::missKeepsOutputs()
{
    for (uint32_t dwCode : {0u, 4u, 43u, 276u, 0xFFFFFFFFu}) {
        uint32_t dwSeries = 77;
        QString sName = QStringLiteral("kept");
        QVERIFY(!lookupFirmwareType(dwCode, dwSeries, sName));
        QCOMPARE(dwSeries, 77u);
        QCOMPARE(sName, QStringLiteral("kept"));
    }
}

// Every name starts with its series; Control names of the current series
// carry two family digits at positions 3 and 4; module names carry theirs
// after "Mod". Only code 24 may stand twice.
void tst_FirmwareTypeTable::namesFollowTheirSeries()
{
    const char* const apszSeries[] = {"", "Ark", "Bex", "Cyr", "Eon", "Fyn"};
    QCOMPARE(FirmwareTypeTable::size(), size_t(45));
    QSet<uint32_t> codes;
    for (const FirmwareTypeEntry* p = FirmwareTypeTable::begin(); p != FirmwareTypeTable::end(); ++p) {
        const QString sName = QString::fromLatin1(p->pszName);
        QVERIFY2(p->dwSeries >= 1 && p->dwSeries <= 5, p->pszName);
        QVERIFY2(sName.startsWith(QLatin1String(apszSeries[p->dwSeries])), p->pszName);
        if (sName.endsWith(QLatin1String("xxCtrl"))) {
            QVERIFY2(p->dwSeries >= 3, p->pszName);
            QVERIFY2(sName.at(3).isDigit() && sName.at(4).isDigit(), p->pszName);
        }
        if (sName.mid(3, 3) == QLatin1String("Mod"))
            QVERIFY2(sName.at(6).isDigit() && sName.at(7).isDigit(), p->pszName);
        QVERIFY2(!codes.contains(p->dwCode) || p->dwCode == 24, p->pszName);
        codes.insert(p->dwCode);
        QCOMPARE(FirmwareTypeTable::findByName(p->pszName), p);
    }
    QCOMPARE(QString::fromLatin1(FirmwareTypeTable::findByName("Cyr96xxCtrl")->pszName), QStringLiteral("Cyr96xxCtrl"));
}

QTEST_GUILESS_MAIN(tst_FirmwareTypeTable)
#include "test_firmware_type_table.moc"
