#include "control/core/DownloadedFile.h"

#include "control/core/PrivateFolder.h"

#include <QCryptographicHash>
#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace DownloadedFile {

namespace {

QString sErrno()
{
    return QString::fromLocal8Bit(std::strerror(errno));
}

// Opens without following a link; the caller closes.
int lOpenNoFollow(const QString& sPath)
{
    return ::open(QFile::encodeName(sPath).constData(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC | O_NONBLOCK);
}

} // namespace

bool bFingerprint(const QString& sPath, Fingerprint* poPrint, QString* psError)
{
    const int hFile = lOpenNoFollow(sPath);
    if (hFile < 0) {
        if (psError)
            *psError = QStringLiteral("%1 cannot be read: %2").arg(sPath, sErrno());
        return false;
    }
    struct stat stInfo = {};
    bool bOk = ::fstat(hFile, &stInfo) == 0 && S_ISREG(stInfo.st_mode);
    QCryptographicHash oHash(QCryptographicHash::Sha256);
    qint64 llSize = 0;
    char acBuffer[65536];
    while (bOk) {
        const ssize_t lRead = ::read(hFile, acBuffer, sizeof acBuffer);
        if (lRead < 0 && errno == EINTR)
            continue;
        if (lRead < 0)
            bOk = false;
        if (lRead <= 0)
            break;
        oHash.addData(acBuffer, static_cast<int>(lRead));
        llSize += lRead;
    }
    ::close(hFile);
    if (!bOk) {
        if (psError)
            *psError = QStringLiteral("%1 is not a readable regular file.").arg(sPath);
        return false;
    }
    poPrint->llSize = llSize;
    poPrint->baSha256 = oHash.result().toHex();
    return true;
}

QString sWhyNotTrusted(const QString& sPath, const QString& sFolder, const Fingerprint& oRecorded)
{
    if (!oRecorded.bValid())
        return QStringLiteral("its size and checksum were not recorded when it was downloaded.");
    const QString sParent = QFileInfo(sPath).absolutePath();
    if (sFolder.isEmpty() || QDir::cleanPath(sParent) != QDir::cleanPath(sFolder))
        return QStringLiteral("it does not lie in the private download folder %1.").arg(sFolder);
    const QString sFolderWhy = PrivateFolder::sWhyNotPrivate(sFolder);
    if (!sFolderWhy.isEmpty())
        return sFolderWhy;

    struct stat stInfo = {};
    if (::lstat(QFile::encodeName(sPath).constData(), &stInfo) != 0)
        return errno == ENOENT ? QStringLiteral("the file does not exist.")
                               : QStringLiteral("the file cannot be read: %1.").arg(sErrno());
    if (S_ISLNK(stInfo.st_mode))
        return QStringLiteral("the file is a symbolic link.");
    if (!S_ISREG(stInfo.st_mode))
        return QStringLiteral("it is not a regular file.");
    if (stInfo.st_uid != ::geteuid())
        return QStringLiteral("the file belongs to another user (uid %1).").arg(stInfo.st_uid);
    if (stInfo.st_mode & (S_IWGRP | S_IWOTH))
        return QStringLiteral("the file can be changed by other users.");

    Fingerprint oNow;
    QString sError;
    if (!bFingerprint(sPath, &oNow, &sError))
        return sError;
    if (oNow.llSize != oRecorded.llSize)
        return QStringLiteral("its size (%1 bytes) differs from the downloaded file (%2 bytes).")
            .arg(oNow.llSize)
            .arg(oRecorded.llSize);
    if (oNow.baSha256 != oRecorded.baSha256)
        return QStringLiteral("its SHA-256 checksum differs from the downloaded file.");
    return QString();
}

QString sWhyNotRunnableHere(const QString& sPath)
{
    QFile oFile(sPath);
    if (!oFile.open(QIODevice::ReadOnly))
        return QStringLiteral("%1 cannot be read: %2").arg(sPath, oFile.errorString());
    const QByteArray baHead = oFile.read(4);
    if (baHead.startsWith("#!") || baHead == QByteArray("\x7f"
                                                        "ELF",
                                                        4))
        return QString();
    if (baHead.startsWith("MZ"))
        return QStringLiteral("%1 is a Windows program, which this Linux edition cannot run.")
            .arg(QFileInfo(sPath).fileName());
    return QStringLiteral("%1 is no program this Linux edition can run (neither a script nor an ELF executable).")
        .arg(QFileInfo(sPath).fileName());
}

} // namespace DownloadedFile
