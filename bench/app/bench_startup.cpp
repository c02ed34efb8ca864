// Start-up to the first event-loop turn of vdaqcontrol on the simulated
// driver, without cards and with the demo lab, side by side with a minimal
// dialog program. All run offscreen with private settings folders; the
// ratios are printed with their goals (1.5 without cards, 2.0 with the lab).
#include <benchmark/benchmark.h>

#include <QDir>
#include <QProcess>
#include <QTemporaryDir>
#include <cstdio>
#include <map>
#include <string>
#include <vector>

namespace {

QProcessEnvironment environment(const QTemporaryDir& oDir)
{
    QProcessEnvironment oEnv = QProcessEnvironment::systemEnvironment();
    oEnv.insert("QT_QPA_PLATFORM", "offscreen");
    oEnv.insert("XDG_CONFIG_HOME", oDir.path() + "/config");
    oEnv.insert("XDG_RUNTIME_DIR", oDir.path());
    oEnv.insert("VDAQ_TRACE_FILE", oDir.path() + "/trace.txt");
    oEnv.insert("VDAQ_SIM_LOG", oDir.path() + "/driver-log.txt");
    oEnv.insert("VDAQ_QUIT_AT_FIRST_EVENT", "1");
    oEnv.remove("VDAQ_SIM_SCENARIO");
    return oEnv;
}

void runProgram(benchmark::State& oState, const QString& sProgram, const QString& sScenario = QString())
{
    QTemporaryDir oDir;
    QProcessEnvironment oEnv = environment(oDir);
    if (!sScenario.isEmpty())
        oEnv.insert("VDAQ_SIM_SCENARIO", sScenario);
    for (auto _ : oState) {
        QProcess oProcess;
        oProcess.setProcessEnvironment(oEnv);
        oProcess.start(sProgram, QStringList());
        if (!oProcess.waitForFinished(30000) || oProcess.exitCode() != 0) {
            oState.SkipWithError("program did not end cleanly");
            return;
        }
    }
}

void BM_MinimalDialog(benchmark::State& oState)
{
    runProgram(oState, QStringLiteral(VDAQ_BIN_DIR "/bench_minimal_dialog"));
}

void BM_VdaqControl(benchmark::State& oState)
{
    runProgram(oState, QStringLiteral(VDAQ_BIN_DIR "/vdaqcontrol"));
}

// The demo lab: ten local cards, one a demo LAN box.
void BM_VdaqControlDemoLab(benchmark::State& oState)
{
    runProgram(oState, QStringLiteral(VDAQ_BIN_DIR "/vdaqcontrol"),
               QStringLiteral(VDAQ_SOURCE_DIR "/sim/scenarios/demo.json"));
}

} // namespace

BENCHMARK(BM_MinimalDialog)->Unit(benchmark::kMillisecond)->Iterations(20);
BENCHMARK(BM_VdaqControl)->Unit(benchmark::kMillisecond)->Iterations(20);
BENCHMARK(BM_VdaqControlDemoLab)->Unit(benchmark::kMillisecond)->Iterations(20);

// Prints the start-up times side by side with their ratios to the minimal
// dialog (goals: at most 1.5 without cards, at most 2.0 with the demo lab).
class RatioReporter : public benchmark::ConsoleReporter
{
public:
    void ReportRuns(const std::vector<Run>& oRuns) override
    {
        for (const Run& oRun : oRuns) {
            if (oRun.iterations > 0)
                m_oMs[oRun.benchmark_name()] = oRun.GetAdjustedRealTime();
        }
        ConsoleReporter::ReportRuns(oRuns);
    }
    void Finalize() override
    {
        ConsoleReporter::Finalize();
        const double dMinimal = m_oMs["BM_MinimalDialog/iterations:20"];
        const double dControl = m_oMs["BM_VdaqControl/iterations:20"];
        const double dDemoLab = m_oMs["BM_VdaqControlDemoLab/iterations:20"];
        if (dMinimal > 0 && dControl > 0)
            std::printf("start-up: vdaqcontrol %.1f ms, minimal dialog %.1f ms, ratio %.2f (goal <= 1.5)\n", dControl,
                        dMinimal, dControl / dMinimal);
        if (dMinimal > 0 && dDemoLab > 0)
            std::printf("start-up with the demo lab: vdaqcontrol %.1f ms, minimal dialog %.1f ms, ratio %.2f "
                        "(goal <= 2.0)\n",
                        dDemoLab, dMinimal, dDemoLab / dMinimal);
    }

private:
    std::map<std::string, double> m_oMs;
};

int main(int argc, char** argv)
{
    benchmark::Initialize(&argc, argv);
    RatioReporter oReporter;
    benchmark::RunSpecifiedBenchmarks(&oReporter);
    benchmark::Shutdown();
    return 0;
}
