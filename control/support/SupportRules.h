#ifndef SUPPORTRULES_H
#define SUPPORTRULES_H

#include <QString>
#include <cstdint>

// Decisions of the support settings that need no widget: the log levels
// offered, what a change of the log settings must ask, which log folders
// can be stored, and the fixed texts of the tab.
namespace SupportRules {

// Global driver registers (null handle).
constexpr int32_t REG_CONT_MEM_SIZE = 299000; // MByte per card, effective after a restart
constexpr int32_t REG_MEMORY_USAGE = 299001;  // tenths of a percent of system RAM
constexpr int32_t REG_LOG_RELOAD = 299998;    // 0: the driver re-reads its log settings
constexpr int32_t REG_DRIVER_LOG_LEVEL = 299999;

// A continuous-memory read that leaves this preset untouched means "not available".
constexpr int32_t CONT_MEM_NOT_AVAILABLE = 0x7FFFFFFF;
constexpr int32_t CONT_MEM_MIN = 0;
constexpr int32_t CONT_MEM_MAX = 4096;
// Raising the continuous memory above this many MByte slows the boot down.
constexpr int32_t CONT_MEM_ASK_ABOVE = 64;
constexpr int32_t MEMORY_USAGE_MIN = 1;
constexpr int32_t MEMORY_USAGE_MAX = 100;
constexpr int32_t MEMORY_USAGE_DEFAULT = 100;

// Driver settings sub-key and values of the log settings.
constexpr const char* KEY_DEBUG = "Debug";
constexpr const char* VALUE_LOG_LEVEL = "LogLevel";
constexpr const char* VALUE_LOG_PATH = "LogPath";
constexpr const char* VALUE_LOG_APPEND = "LogAppend";
// Program preference that offers the internal log levels.
constexpr const char* PREF_DEBUG = "Debug";

constexpr const char* LOG_FILE_NAME = "vdaqdrv_debug.txt";
// Longest log folder the driver takes.
constexpr int MAX_LOG_PATH = 256;
// Read buffer for the stored folder: a stored folder longer than the limit
// must still come back whole, so that storing it again loses nothing.
constexpr uint32_t LOG_PATH_BUFFER = 4096;

struct LogLevelEntry
{
    int32_t lLevel;
    const char* szText;
    bool bInternal; // offered only with the "Debug" preference
};

// Combo box item index = level.
constexpr LogLevelEntry LOG_LEVELS[] = {
    {0, "0: No Logging", false},
    {1, "1: Log all Errors", false},
    {2, "2: Log all Errors and Warnings", false},
    {3, "3: Log all, including library calls", false},
    {4, "INTERNAL: Log all, plus calibration infos", true},
    {5, "INTERNAL: Log all, plus test messages", true},
    {6, "INTERNAL: Log all, plus kernel communication", true},
};
constexpr int32_t LOG_LEVEL_ALL_CALLS = 3;

// Highest level offered: 3, or 6 with the internal levels.
int32_t lHighestLevel(bool bDebug);
// The level the combo box shows for a stored level.
int32_t lShownLevel(int32_t lStoredLevel, bool bDebug);

// What a change of the log settings asks before it is stored.
enum class LogQuestion
{
    None,
    Append,
    AllCalls
};

struct LogState
{
    int32_t lLevel = 0;
    bool bAppend = false;
    bool bDisableCCLogging = false;
};

LogQuestion eLogQuestion(const LogState& oStored, const LogState& oShown);
// The program must be restarted for the "Do not log" flag to take effect.
bool bRestartNote(const LogState& oStored, const LogState& oShown);

// A log folder the store can take, or why not.
enum class PathCheck
{
    Ok,
    TooLong,
    NotLatin1
};
PathCheck ePathCheck(const QString& sPath);
// A folder chosen in the dialog, ending with "/".
QString sChosenFolder(const QString& sFolder);

// Default log folder: the temporary folder (a drive root means nothing here).
QString sDefaultLogPath();
// Absolute name of the log file in the folder.
QString sLogFilePath(const QString& sFolder);

// Memory usage: register in tenths of a percent, shown in whole percent.
int32_t lPercentFromRegister(int32_t lRegister);
int32_t lRegisterFromPercent(int32_t lPercent);

// Fixed texts.
QString sTitleSetup();
QString sTextReadFailed();
QString sTextAppendQuestion();
QString sTextAllCallsQuestion();
QString sTextRestartNote();
QString sTitleSetupWrite();
QString sTextWriteFailed();
QString sTitlePathSelection();
QString sTextPathTooLong();
QString sTextPathNotLatin1();
QString sTitleSelectFolder();
QString sTextNotAvailable();

} // namespace SupportRules

#endif
