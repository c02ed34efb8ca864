// FIFO streaming with the card modes through the C interface: which card
// takes which mode, the channel mask, acquisition that needs the internal
// test source, replay that fills the on-board memory before the start and
// streams after, the command bits, and the scenario keys of the data path.
#include "SimLibrary.h"
#include "SimScenario.h"
#include "TestPaths.h"

#include <QFile>
#include <QtTest>

#include <cstdlib>
#include <memory>

namespace {

constexpr uint32_t BUF_DATA = 1000;
constexpr int32_t REG_COMMAND = 100;
constexpr int32_t REG_AVAIL_USER_LEN = 200;
constexpr int32_t REG_AVAIL_CARD_LEN = 202;
constexpr int32_t REG_TIMEOUT = 295130;
constexpr int32_t REG_CARD_MODE = 9500;
constexpr int32_t REG_CHANNEL_ENABLE = 11000;
constexpr int32_t REG_FIFO_TEST_MODE = 200121;
constexpr int32_t MODE_FIFO_READ = 16;
constexpr int32_t MODE_FIFO_WRITE = 2048;
constexpr uint32_t ERR_TIMEOUT = 263;
constexpr uint32_t ERR_INVALID_VALUE = 0x403;
constexpr uint32_t ERR_NOT_SUPPORTED = 0x404;
constexpr uint64_t NOTIFY = 64 * 1024;
constexpr uint64_t RING = 4 * NOTIFY;

enum Card
{
    DIGITIZER,
    GENERATOR,
    DIGITAL_IO,
    CARDS
};

// Digitizer with 4 channels, generator with 1 MiB of memory, digital I/O card.
const QByteArray SCENARIO = R"({"cards": [
  {"type": "0x094451", "serial": 1, "memoryMB": 8},
  {"type": "0x096451", "serial": 2, "memoryMB": 1},
  {"type": "0x097751", "serial": 3, "memoryMB": 8}
]})";

struct Ring
{
    void* pv = std::aligned_alloc(4096, RING);
    ~Ring() { std::free(pv); }
};

} // namespace

class TestSimFifoMode : public QObject
{
    Q_OBJECT

    std::unique_ptr<SimLibrary> m_poLib;
    drv_handle m_ah[CARDS] = {};
    SimLibrary& lib() { return *m_poLib; }

    uint32_t dwSet(Card e, int32_t lReg, int64_t llValue) { return lib().dwSetParam_i64(m_ah[e], lReg, llValue); }

private slots:
    void initTestCase()
    {
        const QString sPath = TestPaths::useScenario(SCENARIO, QStringLiteral("fifo.json"));
        QVERIFY(!sPath.isEmpty());
        qputenv("VDAQ_SIM_LOG", QFile::encodeName(TestPaths::tempDir() + QStringLiteral("/driver.log")));
        m_poLib = std::make_unique<SimLibrary>();
        QVERIFY2(m_poLib->bLoaded(), qPrintable(m_poLib->sError()));
        for (int i = 0; i < CARDS; ++i) {
            m_ah[i] = lib().hOpen(QByteArray("/dev/vdaq" + QByteArray::number(i)).constData());
            QVERIFY(m_ah[i]);
        }
    }

    void cleanupTestCase()
    {
        for (drv_handle h : m_ah)
            lib().vClose(h);
        m_poLib.reset();
    }

    void init()
    {
        for (int i = 0; i < CARDS; ++i) {
            dwSet(Card(i), REG_COMMAND, 0x40041);
            dwSet(Card(i), REG_COMMAND, 1);
            dwSet(Card(i), REG_TIMEOUT, 50);
        }
    }

    void cardModesFollowTheFunction_data()
    {
        QTest::addColumn<int>("card");
        QTest::addColumn<int>("mode");
        QTest::addColumn<uint>("result");
        QTest::newRow("digitizer acquires") << int(DIGITIZER) << MODE_FIFO_READ << 0u;
        QTest::newRow("digitizer cannot replay") << int(DIGITIZER) << MODE_FIFO_WRITE << ERR_INVALID_VALUE;
        QTest::newRow("generator replays") << int(GENERATOR) << MODE_FIFO_WRITE << 0u;
        QTest::newRow("generator cannot acquire") << int(GENERATOR) << MODE_FIFO_READ << ERR_INVALID_VALUE;
        QTest::newRow("digital I/O both ways") << int(DIGITAL_IO) << MODE_FIFO_WRITE << 0u;
        QTest::newRow("unknown mode") << int(DIGITAL_IO) << 3 << ERR_INVALID_VALUE;
    }

    void cardModesFollowTheFunction()
    {
        QFETCH(int, card);
        QFETCH(int, mode);
        QFETCH(uint, result);
        QCOMPARE(dwSet(Card(card), REG_CARD_MODE, mode), result);
        if (result) {
            QByteArray baText;
            QCOMPARE(lib().dwLastError(m_ah[card], &baText), result);
            QVERIFY2(baText.contains("Card mode"), baText.constData());
        }
    }

    void channelMask_data()
    {
        QTest::addColumn<qlonglong>("mask");
        QTest::addColumn<uint>("result");
        QTest::newRow("all four") << 0xFLL << 0u;
        QTest::newRow("none") << 0LL << ERR_INVALID_VALUE;
        QTest::newRow("a fifth channel") << 0x1FLL << ERR_INVALID_VALUE;
        QTest::newRow("bit 63") << qlonglong(0x8000000000000001ULL) << ERR_INVALID_VALUE;
    }

    void channelMask()
    {
        QFETCH(qlonglong, mask);
        QFETCH(uint, result);
        QCOMPARE(dwSet(DIGITIZER, REG_CHANNEL_ENABLE, mask), result);
    }

    // Acquisition has no signal here: only the internal test source delivers.
    void acquisitionNeedsTheTestSource_data()
    {
        QTest::addColumn<int>("testMode");
        QTest::newRow("test mode") << 1;
        QTest::newRow("no source") << 0;
    }

    void acquisitionNeedsTheTestSource()
    {
        QFETCH(int, testMode);
        Ring oRing;
        QCOMPARE(dwSet(DIGITIZER, REG_FIFO_TEST_MODE, testMode), 0u);
        QCOMPARE(dwSet(DIGITIZER, REG_CARD_MODE, MODE_FIFO_READ), 0u);
        QCOMPARE(dwSet(DIGITIZER, REG_COMMAND, 2), 0u);
        QCOMPARE(lib().dwDefTransfer_i64(m_ah[DIGITIZER], BUF_DATA, 1, NOTIFY, oRing.pv, 0, RING), 0u);
        QCOMPARE(dwSet(DIGITIZER, REG_COMMAND, 0x1000C), 0u);
        uint64_t qwMoved = 0;
        for (int i = 0; i < 100; ++i) {
            const uint32_t dw = dwSet(DIGITIZER, REG_COMMAND, 0x20000);
            if (!testMode) {
                QCOMPARE(dw, ERR_TIMEOUT);
                return;
            }
            QCOMPARE(dw, 0u);
            const int64_t llAvail = lib().llRead(m_ah[DIGITIZER], REG_AVAIL_USER_LEN);
            QVERIFY(llAvail >= int64_t(NOTIFY) && llAvail <= int64_t(RING));
            QCOMPARE(dwSet(DIGITIZER, REG_AVAIL_CARD_LEN, llAvail), 0u);
            qwMoved += uint64_t(llAvail);
        }
        // Far more than the card's memory: the stream does not end with it.
        QVERIFY(qwMoved >= 100 * NOTIFY);
        QCOMPARE(dwSet(DIGITIZER, REG_COMMAND, 0x40040), 0u);
    }

    // The 1 MiB generator takes 1 MiB before its start, then streams on.
    void replayFillsTheMemoryBeforeTheStart()
    {
        Ring oRing;
        QCOMPARE(dwSet(GENERATOR, REG_FIFO_TEST_MODE, 1), 0u);
        QCOMPARE(dwSet(GENERATOR, REG_CARD_MODE, MODE_FIFO_WRITE), 0u);
        QCOMPARE(lib().dwDefTransfer_i64(m_ah[GENERATOR], BUF_DATA, 0, NOTIFY, oRing.pv, 0, RING), 0u);
        QCOMPARE(dwSet(GENERATOR, REG_COMMAND, 2), 0u);
        QCOMPARE(dwSet(GENERATOR, REG_AVAIL_CARD_LEN, RING), 0u);
        QCOMPARE(dwSet(GENERATOR, REG_COMMAND, 0x10000), 0u);
        uint64_t qwHanded = RING;
        while (qwHanded < (1 << 20)) {
            QCOMPARE(dwSet(GENERATOR, REG_COMMAND, 0x20000), 0u);
            QCOMPARE(lib().llRead(m_ah[GENERATOR], REG_AVAIL_USER_LEN), int64_t(RING));
            QCOMPARE(dwSet(GENERATOR, REG_AVAIL_CARD_LEN, RING), 0u);
            qwHanded += RING;
        }
        // The memory is full: what is handed now stays until the card runs.
        QCOMPARE(dwSet(GENERATOR, REG_AVAIL_CARD_LEN, RING), 0u);
        QCOMPARE(lib().llRead(m_ah[GENERATOR], REG_AVAIL_USER_LEN), 0LL);
        QCOMPARE(dwSet(GENERATOR, REG_COMMAND, 0x20000), ERR_TIMEOUT);
        QCOMPARE(dwSet(GENERATOR, REG_COMMAND, 12), 0u);
        for (int i = 0; i < 50; ++i) {
            QCOMPARE(dwSet(GENERATOR, REG_COMMAND, 0x20000), 0u);
            QCOMPARE(dwSet(GENERATOR, REG_AVAIL_CARD_LEN, lib().llRead(m_ah[GENERATOR], REG_AVAIL_USER_LEN)), 0u);
        }
        QCOMPARE(dwSet(GENERATOR, REG_COMMAND, 0x40040), 0u);
    }

    void commandBits_data()
    {
        QTest::addColumn<qlonglong>("command");
        QTest::addColumn<uint>("result");
        QTest::newRow("write setup") << 2LL << 0u;
        QTest::newRow("card and DMA stop") << 0x40040LL << 0u;
        QTest::newRow("unknown bit") << 0x100LL << ERR_NOT_SUPPORTED;
        QTest::newRow("nothing") << 0LL << ERR_NOT_SUPPORTED;
    }

    void commandBits()
    {
        QFETCH(qlonglong, command);
        QFETCH(uint, result);
        QCOMPARE(dwSet(DIGITAL_IO, REG_COMMAND, command), result);
    }

    void dataPathKeys_data()
    {
        QTest::addColumn<QByteArray>("card");
        QTest::addColumn<QString>("problem");
        QTest::addColumn<qulonglong>("rate");
        QTest::newRow("rate and latency")
            << QByteArray(R"("transferRate": 3400, "transferLatencyUs": 5)") << "" << 3400000000ULL;
        QTest::newRow("negative rate") << QByteArray(R"("transferRate": -1)") << "cards[0].transferRate: expected"
                                       << 0ULL;
        QTest::newRow("latency of hours")
            << QByteArray(R"("transferLatencyUs": 7200000000)") << "cards[0].transferLatencyUs: expected" << 0ULL;
    }

    void dataPathKeys()
    {
        QFETCH(QByteArray, card);
        QFETCH(QString, problem);
        QFETCH(qulonglong, rate);
        SimScenario oScenario;
        QStringList asErrors;
        QVERIFY(SimScenarioParser::bParse(R"({"cards": [{"type": "0x094451", )" + card + "}]}",
                                          QStringLiteral("rate.json"), oScenario, asErrors));
        if (problem.isEmpty()) {
            QVERIFY(asErrors.isEmpty());
            QCOMPARE(oScenario.aoCards.value(0).qwTransferRate, rate);
            QCOMPARE(oScenario.aoCards.value(0).dwTransferLatencyUs, 5u);
        } else {
            QCOMPARE(asErrors.size(), 1);
            QVERIFY2(asErrors.first().startsWith("rate.json: " + problem), qPrintable(asErrors.first()));
        }
    }
};

QTEST_GUILESS_MAIN(TestSimFifoMode)
#include "test_sim_fifo_mode.moc"
