#include "TestPaths.h"

#include <QDir>

namespace TestPaths {

QString binDir()
{
    return qEnvironmentVariable("VDAQ_BIN_DIR");
}

QString sourceDir()
{
    return qEnvironmentVariable("VDAQ_SOURCE_DIR");
}

QString tempDir()
{
    const QString s = qEnvironmentVariable("VDAQ_TEST_TMP");
    return s.isEmpty() ? QDir::tempPath() : s;
}

QString program(const QString& sName)
{
    return binDir() + QLatin1Char('/') + sName;
}

} // namespace TestPaths
