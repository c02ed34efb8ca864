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
} // namespace TestPaths

#endif
