/*
 * Writes timestamped messages to a log file, one line per call, from any thread. A mutex guards
 * the file descriptor, the file name and the cached date prefix. vOpen picks the file and opens
 * it, replacing any earlier one. Until vOpen opens a file, vLine writes nothing.
 */
#include "SimDriverLog.h"

#include <QDir>
#include <QFileInfo>

#include <cstdio>
#include <cstring>
#include <ctime>
#include <fcntl.h>
#include <sys/time.h>
#include <unistd.h>

namespace {
constexpr const char* LOG_FILE_NAME = "vdaqdrv_debug.txt";
// Size of one line, counting its timestamp and newline; longer text is cut off.
constexpr size_t LINE_MAX_BYTES = 4096;
} // namespace

SimDriverLog::SimDriverLog() = default;

SimDriverLog::~SimDriverLog()
{
    if (m_iFd >= 0)
        ::close(m_iFd);
}

void SimDriverLog::vOpen(const QString& sEnvPath, const QString& sLogFolder, bool bAppend)
{
    QString sPath = sEnvPath;
    if (sPath.isEmpty()) {
        const QString sFolder = !sLogFolder.isEmpty() && QFileInfo(sLogFolder).isDir() ? sLogFolder : QDir::tempPath();
        sPath = QDir(sFolder).filePath(QLatin1String(LOG_FILE_NAME));
    }
    std::lock_guard<std::mutex> oLock(m_oMutex);
    // Calling vOpen again with the same path while the file is open keeps the descriptor, so a
    // repeated call neither truncates the file nor restarts it.
    if (sPath == m_sFileName && m_iFd >= 0)
        return;
    if (m_iFd >= 0)
        ::close(m_iFd);
    const int iFlags = O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC | (bAppend ? 0 : O_TRUNC);
    // If open fails, the descriptor stays -1 but the name is still recorded, and vLine then drops
    // every line.
    m_iFd = ::open(QFile::encodeName(sPath).constData(), iFlags, 0644);
    m_sFileName = sPath;
}

QString SimDriverLog::sFileName() const
{
    std::lock_guard<std::mutex> oLock(m_oMutex);
    return m_sFileName;
}

void SimDriverLog::vLine(const char* szText)
{
    char acLine[LINE_MAX_BYTES];
    timeval oNow{};
    gettimeofday(&oNow, nullptr);
    std::lock_guard<std::mutex> oLock(m_oMutex);
    if (m_iFd < 0)
        return;
    // The date and time text changes once a second: format it only then.
    if (oNow.tv_sec != m_llPrefixSecond) {
        tm oTm{};
        localtime_r(&oNow.tv_sec, &oTm);
        std::snprintf(m_acPrefix, sizeof m_acPrefix, "%04d-%02d-%02d %02d:%02d:%02d", oTm.tm_year + 1900,
                      oTm.tm_mon + 1, oTm.tm_mday, oTm.tm_hour, oTm.tm_min, oTm.tm_sec);
        m_llPrefixSecond = oNow.tv_sec;
    }
    // Each line starts with the cached date and time, a dot, the milliseconds as three digits and
    // a space.
    int iLen = std::snprintf(acLine, sizeof acLine, "%s.%03ld ", m_acPrefix, static_cast<long>(oNow.tv_usec / 1000));
    // One line per call: line breaks inside the text are flattened.
    for (const char* p = szText; *p && iLen < static_cast<int>(sizeof acLine) - 2; ++p)
        acLine[iLen++] = (*p == '\n' || *p == '\r') ? ' ' : *p;
    // The copy loop stops two bytes before the end of the buffer, so this newline always fits.
    acLine[iLen++] = '\n';
    const ssize_t iWritten = ::write(m_iFd, acLine, static_cast<size_t>(iLen));
    (void)iWritten; // a full disk must not stop the driver
}
