#include "control/core/CardNameFormatter.h"

#include <QtTest>

class TestCardNameFormatter : public QObject
{
    Q_OBJECT

private slots:
    void names_data();
    void names();
};

void TestCardNameFormatter::names_data()
{
    QTest::addColumn<int>("lCardType");
    QTest::addColumn<int>("lSerialNumber");
    QTest::addColumn<QString>("sExpected");

    // Model form of every series, with and without serial number.
    QTest::newRow("Ark") << 0x30221 << -1 << "Ark.0221";
    QTest::newRow("Ark-Exp") << 0x44011 << 7 << "Ark.4011-Exp sn 00007";
    QTest::newRow("Bex") << 0x53021 << -1 << "Bex.3021";
    QTest::newRow("Bex-Exp") << 0x63021 << 99999 << "Bex.3021-Exp sn 99999";
    QTest::newRow("Cyr") << 0x74450 << 123 << "Cyr.4450-x8 sn 00123";
    QTest::newRow("Dax") << 0x82211 << -1 << "Dax.2211-x4";
    QTest::newRow("Eon") << 0x96631 << 12345 << "Eon.6631-x4 sn 12345";
    QTest::newRow("Fyn") << 0xA2223 << 1 << "Fyn.2223-x16 sn 00001";
    QTest::newRow("hex model digits") << 0x7AB0C << -1 << "Cyr.ab0c-x8";
    QTest::newRow("serial wider than 5 digits") << 0x74450 << 1234567 << "Cyr.4450-x8 sn 1234567";
    QTest::newRow("serial 0 is a serial") << 0x74450 << 0 << "Cyr.4450-x8 sn 00000";

    // Bits 0-7 zero name a whole family; a serial number is never appended.
    QTest::newRow("Ark family") << 0x30200 << -1 << "Ark.02xx family";
    QTest::newRow("Ark-Exp family") << 0x44400 << 5 << "Ark.44xx-Exp family";
    QTest::newRow("Bex family") << 0x53000 << -1 << "Bex.30xx family";
    QTest::newRow("Bex-Exp family") << 0x63000 << -1 << "Bex.30xx-Exp family";
    QTest::newRow("Cyr family") << 0x74400 << 123 << "Cyr.44xx-x8 family";
    QTest::newRow("Dax family") << 0x82200 << -1 << "Dax.22xx-x4 family";
    QTest::newRow("Eon family") << 0x96600 << -1 << "Eon.66xx-x4 family";
    QTest::newRow("Fyn family") << 0xA2200 << -1 << "Fyn.22xx-x16 family";
    QTest::newRow("family 0") << 0x70000 << -1 << "Cyr.00xx-x8 family";

    // Other series: the raw code, and no serial number.
    QTest::newRow("unknown series") << 0x0B1234 << 55 << "unknown b1234";
    QTest::newRow("unknown short code") << 0x12 << -1 << "unknown 0012";
    QTest::newRow("unknown family") << 0x0B1200 << -1 << "unknown b12 family";
    QTest::newRow("unknown family short") << 0x100 << -1 << "unknown 01 family";
    QTest::newRow("zero code") << 0 << -1 << "unknown 00 family";
    QTest::newRow("negative code") << int(0xFFFF4450) << 3 << "unknown ffff4450";
    QTest::newRow("series bits only count") << 0x1074450 << 3 << "Cyr.4450-x8 sn 00003";
}

void TestCardNameFormatter::names()
{
    QFETCH(int, lCardType);
    QFETCH(int, lSerialNumber);
    QFETCH(QString, sExpected);
    QCOMPARE(CardNameFormatter::sCardName(lCardType, lSerialNumber), sExpected);
}

QTEST_APPLESS_MAIN(TestCardNameFormatter)
#include "test_card_name_formatter.moc"
