// The whole memory test (write and read pass, FIFO method) on a 1 GiB
// simulated card, through the real worker and the simulated driver, against
// memcpy of the same amount (1 GiB written plus 1 GiB read = 2 GiB) in the
// same run. Goal: the test moves at least 40 % of memcpy's bytes per second.
// The first pass also allocates the card's memory; it is reported as
// first_pass_ms, the timed passes are warm.
#include "TestPaths.h"
#include "control/core/CardInfo.h"
#include "control/diagnostics/CMemTestThread.h"
#include "control/driver/VdaqLibrary.h"
#include "control/jobs/JobInfo.h"

#include <QCoreApplication>
#include <QEventLoop>
#include <QFile>
#include <QTemporaryDir>
#include <benchmark/benchmark.h>

#include <chrono>
#include <cstring>
#include <memory>
#include <sys/mman.h>

namespace {

constexpr uint64_t CARD_BYTES = uint64_t{1} << 30;
constexpr uint64_t TEST_BYTES = 2 * CARD_BYTES; // written and read back

double g_dMemcpyBytesPerSecond = 0.0;

// A prefaulted buffer outside the caches.
struct LargeBuffer
{
    explicit LargeBuffer(uint64_t qwBytes) : qwLen(qwBytes)
    {
        pv = ::mmap(nullptr, qwLen, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS | MAP_POPULATE, -1, 0);
        if (pv == MAP_FAILED)
            pv = nullptr;
        else
            std::memset(pv, 1, qwLen);
    }
    ~LargeBuffer()
    {
        if (pv)
            ::munmap(pv, qwLen);
    }
    uint64_t qwLen;
    void* pv = nullptr;
};

// One run of the worker: the reports are freed on this thread as the
// dialog would, and the loop report's handshake is answered.
uint32_t dwRunWorker(CardInfo& oCard, uint64_t& qwErrorReports)
{
    CMemTestThread oWorker;
    char szText[VDAQ_ERRORTEXT_LEN + 1] = {};
    const uint32_t dwOpen = oWorker.Prepare(&oCard, false, szText);
    if (dwOpen)
        return dwOpen;
    uint32_t dwResult = 0;
    QEventLoop oLoop;
    QObject::connect(&oWorker, &CJobThread::sigSendJobInfo, &oLoop, [&](JOBINFO* pst) {
        if (pst->pData) {
            MemTestReport oReport;
            std::memcpy(&oReport, pst->pData, sizeof oReport);
            if (oReport.llCode > 0)
                ++qwErrorReports;
        }
        if (pst->bDone)
            dwResult = pst->dwValue;
        if (pst->pWait)
            oWorker.slEndWait();
        vFreeJobInfo(pst);
    });
    QObject::connect(&oWorker, &QThread::finished, &oLoop, &QEventLoop::quit, Qt::QueuedConnection);
    oWorker.start();
    oLoop.exec();
    oWorker.wait();
    QCoreApplication::processEvents(); // the final report
    return dwResult;
}

void BM_Memcpy2GiB(benchmark::State& oState)
{
    LargeBuffer oSource(CARD_BYTES);
    LargeBuffer oTarget(CARD_BYTES);
    if (!oSource.pv || !oTarget.pv) {
        oState.SkipWithError("no memory for the buffers");
        return;
    }
    const auto tStart = std::chrono::steady_clock::now();
    for (auto _ : oState) {
        // Both ways, as the test writes and then reads.
        std::memcpy(oTarget.pv, oSource.pv, CARD_BYTES);
        std::memcpy(oSource.pv, oTarget.pv, CARD_BYTES);
        benchmark::ClobberMemory();
    }
    const double dSeconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - tStart).count();
    oState.SetBytesProcessed(static_cast<int64_t>(oState.iterations() * TEST_BYTES));
    g_dMemcpyBytesPerSecond = static_cast<double>(oState.iterations() * TEST_BYTES) / dSeconds;
}

void BM_MemTestRun1GiB(benchmark::State& oState)
{
    CardInfo oCard;
    std::strcpy(oCard.pszDeviceName, "/dev/vdaq0");
    oCard.lCardType = 0x094451;
    oCard.lSerialNumber = 1;
    oCard.llMemSize = static_cast<int64_t>(CARD_BYTES);
    uint64_t qwErrorReports = 0;
    // The first pass also allocates the card's memory: shown apart, not timed.
    const auto tFirst = std::chrono::steady_clock::now();
    if (dwRunWorker(oCard, qwErrorReports) != 0) {
        oState.SkipWithError("the memory test failed");
        return;
    }
    const double dFirstSeconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - tFirst).count();
    oState.counters["first_pass_ms"] = dFirstSeconds * 1000.0;
    const auto tStart = std::chrono::steady_clock::now();
    for (auto _ : oState) {
        if (dwRunWorker(oCard, qwErrorReports) != 0) {
            oState.SkipWithError("the memory test failed");
            return;
        }
    }
    const double dSeconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - tStart).count();
    if (qwErrorReports)
        oState.SkipWithError("the clean card reported read errors");
    oState.SetBytesProcessed(static_cast<int64_t>(oState.iterations() * TEST_BYTES));
    // Share of memcpy's rate measured in this run (BM_Memcpy2GiB runs first).
    if (g_dMemcpyBytesPerSecond > 0)
        oState.counters["vs_memcpy"] =
            static_cast<double>(oState.iterations() * TEST_BYTES) / dSeconds / g_dMemcpyBytesPerSecond;
}

} // namespace

BENCHMARK(BM_Memcpy2GiB)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(5);
BENCHMARK(BM_MemTestRun1GiB)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(5);

int main(int argc, char** argv)
{
    QCoreApplication oApp(argc, argv);
    QTemporaryDir oDir;
    if (TestPaths::useScenarioFile(oDir.filePath(QStringLiteral("bench.json")),
                                   R"({"cards": [{"type": "0x094451", "serial": 1, "memoryMB": 1024}]})")
            .isEmpty())
        return 1;
    qputenv("VDAQ_SIM_LOG", QFile::encodeName(oDir.filePath(QStringLiteral("driver.log"))));
    // As the program binds it by default: its own calls are not logged.
    if (dwBindVdaqLibraryFile(QCoreApplication::applicationDirPath() + QStringLiteral("/libvdaq_linux.so"), true))
        return 1;
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
