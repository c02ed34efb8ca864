#ifndef TESTPATHS_H
#define TESTPATHS_H

#include <QByteArray>
#include <QString>

// Where the built programs, the driver library and the sources are, as the
// test runner hands them over.
namespace TestPaths {
QString binDir();
QString sourceDir();
QString tempDir(); // private to this test run
QString program(const QString& sName);
// Writes a scenario of the simulated driver into the test's own folder under
// this name and makes it the one the driver loads (VDAQ_SIM_SCENARIO);
// returns its path, empty when it could not be written.
QString useScenario(const QByteArray& baJson, const QString& sName = QStringLiteral("scenario.json"));
// The same at a path of the caller's choice (a benchmark's own folder).
QString useScenarioFile(const QString& sPath, const QByteArray& baJson);
// The sample LAN boxes (sim/scenarios/lanbox.json) moved off the demo's
// addresses 127.0.0.2, .3 and .4 to 127.0.0.32, .33 and .34, so that a test
// and a running demo never share an address: a copy in the test's own
// folder (not made the driver's scenario); empty when it could not be made.
QString sampleBoxesScenario();
// Makes this test the parent of every process its children leave behind
// (a child subreaper): a program started detached, a script's background
// boxes. A test signals only a process it holds, so it asks ownChild()
// before it signals an id it did not get from QProcess.
bool adoptOrphans();
bool ownChild(qint64 llPid);
} // namespace TestPaths

#endif
