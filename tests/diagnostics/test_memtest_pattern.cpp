// The memory test's word sequence: the lane generator gives exactly the words
// and the final state of the plain recurrence, over buffers of any length in
// a row; differences are counted exactly.
#include "control/diagnostics/MemTestPattern.h"

#include <QtTest>
#include <vector>

class TestMemTestPattern : public QObject
{
    Q_OBJECT

    static constexpr const char* ISA_NAMES[] = {"baseline", "AVX2", "AVX-512"};

    // Every instruction-set variant the processor has; one it lacks is skipped.
    static void vUseIsa(int lIsa)
    {
        if (MemTestPattern::lLimitInstructionSet(lIsa) != lIsa)
            QSKIP("the processor lacks this instruction set");
    }

private slots:
    void cleanup() { MemTestPattern::lLimitInstructionSet(2); }

    void lanesMatchThePlainRecurrence_data()
    {
        QTest::addColumn<int>("isa");
        QTest::addColumn<uint>("seed");
        QTest::addColumn<QVector<int>>("bufferWords");
        for (int lIsa = 0; lIsa < 3; ++lIsa) {
            const QByteArray ba = QByteArray(", ") + ISA_NAMES[lIsa];
            QTest::newRow("transfer halves" + ba) << lIsa << 12345u << QVector<int>{262144, 262144, 262144};
            QTest::newRow("odd lengths in a row" + ba)
                << lIsa << 0u << QVector<int>{1, 7, 8, 9, 15, 17, 31, 32, 33, 63, 64, 65, 1000, 3};
            QTest::newRow("largest seed" + ba) << lIsa << 0xFFFFFFFFu << QVector<int>{524288, 5};
            QTest::newRow("empty buffers" + ba) << lIsa << 42u << QVector<int>{0, 16, 0};
        }
    }

    void lanesMatchThePlainRecurrence()
    {
        QFETCH(int, isa);
        QFETCH(uint, seed);
        QFETCH(QVector<int>, bufferWords);
        vUseIsa(isa);
        MemTestPattern oPlain(seed);
        MemTestPattern oFast(seed);
        for (int lWords : bufferWords) {
            std::vector<uint32_t> oExpected(static_cast<size_t>(lWords));
            for (uint32_t& dw : oExpected)
                dw = oPlain.dwNext();
            std::vector<uint32_t> oActual(static_cast<size_t>(lWords), 0xDEADBEEF);
            oFast.vFill(oActual.data(), oActual.size());
            QVERIFY(oActual == oExpected);
            QCOMPARE(oFast.dwState(), oPlain.dwState());
        }
    }

    void firstWordsOfTheGenerator()
    {
        // s1 = 2531011, s2 = 2531011 * 214013 + 2531011 (mod 2^32)
        MemTestPattern o(0);
        const uint32_t s1 = 2531011u;
        const uint32_t s2 = s1 * 214013u + 2531011u;
        QCOMPARE(o.dwNext(), ((s1 & 0xFFFF8000u) << 1) | ((s2 >> 15) & 0xFFFFu));
        QCOMPARE(MemTestPattern::dwJump(0, 2), s2);
        QCOMPARE(MemTestPattern::dwJump(7, 0), 7u);
    }

    void readPhaseCountsExactly_data()
    {
        QTest::addColumn<int>("isa");
        QTest::addColumn<QVector<int>>("flipped");
        for (int lIsa = 0; lIsa < 3; ++lIsa) {
            const QByteArray ba = QByteArray(", ") + ISA_NAMES[lIsa];
            QTest::newRow("clean" + ba) << lIsa << QVector<int>{};
            QTest::newRow("first and last word" + ba) << lIsa << QVector<int>{0, 262143};
            QTest::newRow("two bits of one word" + ba) << lIsa << QVector<int>{1000, 1000};
            QTest::newRow("in the tail" + ba) << lIsa << QVector<int>{262140, 262141, 262142};
        }
    }

    void readPhaseCountsExactly()
    {
        QFETCH(int, isa);
        QFETCH(QVector<int>, flipped);
        vUseIsa(isa);
        MemTestPattern oWrite(777);
        std::vector<uint32_t> oBuffer(262144);
        oWrite.vFill(oBuffer.data(), oBuffer.size());
        int lBit = 0;
        for (int i : flipped)
            oBuffer[static_cast<size_t>(i)] ^= 1u << (lBit++ % 32);
        QSet<int> oWords(flipped.begin(), flipped.end());
        MemTestPattern oRead(777);
        // Split into two calls so the tail path counts too.
        const uint64_t qwErrors = oRead.qwCountDifferences(oBuffer.data(), 131075) +
                                  oRead.qwCountDifferences(oBuffer.data() + 131075, oBuffer.size() - 131075);
        QCOMPARE(qwErrors, uint64_t(oWords.size()));
        QCOMPARE(oRead.dwState(), oWrite.dwState());
    }

    void blockPatternWrapsAndCounts()
    {
        std::vector<uint32_t> oBlock(262144);
        vFillBlockPattern(oBlock.data(), oBlock.size(), 0x100000, 0xFFFFFFF0u);
        QCOMPARE(oBlock[0], 0x40000u - 16u);
        QCOMPARE(oBlock[5], 0x40000u - 11u);
        QCOMPARE(qwCountBlockDifferences(oBlock.data(), oBlock.size(), 0x100000, 0xFFFFFFF0u), 0ull);
        oBlock[7] = 0;
        QCOMPARE(qwCountBlockDifferences(oBlock.data(), oBlock.size(), 0x100000, 0xFFFFFFF0u), 1ull);
        QCOMPARE(qwCountBlockDifferences(oBlock.data(), oBlock.size(), 0, 0xFFFFFFF0u), uint64_t(oBlock.size()));
    }
};

QTEST_GUILESS_MAIN(TestMemTestPattern)
#include "test_memtest_pattern.moc"
