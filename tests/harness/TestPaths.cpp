#include "TestPaths.h"

#include <QDir>
#include <QFile>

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

QString useScenario(const QByteArray& baJson, const QString& sName)
{
    return useScenarioFile(tempDir() + QLatin1Char('/') + sName, baJson);
}

QString useScenarioFile(const QString& sPath, const QByteArray& baJson)
{
    QFile oFile(sPath);
    if (!oFile.open(QIODevice::WriteOnly) || oFile.write(baJson) != baJson.size() || !oFile.flush())
        return QString();
    qputenv("VDAQ_SIM_SCENARIO", QFile::encodeName(sPath));
    return sPath;
}

} // namespace TestPaths
