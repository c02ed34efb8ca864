// The memory test's error map as a plain class: failing words merged into
// ranges whatever order they come in (the map of all loops sees the memory
// again from its start), 32 ranges named and the rest counted, failed and
// stuck bits from expected and read words written out by hand.
#include "control/diagnostics/MemErrorMap.h"

#include <QtTest>

namespace {

struct Word
{
    uint64_t qwAddress;
    uint32_t dwExpected;
    uint32_t dwRead;
};

} // namespace

Q_DECLARE_METATYPE(QVector<Word>)

class TestMemErrorMap : public QObject
{
    Q_OBJECT

private slots:
    void rangesMergeInAnyOrder()
    {
        MemErrorMap o;
        // A second loop's words after the first's, one in the gap between two ranges.
        for (uint64_t qw : {0x10, 0x14, 0x20, 0x100, 0x8, 0xC, 0x18, 0x1C, 0x100, 0x200})
            o.vAdd(qw, 0, 1);
        const QVector<MemErrorMap::Range> ao = o.aoListedRanges();
        QCOMPARE(ao.size(), 3);
        QCOMPARE(ao[0].qwFirst, uint64_t{0x8});
        QCOMPARE(ao[0].qwLast, uint64_t{0x20});
        QCOMPARE(ao[1].qwFirst, uint64_t{0x100});
        QCOMPARE(ao[1].qwLast, uint64_t{0x100});
        QCOMPARE(ao[2].qwFirst, uint64_t{0x200});
        QCOMPARE(o.qwRangeCount(), uint64_t{3});
        QCOMPARE(o.qwWords(), uint64_t{10});
        QCOMPARE(o.qwFirstAddress(), uint64_t{0x8});
        QCOMPARE(o.qwLastAddress(), uint64_t{0x200});
    }

    void thirtyTwoRangesNamedTheRestCounted()
    {
        MemErrorMap o;
        for (uint64_t i = 0; i < 40; ++i)
            o.vAdd(i * 8, 0xFFFFFFFF, 0xFFFFFFFE);
        QCOMPARE(o.aoListedRanges().size(), 32);
        QCOMPARE(o.qwRangeCount(), uint64_t{40});
        const QStringList as = o.asText(QStringLiteral("Error map of loop 1"));
        QCOMPARE(as.value(0), QStringLiteral("Error map of loop 1: 40 failing words"));
        QCOMPARE(as.value(1), QStringLiteral("   First failing address: 0x00000000, last: 0x00000138"));
        QVERIFY2(as.value(2).startsWith(QStringLiteral("   Failing ranges: 0x00000000, 0x00000008, ")),
                 qPrintable(as.value(2)));
        QVERIFY2(as.value(2).endsWith(QStringLiteral(", 0x000000F8 and 8 more")), qPrintable(as.value(2)));
        QCOMPARE(as.value(3), QStringLiteral("   Failing data bits: bit 0 (0x00000001)"));
        QCOMPARE(as.value(4), QStringLiteral("   Stuck at 0: bit 0 (0x00000001); stuck at 1: none"));
        const QJsonObject oJson = o.oJson();
        QCOMPARE(oJson.value("ranges").toArray().size(), 32);
        QCOMPARE(oJson.value("moreRanges").toInt(), 8);
    }

    void failedAndStuckBits_data()
    {
        QTest::addColumn<QVector<Word>>("words");
        QTest::addColumn<uint>("failed");
        QTest::addColumn<uint>("stuckAt0");
        QTest::addColumn<uint>("stuckAt1");
        QTest::newRow("bit 3 always reads 0")
            << QVector<Word>{{0, 0x08, 0x00}, {4, 0x0C, 0x04}} << 0x08u << 0x08u << 0u;
        QTest::newRow("bit 3 flips both ways") << QVector<Word>{{0, 0x08, 0x00}, {4, 0x00, 0x08}} << 0x08u << 0u << 0u;
        QTest::newRow("bit 3 reads 0, bit 0 reads 1")
            << QVector<Word>{{0, 0x08, 0x01}, {4, 0x09, 0x01}} << 0x09u << 0x08u << 0x01u;
        QTest::newRow("a word read right is no error") << QVector<Word>{{0, 0x5, 0x5}} << 0u << 0u << 0u;
    }

    void failedAndStuckBits()
    {
        QFETCH(QVector<Word>, words);
        QFETCH(uint, failed);
        QFETCH(uint, stuckAt0);
        QFETCH(uint, stuckAt1);
        MemErrorMap o;
        for (const Word& w : words)
            o.vAdd(w.qwAddress, w.dwExpected, w.dwRead);
        QCOMPARE(o.dwFailedBits(), failed);
        QCOMPARE(o.dwStuckAt0(), stuckAt0);
        QCOMPARE(o.dwStuckAt1(), stuckAt1);
    }

    void bitTexts_data()
    {
        QTest::addColumn<uint>("bits");
        QTest::addColumn<QString>("text");
        QTest::newRow("none") << 0u << "none";
        QTest::newRow("one") << 0x20u << "bit 5 (0x00000020)";
        QTest::newRow("two apart") << 0x20001u << "bits 0, 17 (0x00020001)";
        QTest::newRow("a run and one") << 0x8000000Eu << "bits 1-3, 31 (0x8000000E)";
        QTest::newRow("all") << 0xFFFFFFFFu << "bits 0-31 (0xFFFFFFFF)";
    }

    void bitTexts()
    {
        QFETCH(uint, bits);
        QFETCH(QString, text);
        QCOMPARE(MemErrorMap::sBits(bits), text);
    }

    void blockWalkAddsOnlyDifferingWords()
    {
        const uint32_t adwExpected[6] = {1, 2, 3, 4, 5, 6};
        const uint32_t adwRead[6] = {1, 0, 3, 4, 0xFF, 6};
        MemErrorMap o;
        QCOMPARE(o.qwAddBlock(0x1000, adwExpected, adwRead, 6), uint64_t{2});
        QCOMPARE(o.qwFirstAddress(), uint64_t{0x1004});
        QCOMPARE(o.qwLastAddress(), uint64_t{0x1010});
        QCOMPARE(o.qwRangeCount(), uint64_t{2});
    }
};

QTEST_GUILESS_MAIN(TestMemErrorMap)
#include "test_mem_error_map.moc"
