#include "control/support/SupportRules.h"

#include <QDir>
#include <algorithm>

namespace SupportRules {

namespace {

constexpr int32_t lLevelCount(bool bDebug)
{
    int32_t lCount = 0;
    for (const LogLevelEntry& oEntry : LOG_LEVELS)
        lCount += (!oEntry.bInternal || bDebug) ? 1 : 0;
    return lCount;
}

static_assert(lLevelCount(false) == 4 && lLevelCount(true) == 7, "log level table");

} // namespace

int32_t lHighestLevel(bool bDebug)
{
    return lLevelCount(bDebug) - 1;
}

int32_t lShownLevel(int32_t lStoredLevel, bool bDebug)
{
    return std::clamp(lStoredLevel, 0, lHighestLevel(bDebug));
}

LogQuestion eLogQuestion(const LogState& oStored, const LogState& oShown)
{
    if (oShown.bAppend && !oStored.bAppend && oShown.lLevel > 0)
        return LogQuestion::Append;
    if (oShown.lLevel == LOG_LEVEL_ALL_CALLS && oStored.lLevel != LOG_LEVEL_ALL_CALLS)
        return LogQuestion::AllCalls;
    return LogQuestion::None;
}

bool bRestartNote(const LogState& oStored, const LogState& oShown)
{
    return oStored.bDisableCCLogging != oShown.bDisableCCLogging;
}

PathCheck ePathCheck(const QString& sPath)
{
    if (sPath.size() > MAX_LOG_PATH)
        return PathCheck::TooLong;
    // The driver takes the folder as Latin-1 text; anything else would come
    // back as a different folder.
    for (const QChar c : sPath) {
        if (c.unicode() > 0xFF)
            return PathCheck::NotLatin1;
    }
    return PathCheck::Ok;
}

QString sChosenFolder(const QString& sFolder)
{
    return sFolder.endsWith(QLatin1Char('/')) ? sFolder : sFolder + QLatin1Char('/');
}

QString sDefaultLogPath()
{
    return sChosenFolder(QDir::tempPath());
}

QString sLogFilePath(const QString& sFolder)
{
    return QDir(QDir::fromNativeSeparators(sFolder)).absoluteFilePath(QLatin1String(LOG_FILE_NAME));
}

int32_t lPercentFromRegister(int32_t lRegister)
{
    return lRegister / 10;
}

int32_t lRegisterFromPercent(int32_t lPercent)
{
    return lPercent * 10;
}

QString sTitleSetup()
{
    return QStringLiteral("Setup");
}

QString sTextReadFailed()
{
    return QStringLiteral("Read of current setup failed");
}

QString sTextAppendQuestion()
{
    return QStringLiteral("You have selected to append all log information. That may result in log files of "
                          "several GBytes.\n\nAre you sure to use this setup?");
}

QString sTextAllCallsQuestion()
{
    return QStringLiteral("You have selected to log all messages. This will increase the log file size rapidly "
                          "and slow down the system.\nIt may be not possible to get maximum system performance "
                          "with this logging.\n\nAre you sure to use this setup?");
}

QString sTextRestartNote()
{
    return QStringLiteral("Please restart the Control Center to apply the changed logging behaviour.");
}

QString sTitleSetupWrite()
{
    return QStringLiteral("Setup Write");
}

QString sTextWriteFailed()
{
    return QStringLiteral("The write of setup failed. Please check for write protection");
}

QString sTitlePathSelection()
{
    return QStringLiteral("Path selection");
}

QString sTextPathTooLong()
{
    return QStringLiteral("The selected path exceeds the maximum path length");
}

QString sTextPathNotLatin1()
{
    return QStringLiteral("The selected path contains characters that the driver settings cannot hold");
}

QString sTitleSelectFolder()
{
    return QStringLiteral("Please select a directory for the debug log files");
}

QString sTextNotAvailable()
{
    return QStringLiteral("Not available (Real hardware and latest driver needed)");
}

} // namespace SupportRules
