#include "ProgramRun.h"

#include "TestPaths.h"

#include <QProcess>
#include <signal.h>

namespace ProgramRun {

QProcessEnvironment headless(const QString& sScenario)
{
    QProcessEnvironment oEnv = QProcessEnvironment::systemEnvironment();
    oEnv.remove(QStringLiteral("DISPLAY"));
    oEnv.remove(QStringLiteral("WAYLAND_DISPLAY"));
    oEnv.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
    if (!sScenario.isEmpty())
        oEnv.insert(QStringLiteral("VDAQ_SIM_SCENARIO"), sScenario);
    oEnv.insert(QStringLiteral("VDAQ_SIM_LOG"), TestPaths::tempDir() + QStringLiteral("/driver.log"));
    return oEnv;
}

bool bStart(QProcess& oProcess, const QString& sProgram, const QStringList& asArguments,
            const QProcessEnvironment& oEnvironment)
{
    oProcess.setProcessEnvironment(oEnvironment);
    oProcess.setWorkingDirectory(TestPaths::tempDir());
    oProcess.start(TestPaths::program(sProgram), asArguments);
    return oProcess.waitForStarted();
}

Result run(const QString& sProgram, const QStringList& asArguments, const QProcessEnvironment& oEnvironment,
           int lTimeoutMs)
{
    QProcess oProcess;
    Result oResult;
    if (!bStart(oProcess, sProgram, asArguments, oEnvironment)) {
        oResult.baErr = "did not start: " + oProcess.errorString().toLocal8Bit();
        return oResult;
    }
    if (!oProcess.waitForFinished(lTimeoutMs)) {
        oProcess.kill();
        oProcess.waitForFinished();
        oResult.baErr = "did not finish within " + QByteArray::number(lTimeoutMs) + " ms";
        return oResult;
    }
    oResult.lExitCode = oProcess.exitStatus() == QProcess::NormalExit ? oProcess.exitCode() : -1;
    oResult.baOut = oProcess.readAllStandardOutput();
    oResult.baErr = oProcess.readAllStandardError();
    return oResult;
}

QByteArray baLastLine(const QByteArray& baOut)
{
    const QList<QByteArray> abaLines = baOut.trimmed().split('\n');
    return abaLines.isEmpty() ? QByteArray() : abaLines.last().trimmed();
}

bool bSignal(QProcess& oProcess, int lSignal)
{
    const qint64 llPid = oProcess.processId();
    if (oProcess.state() != QProcess::Running || llPid <= 0)
        return false;
    return ::kill(static_cast<pid_t>(llPid), lSignal) == 0;
}

bool bEndsWithin(QProcess& oProcess, int lTimeoutMs)
{
    if (oProcess.state() == QProcess::NotRunning || oProcess.waitForFinished(lTimeoutMs))
        return true;
    oProcess.kill();
    oProcess.waitForFinished(lTimeoutMs);
    return false;
}

} // namespace ProgramRun
