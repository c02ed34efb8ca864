// Full device scan and tree rebuild with 99 demo cards and 32 remote cards in
// eight LAN boxes, on the simulated driver. The time spent inside the driver
// is measured separately, so the program's own share of a scan shows.
#include "TestPaths.h"
#include "control/app/InfoTreeBuilder.h"
#include "control/app/InfoTreeLayout.h"
#include "control/app/WidgetInventoryUi.h"
#include "control/core/CardInfo.h"
#include "control/core/CardInventory.h"
#include "control/driver/VdaqLibrary.h"

#include <QApplication>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QTemporaryDir>
#include <QTreeWidget>
#include <benchmark/benchmark.h>
#include <chrono>
#include <memory>
#include <vector>

namespace {

constexpr int LOCAL_CARDS = 99;
constexpr int BOXES = 8;
constexpr int CARDS_PER_BOX = 4;

// Time spent inside driver calls, by forwarders in front of the table.
VdaqFunctions g_oForward;
int64_t g_llDriverNs = 0;

template <typename F> struct Timed;

template <typename Ret, typename... Args> struct Timed<Ret (*)(Args...)>
{
    template <Ret (*VdaqFunctions::*pfn)(Args...)> static Ret call(Args... args)
    {
        const auto oStart = std::chrono::steady_clock::now();
        if constexpr (std::is_void_v<Ret>) {
            (g_oForward.*pfn)(args...);
            g_llDriverNs += (std::chrono::steady_clock::now() - oStart).count();
        } else {
            Ret oResult = (g_oForward.*pfn)(args...);
            g_llDriverNs += (std::chrono::steady_clock::now() - oStart).count();
            return oResult;
        }
    }
};

#define VDAQ_TIME(name) g_oVdaq.name = &Timed<decltype(VdaqFunctions::name)>::call<&VdaqFunctions::name>

void vInstallTiming()
{
    g_oForward = g_oVdaq;
    VDAQ_TIME(hOpen);
    VDAQ_TIME(vClose);
    VDAQ_TIME(dwSetParam_i32);
    VDAQ_TIME(dwSetParam_i64);
    VDAQ_TIME(dwSetParam_ptr);
    VDAQ_TIME(dwGetParam_i32);
    VDAQ_TIME(dwGetParam_i64);
    VDAQ_TIME(dwGetParam_ptr);
    VDAQ_TIME(dwDefTransfer_i64);
    VDAQ_TIME(dwInvalidateBuf);
    VDAQ_TIME(dwGetErrorInfo_i32);
    VDAQ_TIME(dwCalibration);
    VDAQ_TIME(dwGetContBuf_i64);
    VDAQ_TIME(dwDiscovery);
    VDAQ_TIME(dwSendIDNRequest);
    VDAQ_TIME(dwReadConfig);
    VDAQ_TIME(dwWriteConfig);
}

struct Setup
{
    QTemporaryDir oDir;
    std::vector<std::unique_ptr<QProcess>> apoBoxes;
    QStringList asRemote;
    std::unique_ptr<QTreeWidget> poTree;
    std::unique_ptr<WidgetInventoryUi> poUi;
    std::unique_ptr<CardInventory> poInventory;
};
Setup* g_poSetup = nullptr;

QByteArray baScenario()
{
    QJsonArray aCards;
    for (int l = 0; l < LOCAL_CARDS; ++l)
        aCards.append(QJsonObject{{"type", "0x094451"}, {"serial", 2000 + l}, {"demo", true}, {"memoryMB", 1024}});
    QJsonObject oBoxes;
    for (int b = 0; b < BOXES; ++b) {
        QJsonArray aBoxCards;
        for (int c = 0; c < CARDS_PER_BOX; ++c)
            aBoxCards.append(QJsonObject{{"type", "0x074451"}, {"serial", 3000 + b * CARDS_PER_BOX + c}});
        oBoxes.insert(QStringLiteral("box%1").arg(b),
                      QJsonObject{{"address", QStringLiteral("127.0.0.%1").arg(160 + b)},
                                  {"model", "QX2.4451-04"},
                                  {"serial", 500 + b},
                                  {"cards", aBoxCards}});
    }
    return QJsonDocument(QJsonObject{{"cards", aCards}, {"boxes", oBoxes}}).toJson();
}

bool bStart(Setup& oSetup)
{
    if (!oSetup.oDir.isValid())
        return false;
    qputenv("XDG_CONFIG_HOME", QFile::encodeName(oSetup.oDir.path()));
    const QString sScenario =
        TestPaths::useScenarioFile(oSetup.oDir.filePath(QStringLiteral("bench.json")), baScenario());
    if (sScenario.isEmpty())
        return false;

    const QString sBinDir = QCoreApplication::applicationDirPath();
    for (int b = 0; b < BOXES; ++b) {
        auto poBox = std::make_unique<QProcess>();
        poBox->setProcessChannelMode(QProcess::MergedChannels);
        poBox->start(sBinDir + QStringLiteral("/vdaq-simbox"),
                     {QStringLiteral("-s"), sScenario, QStringLiteral("-b"), QStringLiteral("box%1").arg(b)});
        if (!poBox->waitForStarted(5000))
            return false;
        QByteArray baOut;
        while (!baOut.contains("ready") && poBox->waitForReadyRead(5000))
            baOut += poBox->readAll();
        if (!baOut.contains("ready")) {
            fprintf(stderr, "simbox %d: %s\n", b, baOut.constData());
            return false;
        }
        for (int c = 0; c < CARDS_PER_BOX; ++c)
            oSetup.asRemote << QStringLiteral("TCPIP[0]::127.0.0.%1::inst%2::INSTR").arg(160 + b).arg(c);
        oSetup.apoBoxes.push_back(std::move(poBox));
    }
    if (dwBindVdaqLibraryFile(sBinDir + QStringLiteral("/libvdaq_linux.so"), false) != VDAQ_BIND_OK)
        return false;
    vInstallTiming();

    oSetup.poTree = std::make_unique<QTreeWidget>();
    oSetup.poTree->setColumnCount(2);
    oSetup.poUi = std::make_unique<WidgetInventoryUi>(oSetup.poTree.get());
    // Automatic mode: the progress dialog never shows, as in a timed run.
    oSetup.poInventory = std::make_unique<CardInventory>(*oSetup.poUi, true);
    oSetup.poInventory->reloadDriverForDiscovery(oSetup.asRemote);
    oSetup.poInventory->reloadDriver();
    return oSetup.poInventory->apoLocalCards().size() == LOCAL_CARDS &&
           oSetup.poInventory->apoRemoteCards().size() == BOXES * CARDS_PER_BOX;
}

void vStop(Setup& oSetup)
{
    oSetup.poInventory.reset();
    vUnbindVdaqLibrary();
    for (auto& poBox : oSetup.apoBoxes) {
        poBox->terminate();
        if (!poBox->waitForFinished(3000))
            poBox->kill();
    }
}

int iRows(QTreeWidgetItem* poItem)
{
    int iCount = 1;
    for (int l = 0; l < poItem->childCount(); ++l)
        iCount += iRows(poItem->child(l));
    return iCount;
}

// Local scan and re-read of the 32 remote cards, as the refresh runs it.
void BM_FullScan(benchmark::State& oState)
{
    CardInventory& oInventory = *g_poSetup->poInventory;
    int64_t llDriverNs = 0;
    int64_t llWallNs = 0;
    for (auto _ : oState) {
        g_llDriverNs = 0;
        const auto oStart = std::chrono::steady_clock::now();
        oInventory.reloadDriver();
        llWallNs += (std::chrono::steady_clock::now() - oStart).count();
        llDriverNs += g_llDriverNs;
    }
    const double dIterations = static_cast<double>(oState.iterations());
    oState.counters["local"] = oInventory.apoLocalCards().size();
    oState.counters["remote"] = oInventory.apoRemoteCards().size();
    oState.counters["driver_ms"] = llDriverNs / dIterations / 1e6;
    oState.counters["own_ms"] = (llWallNs - llDriverNs) / dIterations / 1e6;
}

// The local scan alone: the program's own time per local card.
void BM_LocalScan(benchmark::State& oState)
{
    CardInventory oInventory(*g_poSetup->poUi, true);
    int64_t llDriverNs = 0;
    int64_t llWallNs = 0;
    for (auto _ : oState) {
        g_llDriverNs = 0;
        const auto oStart = std::chrono::steady_clock::now();
        oInventory.reloadDriver();
        llWallNs += (std::chrono::steady_clock::now() - oStart).count();
        llDriverNs += g_llDriverNs;
    }
    const double dIterations = static_cast<double>(oState.iterations());
    const double dCards = static_cast<double>(oInventory.apoLocalCards().size());
    oState.counters["driver_ms"] = llDriverNs / dIterations / 1e6;
    oState.counters["own_us_per_card"] = (llWallNs - llDriverNs) / dIterations / 1e3 / dCards;
}

// A whole tree rebuild from the 131 records, cached cards included.
void BM_TreeRebuild(benchmark::State& oState)
{
    InfoTreeBuilder oBuilder(*g_poSetup->poUi, true);
    QTreeWidget& oTree = *g_poSetup->poTree;
    CardInventory& oInventory = *g_poSetup->poInventory;
    for (auto _ : oState) {
        oBuilder.update(&oTree, oInventory);
        oBuilder.updateCachedCards(&oTree, oInventory.apoCachedCards());
    }
    int iCount = 0;
    for (int l = 0; l < oTree.topLevelItemCount(); ++l)
        iCount += iRows(oTree.topLevelItem(l));
    oState.counters["items"] = iCount;
}

// The rows alone, without widgets: the share of the rebuild that is
// formatting rather than item creation.
void BM_TreeRows(benchmark::State& oState)
{
    CardInventory& oInventory = *g_poSetup->poInventory;
    for (auto _ : oState) {
        InfoRow oLocal = InfoTreeLayout::oLocalRoot(oInventory.apoLocalCards());
        InfoRow oRemote = InfoTreeLayout::oRemoteRoot(oInventory.apoRemoteCards());
        benchmark::DoNotOptimize(oLocal);
        benchmark::DoNotOptimize(oRemote);
    }
}

BENCHMARK(BM_FullScan)->Unit(benchmark::kMillisecond)->MinTime(2.0);
BENCHMARK(BM_LocalScan)->Unit(benchmark::kMillisecond)->MinTime(2.0);
BENCHMARK(BM_TreeRebuild)->Unit(benchmark::kMillisecond)->MinTime(2.0);
BENCHMARK(BM_TreeRows)->Unit(benchmark::kMillisecond)->MinTime(2.0);

} // namespace

int main(int argc, char** argv)
{
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication oApp(argc, argv);
    Setup oSetup;
    g_poSetup = &oSetup;
    const bool bReady = bStart(oSetup);
    if (!bReady)
        fprintf(stderr, "bench_inventory: the simulated platform did not come up\n");
    int iResult = 1;
    if (bReady) {
        benchmark::Initialize(&argc, argv);
        benchmark::RunSpecifiedBenchmarks();
        benchmark::Shutdown();
        iResult = 0;
    }
    vStop(oSetup);
    return iResult;
}
