#include "TestPaths.h"

#include <QDir>
#include <QFile>
#include <QRegularExpression>

#include <sys/prctl.h>
#include <unistd.h>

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

QString sampleBoxesScenario()
{
    QFile oSample(sourceDir() + QStringLiteral("/sim/scenarios/lanbox.json"));
    if (!oSample.open(QIODevice::ReadOnly))
        return QString();
    QString sJson = QString::fromUtf8(oSample.readAll());
    sJson.replace(QRegularExpression(QStringLiteral("\"127\\.0\\.0\\.([234])\"")), QStringLiteral("\"127.0.0.3\\1\""));
    const QString sPath = tempDir() + QStringLiteral("/sample-boxes.json");
    QFile oCopy(sPath);
    const QByteArray baJson = sJson.toUtf8();
    if (!oCopy.open(QIODevice::WriteOnly | QIODevice::Truncate) || oCopy.write(baJson) != baJson.size() ||
        !oCopy.flush())
        return QString();
    return sPath;
}

bool adoptOrphans()
{
    return ::prctl(PR_SET_CHILD_SUBREAPER, 1) == 0;
}

bool ownChild(qint64 llPid)
{
    if (llPid <= 1)
        return false;
    QFile oStat(QStringLiteral("/proc/%1/stat").arg(llPid));
    if (!oStat.open(QIODevice::ReadOnly))
        return false;
    // "pid (comm) state ppid ...": the name may hold spaces, so count from its ')'.
    const QByteArray baStat = oStat.readAll();
    const QList<QByteArray> abaFields = baStat.mid(baStat.lastIndexOf(')') + 2).split(' ');
    return abaFields.size() > 1 && abaFields.at(1).toLongLong() == ::getpid();
}

} // namespace TestPaths
