// vdaq-exporter on a lab of 16 local cards and 32 LAN boxes (one card each)
// on the simulated platform:
//   BM_ServeCached    a scrape answered from a reading younger than the
//                     minimum interval (formatting only);
//   BM_CollectWarm    a full collection with warm caches (card information
//                     and sensor lists known): every card opened, its sensors
//                     read, every box asked; goal 100 ms;
//   BM_CollectSilent  every box silent: the collection ends by the state
//                     query's time-out (1 s), far below the scrape's limit (8 s).
#include "control/driver/VdaqLibrary.h"
#include "exporter/FleetCollector.h"
#include "exporter/MetricsPage.h"
#include "exporter/ScrapeCache.h"

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QFile>
#include <QProcess>
#include <QSettings>
#include <QTemporaryDir>
#include <QThread>
#include <algorithm>
#include <benchmark/benchmark.h>
#include <csignal>
#include <memory>
#include <vector>

namespace {

constexpr int LOCAL_CARDS = 16;
constexpr int BOXES = 32;
constexpr int FIRST_BOX = 201; // 127.0.0.201 ...

std::vector<std::unique_ptr<QProcess>> g_apoBoxes;
std::unique_ptr<FleetCollector> g_poCollector;

QByteArray baScenario()
{
    static const char* const s_aszTypes[] = {"0x074451", "0x087731", "0x094451", "0x0A4451"};
    QByteArray ba = "{\"cards\": [";
    for (int i = 0; i < LOCAL_CARDS; ++i)
        ba += QByteArray(i ? "," : "") + "{\"type\": \"" + s_aszTypes[i % 4] +
              "\", \"serial\": " + QByteArray::number(20000 + i) + "}";
    ba += "], \"boxes\": {";
    for (int i = 0; i < BOXES; ++i)
        ba += QByteArray(i ? "," : "") + "\"b" + QByteArray::number(i) + "\": {\"address\": \"127.0.0." +
              QByteArray::number(FIRST_BOX + i) +
              "\", \"model\": \"QX2.4451-02\", \"serial\": " + QByteArray::number(5000 + i) +
              ", \"fwVersion\": 70, \"cards\": [{\"type\": \"0x094451\", \"serial\": " + QByteArray::number(30000 + i) +
              "}]}";
    return ba + "}}\n";
}

void vStoreCachedCards()
{
    QSettings oStore(QSettings::NativeFormat, QSettings::UserScope, "Veltrona GmbH", "vdaq-driver");
    for (int i = 0; i < BOXES; ++i) {
        oStore.beginGroup(QStringLiteral("Remote Card # %1").arg(i + 1, 2, 10, QLatin1Char('0')));
        oStore.setValue("NIC", 0);
        oStore.setValue("IP", QStringLiteral("127.0.0.%1").arg(FIRST_BOX + i));
        oStore.setValue("Inst", 0);
        oStore.setValue("Type", 0x094451);
        oStore.setValue("SN", 30000 + i);
        oStore.setValue("LanbayType", 0x02445102);
        oStore.setValue("LanbaySN", 5000 + i);
        oStore.setValue("LanbayFW", 70);
        oStore.endGroup();
    }
}

bool bStartBoxes(const QString& sScenario)
{
    const QString sProgram = QCoreApplication::applicationDirPath() + QStringLiteral("/vdaq-simbox");
    for (int i = 0; i < BOXES; ++i) {
        auto poBox = std::make_unique<QProcess>();
        poBox->setProcessChannelMode(QProcess::MergedChannels);
        poBox->start(sProgram, {"--commands", "-s", sScenario, "-b", QStringLiteral("b%1").arg(i)});
        g_apoBoxes.push_back(std::move(poBox));
    }
    for (auto& poBox : g_apoBoxes) {
        QByteArray baOut;
        const QDeadlineTimer oDeadline(20000);
        while (!baOut.contains(" ready: ") && !oDeadline.hasExpired() && poBox->state() != QProcess::NotRunning) {
            poBox->waitForReadyRead(100);
            baOut += poBox->readAll();
        }
        if (!baOut.contains(" ready: ")) {
            fprintf(stderr, "a box did not start: %s\n", baOut.constData());
            return false;
        }
    }
    return true;
}

void vStopBoxes()
{
    for (auto& poBox : g_apoBoxes)
        ::kill(static_cast<pid_t>(poBox->processId()), SIGTERM);
    for (auto& poBox : g_apoBoxes)
        if (!poBox->waitForFinished(5000))
            poBox->kill();
    g_apoBoxes.clear();
}

int32_t lCardsRead(const FleetReading& oReading)
{
    int32_t lRead = 0;
    for (const CardReading& oCard : oReading.aoCards)
        lRead += oCard.lState == CardReading::READ;
    return lRead;
}

void vCountCards(benchmark::State& oState, const FleetReading& oReading)
{
    oState.counters["cards"] = oReading.aoCards.size();
    oState.counters["cards_read"] = lCardsRead(oReading);
    oState.counters["boxes"] = oReading.aoBoxes.size();
}

void BM_ServeCached(benchmark::State& oState)
{
    ScrapeCache oCache([] { return g_poCollector->poCollect(); }, 3600000);
    oCache.oServe(20000);
    for (auto _ : oState) {
        const ScrapeCache::Served oServed = oCache.oServe(20000);
        benchmark::DoNotOptimize(MetricsPage::baRender(oServed.poReading.get(), {oServed.llErrorsTotal, false}));
    }
}

void BM_CollectWarm(benchmark::State& oState)
{
    std::shared_ptr<FleetReading> poReading = g_poCollector->poCollect(); // warms the caches
    // A card that was not read (busy, failed) costs less: the fewest cards
    // any measured collection read shows that none was left out.
    int32_t lFewestRead = LOCAL_CARDS + BOXES;
    for (auto _ : oState) {
        poReading = g_poCollector->poCollect();
        lFewestRead = std::min(lFewestRead, lCardsRead(*poReading));
    }
    vCountCards(oState, *poReading);
    oState.counters["cards_read_min"] = lFewestRead;
}

void BM_CollectSilent(benchmark::State& oState)
{
    for (auto& poBox : g_apoBoxes)
        poBox->write("silent\n");
    for (auto& poBox : g_apoBoxes)
        poBox->waitForBytesWritten(1000);
    QThread::msleep(300);
    std::shared_ptr<FleetReading> poReading;
    for (auto _ : oState)
        poReading = g_poCollector->poCollect();
    vCountCards(oState, *poReading);
    for (auto& poBox : g_apoBoxes)
        poBox->write("answer\n");
}

} // namespace

BENCHMARK(BM_ServeCached)->Unit(benchmark::kMicrosecond)->UseRealTime();
BENCHMARK(BM_CollectWarm)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(20);
BENCHMARK(BM_CollectSilent)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(3);

int main(int argc, char** argv)
{
    QTemporaryDir oDir;
    qputenv("XDG_CONFIG_HOME", QFile::encodeName(oDir.path() + QStringLiteral("/config")));
    qputenv("XDG_DATA_HOME", QFile::encodeName(oDir.path() + QStringLiteral("/data")));
    qputenv("VDAQ_TRACE_FILE", QFile::encodeName(oDir.path() + QStringLiteral("/trace.txt")));
    QCoreApplication oApp(argc, argv);
    const QString sScenario = oDir.path() + QStringLiteral("/lab.json");
    QFile oFile(sScenario);
    if (!oFile.open(QIODevice::WriteOnly) || oFile.write(baScenario()) < 0)
        return 1;
    oFile.close();
    qputenv("VDAQ_SIM_SCENARIO", QFile::encodeName(sScenario));
    vStoreCachedCards();
    if (!bStartBoxes(sScenario)) {
        vStopBoxes();
        return 1;
    }
    if (dwBindVdaqLibraryFile(QCoreApplication::applicationDirPath() + QStringLiteral("/libvdaq_linux.so"), true) !=
        VDAQ_BIND_OK) {
        vStopBoxes();
        return 1;
    }
    g_poCollector = std::make_unique<FleetCollector>(FleetCollector::Options());
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    g_poCollector->bWaitForBoxThreads(5000);
    g_poCollector.reset();
    vStopBoxes();
    return 0;
}
