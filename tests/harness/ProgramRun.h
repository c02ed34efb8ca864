#ifndef PROGRAMRUN_H
#define PROGRAMRUN_H

#include <QByteArray>
#include <QProcessEnvironment>
#include <QString>
#include <QStringList>

class QProcess;

// A built program run as a harness on a test station runs it: no display,
// the simulated driver with a scenario, the driver's log in the test's folder.
namespace ProgramRun {

struct Result
{
    int lExitCode = -1; // -1: it crashed or did not end in time
    QByteArray baOut;
    QByteArray baErr;
};

// This process's environment without a display, on Qt's offscreen
// platform, with the scenario (a path; empty leaves it as it is) and the
// driver's log in the test's own folder.
QProcessEnvironment headless(const QString& sScenario = QString());

// Starts sProgram (a name in the build's program folder) in the test's own
// folder with that environment; false when it did not start.
bool bStart(QProcess& oProcess, const QString& sProgram, const QStringList& asArguments,
            const QProcessEnvironment& oEnvironment);

// Runs it to its end; a run that takes longer than lTimeoutMs is killed and
// gives -1 with the reason on its standard error.
Result run(const QString& sProgram, const QStringList& asArguments, const QProcessEnvironment& oEnvironment,
           int lTimeoutMs);

// Sends lSignal to oProcess, a child this test started and holds, while it
// runs. Never to an id of 0 or less: kill() would reach the whole process
// group, the test itself included. False when it does not run or the
// signal could not be sent.
bool bSignal(QProcess& oProcess, int lSignal);

// Waits at most lTimeoutMs for oProcess to end; one that does not is killed
// and reaped, and the answer is false.
bool bEndsWithin(QProcess& oProcess, int lTimeoutMs);

// The last line a program printed (the full 32-bit code of an automatic run).
QByteArray baLastLine(const QByteArray& baOut);

} // namespace ProgramRun

#endif
