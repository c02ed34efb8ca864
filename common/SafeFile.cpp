/*
 * Replaces files by writing a private temporary beside them and renaming it over the target, and
 * reads files only after checking their type, owner and identity. Writer::bOpen opens the target's
 * folder, checks the target and creates a randomly named temporary with mode 0600; the caller
 * writes through poDevice(). bCommit flushes, syncs, sets the final mode and renames inside the
 * same folder descriptor. vCancel, also run by the destructor, removes an unfinished temporary;
 * bWriteWith and bWriteFile wrap this sequence. bReadFile and lOpenOwnForAppend first open by
 * O_PATH, check the file, then reopen it through /proc and confirm the device and inode are
 * unchanged.
 */
#include "common/SafeFile.h"

#include <QFile>
#include <QFileInfo>
#include <QRandomGenerator>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <string>
#include <sys/stat.h>
#include <unistd.h>

namespace SafeFile {

namespace {

QString sErrno(int lErrno)
{
    // The strerror text is converted from the local 8-bit encoding.
    return QString::fromLocal8Bit(std::strerror(lErrno));
}

// The process's umask, read without changing it (umask() would, for a
// moment, for every thread).
mode_t dwUmask()
{
    // Computed once per process. It falls back to 022 when /proc cannot be opened or has no Umask
    // line; "Umask:\t0027" gives 027.
    static const mode_t dwMask = [] {
        mode_t dwValue = 022;
        if (FILE* pFile = std::fopen("/proc/self/status", "re")) {
            char szLine[256];
            while (std::fgets(szLine, sizeof szLine, pFile)) {
                unsigned int dwRead = 0;
                if (std::sscanf(szLine, "Umask: %o", &dwRead) == 1) {
                    dwValue = static_cast<mode_t>(dwRead & 0777);
                    break;
                }
            }
            std::fclose(pFile);
        }
        return dwValue;
    }();
    return dwMask;
}

// Splits sPath into its folder and its last name.
bool bSplit(const QString& sPath, QByteArray* pbaFolder, QByteArray* pbaName)
{
    // An empty path or one ending in '/', such as "dir/", names no file.
    if (sPath.isEmpty() || sPath.endsWith(QLatin1Char('/')))
        return false;
    // For example "a/b/c.txt" gives "a/b" and "c.txt", "c.txt" gives "." and "c.txt", and "/c.txt"
    // gives "/" and "c.txt".
    const int lSlash = sPath.lastIndexOf(QLatin1Char('/'));
    *pbaFolder =
        lSlash < 0 ? QByteArrayLiteral(".") : QFile::encodeName(lSlash == 0 ? QStringLiteral("/") : sPath.left(lSlash));
    *pbaName = QFile::encodeName(sPath.mid(lSlash + 1));
    // "." and ".." name folders, never a file to replace.
    return !pbaName->isEmpty() && *pbaName != "." && *pbaName != "..";
}

QString sRefused(const QString& sPath, mode_t dwMode)
{
    return QStringLiteral("%1 is %2, not a regular file: not written").arg(sPath, sKindOf(dwMode));
}

// A folder that others may write: sticky (the temporary folder) or open to all.
bool bSharedFolder(const struct stat& oFolder)
{
    // Either the sticky bit or write permission for others is enough.
    return (oFolder.st_mode & S_ISVTX) || (oFolder.st_mode & S_IWOTH);
}

// Reopens an O_PATH descriptor with real access, without a second lookup of
// the name.
int lReopen(int lPathFd, int lFlags)
{
    char szProc[64];
    // The /proc entry of a descriptor opens the inode the descriptor already refers to, whatever
    // the name now points at.
    std::snprintf(szProc, sizeof szProc, "/proc/self/fd/%d", lPathFd);
    return ::open(szProc, lFlags | O_CLOEXEC);
}

} // namespace

QString sKindOf(unsigned int dwStatMode)
{
    // Only the file-type bits count; character and block devices share one wording.
    switch (dwStatMode & S_IFMT) {
    case S_IFLNK:
        return QStringLiteral("a symbolic link");
    case S_IFDIR:
        return QStringLiteral("a folder");
    case S_IFIFO:
        return QStringLiteral("a FIFO");
    case S_IFCHR:
    case S_IFBLK:
        return QStringLiteral("a device");
    case S_IFSOCK:
        return QStringLiteral("a socket");
    case S_IFREG:
        return QStringLiteral("a regular file");
    default:
        return QStringLiteral("not a file");
    }
}

// State shared by bOpen, bCommit and vCancel. baTemp is empty whenever no temporary exists.
struct Writer::Private
{
    QString sPath;
    int lMode = MODE_DEFAULT;
    QByteArray baName;
    QByteArray baTemp;
    // Every name is resolved relative to this folder descriptor, so the check, the temporary and
    // the rename all use the same folder.
    int lFolderFd = -1;
    // The temporary's descriptor; oFile wraps it with DontCloseHandle, so it is closed here, never
    // by oFile.
    int lFd = -1;
    QFile oFile;

    // The final path in the open folder: nothing or a regular file. Sets
    // *pdwOldMode to the permission bits of a file there, -1 when none.
    bool bCheckTarget(QString* psError, int* plOldMode) const
    {
        struct stat oStat
        {
        };
        // AT_SYMLINK_NOFOLLOW makes a link at the target show as a link, which is refused below,
        // instead of being followed.
        if (::fstatat(lFolderFd, baName.constData(), &oStat, AT_SYMLINK_NOFOLLOW) != 0) {
            if (errno == ENOENT) {
                *plOldMode = -1;
                return true;
            }
            if (psError)
                *psError = QStringLiteral("%1 cannot be written: %2").arg(sPath, sErrno(errno));
            return false;
        }
        if (!S_ISREG(oStat.st_mode)) {
            if (psError)
                *psError = sRefused(sPath, oStat.st_mode);
            return false;
        }
        *plOldMode = static_cast<int>(oStat.st_mode & 0777);
        return true;
    }

    void vDropTemp()
    {
        // oFile must be closed before the descriptor it wraps.
        if (oFile.isOpen())
            oFile.close();
        if (lFd >= 0) {
            ::close(lFd);
            lFd = -1;
        }
        // Unlinking needs the folder descriptor, so vDropTemp must run before vCloseFolder.
        if (!baTemp.isEmpty() && lFolderFd >= 0)
            ::unlinkat(lFolderFd, baTemp.constData(), 0);
        baTemp.clear();
    }

    void vCloseFolder()
    {
        if (lFolderFd >= 0)
            ::close(lFolderFd);
        lFolderFd = -1;
    }
};

// Nothing on disk is touched until bOpen.
Writer::Writer(const QString& sPath, int lMode) : m_poD(new Private)
{
    m_poD->sPath = sPath;
    m_poD->lMode = lMode;
}

Writer::~Writer()
{
    vCancel();
}

QIODevice* Writer::poDevice() const
{
    return m_poD->oFile.isOpen() ? &m_poD->oFile : nullptr;
}

bool Writer::bOpen(QString* psError)
{
    Private& d = *m_poD;
    // Calling bOpen again first discards a previous temporary.
    vCancel();
    const auto bFail = [&](const QString& sReason) {
        if (psError)
            *psError = sReason;
        d.vDropTemp();
        d.vCloseFolder();
        return false;
    };
    QByteArray baFolder;
    if (!bSplit(d.sPath, &baFolder, &d.baName))
        return bFail(QStringLiteral("%1 is not a file name: not written").arg(d.sPath));
    d.lFolderFd = ::open(baFolder.constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (d.lFolderFd < 0)
        return bFail(
            QStringLiteral("%1 cannot be written: its folder cannot be opened (%2)").arg(d.sPath, sErrno(errno)));
    int lOldMode = -1;
    // bCheckTarget has already set the reason, and no temporary exists yet, so only the folder is
    // closed.
    if (!d.bCheckTarget(psError, &lOldMode)) {
        d.vCloseFolder();
        return false;
    }
    // A name of our own beside the target; exclusive, so nothing planted
    // under it is ever opened.
    const QByteArray baStem = "." + d.baName.left(200) + ".";
    // Up to 32 random names are tried; only EEXIST leads to another try. For example "data.json"
    // gives ".data.json.<random>.tmp", at most 214 bytes because the stem is cut to 200.
    for (int lTry = 0; lTry < 32 && d.lFd < 0; ++lTry) {
        const QByteArray baTemp =
            baStem + QByteArray::number(QRandomGenerator::global()->generate64() & 0xFFFFFFFFFFull, 36) + ".tmp";
        d.lFd = ::openat(d.lFolderFd, baTemp.constData(), O_RDWR | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
        if (d.lFd >= 0)
            d.baTemp = baTemp;
        else if (errno != EEXIST)
            return bFail(QStringLiteral("%1 cannot be written: %2").arg(d.sPath, sErrno(errno)));
    }
    if (d.lFd < 0)
        return bFail(QStringLiteral("%1 cannot be written: no free temporary name").arg(d.sPath));
    // The temporary keeps mode 0600 until bCommit sets the final mode.
    if (!d.oFile.open(d.lFd, QIODevice::ReadWrite, QFileDevice::DontCloseHandle))
        return bFail(QStringLiteral("%1 cannot be written: %2").arg(d.sPath, d.oFile.errorString()));
    return true;
}

bool Writer::bCommit(QString* psError)
{
    Private& d = *m_poD;
    const auto bFail = [&](const QString& sReason) {
        if (psError)
            *psError = sReason;
        d.vDropTemp();
        d.vCloseFolder();
        return false;
    };
    // A commit without a successful bOpen fails and still cleans up.
    if (d.lFd < 0 || !d.oFile.isOpen())
        return bFail(QStringLiteral("%1 cannot be written: the file is not open").arg(d.sPath));
    if (!d.oFile.flush())
        return bFail(QStringLiteral("%1 cannot be written: %2").arg(d.sPath, d.oFile.errorString()));
    // Closing oFile leaves lFd open (DontCloseHandle), so fsync and fchmod below still use it.
    d.oFile.close();
    if (::fsync(d.lFd) != 0)
        return bFail(QStringLiteral("%1 cannot be written: %2").arg(d.sPath, sErrno(errno)));
    int lOldMode = -1;
    QString sRefusal;
    // The target is checked again right before the rename, since it may have changed after bOpen.
    if (!d.bCheckTarget(&sRefusal, &lOldMode))
        return bFail(sRefusal);
    // An explicit mode comes first, then the replaced file's mode, then 0666 minus the umask, e.g.
    // umask 022 gives 0644.
    const int lMode =
        d.lMode != MODE_DEFAULT ? d.lMode : (lOldMode >= 0 ? lOldMode : static_cast<int>(0666 & ~dwUmask()));
    if (::fchmod(d.lFd, static_cast<mode_t>(lMode & 0777)) != 0)
        return bFail(QStringLiteral("%1 cannot be written: %2").arg(d.sPath, sErrno(errno)));
    // rename() replaces the name itself: a link planted since the check is
    // replaced, its target is never touched; a folder there makes it fail.
    if (::renameat(d.lFolderFd, d.baTemp.constData(), d.lFolderFd, d.baName.constData()) != 0) {
        const int lErrno = errno;
        struct stat oStat
        {
        };
        // When a non-regular file now holds the name, its kind is reported instead of the raw
        // error, e.g. "... is a folder, not a regular file".
        if (::fstatat(d.lFolderFd, d.baName.constData(), &oStat, AT_SYMLINK_NOFOLLOW) == 0 && !S_ISREG(oStat.st_mode))
            return bFail(sRefused(d.sPath, oStat.st_mode));
        return bFail(QStringLiteral("%1 cannot be written: %2").arg(d.sPath, sErrno(lErrno)));
    }
    // The temporary name no longer exists; clearing it keeps vDropTemp from unlinking anything
    // under that name.
    d.baTemp.clear();
    ::close(d.lFd);
    d.lFd = -1;
    ::fsync(d.lFolderFd);
    d.vCloseFolder();
    return true;
}

void Writer::vCancel()
{
    m_poD->vDropTemp();
    m_poD->vCloseFolder();
}

bool bWriteWith(const QString& sPath, const std::function<bool(QIODevice& oDevice)>& fnWrite, QString* psError,
                int lMode)
{
    // The Writer's destructor cancels on every early return.
    Writer oWriter(sPath, lMode);
    if (!oWriter.bOpen(psError))
        return false;
    // A successful bOpen leaves oFile open, so poDevice() is not null here.
    QIODevice& oDevice = *oWriter.poDevice();
    if (!fnWrite(oDevice)) {
        // The error text is read before vCancel closes the device. An empty text or QIODevice's
        // default "Unknown error" becomes a plain reason.
        const QString sDeviceError = oDevice.errorString();
        oWriter.vCancel();
        if (psError)
            *psError = QStringLiteral("%1 cannot be written: %2")
                           .arg(sPath, sDeviceError.isEmpty() || sDeviceError == QLatin1String("Unknown error")
                                           ? QStringLiteral("the data could not be produced")
                                           : sDeviceError);
        return false;
    }
    return oWriter.bCommit(psError);
}

bool bWriteFile(const QString& sPath, const QByteArray& baData, QString* psError, int lMode)
{
    return bWriteWith(
        sPath, [&baData](QIODevice& oDevice) { return oDevice.write(baData) == baData.size(); }, psError, lMode);
}

bool bCheckWritable(const QString& sPath, QString* psError)
{
    struct stat oStat
    {
    };
    // A missing path, or any lstat failure, counts as writable here; lstat does not follow a final
    // link, so a link is refused.
    if (::lstat(QFile::encodeName(sPath).constData(), &oStat) != 0)
        return true;
    if (S_ISREG(oStat.st_mode))
        return true;
    if (psError)
        *psError = sRefused(sPath, oStat.st_mode);
    return false;
}

bool bReadFile(const QString& sPath, qint64 llMaxBytes, QByteArray* pbaData, QString* psError, ReadStatus* peStatus,
               int lFlags, bool* pbTruncated)
{
    // Callers may pass no status pointer.
    ReadStatus eDummy;
    ReadStatus& eStatus = peStatus ? *peStatus : eDummy;
    if (pbTruncated)
        *pbTruncated = false;
    if (pbaData)
        pbaData->clear();
    const auto bFail = [&](ReadStatus eWhy, const QString& sReason) {
        eStatus = eWhy;
        if (psError)
            *psError = sReason;
        return false;
    };
    const QByteArray baPath = QFile::encodeName(sPath);
    // O_PATH opens nothing: no FIFO waits for a writer, no device is touched.
    const int lPathFd = ::open(baPath.constData(), O_PATH | O_NOFOLLOW | O_CLOEXEC);
    // A final symbolic link is not followed: with O_NOFOLLOW the O_PATH descriptor refers to the
    // link itself, which is then refused below as "a symbolic link".
    if (lPathFd < 0) {
        if (errno == ENOENT)
            return bFail(ReadStatus::Missing, QStringLiteral("no file at %1").arg(sPath));
        return bFail(ReadStatus::Failed, QStringLiteral("%1 cannot be read: %2").arg(sPath, sErrno(errno)));
    }
    struct stat oStat
    {
    };
    if (::fstat(lPathFd, &oStat) != 0) {
        const int lErrno = errno;
        ::close(lPathFd);
        return bFail(ReadStatus::Failed, QStringLiteral("%1 cannot be read: %2").arg(sPath, sErrno(lErrno)));
    }
    if (!S_ISREG(oStat.st_mode)) {
        ::close(lPathFd);
        return bFail(ReadStatus::Refused,
                     QStringLiteral("%1 is %2, not a regular file: not read").arg(sPath, sKindOf(oStat.st_mode)));
    }
    QByteArray baFolder, baName;
    struct stat oFolder
    {
    };
    // A file in a sticky or world-writable folder that belongs to another user is refused. When
    // the path cannot be split or the folder not read, this test is skipped.
    if (bSplit(sPath, &baFolder, &baName) && ::stat(baFolder.constData(), &oFolder) == 0 && bSharedFolder(oFolder) &&
        oStat.st_uid != ::geteuid()) {
        ::close(lPathFd);
        return bFail(ReadStatus::Refused,
                     QStringLiteral("%1 belongs to another user in a folder open to all: not read").arg(sPath));
    }
    // Reopening through /proc reads the inode checked above.
    int lFd = lReopen(lPathFd, O_RDONLY | O_NONBLOCK);
    ::close(lPathFd);
    if (lFd < 0)
        return bFail(ReadStatus::Failed, QStringLiteral("%1 cannot be read: %2").arg(sPath, sErrno(errno)));
    struct stat oOpen
    {
    };
    // The reopened file must have the same device and inode and still be regular.
    if (::fstat(lFd, &oOpen) != 0 || oOpen.st_dev != oStat.st_dev || oOpen.st_ino != oStat.st_ino ||
        !S_ISREG(oOpen.st_mode)) {
        ::close(lFd);
        return bFail(ReadStatus::Refused, QStringLiteral("%1 changed while it was opened: not read").arg(sPath));
    }
    // A negative bound reads nothing.
    const qint64 llMax = qMax<qint64>(0, llMaxBytes);
    // With READ_TAIL only the last llMax bytes are read, e.g. a 10000-byte file with bound 4096
    // starts at offset 5904.
    if ((lFlags & READ_TAIL) && oOpen.st_size > llMax) {
        if (::lseek(lFd, oOpen.st_size - llMax, SEEK_SET) < 0) {
            const int lErrno = errno;
            ::close(lFd);
            return bFail(ReadStatus::Failed, QStringLiteral("%1 cannot be read: %2").arg(sPath, sErrno(lErrno)));
        }
        if (pbTruncated)
            *pbTruncated = true;
    }
    // Files under /proc report a size of 0: read until the end or the bound.
    QByteArray baData;
    // The first size is the file size plus one, at least 4096, and never more than llMax + 1; the
    // extra byte shows whether more than llMax exists. For example, bound 1000 and size 50 give
    // min(1001, 4096) = 1001.
    baData.resize(static_cast<int>(qMin<qint64>(llMax + 1, qMax<qint64>(oOpen.st_size + 1, 4096))));
    qint64 llHave = 0;
    for (;;) {
        // When the buffer is full, reading stops past the bound; otherwise the buffer doubles, up
        // to llMax + 1.
        if (llHave == baData.size()) {
            if (llHave > llMax)
                break;
            baData.resize(static_cast<int>(qMin<qint64>(llMax + 1, llHave * 2)));
        }
        const ssize_t llRead = ::read(lFd, baData.data() + llHave, static_cast<size_t>(baData.size() - llHave));
        if (llRead < 0) {
            if (errno == EINTR)
                continue;
            const int lErrno = errno;
            ::close(lFd);
            return bFail(ReadStatus::Failed, QStringLiteral("%1 cannot be read: %2").arg(sPath, sErrno(lErrno)));
        }
        if (llRead == 0)
            break;
        llHave += llRead;
    }
    ::close(lFd);
    // For example, with bound 1000 a read of 1001 bytes keeps 1000 and sets the truncation flag.
    if (llHave > llMax) {
        llHave = llMax;
        if (pbTruncated)
            *pbTruncated = true;
    }
    baData.truncate(static_cast<int>(llHave));
    if (pbaData)
        *pbaData = baData;
    eStatus = ReadStatus::Read;
    return true;
}

int lOpenOwnForAppend(const char* szPath)
{
    // A null or empty path gives -1.
    if (!szPath || !*szPath)
        return -1;
    // A new file: created here, so it is ours and private.
    int lFd = ::open(szPath, O_WRONLY | O_APPEND | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
    // Any open error other than EEXIST returns -1 with errno from open.
    if (lFd >= 0 || errno != EEXIST)
        return lFd;
    // An existing file is used only if it is regular and owned by the effective user.
    const int lPathFd = ::open(szPath, O_PATH | O_NOFOLLOW | O_CLOEXEC);
    if (lPathFd < 0)
        return -1;
    struct stat oStat
    {
    };
    if (::fstat(lPathFd, &oStat) != 0 || !S_ISREG(oStat.st_mode) || oStat.st_uid != ::geteuid()) {
        ::close(lPathFd);
        return -1;
    }
    // The file is reopened for appending through /proc, so it is the inode just checked.
    lFd = lReopen(lPathFd, O_WRONLY | O_APPEND | O_NONBLOCK);
    ::close(lPathFd);
    if (lFd < 0)
        return -1;
    struct stat oOpen
    {
    };
    if (::fstat(lFd, &oOpen) != 0 || oOpen.st_dev != oStat.st_dev || oOpen.st_ino != oStat.st_ino) {
        ::close(lFd);
        return -1;
    }
    // A file that an older build left readable to all in a shared folder is
    // made private again.
    if (oOpen.st_mode & 077) {
        // The folder is derived as in bSplit. Group and other bits are dropped only in a shared
        // folder, e.g. 0644 becomes 0600; elsewhere the mode is left as it is.
        const char* pszSlash = std::strrchr(szPath, '/');
        const std::string sFolder = !pszSlash            ? std::string(".")
                                    : pszSlash == szPath ? std::string("/")
                                                         : std::string(szPath, pszSlash);
        struct stat oFolder
        {
        };
        if (::stat(sFolder.c_str(), &oFolder) == 0 && bSharedFolder(oFolder))
            ::fchmod(lFd, oOpen.st_mode & 0700);
    }
    return lFd;
}

} // namespace SafeFile
