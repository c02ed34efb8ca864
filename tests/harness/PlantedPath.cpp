#include "PlantedPath.h"

#include "TestPaths.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <unistd.h>

namespace {

const QByteArray s_baVictim = "the victim's own file\n";

bool bWrite(const QString& sPath, const QByteArray& baData)
{
    QFile oFile(sPath);
    return oFile.open(QIODevice::WriteOnly) && oFile.write(baData) == baData.size();
}

} // namespace

PlantedPath::PlantedPath(const QString& sCase, const QString& sName)
{
    const QString sRoot = TestPaths::tempDir() + QStringLiteral("/planted-") + sCase;
    QDir(sRoot).removeRecursively();
    m_sShared = sRoot + QStringLiteral("/shared");
    QDir().mkpath(m_sShared);
    QDir().mkpath(sRoot + QStringLiteral("/home"));
    m_sPath = m_sShared + QLatin1Char('/') + sName;
    m_sVictim = sRoot + QStringLiteral("/home/precious.txt");
    m_sNowhere = sRoot + QStringLiteral("/home/made-through-a-link");
    m_sFifo = sRoot + QStringLiteral("/home/fifo");
    bWrite(m_sVictim, s_baVictim);
    ::mkfifo(QFile::encodeName(m_sFifo).constData(), 0600);
}

bool PlantedPath::bPlant(Kind eKind)
{
    m_ePlanted = eKind;
    const QByteArray baPath = QFile::encodeName(m_sPath);
    switch (eKind) {
    case NOTHING:
        return true;
    case REGULAR:
        return bWrite(m_sPath, "old contents\n");
    case LINK_TO_FILE:
        return ::symlink(QFile::encodeName(m_sVictim).constData(), baPath.constData()) == 0;
    case DANGLING_LINK:
        return ::symlink(QFile::encodeName(m_sNowhere).constData(), baPath.constData()) == 0;
    case FOLDER:
        return ::mkdir(baPath.constData(), 0755) == 0;
    case FIFO:
        return ::mkfifo(baPath.constData(), 0666) == 0;
    case LINK_TO_FIFO:
        return ::symlink(QFile::encodeName(m_sFifo).constData(), baPath.constData()) == 0;
    case LINK_TO_DEVICE:
        return ::symlink("/dev/zero", baPath.constData()) == 0;
    case DEVICE:
        return ::mknod(baPath.constData(), S_IFCHR | 0666, makedev(1, 5)) == 0;
    }
    return false;
}

QString PlantedPath::sKindWords(Kind eKind)
{
    switch (eKind) {
    case FOLDER:
        return QStringLiteral("a folder");
    case FIFO:
        return QStringLiteral("a FIFO");
    case DEVICE:
        return QStringLiteral("a device");
    case REGULAR:
    case NOTHING:
        return QStringLiteral("a regular file");
    default:
        return QStringLiteral("a symbolic link");
    }
}

QString PlantedPath::sUntouched() const
{
    return sUntouched({QFileInfo(m_sPath).fileName()});
}

QString PlantedPath::sUntouched(const QStringList& asExpected) const
{
    QFile oVictim(m_sVictim);
    if (!oVictim.open(QIODevice::ReadOnly) || oVictim.readAll() != s_baVictim)
        return QStringLiteral("the file a link points to was changed");
    if (QFileInfo::exists(m_sNowhere) || QFileInfo(m_sNowhere).isSymLink())
        return QStringLiteral("a file was made through the dangling link");
    struct stat oStat
    {
    };
    if (::lstat(QFile::encodeName(m_sFifo).constData(), &oStat) != 0 || !S_ISFIFO(oStat.st_mode))
        return QStringLiteral("the FIFO a link points to was changed");
    const QStringList asIn =
        QDir(m_sShared).entryList(QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot);
    if (asIn != asExpected)
        return QStringLiteral("the shared folder holds %1").arg(asIn.join(QStringLiteral(", ")));
    const bool bThere = ::lstat(QFile::encodeName(m_sPath).constData(), &oStat) == 0;
    bool bSame = true;
    switch (m_ePlanted) {
    case NOTHING:
    case REGULAR:
        break;
    case FOLDER:
        bSame = bThere && S_ISDIR(oStat.st_mode) && QDir(m_sPath).isEmpty();
        break;
    case FIFO:
        bSame = bThere && S_ISFIFO(oStat.st_mode);
        break;
    case DEVICE:
        bSame = bThere && S_ISCHR(oStat.st_mode);
        break;
    default:
        bSame = bThere && S_ISLNK(oStat.st_mode);
        break;
    }
    return bSame ? QString() : QStringLiteral("what was planted at %1 was replaced").arg(m_sPath);
}
