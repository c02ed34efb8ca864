// Saving the cached remote card list the way the main window does after a
// discovery, a manual add, a removal or a deletion: 50 cards (the store's
// limit) and 99 records (of which 50 are stored), into a store that also
// holds 99 demo card entries. It runs on the GUI thread, so its time is
// time the window does not answer.
#include "control/core/CachedCardStore.h"
#include "control/core/CardInfo.h"

#include <QCoreApplication>
#include <QFile>
#include <QSettings>
#include <QTemporaryDir>
#include <benchmark/benchmark.h>
#include <memory>
#include <vector>

namespace {

std::vector<std::unique_ptr<CardInfo>> aoCards(int lCount)
{
    std::vector<std::unique_ptr<CardInfo>> ao;
    for (int i = 0; i < lCount; ++i) {
        auto po = std::make_unique<CardInfo>();
        const QByteArray baVisa = QStringLiteral("TCPIP[0]::10.0.%1.%2::inst%3::INSTR")
                                      .arg(i / 4 / 250)
                                      .arg(i / 4 % 250 + 1)
                                      .arg(i % 4)
                                      .toLatin1();
        vSetCardText(po->pszVISA, baVisa);
        po->bRemote = true;
        po->lCardType = 0x094451;
        po->lSerialNumber = 10000 + i;
        po->llLanbayMac = 0x020000000000LL + i / 4;
        po->lLanbayType = 0x02440204;
        po->lLanbaySerialNumber = 4000 + i / 4;
        po->lLanbayFwVersion = 14;
        ao.push_back(std::move(po));
    }
    return ao;
}

void BM_SaveCachedCards(benchmark::State& oState)
{
    const auto ao = aoCards(static_cast<int>(oState.range(0)));
    QList<CardInfo*> apo;
    for (const auto& po : ao)
        apo.append(po.get());
    for (auto _ : oState) {
        if (!CachedCardStore::bReplace(apo)) {
            oState.SkipWithError("the store could not be written");
            return;
        }
    }
}

} // namespace

BENCHMARK(BM_SaveCachedCards)->Arg(50)->Arg(99)->Unit(benchmark::kMillisecond);

int main(int argc, char** argv)
{
    QTemporaryDir oDir;
    qputenv("XDG_CONFIG_HOME", QFile::encodeName(oDir.path()));
    QCoreApplication oApp(argc, argv);
    {
        // The demo cards a lab keeps beside the cached cards.
        QSettings oStore(QSettings::NativeFormat, QSettings::UserScope, "Veltrona GmbH", "vdaq-driver");
        for (int i = 1; i <= 99; ++i) {
            const QString sKey = QStringLiteral("Demo Card # %1/").arg(i, 2, 10, QLatin1Char('0'));
            for (const char* szName :
                 {"Type", "Memory", "Features", "ExtFeatures", "Quartz2", "DemoSyncGroup", "FWCustomCode"})
                oStore.setValue(sKey + QLatin1String(szName), i);
            oStore.setValue(sKey + QStringLiteral("Modification"), QString());
        }
    }
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
