// The simulated card memory on the sample lab's largest card: the whole
// memory test (FIFO method) through the real worker on an 8 GiB card, with
// the process's resident memory (peak and after the run) and the test's
// rate against memcpy measured in the same run. The memory test's patterns
// are kept as their generator state; other data keeps at most
// VDAQ_SIM_RESIDENT_MB (default 512 MiB) in the process and moves to an
// unnamed sparse file in the cache folder. Goal: the peak resident memory
// stays below 1 GiB whatever the card's size, and the test keeps the memory
// test's speed goal (bench/memtest: at least 40 % of memcpy).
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
#include <sys/mman.h>

namespace {

constexpr uint64_t MIB = uint64_t{1} << 20;
constexpr uint64_t CARD_MB = 8192;
constexpr uint64_t COPY_BYTES = 256 * MIB;

double g_dMemcpyBytesPerSecond = 0.0;

// VmRSS or VmHWM of this process in MiB.
double dStatusMiB(const char* szKey)
{
    QFile oStatus(QStringLiteral("/proc/self/status"));
    if (!oStatus.open(QIODevice::ReadOnly))
        return -1;
    for (const QByteArray& baLine : oStatus.readAll().split('\n'))
        if (baLine.startsWith(szKey))
            return baLine.mid(static_cast<int>(std::strlen(szKey))).trimmed().split(' ').value(0).toDouble() / 1024.0;
    return -1;
}

// The peak resident memory counts from here on.
void vResetPeak()
{
    QFile oClear(QStringLiteral("/proc/self/clear_refs"));
    if (oClear.open(QIODevice::WriteOnly))
        oClear.write("5");
}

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
    QCoreApplication::processEvents();
    return dwResult;
}

// memcpy's rate on buffers far larger than the caches, both ways as the
// test writes and reads; small enough not to hide the card's memory.
void BM_Memcpy256MiB(benchmark::State& oState)
{
    void* pvFrom =
        ::mmap(nullptr, COPY_BYTES, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS | MAP_POPULATE, -1, 0);
    void* pvTo = ::mmap(nullptr, COPY_BYTES, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS | MAP_POPULATE, -1, 0);
    if (pvFrom == MAP_FAILED || pvTo == MAP_FAILED) {
        oState.SkipWithError("no memory for the buffers");
        return;
    }
    std::memset(pvFrom, 1, COPY_BYTES);
    const auto tStart = std::chrono::steady_clock::now();
    for (auto _ : oState) {
        std::memcpy(pvTo, pvFrom, COPY_BYTES);
        std::memcpy(pvFrom, pvTo, COPY_BYTES);
        benchmark::ClobberMemory();
    }
    const double dSeconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - tStart).count();
    oState.SetBytesProcessed(static_cast<int64_t>(oState.iterations() * 2 * COPY_BYTES));
    g_dMemcpyBytesPerSecond = static_cast<double>(oState.iterations() * 2 * COPY_BYTES) / dSeconds;
    ::munmap(pvFrom, COPY_BYTES);
    ::munmap(pvTo, COPY_BYTES);
}

void BM_MemTest8GiBCard(benchmark::State& oState)
{
    CardInfo oCard;
    std::strcpy(oCard.pszDeviceName, "/dev/vdaq0");
    oCard.lCardType = 0x0A4451;
    oCard.lSerialNumber = 10101;
    oCard.llMemSize = static_cast<int64_t>(CARD_MB * MIB);
    uint64_t qwErrorReports = 0;
    const double dBefore = dStatusMiB("VmRSS:");
    vResetPeak();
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
    const double dBytes = static_cast<double>(oState.iterations()) * 2.0 * static_cast<double>(CARD_MB * MIB);
    oState.SetBytesProcessed(static_cast<int64_t>(dBytes));
    oState.counters["rss_before_MiB"] = dBefore;
    oState.counters["rss_peak_MiB"] = dStatusMiB("VmHWM:");
    oState.counters["rss_after_MiB"] = dStatusMiB("VmRSS:");
    if (g_dMemcpyBytesPerSecond > 0)
        oState.counters["vs_memcpy"] = dBytes / dSeconds / g_dMemcpyBytesPerSecond;
}

} // namespace

BENCHMARK(BM_Memcpy256MiB)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(8);
BENCHMARK(BM_MemTest8GiBCard)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(2);

int main(int argc, char** argv)
{
    QCoreApplication oApp(argc, argv);
    QTemporaryDir oDir;
    if (TestPaths::useScenarioFile(oDir.filePath(QStringLiteral("bench.json")),
                                   R"({"cards": [{"type": "0x0A4451", "serial": 10101, "memoryMB": 8192}]})")
            .isEmpty())
        return 1;
    qputenv("VDAQ_SIM_LOG", QFile::encodeName(oDir.filePath(QStringLiteral("driver.log"))));
    if (dwBindVdaqLibraryFile(QCoreApplication::applicationDirPath() + QStringLiteral("/libvdaq_linux.so"), true))
        return 1;
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
