// On-board memory and data transfers of the simulated cards through the C
// interface: block transfers at offsets, FIFO streams both ways (with wrap
// at the end of memory), memory bit errors, the transfer faults of the
// scenario, refused definitions, and two cards streaming from two threads.
#include "SimLibrary.h"
#include "SimMemory.h"
#include "SimScenario.h"
#include "TestPaths.h"

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QSettings>
#include <QThread>
#include <QtTest>

#include <cstring>
#include <functional>
#include <vector>

namespace {

// One MiB is 1 << 20 = 1048576 bytes, so MIB / 4 = 262144 is the number of 32-bit words in one
// MiB; the helpers below step through ring halves in those words.
constexpr qulonglong MIB = 1 << 20;
// The FIFO helpers use a 2 MiB ring of two 1 MiB halves: while the card works on one half, the
// test fills or empties the other.
constexpr qulonglong RING = 2 * MIB;
constexpr uint32_t BUF_DATA = 1000;
constexpr int32_t REG_COMMAND = 100;
constexpr int32_t REG_AVAIL_USER_LEN = 200;
constexpr int32_t REG_AVAIL_CARD_LEN = 202;
constexpr int32_t REG_TIMEOUT = 295130;
constexpr int32_t CMD_RESET = 1;
constexpr int32_t CMD_START = 0x10000;
constexpr int32_t CMD_WAIT = 0x20000;
// 0x30000 is CMD_START | CMD_WAIT (0x10000 | 0x20000); blockRoundTrip checks that sending
// CMD_START and then CMD_WAIT gives the same data as this single command.
constexpr int32_t CMD_START_WAIT = 0x30000;
constexpr int32_t CMD_STOP = 0x40000;
// Errors are compared both as return values and as what dwLastError then reports for the same
// handle; ERR_TIMEOUT comes from the stalled cards' waits, ERR_CLOCK from starts on the CLOCK
// card.
constexpr uint32_t ERR_TIMEOUT = 263;
constexpr uint32_t ERR_CLOCK = 268;
// Each of these four is the expected answer of at least one case below: an absent register, a
// value out of range, an unknown buffer type or command, and direction 2.
constexpr uint32_t ERR_INVALID_REGISTER = 0x402;
constexpr uint32_t ERR_INVALID_VALUE = 0x403;
constexpr uint32_t ERR_NOT_SUPPORTED = 0x404;
constexpr uint32_t ERR_INVALID_ARGUMENT = 0x405;

// Card list of the scenario, by device index.
enum Card
{
    // The order matches the cards array of SCENARIO, so index i is opened as /dev/vdaq<i> and, for
    // scenario cards, has serial i + 1; initTestCase checks both.
    CLEAN,       // 8 MiB
    // The scenario gives this size in bytes (3145728 = 3 * 1048576), so the 7 MiB FIFO read and
    // the 4 MiB FIFO write pass the end of memory.
    SMALL,       // 3 MiB: FIFO streams wrap
    BIT_ERRORS,  // 8 MiB with weak cells
    CLOCK,       // clock section not locked
    // afterBytes 3145728 is exactly 3 MiB, so a 3 MiB stream still completes while longer ones
    // stall; only writes stall.
    STALL_WRITE, // stops taking data after 3 MiB
    // afterBytes "0x100000" is 1 MiB written as a hex string; only reads stop, so FIFO writes to
    // this card still finish.
    STALL_READ,  // stops delivering after 1 MiB
    // Its transferError has code 0x321 on reads: defining a read transfer fails, a write transfer
    // does not.
    DEFINE_ERROR,
    NO_COMMAND, // the command register is absent
    SECOND,     // 64 MiB, for the two-thread case
    THIRD,      // 64 MiB
    // Not in SCENARIO: this is the card initTestCase writes into the settings store with Memory
    // 16384, that is 16 GiB, and it follows the ten scenario cards at index 10.
    DEMO,       // demo card of the store, 16 GiB
    // CARDS = 11 sizes the handle array and bounds the open loop.
    CARDS
};

// Resident memory of this process in KiB.
int64_t llResidentKiB()
{
    // On a system without this file the open fails and the function answers -1.
    QFile oStatus(QStringLiteral("/proc/self/status"));
    if (!oStatus.open(QIODevice::ReadOnly))
        return -1;
    for (const QByteArray& baLine : oStatus.readAll().split('\n')) {
        // Example: "VmRSS:    52344 kB" loses its six-character key, trims to "52344 kB", splits
        // at the space and yields 52344.
        if (baLine.startsWith("VmRSS:"))
            return baLine.mid(6).trimmed().split(' ').value(0).toLongLong();
    }
    return -1;
}

// Ten cards in Card order, with sizes as memoryMB or bytes and numbers as hex strings or integers.
// The memoryErrors forms match what bitErrorsAtTheirAddresses expects: a bare address flips bit 0
// there; address 0x200001 bit 7 is bit 15 of the word at 0x200000 on a little-endian host; count 3
// with stride 8 repeats bit 2 at 0x400000, 0x400008 and 0x400010; writes [2] limits that error to
// the second whole write.
const QByteArray SCENARIO = R"({
  "driver": {"version": "2.12.5072"},
  "cards": [
    {"type": "0x094451", "serial": 1, "memoryMB": 8},
    {"type": "0x094451", "serial": 2, "memory": 3145728},
    {"type": "0x094451", "serial": 3, "memoryMB": 8, "memoryErrors": [
        "0x100",
        {"address": "0x200001", "bit": 7},
        {"address": "0x400000", "bit": 2, "count": 3, "stride": 8},
        {"address": "0x600000", "bit": 0, "writes": [2]}]},
    {"type": "0x094451", "serial": 4, "memoryMB": 8, "clockNotLocked": true},
    {"type": "0x094451", "serial": 5, "memoryMB": 8, "transferTimeout": {"afterBytes": 3145728, "direction": "write"}},
    {"type": "0x094451", "serial": 6, "memoryMB": 8, "transferTimeout": {"afterBytes": "0x100000", "direction": "read"}},
    {"type": "0x094451", "serial": 7, "memoryMB": 8,
     "transferError": {"code": "0x321", "text": "DMA engine fault", "direction": "read"}},
    {"type": "0x094451", "serial": 8, "memoryMB": 8, "absent": [100]},
    {"type": "0x094451", "serial": 9, "memoryMB": 64},
    {"type": "0x094451", "serial": 10, "memoryMB": 64}
  ]
})";

// Word i of a test stream.
uint32_t dwStreamWord(uint32_t dwSeed, uint64_t qwIndex)
{
    // Deterministic, so any word can be checked without keeping the stream: the 64-bit product is
    // cut to its low 32 bits and XORed with the seed. Index 0 gives the seed itself, so
    // dwStreamWord(1003, 0) is 1003, and two streams with different seeds differ in every word.
    return static_cast<uint32_t>(qwIndex * 2654435761u) ^ dwSeed;
}

// A page-aligned transfer buffer.
struct Buffer
{
    // aligned_alloc wants whole pages.
    explicit Buffer(uint64_t qwBytes)
        : qwLen(qwBytes), pdw(static_cast<uint32_t*>(std::aligned_alloc(4096, (qwBytes + 4095) / 4096 * 4096)))
    {
        // Only the requested bytes are zeroed, so a read that delivers nothing leaves zeros.
        // Example: Buffer(1004) allocates (1004 + 4095) / 4096 * 4096 = 4096 bytes and clears 1004
        // of them.
        std::memset(pdw, 0, qwBytes);
    }
    // std::free is the release that matches std::aligned_alloc.
    ~Buffer() { std::free(pdw); }
    // Copies are deleted so no two Buffers ever free the same block.
    Buffer(const Buffer&) = delete;
    Buffer& operator=(const Buffer&) = delete;
    uint8_t* pby() const { return reinterpret_cast<uint8_t*>(pdw); }
    // The requested length, not the page-rounded size of the allocation.
    uint64_t qwLen;
    // Passed as the data buffer of dwDefTransfer_i64; the card reads from or fills it while a
    // transfer runs.
    uint32_t* pdw;
};

} // namespace

// Opens every card once in initTestCase and keeps the handles for all tests. Each helper returns
// the first nonzero error of its call chain and makes no further call after it.
class TestSimTransfer : public QObject
{
    Q_OBJECT

    std::unique_ptr<SimLibrary> m_poLib;
    // Indexed by Card; a zero entry is a card that did not open and is skipped on cleanup.
    drv_handle m_ahCards[CARDS] = {};

    // Dereferences m_poLib unchecked, so it may only be called between its creation in
    // initTestCase and the reset in cleanupTestCase.
    const SimLibrary& lib() const { return *m_poLib; }

    // Notify 0 makes the definition a single block of qwLen bytes at card offset qwOffset; dwDir 0
    // writes the buffer to the card and 1 reads into it; CMD_START_WAIT runs it to the end. A
    // refused definition returns its error without a start, so an older definition is not run in
    // its place.
    uint32_t dwBlock(drv_handle h, uint32_t dwDir, const Buffer& oBuf, uint64_t qwOffset, uint64_t qwLen) const
    {
        uint32_t dw = lib().dwDefTransfer_i64(h, BUF_DATA, dwDir, 0, oBuf.pdw, qwOffset, qwLen);
        return dw ? dw : lib().dwSetParam_i32(h, REG_COMMAND, CMD_START_WAIT);
    }

    // Streams qwTotal bytes to the card as the memory test does: fill a
    // half, hand it over, start or wait; then wait until the card took all.
    uint32_t dwFifoWrite(drv_handle h, uint32_t dwSeed, uint64_t qwTotal, bool* pbAllTaken = nullptr) const
    {
        // A fresh ring per call; half 1 begins MIB / 4 = 262144 words in.
        Buffer oRing(RING);
        // Direction 0 with notify MIB defines a FIFO write over the whole 2 MiB ring from card
        // offset 0.
        uint32_t dw = lib().dwDefTransfer_i64(h, BUF_DATA, 0, MIB, oRing.pdw, 0, RING);
        if (!dw)
            dw = lib().dwSetParam_i32(h, REG_AVAIL_CARD_LEN, 0);
        // One pass per MiB until the first error; a total that is not whole MiB rounds up, so 3
        // MiB + 1 byte gives four passes. Passes alternate halves 0, 1, 0, 1. Only the first pass
        // starts the card; every later one waits, and that wait is where a stalled card answers
        // ERR_TIMEOUT.
        for (uint64_t i = 0; i * MIB < qwTotal && !dw; ++i) {
            uint32_t* pdwHalf = oRing.pdw + (i % 2) * (MIB / 4);
            for (uint64_t j = 0; j < MIB / 4; ++j)
                pdwHalf[j] = dwStreamWord(dwSeed, i * (MIB / 4) + j);
            // Handing over MIB bytes tells the card one more half is ready; the card refuses it
            // when less is free, see fifoHandOverBeyondTheRingIsRefused.
            dw = lib().dwSetParam_i32(h, REG_AVAIL_CARD_LEN, MIB);
            if (!dw)
                dw = lib().dwSetParam_i32(h, REG_COMMAND, i == 0 ? CMD_START : CMD_WAIT);
        }
        // All taken means no error and a free length of the whole ring, 2097152 bytes. On
        // STALL_WRITE with 4 MiB the passes end without error, but the card stopped at 3 MiB, so
        // this is false.
        if (pbAllTaken)
            *pbAllTaken = !dw && lib().lRead(h, REG_AVAIL_USER_LEN) == static_cast<int32_t>(RING);
        // The stop is sent only after a clean run, so the returned code is the first failure of
        // the chain.
        if (!dw)
            dw = lib().dwSetParam_i32(h, REG_COMMAND, CMD_STOP);
        return dw;
    }

    // Reads qwTotal bytes of stream; returns the words as read.
    uint32_t dwFifoRead(drv_handle h, uint64_t qwTotal, std::vector<uint32_t>& adwOut) const
    {
        Buffer oRing(RING);
        // Direction 1 with notify MIB: a FIFO read of card memory from offset 0 into the ring.
        uint32_t dw = lib().dwDefTransfer_i64(h, BUF_DATA, 1, MIB, oRing.pdw, 0, RING);
        // Start and wait come before the loop so the first half is filled before it is copied.
        if (!dw)
            dw = lib().dwSetParam_i32(h, REG_COMMAND, CMD_START_WAIT);
        // Each pass copies one half, hands it back and waits for the next. Output is appended, so
        // after a failure adwOut keeps what came: on STALL_READ the first MiB (262144 words)
        // arrives, then the wait of pass 0 times out.
        for (uint64_t i = 0; i * MIB < qwTotal && !dw; ++i) {
            const uint32_t* pdwHalf = oRing.pdw + (i % 2) * (MIB / 4);
            adwOut.insert(adwOut.end(), pdwHalf, pdwHalf + MIB / 4);
            dw = lib().dwSetParam_i32(h, REG_AVAIL_CARD_LEN, MIB);
            if (!dw)
                dw = lib().dwSetParam_i32(h, REG_COMMAND, CMD_WAIT);
        }
        if (!dw)
            dw = lib().dwSetParam_i32(h, REG_COMMAND, CMD_STOP);
        return dw;
    }

    // The whole memory as a block read.
    std::vector<uint32_t> adwMemory(drv_handle h, uint64_t qwBytes) const
    {
        // Any error gives an empty vector, which the callers' size or equality checks then report.
        // 8 MiB gives 2097152 words, the 2 * MIB that fifoWriteThenFifoReadReturnsTheStream
        // checks.
        Buffer oBuf(qwBytes);
        const uint32_t dw = dwBlock(h, 1, oBuf, 0, qwBytes);
        if (dw)
            return {};
        return std::vector<uint32_t>(oBuf.pdw, oBuf.pdw + qwBytes / 4);
    }

    // Writes stream words 0 to qwBytes / 4 - 1 from offset 0, so memory word i should then read
    // dwStreamWord(dwSeed, i).
    void vWriteWhole(drv_handle h, uint64_t qwBytes, uint32_t dwSeed) const
    {
        Buffer oBuf(qwBytes);
        for (uint64_t i = 0; i < qwBytes / 4; ++i)
            oBuf.pdw[i] = dwStreamWord(dwSeed, i);
        // A failing QCOMPARE returns from this helper only; the failure is still recorded for the
        // running test.
        QCOMPARE(dwBlock(h, 0, oBuf, 0, qwBytes), 0u);
    }

private slots:
    // The scenario file and the log variable are set first, then the store gains the demo card;
    // the cards opened below are the ten of SCENARIO plus this one.
    void initTestCase()
    {
        const QString sPath = TestPaths::useScenario(SCENARIO, QStringLiteral("transfer.json"));
        QVERIFY(!sPath.isEmpty());
        qputenv("VDAQ_SIM_LOG", QFile::encodeName(TestPaths::tempDir() + QStringLiteral("/driver.log")));
        {
            QSettings oStore(QSettings::NativeFormat, QSettings::UserScope, QStringLiteral("Veltrona GmbH"),
                             QStringLiteral("vdaq-driver"));
            oStore.beginGroup(QStringLiteral("Demo Card # 01"));
            oStore.setValue(QStringLiteral("Type"), 0x094451);
            oStore.setValue(QStringLiteral("Memory"), 16384);
            oStore.setValue(QStringLiteral("DemoSyncGroup"), -1);
            oStore.endGroup();
        }
        // Created only after the environment and the store are prepared; sError explains a failed
        // load.
        m_poLib = std::make_unique<SimLibrary>();
        QVERIFY2(m_poLib->bLoaded(), qPrintable(m_poLib->sError()));
        for (int i = 0; i < CARDS; ++i) {
            // Device names /dev/vdaq0 to /dev/vdaq10 follow the Card order.
            m_ahCards[i] = lib().hOpen(QByteArray("/dev/vdaq" + QByteArray::number(i)).constData());
            QVERIFY2(m_ahCards[i], QByteArray::number(i).constData());
            // The demo card has no scenario serial; its demo flag identifies it instead.
            if (i != DEMO)
                QCOMPARE(lib().lRead(m_ahCards[i], VDAQ_REG_SERIAL_NUMBER), i + 1);
        }
        QCOMPARE(lib().lRead(m_ahCards[DEMO], VDAQ_REG_DEMO_FLAG), 1);
    }

    // Handles are closed while the library still exists: lib() after the reset would dereference a
    // null pointer.
    void cleanupTestCase()
    {
        for (drv_handle h : m_ahCards) {
            if (h)
                lib().vClose(h);
        }
        m_poLib.reset();
    }

    // Runs before each test function and each data row. The reset drops the transfer definition
    // (see refusedDefinitionsSayWhyAndChangeNothing) and restarts a stalled card's byte count (see
    // stalledReadAndBlockTransfersTimeOut); its result is not checked.
    void init()
    {
        for (drv_handle h : m_ahCards)
            lib().dwSetParam_i32(h, REG_COMMAND, CMD_RESET);
    }

    // The version is packed as major << 24 | minor << 16 | build: 33554432 + 786432 + 5072 =
    // 34345936 for the scenario's "2.12.5072".
    void cardHandleAnswersTheDriverVersion()
    {
        // The transfer method depends on it: the program reads it on the card's handle.
        QCOMPARE(lib().lRead(m_ahCards[CLEAN], VDAQ_REG_DRIVER_VERSION), (2 << 24) | (12 << 16) | 5072);
        // Handle 0 answers the same value.
        QCOMPARE(lib().lRead(0, VDAQ_REG_DRIVER_VERSION), (2 << 24) | (12 << 16) | 5072);
    }

    // All rows stay inside CLEAN's 8 MiB and clear of 6 to 7 MiB, the range blockRoundTrip reads
    // to check that untouched memory is zero.
    void blockRoundTrip_data()
    {
        QTest::addColumn<qulonglong>("offset");
        QTest::addColumn<qulonglong>("length");
        QTest::newRow("first MiB") << 0ull << MIB;
        QTest::newRow("across a chunk border") << 3 * MIB + 4096 << 2 * MIB;
        QTest::newRow("last MiB") << 7 * MIB << MIB;
        // Neither offset nor length is a multiple of four, so the transfer has partial words at
        // both ends.
        QTest::newRow("odd offset and length") << 5 * MIB + 13 << 1001ull;
    }

    void blockRoundTrip()
    {
        QFETCH(qulonglong, offset);
        QFETCH(qulonglong, length);
        const drv_handle hCard = m_ahCards[CLEAN];
        Buffer oOut(length + 3);
        // Byte i is (i * 7 + offset) mod 256, so each row writes different bytes; offset 0 gives
        // 0, 7, 14 and so on.
        for (uint64_t i = 0; i < length; ++i)
            oOut.pby()[i] = static_cast<uint8_t>(i * 7 + offset);
        // Before: untouched memory reads as zero, so the neighbours must stay zero.
        Buffer oBefore(MIB);
        // No row writes 6 to 7 MiB, so anything other than zero there means an earlier write ran
        // past its range.
        QCOMPARE(dwBlock(hCard, 1, oBefore, 6 * MIB, MIB), 0u);
        QVERIFY(std::all_of(oBefore.pby(), oBefore.pby() + MIB, [](uint8_t b) { return b == 0; }));

        QCOMPARE(dwBlock(hCard, 0, oOut, offset, length), 0u);
        Buffer oIn(length + 3);
        QCOMPARE(dwBlock(hCard, 1, oIn, offset, length), 0u);
        QVERIFY(std::memcmp(oIn.pby(), oOut.pby(), length) == 0);
        // Start and wait as two commands give the same.
        Buffer oAgain(length + 3);
        // Notify 0 again makes it a block; here the start and the wait are separate commands.
        QCOMPARE(lib().dwDefTransfer_i64(hCard, BUF_DATA, 1, 0, oAgain.pdw, offset, length), 0u);
        QCOMPARE(lib().dwSetParam_i32(hCard, REG_COMMAND, CMD_START), 0u);
        QCOMPARE(lib().dwSetParam_i32(hCard, REG_COMMAND, CMD_WAIT), 0u);
        QVERIFY(std::memcmp(oAgain.pby(), oOut.pby(), length) == 0);
        // Zero the range again for the next row.
        Buffer oZero(length + 3);
        // Re-zeroing keeps memory outside the range under test at zero, for the next row and for
        // later tests on this card.
        QCOMPARE(dwBlock(hCard, 0, oZero, offset, length), 0u);
    }

    void refusedDefinitionsSayWhyAndChangeNothing_data()
    {
        QTest::addColumn<uint>("bufType");
        QTest::addColumn<uint>("direction");
        QTest::addColumn<uint>("notify");
        QTest::addColumn<qulonglong>("offset");
        QTest::addColumn<qulonglong>("length");
        QTest::addColumn<uint>("error");
        QTest::addColumn<QString>("text");
        // Start 8388604 plus 8 bytes ends at 8388612, four bytes past 8388608.
        QTest::newRow("beyond the memory") << 1000u << 0u << 0u << 8 * MIB - 4 << 8ull << ERR_INVALID_VALUE
                                           << "exceeds the on-board memory of 8388608 bytes";
        // ~0 + 8 wraps to 7 in 64 bits; the row still expects the refusal of a range beyond the
        // memory.
        QTest::newRow("offset overflow") << 1000u << 0u << 0u << ~0ull << 8ull << ERR_INVALID_VALUE
                                         << "exceeds the on-board memory";
        QTest::newRow("other buffer type")
            << 2000u << 0u << 0u << 0ull << 8ull << ERR_NOT_SUPPORTED << "Buffer type 2000";
        QTest::newRow("direction 2") << 1000u << 2u << 0u << 0ull << 8ull << ERR_INVALID_ARGUMENT << "direction 2";
        // With notify 3000, the 8192-byte ring is two notify blocks plus 2192 bytes, so it is
        // refused.
        QTest::newRow("ring not a multiple of notify")
            << 1000u << 1u << 3000u << 0ull << 8192ull << ERR_INVALID_VALUE << "no multiple of the notify size";
        // A FIFO may not start at 8 MiB, the end of CLEAN's memory, even with a valid ring.
        QTest::newRow("FIFO start beyond memory")
            << 1000u << 1u << 4096u << 8 * MIB << 8192ull << ERR_INVALID_VALUE << "beyond the on-board memory";
    }

    void refusedDefinitionsSayWhyAndChangeNothing()
    {
        QFETCH(uint, bufType);
        QFETCH(uint, direction);
        QFETCH(uint, notify);
        QFETCH(qulonglong, offset);
        QFETCH(qulonglong, length);
        QFETCH(uint, error);
        QFETCH(QString, text);
        const drv_handle h = m_ahCards[CLEAN];
        Buffer oLast(MIB);
        // A completed write definition with known data: 0x5A in every byte of the last MiB.
        std::memset(oLast.pdw, 0x5A, MIB);
        QCOMPARE(dwBlock(h, 0, oLast, 7 * MIB, MIB), 0u);
        Buffer oBuf(length);
        // A fill other than 0x5A, so data of the refused buffer cannot pass for the old data.
        std::memset(oBuf.pdw, 0xEE, length);
        QCOMPARE(lib().dwDefTransfer_i64(h, bufType, direction, notify, oBuf.pdw, offset, length), error);
        QByteArray baText;
        QCOMPARE(lib().dwLastError(h, &baText), error);
        QVERIFY2(baText.contains(text.toLatin1()), baText.constData());
        // The previous (completed) definition is still the one that runs.
        QCOMPARE(lib().dwSetParam_i32(h, REG_COMMAND, CMD_START_WAIT), 0u);
        // Only 0x5A, the data of the old definition, may be in the last MiB.
        Buffer oCheck(MIB);
        QCOMPARE(dwBlock(h, 1, oCheck, 7 * MIB, MIB), 0u);
        QVERIFY(std::memcmp(oCheck.pdw, oLast.pdw, MIB) == 0);
        // A reset forgets the definition: starting now is an error with a text.
        QCOMPARE(lib().dwSetParam_i32(h, REG_COMMAND, CMD_RESET), 0u);
        // After the reset no definition is left, so a start is refused instead of running
        // anything.
        QCOMPARE(lib().dwSetParam_i32(h, REG_COMMAND, CMD_START_WAIT), ERR_INVALID_VALUE);
        QCOMPARE(lib().dwLastError(h, &baText), ERR_INVALID_VALUE);
        QVERIFY2(baText.contains("No transfer is defined"), baText.constData());
        Buffer oZero(MIB);
        // Zeroes the last MiB again for the next row and for later tests.
        QCOMPARE(dwBlock(h, 0, oZero, 7 * MIB, MIB), 0u);
    }

    // 8 MiB exactly fills CLEAN, so there is no wrap and memory word i equals stream word i.
    // Sampling every 4099th word gives 512 checks over the 2097152 words; the FIFO read must then
    // match all of them.
    void fifoWriteThenFifoReadReturnsTheStream()
    {
        const drv_handle h = m_ahCards[CLEAN];
        bool bAllTaken = false;
        QCOMPARE(dwFifoWrite(h, 0x1234, 8 * MIB, &bAllTaken), 0u);
        QVERIFY(bAllTaken);
        // The stream lies in memory from offset 0.
        const std::vector<uint32_t> adwMem = adwMemory(h, 8 * MIB);
        QCOMPARE(adwMem.size(), size_t(2 * MIB));
        for (size_t i = 0; i < adwMem.size(); i += 4099)
            QCOMPARE(adwMem[i], dwStreamWord(0x1234, i));
        std::vector<uint32_t> adwRead;
        QCOMPARE(dwFifoRead(h, 8 * MIB, adwRead), 0u);
        QVERIFY(adwRead == adwMem);
    }

    // Direction 0 with notify MIB, not started yet: handing over the whole ring uses up all free
    // space.
    void fifoHandOverBeyondTheRingIsRefused()
    {
        const drv_handle h = m_ahCards[CLEAN];
        Buffer oRing(RING);
        QCOMPARE(lib().dwDefTransfer_i64(h, BUF_DATA, 0, MIB, oRing.pdw, 0, RING), 0u);
        QCOMPARE(lib().lRead(h, REG_AVAIL_USER_LEN), static_cast<int32_t>(RING));
        QCOMPARE(lib().dwSetParam_i32(h, REG_AVAIL_CARD_LEN, static_cast<int32_t>(RING)), 0u);
        // Not started: nothing taken yet, so nothing is free.
        QCOMPARE(lib().lRead(h, REG_AVAIL_USER_LEN), 0);
        // Even 4 more bytes are refused, and the text names the free amount.
        QCOMPARE(lib().dwSetParam_i32(h, REG_AVAIL_CARD_LEN, 4), ERR_INVALID_VALUE);
        QByteArray baText;
        lib().dwLastError(h, &baText);
        QVERIFY2(baText.contains("only 0 are free"), baText.constData());
        // Once started, the card takes the ring, so the whole 2097152 bytes are free again.
        QCOMPARE(lib().dwSetParam_i32(h, REG_COMMAND, CMD_START), 0u);
        QCOMPARE(lib().lRead(h, REG_AVAIL_USER_LEN), static_cast<int32_t>(RING));
        // An unknown command is ERR_NOT_SUPPORTED; init's reset clears the transfer left running
        // here before the next test.
        QCOMPARE(lib().dwSetParam_i32(h, REG_COMMAND, 0x12345), ERR_NOT_SUPPORTED);
    }

    // SMALL holds 3 MiB = 786432 words, so a 7 MiB FIFO read passes the end twice and word i reads
    // memory word i mod 786432.
    void fifoReadWrapsAtTheEndOfMemory()
    {
        const drv_handle h = m_ahCards[SMALL];
        vWriteWhole(h, 3 * MIB, 77);
        std::vector<uint32_t> adwRead;
        QCOMPARE(dwFifoRead(h, 7 * MIB, adwRead), 0u);
        const uint64_t qwMemWords = 3 * MIB / 4;
        for (uint64_t i = 0; i < adwRead.size(); i += 997)
            QCOMPARE(adwRead[i], dwStreamWord(77, i % qwMemWords));
        // Word 786432 is the first after the wrap and must equal memory word 0.
        QCOMPARE(adwRead[qwMemWords], dwStreamWord(77, 0));
        // A FIFO write longer than the memory wraps too: the last bytes win.
        QCOMPARE(dwFifoWrite(h, 99, 4 * MIB), 0u);
        // A 4 MiB write wraps once: stream bytes 3 to 4 MiB overwrite 0 to 1 MiB, so word 0 holds
        // stream word 786432, while word 262144, just past the overwritten MiB, still holds stream
        // word 262144.
        const std::vector<uint32_t> adwMem = adwMemory(h, 3 * MIB);
        QCOMPARE(adwMem[0], dwStreamWord(99, qwMemWords));
        QCOMPARE(adwMem[MIB / 4], dwStreamWord(99, MIB / 4));
    }

    void bitErrorsAtTheirAddresses()
    {
        const drv_handle h = m_ahCards[BIT_ERRORS];
        // Three whole writes with seeds 1001, 1002 and 1003: the fixed weak cells flip on each,
        // the cell with writes [2] only on the second.
        for (int lWrite = 1; lWrite <= 3; ++lWrite) {
            const uint32_t dwSeed = 1000u + lWrite;
            vWriteWhole(h, 8 * MIB, dwSeed);
            const std::vector<uint32_t> adwMem = adwMemory(h, 8 * MIB);
            QMap<uint64_t, uint32_t> oDiff; // byte address of the word -> flipped bits
            for (uint64_t i = 0; i < adwMem.size(); ++i) {
                // XOR with the written stream leaves exactly the flipped bits.
                const uint32_t dwFlipped = adwMem[i] ^ dwStreamWord(dwSeed, i);
                if (dwFlipped)
                    oDiff.insert(i * 4, dwFlipped);
            }
            // 0x80u << 8 = 0x8000 is bit 7 of byte 0x200001 as seen in the word at 0x200000; the
            // stride-8 row gives bit 2 in three words.
            QMap<uint64_t, uint32_t> oExpected{
                {0x100, 0x1}, {0x200000, 0x80u << 8}, {0x400000, 0x4}, {0x400008, 0x4}, {0x400010, 0x4}};
            // The weak cell at 0x600000 loses its bit on the second write only.
            if (lWrite == 2)
                oExpected.insert(0x600000, 0x1);
            QCOMPARE(oDiff, oExpected);
        }
        // A FIFO read sees the same errors.
        std::vector<uint32_t> adwRead;
        // Memory now holds seed 1003; word 0x40, at byte 0x100, must still show bit 0 flipped.
        QCOMPARE(dwFifoRead(h, 8 * MIB, adwRead), 0u);
        QCOMPARE(adwRead[0x100 / 4] ^ dwStreamWord(1003, 0x100 / 4), 0x1u);
    }

    // Definitions are accepted on this card; only starts are refused, for both start commands and
    // for a FIFO read as well.
    void clockNotLockedRefusesEveryStart()
    {
        const drv_handle h = m_ahCards[CLOCK];
        Buffer oBuf(RING);
        QCOMPARE(lib().dwDefTransfer_i64(h, BUF_DATA, 0, 0, oBuf.pdw, 0, MIB), 0u);
        for (int32_t lCommand : {CMD_START, CMD_START_WAIT}) {
            QCOMPARE(lib().dwSetParam_i32(h, REG_COMMAND, lCommand), ERR_CLOCK);
            QByteArray baText;
            QCOMPARE(lib().dwLastError(h, &baText), ERR_CLOCK);
            QVERIFY2(baText.contains("Clock section not locked"), baText.constData());
        }
        QCOMPARE(lib().dwDefTransfer_i64(h, BUF_DATA, 1, MIB, oBuf.pdw, 0, RING), 0u);
        QCOMPARE(lib().dwSetParam_i32(h, REG_COMMAND, CMD_START_WAIT), ERR_CLOCK);
    }

    // A block write works because the error is on reads only; the read definition itself fails
    // with the scenario's 0x321, and the text is exactly the scenario's.
    void transferErrorOnItsDirectionOnly()
    {
        const drv_handle h = m_ahCards[DEFINE_ERROR];
        Buffer oBuf(MIB);
        QCOMPARE(dwBlock(h, 0, oBuf, 0, MIB), 0u);
        QCOMPARE(lib().dwDefTransfer_i64(h, BUF_DATA, 1, 0, oBuf.pdw, 0, MIB), 0x321u);
        QByteArray baText;
        QCOMPARE(lib().dwLastError(h, &baText), 0x321u);
        QCOMPARE(baText, QByteArray("DMA engine fault"));
    }

    // A card that stops taking data: the wait times out once both halves are
    // waiting; when only the last half is left the program sees it by polling.
    void stalledCardTimesOut_data()
    {
        QTest::addColumn<int>("card");
        QTest::addColumn<qulonglong>("total");
        QTest::addColumn<uint>("error");
        QTest::addColumn<bool>("allTaken");
        // Four hand-overs end without error, but the card stopped after 3 MiB, so the ring is not
        // all taken.
        QTest::newRow("write: last half never taken") << int(STALL_WRITE) << 4 * MIB << 0u << false;
        // With 8 MiB a later wait finds no room and times out.
        QTest::newRow("write: the wait times out") << int(STALL_WRITE) << 8 * MIB << ERR_TIMEOUT << false;
        // 3 MiB equals afterBytes, so the card takes everything.
        QTest::newRow("write: within the limit") << int(STALL_WRITE) << 3 * MIB << 0u << true;
        // STALL_READ stalls reads only, so this 8 MiB write finishes.
        QTest::newRow("read direction only stalls reads") << int(STALL_READ) << 8 * MIB << 0u << true;
    }

    void stalledCardTimesOut()
    {
        QFETCH(int, card);
        QFETCH(qulonglong, total);
        QFETCH(uint, error);
        QFETCH(bool, allTaken);
        const drv_handle h = m_ahCards[card];
        // The check below expects at least 190 ms to pass after this 200, a margin of 10.
        QCOMPARE(lib().dwSetParam_i32(h, REG_TIMEOUT, 200), 0u);
        QElapsedTimer oTimer;
        oTimer.start();
        bool bAllTaken = false;
        QCOMPARE(dwFifoWrite(h, 5, total, &bAllTaken), error);
        QCOMPARE(bAllTaken, allTaken);
        if (error) {
            QVERIFY(oTimer.elapsed() >= 190); // the wait lasts the card's time-out
            QByteArray baText;
            QCOMPARE(lib().dwLastError(h, &baText), error);
            QVERIFY2(baText.contains("Timeout"), baText.constData());
        }
    }

    // Reads stall after 1 MiB: the FIFO read gets one MiB, and the next wait times out after the
    // time-out of 100.
    void stalledReadAndBlockTransfersTimeOut()
    {
        const drv_handle h = m_ahCards[STALL_READ];
        QCOMPARE(lib().dwSetParam_i32(h, REG_TIMEOUT, 100), 0u);
        std::vector<uint32_t> adwRead;
        QCOMPARE(dwFifoRead(h, 4 * MIB, adwRead), ERR_TIMEOUT);
        QCOMPARE(adwRead.size(), size_t(MIB / 4)); // the first MiB came
        // Block reads: the limit counts again from the reset.
        lib().dwSetParam_i32(h, REG_COMMAND, CMD_RESET);
        Buffer oBuf(MIB);
        // After the reset the count starts over: the first MiB reads, the second times out, and a
        // write of that same range is not affected.
        QCOMPARE(dwBlock(h, 1, oBuf, 0, MIB), 0u);
        QCOMPARE(dwBlock(h, 1, oBuf, MIB, MIB), ERR_TIMEOUT);
        QCOMPARE(dwBlock(h, 0, oBuf, MIB, MIB), 0u);
    }

    // Without register 100 every command fails with ERR_INVALID_REGISTER, and the text names the
    // register.
    void absentCommandRegisterAnswersWithAText()
    {
        const drv_handle h = m_ahCards[NO_COMMAND];
        QCOMPARE(lib().dwSetParam_i32(h, REG_COMMAND, CMD_START_WAIT), ERR_INVALID_REGISTER);
        QByteArray baText;
        lib().dwLastError(h, &baText);
        QVERIFY2(baText.contains("Register 100 is not available"), baText.constData());
        // The other transfer registers are still there.
        QCOMPARE(lib().dwSetParam_i32(h, REG_TIMEOUT, 1000), 0u);
        QCOMPARE(lib().lRead(h, REG_TIMEOUT), 1000);
        // Other registers are still accepted; only 100 is absent.
        QCOMPARE(lib().dwSetParam_i32(h, 270000, 1), 0u);
    }

    // 16 GiB of simulated memory cost only the chunks that were written.
    void largeDemoCardCostsOnlyWhatIsWritten()
    {
        // The demo card has no scenario entry; its size comes from the store.
        const drv_handle h = m_ahCards[DEMO];
        // 16384 << 20 = 17179869184 bytes, beyond int32, so the 64-bit read is used.
        QCOMPARE(lib().llRead(h, 2110), int64_t{16384} << 20);
        const int64_t llBefore = llResidentKiB();
        Buffer oOut(MIB);
        for (uint64_t i = 0; i < MIB / 4; ++i)
            oOut.pdw[i] = dwStreamWord(3, i);
        // 17179869184 - 1048576 = 17178820608, the start of the card's last MiB.
        const uint64_t qwLast = (uint64_t{16384} << 20) - MIB;
        QCOMPARE(dwBlock(h, 0, oOut, qwLast, MIB), 0u);
        Buffer oIn(MIB);
        QCOMPARE(dwBlock(h, 1, oIn, qwLast, MIB), 0u);
        QVERIFY(std::memcmp(oIn.pdw, oOut.pdw, MIB) == 0);
        // A FIFO read from the middle: zeros, and nothing allocated for them.
        std::vector<uint32_t> adwRead;
        Buffer oRing(RING);
        // A FIFO read from 8 * 1024 MiB, 8 GiB, the middle of the card, where nothing was written.
        QCOMPARE(lib().dwDefTransfer_i64(h, BUF_DATA, 1, MIB, oRing.pdw, 8 * 1024 * MIB, RING), 0u);
        QCOMPARE(lib().dwSetParam_i32(h, REG_COMMAND, CMD_START_WAIT), 0u);
        QVERIFY(std::all_of(oRing.pdw, oRing.pdw + RING / 4, [](uint32_t dw) { return dw == 0; }));
        // At most 32 * 1024 KiB, 32 MiB, may be added although 16 GiB are addressable. Without
        // /proc both readings are -1, the difference is 0 and the check passes.
        QVERIFY2(llResidentKiB() - llBefore < 32 * 1024,
                 qPrintable(QStringLiteral("%1 KiB more resident").arg(llResidentKiB() - llBefore)));
    }

    // Beyond its budget of resident chunks the memory moves the chunks
    // written longest ago into an unnamed file of the cache folder: the
    // resident part stays within the budget, everything reads back as
    // written (also a chunk rewritten in part after it moved), bit errors
    // still show, and nothing is left in the folder.
    void memoryBeyondTheBudgetMovesToTheCacheFile()
    {
        // Read when oMemory is created and cleared right after, so no other memory in this process
        // gets this budget.
        qputenv("VDAQ_SIM_RESIDENT_MB", "4"); // two chunks
        // Sixteen chunks against a budget of two, so at least fourteen must move out.
        const uint64_t qwSize = 16 * SimMemory::CHUNK;
        SimMemoryError oError;
        // Bit 2 of byte 12 of chunk 9; it must still show after its chunk has moved to the file.
        oError.qwAddress = 9 * SimMemory::CHUNK + 12;
        oError.byBit = 2;
        {
            SimMemory oMemory(qwSize, {oError});
            qunsetenv("VDAQ_SIM_RESIDENT_MB");
            std::vector<uint32_t> adw(qwSize / 4);
            for (size_t i = 0; i < adw.size(); ++i)
                adw[i] = dwStreamWord(7, i);
            // Pieces that cross the chunks' borders.
            const uint64_t qwPiece = 3 * MIB + 12;
            // Pieces of 3 MiB + 12 bytes do not line up with chunk borders; the last piece is cut
            // to what is left of qwSize.
            for (uint64_t qw = 0; qw < qwSize; qw += qwPiece)
                QVERIFY(oMemory.bWrite(qw, reinterpret_cast<const uint8_t*>(adw.data()) + qw,
                                       std::min(qwPiece, qwSize - qw)));
            QVERIFY2(oMemory.qwAllocatedBytes() <= 2 * SimMemory::CHUNK,
                     qPrintable(QString::number(oMemory.qwAllocatedBytes())));
            // 16 chunks minus the 2 allowed resident leaves at least 14 in the file.
            QVERIFY(oMemory.qwSpilledBytes() >= 14 * SimMemory::CHUNK);
            // A few bytes into a chunk that is in the file now.
            const uint32_t dwNew = 0x5A5A1234;
            // Byte CHUNK + 40 lies in chunk 1, written early and moved out by now; the 4-byte
            // write must merge into the moved chunk.
            QVERIFY(oMemory.bWrite(SimMemory::CHUNK + 40, &dwNew, 4));
            adw[(SimMemory::CHUNK + 40) / 4] = dwNew;
            std::vector<uint32_t> adwRead(adw.size());
            oMemory.vRead(0, adwRead.data(), qwSize);
            // The expected data gets the same flip the read shows: byte 9 * CHUNK + 12, bit 2.
            reinterpret_cast<uint8_t*>(adw.data())[oError.qwAddress] ^= 1u << 2;
            QVERIFY(adwRead == adw);
            QVERIFY(oMemory.qwAllocatedBytes() <= 2 * SimMemory::CHUNK);
        }
        // Once oMemory's scope has ended the folder must exist and be empty, hidden entries
        // included.
        const QDir oCache(qEnvironmentVariable("XDG_CACHE_HOME") + QStringLiteral("/vdaq-sim"));
        QVERIFY(oCache.exists());
        QCOMPARE(oCache.entryList(QDir::NoDotAndDotDot | QDir::AllEntries | QDir::Hidden), QStringList());
    }

    // The memory test's patterns cost no chunk once written whole: the
    // generator stream of the FIFO method (from any state, so also a chunk
    // in the middle of a stream) and the counting words of the block
    // method. They read back word for word, also in pieces that split
    // words; a write of a few bytes brings the chunk back; anything else
    // stays data.
    void memoryTestPatternsAreKeptCompact()
    {
        // Four chunks: two of generator stream, one of counting words, one of other data; the
        // first three are expected to be kept as patterns.
        const uint64_t qwSize = 4 * SimMemory::CHUNK;
        SimMemory oMemory(qwSize, {});
        std::vector<uint32_t> adw(qwSize / 4);
        uint32_t dwState = 0x1234567u; // the generator as the program's memory test runs it
        // One step of the generator; each stored word takes two steps.
        auto step = [](uint32_t s) { return s * 214013u + 2531011u; };
        for (size_t i = 0; i < 2 * SimMemory::CHUNK / 4; ++i) {
            const uint32_t s1 = step(dwState);
            const uint32_t s2 = step(s1);
            dwState = s2;
            // (s1 & 0xFFFF8000) << 1 puts bits 15 to 30 of s1 in the upper half (bit 31 is shifted
            // out), and (s2 >> 15) & 0xFFFF puts bits 15 to 30 of s2 in the lower half.
            adw[i] = ((s1 & 0xFFFF8000u) << 1) | ((s2 >> 15) & 0xFFFFu);
        }
        // Word i holds i + 77, so the first word of chunk 2 holds its own index plus 77.
        for (size_t i = 2 * SimMemory::CHUNK / 4; i < 3 * SimMemory::CHUNK / 4; ++i)
            adw[i] = static_cast<uint32_t>(i) + 77u; // counting
        for (size_t i = 3 * SimMemory::CHUNK / 4; i < adw.size(); ++i)
            adw[i] = dwStreamWord(5, i); // other data
        const auto* pby = reinterpret_cast<const uint8_t*>(adw.data());
        // Written in half-MiB pieces; a chunk is checked as a pattern only once all of it has been
        // written.
        for (uint64_t qw = 0; qw < qwSize; qw += MIB / 2)
            QVERIFY(oMemory.bWrite(qw, pby + qw, MIB / 2));
        // Three pattern chunks, and only the data chunk allocated.
        QCOMPARE(oMemory.qwPatternBytes(), 3 * SimMemory::CHUNK);
        QCOMPARE(oMemory.qwAllocatedBytes(), SimMemory::CHUNK);
        std::vector<uint8_t> abyRead(qwSize);
        // Pieces of 3 MiB + 1 byte make reads start and end inside words and inside chunks.
        for (uint64_t qw = 0; qw < qwSize; qw += 3 * MIB + 1)
            oMemory.vRead(qw, abyRead.data() + qw, std::min<uint64_t>(3 * MIB + 1, qwSize - qw));
        QVERIFY(std::memcmp(abyRead.data(), pby, qwSize) == 0);
        const uint16_t wNew = 0xBEEF;
        // Two bytes at CHUNK + 6 land in chunk 1, a generator chunk; the write turns it back into
        // stored data, so pattern bytes drop to two chunks.
        QVERIFY(oMemory.bWrite(SimMemory::CHUNK + 6, &wNew, 2));
        std::memcpy(reinterpret_cast<uint8_t*>(adw.data()) + SimMemory::CHUNK + 6, &wNew, 2);
        oMemory.vRead(0, abyRead.data(), qwSize);
        QVERIFY(std::memcmp(abyRead.data(), adw.data(), qwSize) == 0);
        QCOMPARE(oMemory.qwPatternBytes(), 2 * SimMemory::CHUNK);
    }

    // Each row is a first card whose fault keys break one rule, with the start of the error text
    // expected for it.
    void faultKeysRefuseBadValues_data()
    {
        QTest::addColumn<QByteArray>("card");
        QTest::addColumn<QString>("problem");
        // 1 MiB is 0x100000 bytes, so this address is one past the last byte.
        QTest::newRow("address beyond the memory")
            << QByteArray(R"("memoryMB": 1, "memoryErrors": ["0x100000"])") << "cards[0].memoryErrors: expected";
        // Five rows 4096 apart from 0xFFFF0 reach 0xFFFF0 + 4 * 4096 = 0x103FF0, past 0xFFFFF.
        QTest::newRow("row running off the end")
            << QByteArray(R"("memoryMB": 1, "memoryErrors": [{"address": "0xFFFF0", "count": 5, "stride": 4096}])")
            << "cards[0].memoryErrors: expected";
        // A memory error's bit is a bit of a byte, so 8 is refused; SCENARIO uses bit 7.
        QTest::newRow("bit 8") << QByteArray(R"("memoryMB": 1, "memoryErrors": [{"address": 0, "bit": 8}])")
                               << "cards[0].memoryErrors: expected";
        // Writes count from 1, as writes [2] hits the second whole write, so 0 is refused.
        QTest::newRow("write 0") << QByteArray(R"("memoryMB": 1, "memoryErrors": [{"address": 0, "writes": [0]}])")
                                 << "cards[0].memoryErrors: expected";
        QTest::newRow("stall direction") << QByteArray(R"("transferTimeout": {"afterBytes": 1, "direction": "up"})")
                                         << "cards[0].transferTimeout: expected";
        QTest::newRow("negative stall") << QByteArray(R"("transferTimeout": {"afterBytes": -1})")
                                        << "cards[0].transferTimeout: expected";
        QTest::newRow("clock as text") << QByteArray(R"("clockNotLocked": "yes")")
                                       << "cards[0].clockNotLocked: expected true or false";
        QTest::newRow("transfer error 0") << QByteArray(R"("transferError": 0)") << "cards[0].transferError: expected";
        const QString sFaults = QStringLiteral("cards[0].memoryFaults: expected");
        // Range faults must be word-aligned, and address 2 is not.
        QTest::newRow("fault range off a word")
            << QByteArray(R"("memoryMB": 1, "memoryFaults": [{"kind": "dead", "address": 2, "length": 8}])") << sFaults;
        // 0xFFFF0 + 32 = 0x100010, past the 1 MiB memory.
        QTest::newRow("fault range past the memory")
            << QByteArray(R"("memoryMB": 1, "memoryFaults": [{"kind": "dead", "address": "0xFFFF0", "length": 32}])")
            << sFaults;
        // Range faults address bits of a 32-bit word, so 32 is refused.
        QTest::newRow("stuck bit 32") << QByteArray(R"("memoryMB": 1, "memoryFaults": [{"kind": "stuck", )"
                                                    R"("address": 0, "length": 4, "bit": 32, "value": 0}])")
                                      << sFaults;
        // A stuck bit can only read as 0 or 1.
        QTest::newRow("stuck at 2") << QByteArray(R"("memoryMB": 1, "memoryFaults": [{"kind": "stuck", )"
                                                  R"("address": 0, "length": 4, "bit": 1, "value": 2}])")
                                    << sFaults;
        QTest::newRow("flaky rate 0") << QByteArray(R"("memoryMB": 1, "memoryFaults": [{"kind": "flaky", )"
                                                    R"("address": 0, "length": 4, "bit": 1, "rate": 0}])")
                                      << sFaults;
        QTest::newRow("unknown kind")
            << QByteArray(R"("memoryMB": 1, "memoryFaults": [{"kind": "hot", "address": 0, "length": 4}])") << sFaults;
    }

    // Range faults on reads, word by word at the scenario's addresses: the
    // stuck bit only where it was written otherwise, the dead range whole,
    // the flaky bit the same with the same seed and passes, and a read that
    // starts inside a word changes only its bytes.
    void rangeFaultsAtTheirAddresses()
    {
        // oStuck keeps its default kind; the expected values treat it as bit 5 reading 0 in the
        // words from 0x100 to 0x10C.
        SimMemoryRangeFault oStuck;
        oStuck.qwAddress = 0x100;
        oStuck.qwLength = 0x10;
        oStuck.dwMask = 1u << 5;
        SimMemoryRangeFault oDead;
        oDead.eKind = SimMemoryRangeFault::DEAD;
        oDead.qwAddress = 0x200;
        oDead.qwLength = 8;
        oDead.dwValue = 0xA5A5A5A5;
        SimMemory oMemory(0x1000, {}, {oStuck, oDead});
        std::vector<uint32_t> adw(0x1000 / 4, 0xFFFFFFFF);
        adw[0x104 / 4] = 0x0; // bit 5 written 0: reads right
        QVERIFY(oMemory.bWrite(0, adw.data(), 0x1000));
        std::vector<uint32_t> adwRead(adw.size());
        oMemory.vRead(0, adwRead.data(), 0x1000);
        for (size_t i = 0; i < adw.size(); ++i) {
            const uint64_t qw = i * 4;
            uint32_t dwExpected = adw[i];
            // Bit 5 is cleared in the four words of the stuck range; word 0x104 was written 0 and
            // reads the same.
            if (qw >= 0x100 && qw < 0x110)
                dwExpected &= ~0x20u;
            // Both words of the dead range read the fixed value whatever was written.
            if (qw >= 0x200 && qw < 0x208)
                dwExpected = 0xA5A5A5A5;
            QCOMPARE(adwRead[i], dwExpected);
        }
        uint8_t aby[3] = {};
        // Bytes 0x201 to 0x203 lie in the dead word at 0x200, so each reads 0xA5.
        oMemory.vRead(0x201, aby, 3);
        QCOMPARE(aby[0], uint8_t{0xA5});
        QCOMPARE(aby[2], uint8_t{0xA5});

        SimMemoryRangeFault oFlaky;
        oFlaky.eKind = SimMemoryRangeFault::FLAKY;
        oFlaky.qwLength = 0x10000;
        oFlaky.dwMask = 1u << 9;
        oFlaky.dwRate = 0x10000000; // one in 16
        // Memory is never written and reads zero, so any nonzero word must be exactly bit 9
        // (0x200), else -1 is recorded. Second-pass indices are offset by 0x10000 to keep the
        // passes apart.
        auto flips = [&](uint32_t dwSeed) {
            oFlaky.dwSeed = dwSeed;
            SimMemory o(0x10000, {}, {oFlaky});
            std::vector<uint32_t> adwData(0x10000 / 4);
            QVector<int> alFlipped;
            for (int lPass = 0; lPass < 2; ++lPass) {
                // The first pass in pieces, the second in one read.
                for (uint64_t qw = 0; qw < 0x10000; qw += lPass ? 0x10000 : 0x1000)
                    o.vRead(qw, adwData.data() + qw / 4, lPass ? 0x10000 : 0x1000);
                for (size_t i = 0; i < adwData.size(); ++i) {
                    if (adwData[i])
                        alFlipped << static_cast<int>(i) + lPass * 0x10000;
                    if (adwData[i] != 0 && adwData[i] != 0x200)
                        alFlipped << -1;
                }
            }
            return alFlipped;
        };
        const QVector<int> alSeven = flips(7);
        QVERIFY(!alSeven.contains(-1));
        // 16384 words at one in 16 gives about 1024 flips per pass and 2048 for both; 1700 to 2400
        // allows for chance.
        QVERIFY2(alSeven.size() > 1700 && alSeven.size() < 2400, qPrintable(QString::number(alSeven.size())));
        // The same seed gives the same flips in both passes, whether read in pieces or at once.
        QCOMPARE(flips(7), alSeven);
        QVERIFY(flips(8) != alSeven);
    }

    // A bad fault value is named with its place; that card is left out and
    // the next one still loads.
    void faultKeysRefuseBadValues()
    {
        QFETCH(QByteArray, card);
        QFETCH(QString, problem);
        // The bad card comes first and a valid card with serial 2 second, so the test sees that
        // parsing goes on after a refused card.
        const QByteArray baJson = R"({"cards": [{"type": "0x094451", )" + card +
                                  R"(}, {"type": "0x094451", "serial": 2, "clockNotLocked": true}]})";
        SimScenario oScenario;
        QStringList asErrors;
        // Parsing succeeds as a whole; the error goes to asErrors, prefixed with the file name.
        QVERIFY(SimScenarioParser::bParse(baJson, QStringLiteral("faults.json"), oScenario, asErrors));
        QCOMPARE(asErrors.size(), 1);
        QVERIFY2(asErrors.first().startsWith(QStringLiteral("faults.json: ") + problem), qPrintable(asErrors.first()));
        // Only the second card remains, its clock fault intact.
        QCOMPARE(oScenario.aoCards.size(), 1);
        QCOMPARE(oScenario.aoCards.first().lSerial, 2);
        QVERIFY(oScenario.aoCards.first().oTransferFaults.bClockNotLocked);
    }

    // Two threads, each on its own 64 MiB card, so a whole FIFO write fills memory without a wrap
    // and the read returns the stream from word 0.
    void twoCardsStreamFromTwoThreads()
    {
        const drv_handle ahCards[2] = {m_ahCards[SECOND], m_ahCards[THIRD]};
        // One list per thread, so the threads never append to the same list.
        QStringList asFaults[2];
        auto fnWork = [&](int iCard) {
            for (uint32_t lRound = 0; lRound < 3; ++lRound) {
                // Seeds 0, 10 and 20 for card 0, and 1, 11 and 21 for card 1: no two rounds or
                // cards share a stream, so data crossing between them shows.
                const uint32_t dwSeed = lRound * 10 + static_cast<uint32_t>(iCard);
                if (dwFifoWrite(ahCards[iCard], dwSeed, 64 * MIB))
                    asFaults[iCard].append(QStringLiteral("write failed"));
                std::vector<uint32_t> adwRead;
                if (dwFifoRead(ahCards[iCard], 64 * MIB, adwRead))
                    asFaults[iCard].append(QStringLiteral("read failed"));
                for (uint64_t i = 0; i < adwRead.size(); ++i) {
                    // Only the first wrong word of a round is reported.
                    if (adwRead[i] != dwStreamWord(dwSeed, i)) {
                        asFaults[iCard].append(QStringLiteral("round %1 word %2").arg(lRound).arg(i));
                        break;
                    }
                }
            }
        };
        // QThread::create binds the card index; the unique_ptrs delete the threads after the joins
        // below.
        std::unique_ptr<QThread> apoThreads[2] = {std::unique_ptr<QThread>(QThread::create(fnWork, 0)),
                                                  std::unique_ptr<QThread>(QThread::create(fnWork, 1))};
        for (auto& po : apoThreads)
            po->start();
        // Each thread gets at most 120000 ms, two minutes.
        for (auto& po : apoThreads)
            QVERIFY(po->wait(120000));
        QVERIFY2(asFaults[0].isEmpty(), qPrintable(asFaults[0].join('\n')));
        QVERIFY2(asFaults[1].isEmpty(), qPrintable(asFaults[1].join('\n')));
    }
};

// Runs the slots with a QCoreApplication and no GUI.
QTEST_GUILESS_MAIN(TestSimTransfer)
#include "test_sim_transfer.moc"
