// Speed of the simulated driver: open, 40 register reads and close of a demo
// card (all 99 demo slots in use), with the program's default of not logging
// its own calls and with every call logged; and the same over loopback to a
// vdaq-simbox. Runs without a QCoreApplication, as the library must.
#include "control/driver/VdaqLibrary.h"

#include <benchmark/benchmark.h>

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSettings>
#include <QTemporaryDir>

#include <arpa/inet.h>
#include <csignal>
#include <cstring>
#include <dlfcn.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <spawn.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

extern char** environ;

namespace {

constexpr int DEMO_CARDS = 99;
constexpr int32_t READ_REGISTERS[40] = {1175,  2000,  2030,  2110,  2100,  2120,  2121,   2001,   200124, 1210,
                                        2040,  2041,  2042,  2043,  2050,  2051,  2052,   2053,   2054,   2010,
                                        2014,  2020,  1150,  1151,  1100,  1110,  2012,   2013,   2015,   20205,
                                        20206, 40520, 40521, 40522, 40523, 47001, 210000, 210001, 210002, 3130};

using Api = VdaqFunctions;

QString g_sBinDir;
QTemporaryDir* g_poTemp = nullptr;
Api g_oQuiet;  // VDAQ_LOG_LEVEL=0 at load, as the program loads it by default
Api g_oLogged; // every call logged
pid_t g_iBoxPid = 0;

bool bLoad(const QString& sCopyName, Api& oApi)
{
    const QString sCopy = g_poTemp->filePath(sCopyName);
    QFile::copy(g_sBinDir + QStringLiteral("/libvdaq_linux.so"), sCopy);
    void* pv = dlopen(QFile::encodeName(sCopy).constData(), RTLD_NOW | RTLD_LOCAL);
    if (!pv)
        return false;
    return bResolveVdaqFunctions(pv, oApi);
}

bool bOpenReadClose(const Api& oApi, const char* szName)
{
    const drv_handle hCard = oApi.hOpen(szName);
    if (!hCard)
        return false;
    int32_t lValue = 0;
    for (int32_t lReg : READ_REGISTERS) {
        oApi.dwGetParam_i32(hCard, lReg, &lValue);
        benchmark::DoNotOptimize(lValue);
    }
    oApi.vClose(hCard);
    return true;
}

void vDemoCards(benchmark::State& oState, const Api& oApi)
{
    char aacNames[DEMO_CARDS][16];
    for (int i = 0; i < DEMO_CARDS; ++i)
        std::snprintf(aacNames[i], sizeof aacNames[i], "/dev/vdaq%d", i);
    for (auto _ : oState) {
        for (int i = 0; i < DEMO_CARDS; ++i) {
            if (!bOpenReadClose(oApi, aacNames[i])) {
                oState.SkipWithError("demo card did not open");
                return;
            }
        }
    }
    oState.counters["per_card"] = benchmark::Counter(double(oState.iterations()) * DEMO_CARDS,
                                                     benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
}

void BM_DemoOpenRead40Close(benchmark::State& oState)
{
    vDemoCards(oState, g_oQuiet);
}

void BM_DemoOpenRead40CloseLogged(benchmark::State& oState)
{
    vDemoCards(oState, g_oLogged);
}

void BM_ScanPrepare(benchmark::State& oState)
{
    // Writing 200122 before a scan: store and scenario unchanged.
    for (auto _ : oState)
        g_oQuiet.dwSetParam_i32(0, 200122, 0);
}

void BM_RemoteOpenRead40Close(benchmark::State& oState)
{
    if (!g_iBoxPid) {
        oState.SkipWithError("vdaq-simbox did not start on 127.0.0.26");
        return;
    }
    for (auto _ : oState) {
        if (!bOpenReadClose(g_oQuiet, "TCPIP[0]::127.0.0.26::inst0::INSTR")) {
            oState.SkipWithError("remote card did not open");
            return;
        }
    }
    oState.counters["per_card"] =
        benchmark::Counter(double(oState.iterations()), benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
}

void BM_Discovery(benchmark::State& oState)
{
    // One box among four addresses: ends when all answered or refused, long
    // before the 5000 ms the program allows.
    if (!g_iBoxPid) {
        oState.SkipWithError("vdaq-simbox did not start on 127.0.0.26");
        return;
    }
    char aacNames[50][50];
    char* apNames[50];
    for (int i = 0; i < 50; ++i)
        apNames[i] = aacNames[i];
    for (auto _ : oState) {
        std::memset(aacNames, 0, sizeof aacNames);
        g_oQuiet.dwDiscovery(apNames, 50, 50, 5000);
        if (std::strncmp(aacNames[0], "TCPIP[0]::127.0.0.26::inst0", 27) != 0) {
            oState.SkipWithError("the box was not found");
            return;
        }
    }
}

BENCHMARK(BM_DemoOpenRead40Close)->Unit(benchmark::kMicrosecond)->UseRealTime();
BENCHMARK(BM_DemoOpenRead40CloseLogged)->Unit(benchmark::kMicrosecond)->UseRealTime();
BENCHMARK(BM_ScanPrepare)->Unit(benchmark::kMicrosecond)->UseRealTime();
BENCHMARK(BM_RemoteOpenRead40Close)->Unit(benchmark::kMicrosecond)->UseRealTime();
BENCHMARK(BM_Discovery)->Unit(benchmark::kMicrosecond)->UseRealTime();

bool bBoxAnswers()
{
    const int iFd = ::socket(AF_INET, SOCK_DGRAM, 0);
    sockaddr_in oAddr{};
    oAddr.sin_family = AF_INET;
    oAddr.sin_port = htons(9758);
    // 127.0.0.26: the benchmark's box never takes the demo's addresses.
    oAddr.sin_addr.s_addr = htonl(0x7F00001A);
    timeval oTimeout{0, 100000};
    ::setsockopt(iFd, SOL_SOCKET, SO_RCVTIMEO, &oTimeout, sizeof oTimeout);
    ::sendto(iFd, "state", 6, 0, reinterpret_cast<sockaddr*>(&oAddr), sizeof oAddr);
    char acAnswer[128];
    const bool bAnswer = ::recv(iFd, acAnswer, sizeof acAnswer, 0) > 0;
    ::close(iFd);
    return bAnswer;
}

void vStartBox()
{
    const QByteArray baProgram = QFile::encodeName(g_sBinDir + QStringLiteral("/vdaq-simbox"));
    char* apArgs[] = {const_cast<char*>(baProgram.constData()), const_cast<char*>("--address"),
                      const_cast<char*>("127.0.0.26"), nullptr};
    posix_spawn_file_actions_t oActions;
    posix_spawn_file_actions_init(&oActions);
    posix_spawn_file_actions_addopen(&oActions, 2, "/dev/null", O_WRONLY, 0);
    pid_t iPid = 0;
    if (posix_spawn(&iPid, baProgram.constData(), &oActions, nullptr, apArgs, environ) != 0)
        return;
    posix_spawn_file_actions_destroy(&oActions);
    for (int i = 0; i < 50; ++i) {
        if (bBoxAnswers()) {
            g_iBoxPid = iPid;
            return;
        }
    }
    ::kill(iPid, SIGTERM);
    ::waitpid(iPid, nullptr, 0);
}

} // namespace

int main(int argc, char** argv)
{
    char acExe[4096] = {};
    const ssize_t iLen = ::readlink("/proc/self/exe", acExe, sizeof acExe - 1);
    g_sBinDir = QFileInfo(QString::fromLocal8Bit(acExe, int(iLen > 0 ? iLen : 0))).absolutePath();
    if (qEnvironmentVariableIsSet("VDAQ_BIN_DIR"))
        g_sBinDir = qEnvironmentVariable("VDAQ_BIN_DIR");
    QTemporaryDir oTemp;
    g_poTemp = &oTemp;
    qputenv("XDG_CONFIG_HOME", QFile::encodeName(oTemp.filePath(QStringLiteral("config"))));
    qputenv("VDAQ_SIM_LOG", QFile::encodeName(oTemp.filePath(QStringLiteral("driver.log"))));
    qunsetenv("VDAQ_SIM_SCENARIO");
    qputenv("VDAQ_SIM_DISCOVERY", "127.0.0.26-29");
    {
        QSettings oStore(QSettings::NativeFormat, QSettings::UserScope, QStringLiteral("Veltrona GmbH"),
                         QStringLiteral("vdaq-driver"));
        for (int i = 1; i <= DEMO_CARDS; ++i) {
            oStore.beginGroup(QStringLiteral("Demo Card # %1").arg(i, 2, 10, QLatin1Char('0')));
            oStore.setValue(QStringLiteral("Type"), 0x094451);
            oStore.setValue(QStringLiteral("Memory"), 2048);
            oStore.setValue(QStringLiteral("Features"), 0x1001);
            oStore.setValue(QStringLiteral("ExtFeatures"), 0);
            oStore.setValue(QStringLiteral("DemoSyncGroup"), -1);
            oStore.endGroup();
        }
        oStore.setValue(QStringLiteral("Debug/LogLevel"), 1);
    }
    qputenv("VDAQ_LOG_LEVEL", "0");
    const bool bQuiet = bLoad(QStringLiteral("libquiet.so"), g_oQuiet);
    qunsetenv("VDAQ_LOG_LEVEL");
    const bool bLogged = bLoad(QStringLiteral("liblogged.so"), g_oLogged);
    if (!bQuiet || !bLogged) {
        std::fprintf(stderr, "bench_sim: cannot load %s/libvdaq_linux.so\n", qPrintable(g_sBinDir));
        return 1;
    }
    vStartBox();

    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    if (g_iBoxPid) {
        ::kill(g_iBoxPid, SIGTERM);
        ::waitpid(g_iBoxPid, nullptr, 0);
    }
    return 0;
}
