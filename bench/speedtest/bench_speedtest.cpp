// The speed test must measure the disk and the card, not itself.
//
// Disk: the program's hard disk mode (the real worker: O_DIRECT, four
// operations in flight through io_uring, timing and charts) and fio with
// direct=1, iodepth=4, ioengine=io_uring, the same block and file size in
// the same folder, alternating, in MiB/s. Goal: at least 95 % of fio at
// 64 KiB and 1 MiB blocks, writing and reading. Folder: VDAQ_BENCH_DIR, else
// a new folder under the current one; file size VDAQ_BENCH_FILE_MIB (512).
//
// Card: the standard and FIFO modes on a simulated card whose data path is
// limited like a PCIe card (3400 MB/s, 5 us per transfer): the driver calls
// are timed, and what is left of the worker's time is the program's own
// time per block.
//
// Memory: the statistics of a disk pass of 2^20 and 2^27 blocks (a 512 GiB
// file at 4 KiB) fed without writing: heap growth (goal: bounded, below
// 64 KiB whatever the count) and time per completion.
//
// Cancel: a slow disk (every step of one phase 100 ms) in each phase of the
// disk test; the time from the abort request, made in the phase's first
// step, to the worker's end (goal: below 1 s).
#include "TestPaths.h"
#include "control/core/CardInfo.h"
#include "control/diagnostics/CSpeedTestThread.h"
#include "control/diagnostics/SpeedPassStats.h"
#include "control/driver/VdaqLibrary.h"
#include "control/jobs/JobInfo.h"

#include <QApplication>
#include <QDir>
#include <QEventLoop>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QTemporaryDir>
#include <benchmark/benchmark.h>

#include <atomic>
#include <chrono>
#include <cstring>
#include <malloc.h>
#include <map>
#include <thread>

namespace {

QString g_sDir;
uint32_t g_dwFileMiB = 512;
std::map<std::string, double> g_oRates; // "program write 64" -> sum of MiB/s
std::map<std::string, int> g_oCounts;

// Runs the worker on this thread's event loop; collects the disk rates.
uint32_t dwRunWorker(CSpeedTestThread& oWorker, CardInfo* pstCard, double adHd[2])
{
    char szText[VDAQ_ERRORTEXT_LEN + 1] = {};
    if (pstCard && oWorker.Prepare(pstCard, false, szText))
        return 1;
    uint32_t dwResult = 0;
    QEventLoop oLoop;
    QObject::connect(&oWorker, &CJobThread::sigSendJobInfo, &oLoop, [&](JOBINFO* pst) {
        if (pst->pData && pst->dwValue == SpeedTest::REPORT_RECORD) {
            SpeedTestResult o;
            std::memcpy(&o, pst->pData, sizeof o);
            if (o.lType == SpeedTest::TYPE_HARD_DISK && !o.bHeader)
                adHd[o.bHdWrite ? 0 : 1] = o.dAvgTime[o.bHdWrite ? 0 : 1];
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

void vNote(const std::string& sKey, double dRate)
{
    g_oRates[sKey] += dRate;
    g_oCounts[sKey] += 1;
}

void BM_Program(benchmark::State& oState)
{
    const auto dwKiB = static_cast<uint32_t>(oState.range(0));
    SpeedStandardSetup oStd;
    oStd.bRun = false;
    SpeedFifoSetup oFifo;
    oFifo.bRun = false;
    SpeedHdSetup oHd;
    oHd.strDir = g_sDir;
    oHd.dwFileSizeMiB = g_dwFileMiB;
    oHd.dwMinKiB = oHd.dwMaxKiB = dwKiB;
    double adRate[2] = {0, 0};
    for (auto _ : oState) {
        CSpeedTestThread oWorker(&oStd, &oFifo, &oHd, nullptr);
        if (dwRunWorker(oWorker, nullptr, adRate) != 0) {
            oState.SkipWithError("the disk test failed");
            return;
        }
    }
    oState.counters["write_MiBps"] = adRate[0];
    oState.counters["read_MiBps"] = adRate[1];
    vNote("program write " + std::to_string(dwKiB), adRate[0]);
    vNote("program read " + std::to_string(dwKiB), adRate[1]);
}

double dFio(const char* szRw, uint32_t dwKiB)
{
    QProcess oFio;
    oFio.start(QStringLiteral("fio"),
               {QStringLiteral("--name=bench"), QStringLiteral("--directory=") + g_sDir,
                QStringLiteral("--filename=fio.bin"), QStringLiteral("--size=%1M").arg(g_dwFileMiB),
                QStringLiteral("--bs=%1k").arg(dwKiB), QStringLiteral("--direct=1"), QStringLiteral("--iodepth=4"),
                QStringLiteral("--ioengine=io_uring"), QStringLiteral("--rw=") + QLatin1String(szRw),
                QStringLiteral("--end_fsync=1"), QStringLiteral("--output-format=json")});
    if (!oFio.waitForFinished(600000) || oFio.exitCode() != 0)
        return -1;
    const QJsonObject oJob = QJsonDocument::fromJson(oFio.readAllStandardOutput())
                                 .object()
                                 .value(QStringLiteral("jobs"))
                                 .toArray()
                                 .at(0)
                                 .toObject();
    const QString sSide =
        QLatin1String(szRw) == QLatin1String("write") ? QStringLiteral("write") : QStringLiteral("read");
    return oJob.value(sSide).toObject().value(QStringLiteral("bw_bytes")).toDouble() / 1048576.0;
}

void BM_Fio(benchmark::State& oState)
{
    const auto dwKiB = static_cast<uint32_t>(oState.range(0));
    double dWrite = 0;
    double dRead = 0;
    for (auto _ : oState) {
        dWrite = dFio("write", dwKiB);
        dRead = dFio("read", dwKiB);
        QFile::remove(g_sDir + QStringLiteral("/fio.bin"));
        if (dWrite < 0 || dRead < 0) {
            oState.SkipWithError("fio failed (is it installed?)");
            return;
        }
    }
    oState.counters["write_MiBps"] = dWrite;
    oState.counters["read_MiBps"] = dRead;
    vNote("fio write " + std::to_string(dwKiB), dWrite);
    vNote("fio read " + std::to_string(dwKiB), dRead);
}

// Time spent inside the driver library, by the worker's thread.
std::atomic<int64_t> g_llDriverNs{0};
std::atomic<int64_t> g_llBlocks{0};
VdaqFunctions g_oReal;

int64_t llNow()
{
    return std::chrono::duration_cast<std::chrono::nanoseconds>(std::chrono::steady_clock::now().time_since_epoch())
        .count();
}

template <typename Fn, typename... Args> uint32_t timed(Fn fn, Args... args)
{
    const int64_t ll = llNow();
    const uint32_t dw = fn(args...);
    g_llDriverNs += llNow() - ll;
    return dw;
}

void vInstallTimers()
{
    g_oReal = g_oVdaq;
    g_oVdaq.dwDefTransfer_i64 = [](drv_handle h, uint32_t a, uint32_t b, uint32_t c, void* p, uint64_t d, uint64_t e) {
        ++g_llBlocks;
        return timed(g_oReal.dwDefTransfer_i64, h, a, b, c, p, d, e);
    };
    g_oVdaq.dwSetParam_i32 = [](drv_handle h, int32_t r, int32_t v) {
        if (r == 100 && v == 0x20000)
            ++g_llBlocks; // one FIFO notification
        return timed(g_oReal.dwSetParam_i32, h, r, v);
    };
    g_oVdaq.dwSetParam_i64 = [](drv_handle h, int32_t r, int64_t v) { return timed(g_oReal.dwSetParam_i64, h, r, v); };
    g_oVdaq.dwGetParam_i64 = [](drv_handle h, int32_t r, int64_t* p) { return timed(g_oReal.dwGetParam_i64, h, r, p); };
}

// The program's own time per block of the card modes.
void BM_CardOwnTime(benchmark::State& oState)
{
    const bool bFifo = oState.range(0) != 0;
    const auto dwKiB = static_cast<uint32_t>(oState.range(1));
    CardInfo oCard;
    std::strcpy(oCard.pszDeviceName, "/dev/vdaq0");
    oCard.lCardType = 0x034451; // 512 MiB per FIFO measurement
    oCard.lSerialNumber = 1;
    oCard.llMemSize = 64 << 20;
    oCard.lFunctionType = FUNCTION_ANALOG_IN;
    oCard.lChannels = 2;
    SpeedStandardSetup oStd;
    oStd.bRun = !bFifo;
    oStd.dwMinKiB = oStd.dwMaxKiB = dwKiB;
    SpeedFifoSetup oFifo;
    oFifo.bRun = bFifo;
    oFifo.bRead = true;
    oFifo.dwMinKiB = oFifo.dwMaxKiB = dwKiB;
    SpeedHdSetup oHd;
    oHd.bRun = false;
    double adUnused[2];
    int64_t llTotal = 0;
    int64_t llDriver = 0;
    int64_t llBlocks = 0;
    for (auto _ : oState) {
        CSpeedTestThread oWorker(&oStd, &oFifo, &oHd, nullptr);
        g_llDriverNs = 0;
        g_llBlocks = 0;
        const int64_t llStart = llNow();
        if (dwRunWorker(oWorker, &oCard, adUnused) != 0) {
            oState.SkipWithError("the card test failed");
            return;
        }
        llTotal += llNow() - llStart;
        llDriver += g_llDriverNs;
        llBlocks += g_llBlocks;
    }
    oState.counters["own_ns_per_block"] = static_cast<double>(llTotal - llDriver) / llBlocks;
    oState.counters["card_ns_per_block"] = static_cast<double>(llDriver) / llBlocks;
    oState.counters["own_share"] = static_cast<double>(llTotal - llDriver) / llTotal;
}

// A pass of 2^n blocks through the statistics, one microsecond apart.
void BM_PassStatistics(benchmark::State& oState)
{
    const uint64_t qwBlocks = uint64_t{1} << oState.range(0);
    size_t uGrowth = 0;
    int64_t llNs = 0;
    int lPoints = 0;
    for (auto _ : oState) {
        const size_t uBefore = mallinfo2().uordblks;
        const int64_t llStart = llNow();
        SpeedPassStats oStats(4096, qwBlocks, 4);
        oStats.vStart(0);
        for (uint64_t i = 1; i <= qwBlocks; ++i)
            oStats.vCompleted(i, static_cast<int64_t>(i) * 1000);
        benchmark::DoNotOptimize(oStats.dMeanSeconds());
        llNs += llNow() - llStart;
        uGrowth = std::max(uGrowth, mallinfo2().uordblks - uBefore);
        lPoints = oStats.aoPoints().size();
    }
    oState.counters["heap_growth_bytes"] = static_cast<double>(uGrowth);
    oState.counters["ns_per_block"] = static_cast<double>(llNs) / static_cast<double>(qwBlocks * oState.iterations());
    oState.counters["chart_points"] = lPoints;
}

// Cancel in one phase of a slow disk: the time from the request to the end.
void BM_CancelLatency(benchmark::State& oState)
{
    const auto eTarget = static_cast<DiskStreamer::Step>(oState.range(0));
    SpeedStandardSetup oStd;
    oStd.bRun = false;
    SpeedFifoSetup oFifo;
    oFifo.bRun = false;
    SpeedHdSetup oHd;
    oHd.strDir = g_sDir;
    oHd.dwFileSizeMiB = 256;
    oHd.dwMinKiB = oHd.dwMaxKiB = 64;
    int64_t llWorst = 0;
    for (auto _ : oState) {
        CSpeedTestThread oWorker(&oStd, &oFifo, &oHd, nullptr);
        std::atomic<int64_t> llRequested{0};
        oWorker.vSetDiskStepHook([&](DiskStreamer::Step eStep) {
            if (eStep != eTarget)
                return 0;
            if (llRequested == 0) {
                llRequested = llNow();
                oWorker.vRequestAbort();
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(100));
            return 0;
        });
        double adUnused[2];
        const uint32_t dwResult = dwRunWorker(oWorker, nullptr, adUnused);
        if (dwResult != 32 || llRequested == 0) {
            oState.SkipWithError("the disk test did not end aborted");
            return;
        }
        llWorst = std::max<int64_t>(llWorst, llNow() - llRequested);
    }
    oState.counters["cancel_ms"] = static_cast<double>(llWorst) * 1e-6;
}

} // namespace

int main(int argc, char** argv)
{
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication oApp(argc, argv);
    QTemporaryDir oDir(QDir::currentPath() + QStringLiteral("/speedbench-XXXXXX"));
    g_sDir = qEnvironmentVariableIsSet("VDAQ_BENCH_DIR") ? qEnvironmentVariable("VDAQ_BENCH_DIR") : oDir.path();
    if (qEnvironmentVariableIsSet("VDAQ_BENCH_FILE_MIB"))
        g_dwFileMiB = qEnvironmentVariable("VDAQ_BENCH_FILE_MIB").toUInt();

    // The simulated card: limited like a PCIe card.
    QTemporaryDir oScenarioDir;
    TestPaths::useScenarioFile(oScenarioDir.filePath(QStringLiteral("bench.json")),
                               R"({"cards": [{"type": "0x034451", "serial": 1, "memoryMB": 64,
                                   "transferRate": 3400, "transferLatencyUs": 5}]})");
    qputenv("VDAQ_SIM_LOG", QFile::encodeName(oScenarioDir.filePath(QStringLiteral("driver.log"))));
    const QString sLibrary = QCoreApplication::applicationDirPath() + QStringLiteral("/libvdaq_linux.so");
    if (dwBindVdaqLibraryFile(sLibrary, true) == 0)
        vInstallTimers();

    // Program and fio alternate, so that drift of the disk hits both alike.
    constexpr int ROUNDS = 3;
    for (int r = 0; r < ROUNDS; ++r) {
        for (int64_t llKiB : {64, 1024}) {
            benchmark::RegisterBenchmark("disk/program", BM_Program)
                ->Arg(llKiB)
                ->Iterations(1)
                ->UseRealTime()
                ->Unit(benchmark::kSecond);
            benchmark::RegisterBenchmark("disk/fio", BM_Fio)
                ->Arg(llKiB)
                ->Iterations(1)
                ->UseRealTime()
                ->Unit(benchmark::kSecond);
        }
    }
    for (int64_t llKiB : {16, 64, 1024})
        benchmark::RegisterBenchmark("card/standard", BM_CardOwnTime)
            ->Args({0, llKiB})
            ->Iterations(1)
            ->UseRealTime()
            ->Unit(benchmark::kMillisecond);
    for (int64_t llKiB : {64, 1024})
        benchmark::RegisterBenchmark("card/fifo", BM_CardOwnTime)
            ->Args({1, llKiB})
            ->Iterations(1)
            ->UseRealTime()
            ->Unit(benchmark::kMillisecond);
    for (int64_t llShift : {20, 27})
        benchmark::RegisterBenchmark("memory/pass_statistics", BM_PassStatistics)
            ->Arg(llShift)
            ->Iterations(1)
            ->UseRealTime()
            ->Unit(benchmark::kMillisecond);
    for (int64_t llPhase : {0, 1, 3, 2})
        benchmark::RegisterBenchmark("cancel/disk_phase", BM_CancelLatency)
            ->Arg(llPhase)
            ->Iterations(3)
            ->UseRealTime()
            ->Unit(benchmark::kMillisecond);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();

    std::printf("\nMean over %d rounds, program against fio (goal: at least 95 %%):\n", ROUNDS);
    for (const char* szSide : {"write", "read"}) {
        for (int lKiB : {64, 1024}) {
            const std::string sSuffix = std::string(szSide) + " " + std::to_string(lKiB);
            const double dProgram = g_oRates["program " + sSuffix] / std::max(1, g_oCounts["program " + sSuffix]);
            const double dFioRate = g_oRates["fio " + sSuffix] / std::max(1, g_oCounts["fio " + sSuffix]);
            std::printf("  %-5s %4d KiB: program %8.1f MiB/s, fio %8.1f MiB/s, %5.1f %%\n", szSide, lKiB, dProgram,
                        dFioRate, dFioRate > 0 ? 100.0 * dProgram / dFioRate : 0.0);
        }
    }
    return 0;
}
