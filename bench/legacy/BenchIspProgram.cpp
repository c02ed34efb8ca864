// A large programming file played into a module device of a simulated Ark
// card (both JTAG interface generations), through the driver library's
// kernel handle and the device socket, as the upgrade does it. Reported:
// JTAG clocks per second of the whole run (sequences built, batched, sent,
// played, captured and checked), clocks per second of the same register
// batches replayed alone (the raw shift rate of the simulated interface),
// and the program's own share of the time.
#include "SfwIspProgram.h"
#include "SfwWriter.h"
#include "TestPaths.h"

#include "control/driver/CKernelHandleLinux.h"
#include "control/driver/VdaqLibrary.h"
#include "control/firmware/format/FirmwareImage.h"
#include "control/firmware/legacy/IspChain.h"
#include "control/firmware/legacy/IspProgrammer.h"
#include "control/firmware/legacy/LegacyFirmwareUpgrade.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <benchmark/benchmark.h>
#include <chrono>
#include <memory>
#include <vector>

using vdaqctrlcenter::CKernelHandleBase;
using vdaqctrlcenter::CKernelHandleLinux;
using vdaqctrlcenter::KernelConnection;

namespace {

using Clock = std::chrono::steady_clock;

// Passes everything on and keeps the register lists with the time they took.
class RecordingKernel : public CKernelHandleBase
{
public:
    explicit RecordingKernel(CKernelHandleBase* po) : m_po(po) {}

    struct List
    {
        std::vector<uint32_t> adwCommands, adwOffsets, adwData;
    };
    std::vector<List> aoLists;
    double dListSeconds = 0;
    bool bRecord = true;

    KernelConnection* GetKernelConnection() override { return m_po->GetKernelConnection(); }
    bool KernelOpen(const char* a, const char* b, int32_t c, bool d) override { return m_po->KernelOpen(a, b, c, d); }
    void KernelClose() override { m_po->KernelClose(); }
    int32_t GetBoardCount(int32_t l) override { return m_po->GetBoardCount(l); }
    void KernelGetDeviceProperties(uint32_t* a, uint32_t* b, uint32_t* c, uint32_t* d) override
    {
        m_po->KernelGetDeviceProperties(a, b, c, d);
    }
    uint32_t KernelGetVersion(uint32_t* a, uint32_t* b) override { return m_po->KernelGetVersion(a, b); }
    uint32_t dwKernelGetMaxDMABuffers() override { return m_po->dwKernelGetMaxDMABuffers(); }
    uint32_t KernelRegistryRead(int32_t a, uint32_t* b) override { return m_po->KernelRegistryRead(a, b); }
    uint32_t KernelRegistryWrite(int32_t a, uint32_t b) override { return m_po->KernelRegistryWrite(a, b); }
    const char* GetDevicePath() override { return m_po->GetDevicePath(); }
    uint32_t KernelReadSingle(uint32_t a, uint32_t b, uint32_t& c) override { return m_po->KernelReadSingle(a, b, c); }
    uint32_t KernelReadWriteList(const uint32_t* pdwCommands, const uint32_t* pdwOffsets, uint32_t* pdwData,
                                 uint32_t dwLength, uint32_t dwCount) override
    {
        if (bRecord)
            aoLists.push_back(List{{pdwCommands, pdwCommands + dwCount},
                                   {pdwOffsets, pdwOffsets + dwCount},
                                   {pdwData, pdwData + dwCount}});
        const auto t0 = Clock::now();
        const uint32_t dw = m_po->KernelReadWriteList(pdwCommands, pdwOffsets, pdwData, dwLength, dwCount);
        dListSeconds += std::chrono::duration<double>(Clock::now() - t0).count();
        return dw;
    }
    uint32_t KernelTransferTest(void* a, uint32_t b, uint32_t c) override { return m_po->KernelTransferTest(a, b, c); }
    uint32_t KernelDMAReadStatus(uint32_t* a, uint64_t* b, uint64_t* c, uint64_t* d, uint32_t e, uint32_t f) override
    {
        return m_po->KernelDMAReadStatus(a, b, c, d, e, f);
    }
    uint32_t KernelEventInit() override { return m_po->KernelEventInit(); }
    bool KernelEventWait() override { return m_po->KernelEventWait(); }
    void KernelEventSignal() override { m_po->KernelEventSignal(); }
    void KernelEventClose() override { m_po->KernelEventClose(); }
    void KernelDMAConfig(uint32_t a, uint32_t b) override { m_po->KernelDMAConfig(a, b); }
    void KernelDMASetBuffer(uint32_t a, bool b, void* c, uint64_t d) override { m_po->KernelDMASetBuffer(a, b, c, d); }
    void KernelDMAGetContBuffer(uint32_t a, void** b, uint64_t* c) override { m_po->KernelDMAGetContBuffer(a, b, c); }
    void KernelDMAStart(uint32_t a, uint64_t b, uint64_t c, uint32_t d) override { m_po->KernelDMAStart(a, b, c, d); }
    void KernelDMAStop(uint32_t a) override { m_po->KernelDMAStop(a); }
    void KernelDMASetPos(uint32_t a, uint64_t b, uint8_t c) override { m_po->KernelDMASetPos(a, b, c); }
    void KernelDMAClear(uint32_t a) override { m_po->KernelDMAClear(a); }
    uint32_t KernelWriteSingle(uint32_t a, uint32_t b, uint32_t c) override { return m_po->KernelWriteSingle(a, b, c); }
    uint32_t KernelEEPromWriteEnable(uint32_t a) override { return m_po->KernelEEPromWriteEnable(a); }
    uint32_t KernelEEPromWriteEnable2(uint32_t a) override { return m_po->KernelEEPromWriteEnable2(a); }

private:
    CKernelHandleBase* m_po;
};

// JTAG clocks that a list plays on interface type 2 or 3.
uint64_t qwClocks(const RecordingKernel::List& o, int lType)
{
    uint64_t qw = 0;
    uint32_t dwPending = 0;
    for (size_t i = 0; i < o.adwCommands.size(); ++i) {
        if (o.adwCommands[i] != 4)
            continue;
        if (o.adwOffsets[i] == 516) {
            dwPending = (o.adwData[i] & 0xF) - 1;
        } else if (lType == 2) {
            qw += (o.adwData[i] >> 12) & 7;
        } else {
            qw += dwPending ? dwPending : 8;
            dwPending = 0;
        }
    }
    return qw;
}

struct Setup
{
    QTemporaryDir oDir;
    FirmwareImage* poImage = nullptr;
    drv_handle hDrv = 0;

    explicit Setup(int lRows)
    {
        TestPaths::useScenarioFile(oDir.path() + "/isp.json", R"({"cards": [{"type": "0x032011", "serial": 1},
                     {"type": "0x052111", "serial": 2, "isp": {"interface": 3}}]})");
        qputenv("XDG_RUNTIME_DIR", QFile::encodeName(oDir.path()));
        const QString sLibrary = QCoreApplication::applicationDirPath() + "/libvdaq_linux.so";
        dwBindVdaqLibraryFile(sLibrary, true);
        g_oVdaq.dwSetParam_i32(0, 200122, 0);

        SfwWriter oWriter(SfwWriter::Fixed);
        oWriter.setTargetDevice(60);
        SfwIsp::Options oOptions;
        oOptions.dwRows = static_cast<uint32_t>(lRows);
        oOptions.dwEraseWaitClocks = 100;
        for (const SfwRecord& oRecord : SfwIsp::programRecords(oOptions))
            oWriter.addRecord(SfwWriter::ListA, oRecord);
        const QString sPath = oDir.path() + "/big.sfw";
        oWriter.writeFile(QFile::encodeName(sPath).toStdString());
        loadFirmwareImage(QFile::encodeName(sPath).constData(), poImage);
    }
    ~Setup() { freeFirmwareImage(poImage); }
};

void BM_ProgramDevice(benchmark::State& state)
{
    static Setup s_oSetup(20000);
    const int lDevice = static_cast<int>(state.range(0)); // 0: interface 2, 1: interface 3
    const QByteArray baName = "/dev/vdaq" + QByteArray::number(lDevice);
    const drv_handle h = g_oVdaq.hOpen(baName.constData());
    std::unique_ptr<CKernelHandleLinux> poKernel(CKernelHandleLinux::poForOpenCard(h, lDevice ? 0x052111 : 0x032011));
    RecordingKernel oRecording(poKernel.get());
    LegacyFirmwareUpgrade oUpgrade(&oRecording, 0x00010002);
    if (!oUpgrade.bReady()) {
        state.SkipWithError("chain not ready");
        return;
    }
    IspChain& oChain = *oUpgrade.poChain();
    const int lType = oChain.lInterfaceType();
    double dTotal = 0;
    double dInLists = 0;
    uint64_t qwClocksRun = 0;
    for (auto _ : state) {
        oRecording.aoLists.clear();
        oRecording.dListSeconds = 0;
        IspProgrammer oProgrammer(oChain);
        const auto t0 = Clock::now();
        const uint32_t dwResult =
            oProgrammer.dwProgramDevice(s_oSetup.poImage, ISP_POS_CONFIG_MEMORY, s_oSetup.poImage->pRecordsA,
                                        s_oSetup.poImage->dwRecordsA, false, nullptr, nullptr);
        dTotal += std::chrono::duration<double>(Clock::now() - t0).count();
        dInLists += oRecording.dListSeconds;
        if (dwResult != 0)
            state.SkipWithError("programming failed");
        for (const auto& o : oRecording.aoLists)
            qwClocksRun += qwClocks(o, lType);
    }
    // The same register lists once more, alone: what the interface takes
    // when nothing of the program runs between them.
    oRecording.bRecord = false;
    std::vector<RecordingKernel::List> aoLists = oRecording.aoLists;
    uint64_t qwClocksRaw = 0;
    const auto t0 = Clock::now();
    for (auto& o : aoLists) {
        poKernel->KernelReadWriteList(o.adwCommands.data(), o.adwOffsets.data(), o.adwData.data(),
                                      static_cast<uint32_t>(o.adwCommands.size()),
                                      static_cast<uint32_t>(o.adwCommands.size()));
        qwClocksRaw += qwClocks(o, lType);
    }
    const double dRaw = std::chrono::duration<double>(Clock::now() - t0).count();
    state.counters["clocks_per_s"] = static_cast<double>(qwClocksRun) / dTotal;
    state.counters["raw_clocks_per_s"] = static_cast<double>(qwClocksRaw) / dRaw;
    // Time outside the kernel requests: building the sequences and batches,
    // extracting and comparing the captured bits.
    state.counters["program_share_pct"] = 100.0 * (dTotal - dInLists) / dTotal;
    state.counters["clocks_per_run"] = static_cast<double>(qwClocksRaw);
    poKernel.reset();
    g_oVdaq.vClose(h);
}

BENCHMARK(BM_ProgramDevice)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond)->Iterations(3);

} // namespace

int main(int argc, char** argv)
{
    QCoreApplication oApp(argc, argv);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
