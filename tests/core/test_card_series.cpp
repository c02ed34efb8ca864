#include "control/core/CardSeries.h"

#include <QtTest>

class TestCardSeries : public QObject
{
    Q_OBJECT

private slots:
    void xioLines_data();
    void xioLines();
    void driverFamily_data();
    void driverFamily();
    void moduleB_data();
    void moduleB();
};

void TestCardSeries::xioLines_data()
{
    QTest::addColumn<int>("lSeries");
    QTest::addColumn<int>("lFeatures");
    QTest::addColumn<int>("lLines");

    QTest::newRow("Ark") << 3 << 0 << 0;
    QTest::newRow("Ark-Exp") << 4 << 0x40000 << 0;
    QTest::newRow("Bex") << 5 << 0 << 2;
    QTest::newRow("Bex-Exp") << 6 << 0 << 2;
    QTest::newRow("Cyr") << 7 << 0 << 3;
    QTest::newRow("Cyr with SMA option") << 7 << 0x40000 << 11;
    QTest::newRow("Cyr FX2 bit adds nothing") << 7 << 0x80000 << 3;
    QTest::newRow("Dax") << 8 << 0xC0000 << 3;
    QTest::newRow("Eon") << 9 << 0 << 4;
    QTest::newRow("Eon with SMB option") << 9 << 0x40000 << 20;
    QTest::newRow("Eon with FX2 option") << 9 << 0x80000 << 20;
    QTest::newRow("Fyn") << 10 << 0xC0000 << 4;
    QTest::newRow("unknown") << 11 << 0 << 0;
}

void TestCardSeries::xioLines()
{
    QFETCH(int, lSeries);
    QFETCH(int, lFeatures);
    QFETCH(int, lLines);
    QCOMPARE(CardSeries::lXioLines(lSeries, lFeatures), lLines);
}

void TestCardSeries::driverFamily_data()
{
    QTest::addColumn<int>("lSeries");
    QTest::addColumn<int>("lFamily");
    QTest::addColumn<bool>("bPcie");

    QTest::newRow("2") << 2 << 0 << false;
    QTest::newRow("Ark") << 3 << 1 << false;
    QTest::newRow("Ark-Exp") << 4 << 1 << true;
    QTest::newRow("Bex") << 5 << 1 << false;
    QTest::newRow("Bex-Exp") << 6 << 1 << true;
    QTest::newRow("Cyr") << 7 << 2 << true;
    QTest::newRow("Fyn") << 10 << 2 << true;
    QTest::newRow("11") << 11 << 0 << false;
}

void TestCardSeries::driverFamily()
{
    QFETCH(int, lSeries);
    QFETCH(int, lFamily);
    QFETCH(bool, bPcie);
    QCOMPARE(CardSeries::lDriverFamily(lSeries), lFamily);
    QCOMPARE(CardSeries::bPcie(lSeries), bPcie);
}

// Only an Eon (series 9) of two or more modules has a module B.
void TestCardSeries::moduleB_data()
{
    QTest::addColumn<int>("lSeries");
    QTest::addColumn<int>("lModules");
    QTest::addColumn<bool>("bModuleB");
    QTest::newRow("Eon, one module") << 9 << 1 << false;
    QTest::newRow("Eon, two modules") << 9 << 2 << true;
    QTest::newRow("Eon, four modules") << 9 << 4 << true;
    QTest::newRow("Eon, modules unknown") << 9 << 0 << false;
    QTest::newRow("Dax, two modules") << 8 << 2 << false;
    QTest::newRow("Fyn, two modules") << 10 << 2 << false;
    QTest::newRow("Cyr, two modules") << 7 << 2 << false;
}

void TestCardSeries::moduleB()
{
    QFETCH(int, lSeries);
    QFETCH(int, lModules);
    QFETCH(bool, bModuleB);
    QCOMPARE(CardSeries::bModuleB(lSeries, lModules), bModuleB);
}

QTEST_APPLESS_MAIN(TestCardSeries)
#include "test_card_series.moc"
