#ifndef TESTPATHS_H
#define TESTPATHS_H

#include <QString>

// Where the built programs, the driver library and the sources are, as the
// test runner hands them over.
namespace TestPaths {
QString binDir();
QString sourceDir();
QString tempDir(); // private to this test run
QString program(const QString& sName);
} // namespace TestPaths

#endif
