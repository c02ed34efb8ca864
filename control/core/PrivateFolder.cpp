#include "control/core/PrivateFolder.h"

#include <QDir>
#include <QFile>
#include <QStandardPaths>

#include <cerrno>
#include <cstring>
#include <sys/stat.h>
#include <unistd.h>

namespace PrivateFolder {

namespace {

void vSetError(QString* psError, const QString& sText)
{
    if (psError)
        *psError = sText;
}

// Creates one level (0700) when missing, then checks it.
bool bEnsure(const QString& sPath, QString* psError)
{
    const QByteArray acPath = QFile::encodeName(sPath);
    if (::mkdir(acPath.constData(), 0700) != 0 && errno != EEXIST) {
        vSetError(
            psError,
            QStringLiteral("Cannot create the folder %1: %2").arg(sPath, QString::fromLocal8Bit(std::strerror(errno))));
        return false;
    }
    const QString sWhy = sWhyNotPrivate(sPath);
    if (!sWhy.isEmpty()) {
        vSetError(psError, sWhy);
        return false;
    }
    return true;
}

QString sRoot(QString* psError)
{
    const QString sCache = QStandardPaths::writableLocation(QStandardPaths::GenericCacheLocation);
    if (sCache.isEmpty() || !QDir().mkpath(sCache)) {
        vSetError(psError, QStringLiteral("The cache folder %1 cannot be created.").arg(sCache));
        return QString();
    }
    const QString sRootPath = sCache + QLatin1Char('/') + QLatin1String(ROOT_NAME);
    return bEnsure(sRootPath, psError) ? sRootPath : QString();
}

} // namespace

QString sWhyNotPrivate(const QString& sPath)
{
    struct stat stInfo = {};
    if (::lstat(QFile::encodeName(sPath).constData(), &stInfo) != 0)
        return QStringLiteral("The folder %1 cannot be read: %2")
            .arg(sPath, QString::fromLocal8Bit(std::strerror(errno)));
    if (S_ISLNK(stInfo.st_mode))
        return QStringLiteral("The folder %1 is a symbolic link.").arg(sPath);
    if (!S_ISDIR(stInfo.st_mode))
        return QStringLiteral("%1 is not a folder.").arg(sPath);
    if (stInfo.st_uid != ::geteuid())
        return QStringLiteral("The folder %1 belongs to another user (uid %2).").arg(sPath).arg(stInfo.st_uid);
    if (stInfo.st_mode & (S_IWGRP | S_IWOTH))
        return QStringLiteral("The folder %1 can be written by other users.").arg(sPath);
    return QString();
}

QString sDownloads(QString* psError)
{
    const QString sRootPath = sRoot(psError);
    if (sRootPath.isEmpty())
        return QString();
    const QString sPath = sRootPath + QLatin1Char('/') + QLatin1String(DOWNLOADS_NAME);
    return bEnsure(sPath, psError) ? sPath : QString();
}

QString sMakeRunFolder(const QString& sPrefix, QString* psError)
{
    const QString sRootPath = sRoot(psError);
    if (sRootPath.isEmpty())
        return QString();
    QByteArray acTemplate = QFile::encodeName(sRootPath + QLatin1Char('/') + sPrefix + QLatin1String("-XXXXXX"));
    // mkdtemp makes a new folder with mode 0700 or fails: never an existing one.
    if (!::mkdtemp(acTemplate.data())) {
        vSetError(psError, QStringLiteral("Cannot create a folder in %1: %2")
                               .arg(sRootPath, QString::fromLocal8Bit(std::strerror(errno))));
        return QString();
    }
    return QFile::decodeName(acTemplate);
}

} // namespace PrivateFolder
