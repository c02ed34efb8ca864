#include "SimBoxProcess.h"

#include "ProgramRun.h"
#include "TestPaths.h"

#include <QDeadlineTimer>

#include <csignal>
#include <unistd.h>

namespace {
constexpr int START_TIMEOUT_MS = 10000;
constexpr int STOP_TIMEOUT_MS = 5000;
} // namespace

SimBoxProcess::~SimBoxProcess()
{
    iStop();
}

bool SimBoxProcess::bStart(const QStringList& asArguments, QString* psError)
{
    m_oProcess.setProgram(TestPaths::program(QStringLiteral("vdaq-simbox")));
    m_oProcess.setArguments(asArguments);
    // The box ends with this test, also when the test crashes.
    QProcessEnvironment oEnvironment = QProcessEnvironment::systemEnvironment();
    oEnvironment.insert(QStringLiteral("VDAQ_SIMBOX_PARENT"), QString::number(::getpid()));
    m_oProcess.setProcessEnvironment(oEnvironment);
    m_oProcess.start();
    QDeadlineTimer oDeadline(START_TIMEOUT_MS);
    while (!oDeadline.hasExpired()) {
        m_oProcess.waitForReadyRead(100);
        m_baOutput += m_oProcess.readAllStandardError();
        if (m_baOutput.contains(" ready: "))
            return true;
        if (m_oProcess.state() == QProcess::NotRunning)
            break;
    }
    if (psError)
        *psError = QStringLiteral("vdaq-simbox did not start: %1").arg(QString::fromLocal8Bit(m_baOutput));
    return false;
}

int SimBoxProcess::iStop()
{
    if (m_oProcess.state() == QProcess::NotRunning)
        return m_oProcess.exitStatus() == QProcess::NormalExit ? m_oProcess.exitCode() : -1;
    ProgramRun::bSignal(m_oProcess, SIGTERM);
    if (!ProgramRun::bEndsWithin(m_oProcess, STOP_TIMEOUT_MS))
        return -1;
    m_baOutput += m_oProcess.readAllStandardError();
    return m_oProcess.exitStatus() == QProcess::NormalExit ? m_oProcess.exitCode() : -1;
}
