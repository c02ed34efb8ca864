#include "DownloadedInstaller.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QStandardPaths>

#include <sys/stat.h>

namespace DownloadedInstaller {

QString folder()
{
    return QStandardPaths::writableLocation(QStandardPaths::GenericCacheLocation) +
           QStringLiteral("/vdaqcontrol/downloads");
}

QString plant(const QString& sName, const QByteArray& baContent)
{
    const QString sFolder = folder();
    QDir().mkpath(QFileInfo(sFolder).absolutePath());
    ::chmod(QFile::encodeName(QFileInfo(sFolder).absolutePath()).constData(), 0700);
    ::mkdir(QFile::encodeName(sFolder).constData(), 0700);
    return write(sFolder + QLatin1Char('/') + sName, baContent);
}

QString write(const QString& sPath, const QByteArray& baContent)
{
    QFile oFile(sPath);
    oFile.open(QIODevice::WriteOnly);
    oFile.write(baContent);
    oFile.close();
    QFile::setPermissions(sPath, QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
    return sPath;
}

} // namespace DownloadedInstaller
