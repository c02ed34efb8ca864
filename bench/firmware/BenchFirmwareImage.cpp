// loadFirmwareImage of files with 600,000 records against reading the same
// files into memory. Descrambling, checksum and record indexing run on each
// chunk while it is still in the cache, so the load should cost little more
// than the read itself (goal: at most 1.5 times).
#include <cstdio>
#include <cstdlib>
#include <string>

#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include "SfwWriter.h"
#include "control/firmware/format/FirmwareError.h"
#include "control/firmware/format/FirmwareImage.h"
#include "control/firmware/format/FirmwareScrambler.h"

namespace {

constexpr uint32_t kRecords = 600000;

// The two sample files, written once per run and removed at exit. Kind 0:
// the writer's mixed sample sequence (short scans and waits, about 26 bytes a
// record); kind 1: a row-programming sequence of 1024-bit data scans with
// expected data and masks between instruction scans and waits (about 145
// bytes a record).
std::string s_asPaths[2];

void removeSampleFiles()
{
    for (const std::string& s : s_asPaths) {
        if (!s.empty())
            unlink(s.c_str());
    }
}

const std::string& sampleFile(int lKind)
{
    std::string& sPath = s_asPaths[lKind];
    if (!sPath.empty())
        return sPath;
    char szPath[] = "/tmp/vdaq-bench-XXXXXX.sfw";
    const int lFd = mkstemps(szPath, 4);
    if (lFd < 0) {
        std::perror("mkstemps");
        std::exit(1);
    }
    close(lFd);
    SfwWriter writer(SfwWriter::Fixed);
    writer.setTargetDevice(60);
    writer.setFirmwareType(3);
    writer.setVersionWord(SfwWriter::legacyVersionWord(3, 9, 0));
    if (lKind == 0) {
        writer.addSampleRecords(SfwWriter::ListA, kRecords);
    } else {
        for (uint32_t i = 0; i < kRecords; ++i) {
            SfwRecord r;
            switch (i % 3) {
            case 0:
                r.dwCommand = 2;
                r.dwBitLength = 8;
                r.bDataOut = true;
                r.adwDataOut = {0x67};
                break;
            case 1:
                r.dwCommand = 3;
                r.dwBitLength = 1024;
                r.bDataOut = r.bExpected = r.bMask = true;
                r.adwDataOut.assign(32, i * 0x9E3779B9u);
                r.adwExpected.assign(32, ~i);
                r.adwMask.assign(32, 0xFFFFFFFFu);
                break;
            default:
                r.dwCommand = 1;
                r.dwWaitCount = 1000;
                break;
            }
            writer.addRecord(SfwWriter::ListA, r);
        }
    }
    std::string sError;
    if (!writer.writeFile(szPath, &sError)) {
        std::fprintf(stderr, "%s\n", sError.c_str());
        std::exit(1);
    }
    if (s_asPaths[0].empty() && s_asPaths[1].empty())
        std::atexit(removeSampleFiles);
    sPath = szPath;
    return sPath;
}

int64_t fileSize(const std::string& sPath)
{
    struct stat st
    {
    };
    return stat(sPath.c_str(), &st) == 0 ? st.st_size : 0;
}

void BM_ReadFileIntoMemory(benchmark::State& state)
{
    const std::string& sPath = sampleFile(static_cast<int>(state.range(0)));
    const int64_t llSize = fileSize(sPath);
    for (auto _ : state) {
        const int lFd = open(sPath.c_str(), O_RDONLY | O_CLOEXEC);
        auto* pby = new unsigned char[static_cast<size_t>(llSize)];
        int64_t llDone = 0;
        while (llDone < llSize) {
            const ssize_t n = read(lFd, pby + llDone, static_cast<size_t>(llSize - llDone));
            if (n <= 0)
                break;
            llDone += n;
        }
        close(lFd);
        benchmark::DoNotOptimize(pby[llSize - 1]);
        delete[] pby;
        if (llDone != llSize)
            state.SkipWithError("short read");
    }
    state.SetBytesProcessed(state.iterations() * llSize);
}
BENCHMARK(BM_ReadFileIntoMemory)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond);

void BM_LoadFirmwareImage(benchmark::State& state)
{
    const std::string& sPath = sampleFile(static_cast<int>(state.range(0)));
    for (auto _ : state) {
        FirmwareImage* pImage = nullptr;
        const uint32_t dwResult = loadFirmwareImage(sPath.c_str(), pImage);
        if (dwResult != FW_OK || pImage->dwRecordsA != kRecords)
            state.SkipWithError("load failed");
        benchmark::DoNotOptimize(pImage);
        freeFirmwareImage(pImage);
    }
    state.SetBytesProcessed(state.iterations() * fileSize(sPath));
}
BENCHMARK(BM_LoadFirmwareImage)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond);

// The descrambling and checksum alone, over the same number of words in
// memory: the part of the load that runs at memory speed.
void BM_DescrambleAndChecksum(benchmark::State& state)
{
    const std::string& sPath = sampleFile(static_cast<int>(state.range(0)));
    const int64_t llSize = fileSize(sPath);
    const size_t dwWords = static_cast<size_t>(llSize / 4);
    auto* pdw = new uint32_t[dwWords]();
    for (auto _ : state) {
        FirmwareScrambler scrambler;
        scrambler.descrambleInPlace(pdw, dwWords);
        benchmark::DoNotOptimize(scrambler.checksum());
    }
    delete[] pdw;
    state.SetBytesProcessed(state.iterations() * llSize);
}
BENCHMARK(BM_DescrambleAndChecksum)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond);

} // namespace

BENCHMARK_MAIN();
