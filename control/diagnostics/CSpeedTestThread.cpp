/*
 * Runs the speed test on a worker thread. DoJob checks the setup, then runs the hard disk,
 * Standard and FIFO tests in that order, each taking an equal share of the 0–100 progress range,
 * and repeats all of them in loop mode. Results reach the job's owner through SendJobInfo, either
 * as SpeedTestResult records or as UTF-8 text lines, and each hard disk step's chart is posted as
 * a CGraphEvent to the chart receiver. Card tests drive registers through g_oVdaq with the handle
 * m_hDrv, and the first failing call's error ends the run. m_bAbort is checked between blocks,
 * steps and passes, and m_lShownPercent throttles progress across all the tests.
 */
#include "control/diagnostics/CSpeedTestThread.h"

#include "control/core/CardInfo.h"
#include "control/core/StartOptions.h"
#include "control/diagnostics/CGraphEvent.h"
#include "control/diagnostics/CMemTestThread.h"
#include "control/diagnostics/SpeedChart.h"
#include "control/diagnostics/SpeedPassStats.h"
#include "control/diagnostics/SpeedTestRules.h"
#include "control/driver/TransferBuffer.h"
#include "control/driver/VdaqLibrary.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QStorageInfo>
#include <algorithm>
#include <chrono>
#include <cstring>
#include <sys/random.h>

using namespace SpeedTest;

namespace {

// STANDARD_AMOUNT is how much each Standard block size moves in total. Blocks of up to SMALL_BLOCK
// bytes run MAX_REPEATS times instead.
constexpr uint64_t KIB = 1024;
constexpr uint64_t MIB = 1024 * 1024;
constexpr uint64_t STANDARD_AMOUNT = 256 * MIB;
constexpr uint32_t SMALL_BLOCK = 256;

// A steady clock, so wall clock changes during a run cannot shorten or lengthen an interval.
int64_t llNow()
{
    return std::chrono::duration_cast<std::chrono::nanoseconds>(std::chrono::steady_clock::now().time_since_epoch())
        .count();
}

// Fills the block from the kernel's random generator.
bool bFillRandom(void* pvBuffer, uint64_t qwBytes)
{
    // getrandom may return fewer bytes than asked, so the loop continues from where it stopped, at
    // most 32 MiB per call. An interrupted call is retried; any other failure returns false with
    // errno left for the caller's message.
    auto* pby = static_cast<uint8_t*>(pvBuffer);
    while (qwBytes > 0) {
        const ssize_t lGot = getrandom(pby, std::min<uint64_t>(qwBytes, 32 * MIB), 0);
        if (lGot < 0) {
            if (errno == EINTR)
                continue;
            return false;
        }
        pby += lGot;
        qwBytes -= static_cast<uint64_t>(lGot);
    }
    return true;
}

// Owns a transfer buffer of the program (the driver's own needs no freeing).
struct OwnBuffer
{
    // pv and qwLen must be set together. vFree clears pv, so the destructor after an explicit
    // vFree does nothing, and early returns free the buffer on their own.
    void* pv = nullptr;
    uint64_t qwLen = 0;
    ~OwnBuffer() { vFree(); }
    void vFree()
    {
        if (pv)
            FreeTransferBuffer(pv, qwLen, true);
        pv = nullptr;
    }
};

} // namespace

// Only the pointers are kept, so the caller's records are read during the run and must outlive it.
CSpeedTestThread::CSpeedTestThread(const SpeedStandardSetup* pstStd, const SpeedFifoSetup* pstFifo,
                                   const SpeedHdSetup* pstHd, QObject* poChartReceiver, QObject* poParent)
    : CJobThread(poParent), m_pstStd(pstStd), m_pstFifo(pstFifo), m_pstHd(pstHd), m_poChartReceiver(poChartReceiver)
{
}

// Read when dwHardDiskTest builds its DiskStreamer, so the setting applies from the next hard disk
// test on.
void CSpeedTestThread::vSetDiskEngine(DiskStreamer::Engine eEngine, bool bAllowDirect)
{
    m_eDiskEngine = eEngine;
    m_bAllowDirect = bAllowDirect;
}

void CSpeedTestThread::vSetDiskStepHook(DiskStreamer::StepHook fnHook)
{
    m_fnDiskStepHook = std::move(fnHook);
}

uint32_t CSpeedTestThread::dwRepeats(uint32_t dwBytes)
{
    // Examples: 16 KiB gives 256 MiB / 16384 B = 16384 repeats, 1 MiB gives 256, and 512 MiB gives
    // 0, raised to 1.
    if (dwBytes <= SMALL_BLOCK)
        return MAX_REPEATS;
    // A block above 256 MiB still runs once: a mean of no blocks is no result.
    return static_cast<uint32_t>(std::max<uint64_t>(1, STANDARD_AMOUNT / dwBytes));
}

uint32_t CSpeedTestThread::dwSet(int32_t lRegister, int64_t llValue, uint32_t dwPending)
{
    // A non-zero pending error skips the write and passes through. A chain of dwSet calls
    // therefore stops at its first failure and needs only one check at the end.
    if (dwPending)
        return dwPending;
    // Values beyond the 32-bit range, and the channel enable register, use the 64-bit setter.
    if (llValue < INT32_MIN || llValue > INT32_MAX || lRegister == REG_CHANNEL_ENABLE)
        return g_oVdaq.dwSetParam_i64(m_hDrv, lRegister, llValue);
    return g_oVdaq.dwSetParam_i32(m_hDrv, lRegister, static_cast<int32_t>(llValue));
}

void CSpeedTestThread::vSendRecord(const SpeedTestResult& oRecord, double dProgress, bool bWait)
{
    // The record goes out by address and size; bWait is handed to SendJobInfo, and headers and
    // loop markers pass true.
    SendJobInfo(dProgress, REPORT_RECORD, false, &oRecord, sizeof oRecord, bWait);
}

void CSpeedTestThread::vSendText(const QString& sText)
{
    const QByteArray ba = sText.toUtf8();
    // The size includes one more byte, the NUL that QByteArray keeps after its data, so the
    // receiver gets a terminated string.
    SendJobInfo(-1.0, REPORT_TEXT, false, ba.constData(), static_cast<uint32_t>(ba.size() + 1), false);
}

void CSpeedTestThread::vSendProgress(double dProgress)
{
    // Only whole-percent changes are sent; e.g. 12.3 then 12.9 sends one update and 13.0 the next.
    // Callers set m_lShownPercent to -1 so the first update after a reset always goes out.
    const int lPercent = static_cast<int>(dProgress);
    if (lPercent == m_lShownPercent)
        return;
    m_lShownPercent = lPercent;
    SendJobInfo(dProgress, REPORT_RECORD, false, nullptr, 0, false);
}

QString CSpeedTestThread::sSetupProblem() const
{
    using namespace SpeedTestRules;
    // A null record counts as a test that does not run.
    const bool bStd = m_pstStd && m_pstStd->bRun;
    const bool bFifo = m_pstFifo && m_pstFifo->bRun;
    const bool bHd = m_pstHd && m_pstHd->bRun;
    if (!bStd && !bFifo && !bHd)
        return QStringLiteral("Please select at least one test mode.");
    if ((bStd || bFifo) && !m_pstCard)
        return QStringLiteral("Without a card only the hard disk test can run.");
    if (bStd) {
        if (!m_pstStd->bWrite && !m_pstStd->bRead)
            return QStringLiteral("Please select at least one transfer direction for Standard Mode.");
        const QString s = sRangeProblem(QStringLiteral("Standard test block size"), m_pstStd->dwMinKiB,
                                        m_pstStd->dwMaxKiB, MAX_CARD_KIB);
        if (!s.isEmpty())
            return s;
    }
    if (bFifo) {
        if (!m_pstFifo->bWrite && !m_pstFifo->bRead)
            return QStringLiteral("The card cannot be tested in FIFO mode in the chosen direction.");
        const QString s = sRangeProblem(QStringLiteral("Fifo test block size"), m_pstFifo->dwMinKiB,
                                        m_pstFifo->dwMaxKiB, MAX_CARD_KIB);
        if (!s.isEmpty())
            return s;
    }
    if (bHd) {
        const QString s =
            sRangeProblem(QStringLiteral("Hard disk block size"), m_pstHd->dwMinKiB, m_pstHd->dwMaxKiB, MAX_HD_KIB);
        if (!s.isEmpty())
            return s;
        // Sizes double from the minimum, so a minimum that is a multiple of the alignment makes
        // every step one.
        if (m_pstHd->dwMinKiB % (DiskStreamer::ALIGN / KIB) != 0)
            return QStringLiteral("Hard disk block size %1 kiB is no multiple of %2 kiB.")
                .arg(m_pstHd->dwMinKiB)
                .arg(DiskStreamer::ALIGN / KIB);
        const QString sFile = sHdFileProblem(m_pstHd->dwFileSizeMiB, m_pstHd->dwMaxKiB);
        if (!sFile.isEmpty())
            return sFile;
        if (m_pstHd->strDir.isEmpty())
            return QStringLiteral("Please select a directory for hard disk speed test.");
    }
    return QString();
}

uint32_t CSpeedTestThread::DoJob()
{
    const QString sProblem = sSetupProblem();
    if (!sProblem.isEmpty()) {
        vSendText(sProblem);
        return RESULT_BAD_SETUP;
    }
    const bool bHd = m_pstHd && m_pstHd->bRun;
    const bool bStd = m_pstStd && m_pstStd->bRun;
    const bool bFifo = m_pstFifo && m_pstFifo->bRun;
    // sSetupProblem has ruled out zero tests, so the divisor is 1 to 3; e.g. hard disk and
    // Standard get 50 each.
    const double dShare = 100.0 / (int(bHd) + int(bStd) + int(bFifo));

    uint32_t dwResult = 0;
    int32_t lLoop = 0;
    do {
        ++lLoop;
        // Each loop pass starts its progress afresh, so its first update is always sent.
        m_lShownPercent = -1;
        // In loop mode a marker record with the pass number goes out before that pass's results.
        if (m_bLoop) {
            SpeedTestResult oLoop;
            oLoop.lType = TYPE_LOOP;
            oLoop.lExtra = lLoop;
            vSendRecord(oLoop, 0.0, true);
        }
        double dBase = 0.0;
        if (bHd) {
            dwResult = dwHardDiskTest(dBase, dShare);
            dBase += dShare;
        }
        // A later test runs only when every earlier one returned 0.
        if (!dwResult && bStd) {
            dwResult = dwStandardTest(dBase, dShare);
            dBase += dShare;
        }
        if (!dwResult && bFifo)
            dwResult = dwFifoTest(dBase, dShare);
        // A test that saw the abort flag only after finishing still ends the run as aborted.
        if (!dwResult && m_bAbort)
            dwResult = JOB_RESULT_ABORTED;
        // In automatic mode the global loop count ends the run even while looping; e.g. a count of
        // 3 allows three passes.
        if (g_oStartOptions.bAutoMode && --g_oStartOptions.lLoops <= 0)
            break;
    } while (m_bLoop && dwResult == 0);
    return dwResult;
}

uint32_t CSpeedTestThread::dwTimeDirection(uint32_t dwDirection, void* pvBuffer, uint32_t dwBytes, uint32_t dwRepeats)
{
    // Nothing but the transfers between the timestamps.
    int64_t* pllTimes = m_allTimes[dwDirection].data();
    // Functions and handle are copied into locals before the first timestamp, so the timed loop
    // holds only the driver calls.
    auto pfnDefine = g_oVdaq.dwDefTransfer_i64;
    auto pfnSet = g_oVdaq.dwSetParam_i32;
    const drv_handle hDrv = m_hDrv;
    // Entry 0 is the start and entry i the time after transfer i, so the interval of transfer i is
    // entry i minus entry i-1. A timestamp is taken even when the transfer fails.
    pllTimes[0] = llNow();
    for (uint32_t i = 1; i <= dwRepeats; ++i) {
        uint32_t dwError = pfnDefine(hDrv, MemTest::BUFTYPE_DATA, dwDirection, 0, pvBuffer, 0, dwBytes);
        if (!dwError)
            dwError = pfnSet(hDrv, MemTest::REG_COMMAND, MemTest::CMD_DMA_START_WAIT);
        pllTimes[i] = llNow();
        if (dwError)
            return dwError;
        // The abort flag is read every 4096 transfers, keeping the check out of most timed
        // iterations.
        if ((i & 0xFFF) == 0 && m_bAbort)
            return JOB_RESULT_ABORTED;
    }
    return 0;
}

uint32_t CSpeedTestThread::dwStandardTest(double dBase, double dShare)
{
    // Each call resizes the tables to MAX_REPEATS + 1 entries, which dwTimeDirection fills up to
    // dwRepeats.
    for (std::vector<int64_t>& allTimes : m_allTimes)
        allTimes.assign(MAX_REPEATS + 1, 0);
    const int32_t lSteps = SpeedTestRules::lSizeSteps(m_pstStd->dwMinKiB, m_pstStd->dwMaxKiB);
    const double dStepShare = dShare / lSteps;

    // Reset, test mode and timeout as one chain; any failure gets the driver's error info and ends
    // the test.
    uint32_t dwError = dwSet(MemTest::REG_COMMAND, MemTest::CMD_RESET);
    dwError = dwSet(MemTest::REG_TEST_MODE, 1, dwError);
    dwError = dwSet(MemTest::REG_TIMEOUT, 1000, dwError);
    if (dwError) {
        oVdaqErrorInfo(m_hDrv);
        return dwError;
    }
    void* pvCont = nullptr;
    uint64_t qwContLen = 0;
    // Without a usable contiguous driver buffer the length stays 0, so every step allocates its
    // own.
    if (g_oVdaq.dwGetContBuf_i64(m_hDrv, MemTest::BUFTYPE_DATA, &pvCont, &qwContLen) != 0 || !pvCont)
        qwContLen = 0;

    int32_t lStep = 0;
    for (uint64_t qwKiB = m_pstStd->dwMinKiB; qwKiB <= m_pstStd->dwMaxKiB; qwKiB *= 2, ++lStep) {
        if (m_bAbort)
            return JOB_RESULT_ABORTED;
        const auto dwBytes = static_cast<uint32_t>(qwKiB * KIB);
        OwnBuffer oOwn;
        void* pvBuffer = pvCont;
        SpeedTestResult oRecord;
        oRecord.lType = TYPE_STANDARD_CONT;
        // A step whose block does not fit the contiguous buffer gets its own, and its record type
        // says which buffer was used.
        if (qwContLen < dwBytes) {
            oOwn.pv = AllocTransferBuffer(dwBytes, true);
            oOwn.qwLen = dwBytes;
            if (!oOwn.pv)
                return RESULT_NO_BUFFER;
            pvBuffer = oOwn.pv;
            oRecord.lType = TYPE_STANDARD_OWN;
        }
        // The header carries the first step's buffer type.
        if (lStep == 0) {
            SpeedTestResult oHeader = oRecord;
            oHeader.bHeader = 1;
            vSendRecord(oHeader, dBase, true);
        }
        oRecord.dwBlockBytes = dwBytes;
        const uint32_t dwRepeats = CSpeedTestThread::dwRepeats(dwBytes);
        // Direction 0 is write and 1 is read, matching bWrite and bRead.
        for (uint32_t dwDir = 0; dwDir < 2 && !dwError; ++dwDir) {
            if ((dwDir == 0 && !m_pstStd->bWrite) || (dwDir == 1 && !m_pstStd->bRead))
                continue;
            dwError = dwTimeDirection(dwDir, pvBuffer, dwBytes, dwRepeats);
            if (dwError)
                break;
            // Zero intervals (below the clock's step) are left out of min and max.
            const int64_t* pll = m_allTimes[dwDir].data();
            // Example with 4 repeats and stamps 0, 10, 10, 25, 40 ns: intervals 10, 0, 15 and 15
            // give min 10 and max 15. The mean takes the whole span, 40 / 4 = 10 ns, with the zero
            // interval included.
            int64_t llMin = INT64_MAX;
            int64_t llMax = 0;
            for (uint32_t i = 1; i <= dwRepeats; ++i) {
                const int64_t llDiff = pll[i] - pll[i - 1];
                if (llDiff <= 0)
                    continue;
                llMin = std::min(llMin, llDiff);
                llMax = std::max(llMax, llDiff);
            }
            // With no positive interval the minimum is shown as 0.
            oRecord.dMinTime[dwDir] = llMin == INT64_MAX ? 0.0 : llMin * 1e-9;
            oRecord.dMaxTime[dwDir] = llMax * 1e-9;
            oRecord.dAvgTime[dwDir] = static_cast<double>(pll[dwRepeats] - pll[0]) * 1e-9 / dwRepeats;
        }
        // An aborted step sends no record.
        if (dwError == JOB_RESULT_ABORTED)
            return dwError;
        // A failed step still sends its record, marked failed, before the test ends with the
        // error.
        if (dwError) {
            oRecord.bFailed = 1;
            oVdaqErrorInfo(m_hDrv);
        }
        vSendRecord(oRecord, dBase + (lStep + 1) * dStepShare);
        // DMA is stopped before OwnBuffer frees the step's buffer at the end of the iteration.
        if (oOwn.pv)
            dwSet(MemTest::REG_COMMAND, MemTest::CMD_DMA_STOP);
        if (dwError)
            return dwError;
    }
    return 0;
}

uint32_t CSpeedTestThread::dwStream(uint64_t qwAmount, const std::function<void(double)>& fnProgress)
{
    uint64_t qwMoved = 0;
    // Each round waits for the DMA, reads how many bytes the user side holds and hands the same
    // amount back to the card. E.g. 1 GiB in rounds of 256 MiB takes four rounds. A negative
    // amount counts as 0, and the reported fraction never exceeds 1.
    while (qwMoved < qwAmount) {
        if (m_bAbort)
            return JOB_RESULT_ABORTED;
        uint32_t dwError = dwSet(MemTest::REG_COMMAND, MemTest::CMD_DMA_WAIT);
        int64_t llAvail = 0;
        if (!dwError)
            dwError = g_oVdaq.dwGetParam_i64(m_hDrv, MemTest::REG_AVAIL_USER_LEN, &llAvail);
        if (!dwError)
            dwError = g_oVdaq.dwSetParam_i64(m_hDrv, MemTest::REG_AVAIL_CARD_LEN, llAvail);
        if (dwError)
            return dwError;
        qwMoved += static_cast<uint64_t>(std::max<int64_t>(0, llAvail));
        fnProgress(std::min(1.0, static_cast<double>(qwMoved) / static_cast<double>(qwAmount)));
    }
    return 0;
}

uint32_t CSpeedTestThread::dwFifoRead(uint32_t dwNotify, void* pvBuffer, uint64_t qwAmount, double& dSeconds,
                                      const std::function<void(double)>& fnProgress)
{
    // Setup chain for reading, then a transfer with notify size dwNotify over a buffer four times
    // that, e.g. 64 KiB notify gives 256 KiB.
    const SpeedTestRules::FifoChannels oChannels = SpeedTestRules::oFifoChannels(m_pstCard);
    uint32_t dwError = dwSet(MemTest::REG_COMMAND, MemTest::CMD_RESET);
    dwError = dwSet(REG_FIFO_TEST_MODE, 1, dwError);
    dwError = dwSet(MemTest::REG_TIMEOUT, 1000, dwError);
    dwError = dwSet(REG_CHANNEL_ENABLE, static_cast<int64_t>(oChannels.qwMask), dwError);
    dwError = dwSet(REG_CARD_MODE, CARD_MODE_FIFO_READ, dwError);
    dwError = dwSet(MemTest::REG_COMMAND, CMD_WRITESETUP, dwError);
    if (!dwError)
        dwError =
            g_oVdaq.dwDefTransfer_i64(m_hDrv, MemTest::BUFTYPE_DATA, 1, dwNotify, pvBuffer, 0, uint64_t{dwNotify} * 4);
    if (dwError)
        return dwError;
    // Timing starts before the card DMA start command and ends after streaming, before the stop.
    const int64_t llStart = llNow();
    dwError = dwSet(MemTest::REG_COMMAND, CMD_CARD_DMA_START);
    if (!dwError)
        dwError = dwStream(qwAmount, fnProgress);
    dSeconds = static_cast<double>(llNow() - llStart) * 1e-9;
    // The stop is sent even after a failure; the first error wins over the stop's own result.
    const uint32_t dwStop = dwSet(MemTest::REG_COMMAND, CMD_CARD_DMA_STOP);
    return dwError ? dwError : dwStop;
}

uint32_t CSpeedTestThread::dwFifoWrite(uint32_t dwNotify, void* pvBuffer, uint64_t qwAmount, double& dSeconds,
                                       const std::function<void(double)>& fnProgress)
{
    const SpeedTestRules::FifoChannels oChannels = SpeedTestRules::oFifoChannels(m_pstCard);
    // Unlike reading, the write transfer is defined before the write setup command.
    const uint64_t qwBuffer = uint64_t{dwNotify} * 4;
    uint32_t dwError = dwSet(MemTest::REG_COMMAND, MemTest::CMD_RESET);
    dwError = dwSet(REG_FIFO_TEST_MODE, 1, dwError);
    dwError = dwSet(MemTest::REG_TIMEOUT, 1000, dwError);
    dwError = dwSet(REG_CHANNEL_ENABLE, static_cast<int64_t>(oChannels.qwMask), dwError);
    dwError = dwSet(REG_CARD_MODE, CARD_MODE_FIFO_WRITE, dwError);
    if (!dwError)
        dwError = g_oVdaq.dwDefTransfer_i64(m_hDrv, MemTest::BUFTYPE_DATA, 0, dwNotify, pvBuffer, 0, qwBuffer);
    dwError = dwSet(MemTest::REG_COMMAND, CMD_WRITESETUP, dwError);
    if (!dwError)
        dwError = g_oVdaq.dwSetParam_i64(m_hDrv, MemTest::REG_AVAIL_CARD_LEN, static_cast<int64_t>(qwBuffer));
    dwError = dwSet(MemTest::REG_COMMAND, MemTest::CMD_DMA_START, dwError);
    // The card's memory takes a second buffer before the card starts.
    uint64_t qwHanded = 0;
    // Refills notify-sized pieces as room frees up until another full buffer has been handed. E.g.
    // a 16 KiB notify gives a 64 KiB buffer handed first, then four more pieces of 16 KiB.
    while (!dwError && qwHanded < qwBuffer) {
        // The DMA runs on the buffer already: it is stopped below also then.
        if (m_bAbort) {
            dwError = JOB_RESULT_ABORTED;
            break;
        }
        dwError = dwSet(MemTest::REG_COMMAND, MemTest::CMD_DMA_WAIT);
        int64_t llFree = 0;
        if (!dwError)
            dwError = g_oVdaq.dwGetParam_i64(m_hDrv, MemTest::REG_AVAIL_USER_LEN, &llFree);
        if (!dwError && llFree >= static_cast<int64_t>(dwNotify)) {
            dwError = g_oVdaq.dwSetParam_i64(m_hDrv, MemTest::REG_AVAIL_CARD_LEN, dwNotify);
            qwHanded += dwNotify;
        }
    }
    // On failure the DMA already running is stopped; the stop's own result is dropped and the
    // first error returned.
    if (dwError) {
        dwSet(MemTest::REG_COMMAND, CMD_CARD_DMA_STOP);
        return dwError;
    }
    // The timer starts at card start, so prefilling the card's memory is not timed.
    const int64_t llStart = llNow();
    dwError = dwSet(MemTest::REG_COMMAND, CMD_CARD_START);
    if (!dwError)
        dwError = dwStream(qwAmount, fnProgress);
    dSeconds = static_cast<double>(llNow() - llStart) * 1e-9;
    const uint32_t dwStop = dwSet(MemTest::REG_COMMAND, CMD_CARD_DMA_STOP);
    return dwError ? dwError : dwStop;
}

uint32_t CSpeedTestThread::dwFifoTest(double dBase, double dShare)
{
    const int32_t lSteps = SpeedTestRules::lSizeSteps(m_pstFifo->dwMinKiB, m_pstFifo->dwMaxKiB);
    const double dStepShare = dShare / lSteps;
    // The card decides how much each direction moves.
    const uint64_t qwAmount = SpeedTestRules::qwFifoAmount(m_pstCard);
    const int lDirections = int(m_pstFifo->bRead) + int(m_pstFifo->bWrite);
    void* pvCont = nullptr;
    uint64_t qwContLen = 0;
    if (g_oVdaq.dwGetContBuf_i64(m_hDrv, MemTest::BUFTYPE_DATA, &pvCont, &qwContLen) != 0 || !pvCont)
        qwContLen = 0;

    int32_t lStep = 0;
    for (uint64_t qwKiB = m_pstFifo->dwMinKiB; qwKiB <= m_pstFifo->dwMaxKiB; qwKiB *= 2, ++lStep) {
        if (m_bAbort)
            return JOB_RESULT_ABORTED;
        const auto dwNotify = static_cast<uint32_t>(qwKiB * KIB);
        const uint64_t qwBuffer = uint64_t{dwNotify} * 4;
        OwnBuffer oOwn;
        void* pvBuffer = pvCont;
        SpeedTestResult oRecord;
        oRecord.lType = TYPE_FIFO_CONT;
        if (qwContLen < qwBuffer) {
            oOwn.pv = AllocTransferBuffer(qwBuffer, true);
            oOwn.qwLen = qwBuffer;
            if (!oOwn.pv)
                return RESULT_NO_BUFFER;
            pvBuffer = oOwn.pv;
            oRecord.lType = TYPE_FIFO_OWN;
        }
        if (lStep == 0) {
            SpeedTestResult oHeader = oRecord;
            oHeader.bHeader = 1;
            oHeader.lExtra = SpeedTestRules::oFifoChannels(m_pstCard).lReduced;
            vSendRecord(oHeader, dBase, true);
        }
        oRecord.dwBlockBytes = dwNotify;
        uint32_t dwError = 0;
        int lDone = 0;
        // Maps a direction's fraction into the step's share. E.g. step 1, read done, write half
        // done, two directions, share 10 and base 0 give (1 + 1.5 / 2) × 10 = 17.5.
        auto progressOf = [&](double dFraction) {
            vSendProgress(dBase + (lStep + (lDone + dFraction) / lDirections) * dStepShare);
        };
        if (m_pstFifo->bRead) {
            // For FIFO, dAvgTime receives the elapsed seconds for the whole amount, set to 0 when
            // the direction fails.
            dwError = dwFifoRead(dwNotify, pvBuffer, qwAmount, oRecord.dAvgTime[1], progressOf);
            if (dwError)
                oRecord.dAvgTime[1] = 0.0;
            ++lDone;
        }
        if (!dwError && m_pstFifo->bWrite) {
            dwError = dwFifoWrite(dwNotify, pvBuffer, qwAmount, oRecord.dAvgTime[0], progressOf);
            if (dwError)
                oRecord.dAvgTime[0] = 0.0;
        }
        // An abort is not marked as a failure and gets no driver error info.
        if (dwError && dwError != JOB_RESULT_ABORTED) {
            oRecord.bFailed = 1;
            oVdaqErrorInfo(m_hDrv);
        }
        // Also after an abort: no transfer is left running on a freed buffer.
        if (oOwn.pv)
            dwSet(MemTest::REG_COMMAND, MemTest::CMD_DMA_STOP);
        // Freed right after the stop, before the record is sent or the next step allocates.
        oOwn.vFree();
        if (dwError == JOB_RESULT_ABORTED)
            return dwError;
        vSendRecord(oRecord, dBase + (lStep + 1) * dStepShare);
        if (dwError)
            return dwError;
    }
    return 0;
}

uint32_t CSpeedTestThread::dwHardDiskTest(double dBase, double dShare)
{
    const QString sDir = QDir::fromNativeSeparators(m_pstHd->strDir);
    // Every step writes the same file, test.bin, in the chosen directory.
    const QString sFile = QDir(sDir).filePath(QStringLiteral("test.bin"));
    const uint64_t qwFileBytes = uint64_t{m_pstHd->dwFileSizeMiB} * MIB;
    const int32_t lSteps = SpeedTestRules::lSizeSteps(m_pstHd->dwMinKiB, m_pstHd->dwMaxKiB);
    const double dStepShare = dShare / lSteps;

    SpeedTestResult oHeader;
    oHeader.bHeader = 1;
    oHeader.lType = TYPE_HARD_DISK;
    // The header goes out before any check, so the report shows the section even when the test
    // fails at once.
    vSendRecord(oHeader, dBase, true);

    const QFileInfo oDirInfo(sDir);
    if (!oDirInfo.isDir()) {
        vSendText(QStringLiteral("The folder %1 does not exist.").arg(sDir));
        return RESULT_OPEN_FILE;
    }

    // Removes the test file it created whatever happens; the block is freed
    // after it, unless the device kept an operation on it.
    DiskStreamer oDisk(m_eDiskEngine, m_bAllowDirect);
    oDisk.vSetAbortFlag(&m_bAbort);
    oDisk.vSetStepHook(m_fnDiskStepHook);
    // Declared after oDisk, so it is destroyed first, while oDisk can still be asked whether it
    // holds the buffer; clearing pv keeps OwnBuffer from freeing it.
    struct Block
    {
        OwnBuffer oBuffer;
        const DiskStreamer& oDisk;
        ~Block()
        {
            if (oDisk.bBufferInUse())
                oBuffer.pv = nullptr;
        }
    } oBlock{OwnBuffer(), oDisk};
    // One buffer of the largest block size serves every step, and smaller steps use its start.
    oBlock.oBuffer.qwLen = uint64_t{m_pstHd->dwMaxKiB} * KIB;
    oBlock.oBuffer.pv = AllocTransferBuffer(oBlock.oBuffer.qwLen, true);
    if (!oBlock.oBuffer.pv)
        return RESULT_NO_BUFFER;
    void* const pvBlock = oBlock.oBuffer.pv;
    // Filled once; each step writes the same random content. A failure reports errno and ends the
    // test as a write error.
    if (!bFillRandom(pvBlock, oBlock.oBuffer.qwLen)) {
        vSendText(QStringLiteral("The kernel's random generator gave no data: %1")
                      .arg(QString::fromLocal8Bit(strerror(errno))));
        return RESULT_WRITE_FILE;
    }
    bool bSetupShown = false;

    int32_t lStep = 0;
    for (uint64_t qwKiB = m_pstHd->dwMinKiB; qwKiB <= m_pstHd->dwMaxKiB; qwKiB *= 2, ++lStep) {
        if (m_bAbort)
            return JOB_RESULT_ABORTED;
        const auto dwBlock = static_cast<uint32_t>(qwKiB * KIB);
        // Rounded down, so the file written holds whole blocks, e.g. 100 MiB with 64 KiB blocks
        // gives 1600 blocks.
        const uint64_t qwBlocks = qwFileBytes / dwBlock;
        // A read pass follows the write pass unless the test is write-only, so each pass gets half
        // the step.
        const double dPassShare = m_pstHd->bWriteOnly ? dStepShare : dStepShare / 2;
        const double dStepBase = dBase + lStep * dStepShare;
        QVector<QPointF> aoPoints[2];

        // The file is created for each step and removed after it, so every step starts with a new
        // file.
        int lError = oDisk.lCreate(sFile);
        if (lError) {
            vSendText(
                lError == EEXIST
                    ? QStringLiteral("Could not create %1: something other than a regular file is there "
                                     "(a symbolic link?); the test does not write through it.")
                          .arg(sFile)
                    : QStringLiteral("Could not create %1: %2").arg(sFile, QString::fromLocal8Bit(strerror(lError))));
            return RESULT_OPEN_FILE;
        }
        if (!bSetupShown) {
            bSetupShown = true;
            // After the file of an earlier run is gone. Pseudo file systems
            // report no size at all: writing the file tells.
            const QStorageInfo oStorage(sDir);
            // A file system reporting no total size skips this check.
            if (oStorage.isValid() && oStorage.bytesTotal() > 0 &&
                static_cast<uint64_t>(oStorage.bytesAvailable()) < qwFileBytes) {
                vSendText(
                    QStringLiteral("Not enough space left on device for the test file: %1 MiB needed, %2 MiB free.")
                        .arg(m_pstHd->dwFileSizeMiB)
                        .arg(oStorage.bytesAvailable() / static_cast<qint64>(MIB)));
                return RESULT_WRITE_FILE;
            }
            vSendText(
                QStringLiteral("File system: %1 on %2")
                    .arg(QString::fromLatin1(oStorage.fileSystemType()), QString::fromLocal8Bit(oStorage.device())));
            vSendText(oDisk.bDirect() ? QStringLiteral("Direct I/O (O_DIRECT): yes, the page cache is bypassed")
                                      : QStringLiteral("Direct I/O (O_DIRECT): not supported by this file "
                                                       "system, the test runs buffered (through the page cache)"));
            vSendText(QStringLiteral("Operations: %1").arg(oDisk.sEngineName()));
            vSendText(QStringLiteral("Block sizes: %1 kiB to %2 kiB, test file %3 MiB")
                          .arg(m_pstHd->dwMinKiB)
                          .arg(m_pstHd->dwMaxKiB)
                          .arg(m_pstHd->dwFileSizeMiB));
        }
        // Reserves exactly the whole blocks to be written. An abort during the reservation ends as
        // aborted, not as an error.
        if ((lError = oDisk.lPreallocate(qwBlocks * dwBlock)) != 0) {
            if (m_bAbort)
                return JOB_RESULT_ABORTED;
            vSendText(QStringLiteral("Could not reserve %1 MiB for %2: %3")
                          .arg(m_pstHd->dwFileSizeMiB)
                          .arg(sFile, QString::fromLocal8Bit(strerror(lError))));
            return RESULT_WRITE_FILE;
        }

        // Pass 0 writes and pass 1 reads back what was written.
        for (int lPass = 0; lPass < (m_pstHd->bWriteOnly ? 1 : 2); ++lPass) {
            const bool bWrite = lPass == 0;
            const double dProgressBase = dStepBase + lPass * dPassShare;
            m_lShownPercent = -1;
            SpeedPassStats oStats(dwBlock, qwBlocks, DiskStreamer::DEPTH);
            oStats.vStart(DiskStreamer::llNowNs());
            // Called as blocks complete: it feeds the statistics and progress, and returning false
            // stops the pass once the abort flag is set.
            lError = oDisk.lPass(bWrite, pvBlock, dwBlock, qwBlocks, [&](uint64_t qwDone, int64_t llNs) {
                oStats.vCompleted(qwDone, llNs);
                vSendProgress(dProgressBase + dPassShare * static_cast<double>(qwDone) / qwBlocks);
                return !m_bAbort;
            });
            // The flush is inside the timed span, since llEnd is taken after it.
            if (!lError && bWrite)
                lError = oDisk.lFlush(qwBlocks * dwBlock);
            const int64_t llEnd = DiskStreamer::llNowNs();
            // Runs after llEnd, so dropping the cache is outside the measured time; direct I/O
            // skips it.
            if (!lError && bWrite && !oDisk.bDirect())
                oDisk.vDropCache();
            // Checked before the error, so an aborted pass reports an abort rather than a file
            // error.
            if (m_bAbort)
                return JOB_RESULT_ABORTED;
            if (lError) {
                vSendText(QStringLiteral("%1 %2 failed: %3")
                              .arg(bWrite ? QStringLiteral("Writing") : QStringLiteral("Reading"), sFile,
                                   QString::fromLocal8Bit(strerror(lError))));
                return bWrite ? RESULT_WRITE_FILE : RESULT_READ_FILE;
            }
            SpeedTestResult oRecord;
            oRecord.lType = TYPE_HARD_DISK;
            oRecord.dwBlockBytes = dwBlock;
            oRecord.bHdWrite = bWrite ? 1 : 0;
            // Indexed by pass. For the hard disk test dAvgTime holds a rate in MiB/s up to llEnd,
            // not a time as in the card tests.
            oRecord.dMinTime[lPass] = oStats.dMinSeconds();
            oRecord.dMaxTime[lPass] = oStats.dMaxSeconds();
            oRecord.dAvgTime[lPass] = oStats.dRateMiBs(llEnd);
            vSendRecord(oRecord, dProgressBase + dPassShare);
            aoPoints[lPass] = oStats.aoPoints();
        }
        // The file is removed before the chart is drawn and before the next step creates it again.
        oDisk.vRemove();
        if (m_poChartReceiver) {
            // Drawn on the worker thread, with the write points, the read points (empty when
            // write-only) and the MiB actually written. postEvent takes ownership of the event and
            // delivers it in the receiver's thread.
            const QImage oChart = SpeedChart::oDraw(
                aoPoints[0], aoPoints[1], static_cast<double>(qwBlocks * dwBlock) / MIB, static_cast<uint32_t>(qwKiB));
            QCoreApplication::postEvent(m_poChartReceiver, new CGraphEvent(oChart));
        }
    }
    return 0;
}
