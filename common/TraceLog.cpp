/*
 * Appends time-stamped printf-style lines to one trace file, with one mutex serialising the
 * callers. Each call opens the file through SafeFile::lOpenOwnForAppend, writes the stamp and then
 * the formatted text, and closes the file again. The path is fixed from the environment on first
 * use.
 */
#include "common/TraceLog.h"

#include "common/SafeFile.h"

#include <chrono>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <mutex>
#include <string>
#include <unistd.h>

uint8_t g_cTraceLevel = TRACE_ERROR;

namespace {

std::mutex g_oTraceMutex;
bool g_bTraceStarted = false;
std::chrono::steady_clock::time_point g_oTraceStart;

const std::string& tracePath()
{
    // Computed once per process, so a later change of VDAQ_TRACE_FILE or TMPDIR does not move the
    // file.
    static const std::string sPath = [] {
        const char* szEnv = std::getenv("VDAQ_TRACE_FILE");
        if (szEnv && *szEnv)
            return std::string(szEnv);
        const char* szTmp = std::getenv("TMPDIR");
        return std::string(szTmp && *szTmp ? szTmp : "/tmp") + "/vdaqdrv_debug.txt";
    }();
    return sPath;
}

} // namespace

const char* TraceFilePath()
{
    return tracePath().c_str();
}

void FormatTraceStamp(uint64_t qwElapsedNs, char* szBuffer, unsigned int dwBufferSize)
{
    const unsigned long long qwMs = qwElapsedNs / 1000000ULL;
    // E.g. 83456789012 ns gives 83456 ms and the stamp "00083.456 s: ", with the seconds padded to
    // five digits.
    std::snprintf(szBuffer, dwBufferSize, "%05llu.%03llu s: ", qwMs / 1000ULL, qwMs % 1000ULL);
}

void TraceLine(const char* szFormat, ...)
{
    if (!szFormat)
        return;
    std::lock_guard<std::mutex> oLock(g_oTraceMutex);
    const auto oNow = std::chrono::steady_clock::now();
    // The first line, taken under the lock, sets the zero point of all stamps.
    if (!g_bTraceStarted) {
        g_bTraceStarted = true;
        g_oTraceStart = oNow;
    }
    const auto qwNs =
        static_cast<uint64_t>(std::chrono::duration_cast<std::chrono::nanoseconds>(oNow - g_oTraceStart).count());

    // The file lies in a folder open to all: created private, and never
    // opened when it is a link, not a regular file, or another user's.
    const int lFd = SafeFile::lOpenOwnForAppend(tracePath().c_str());
    if (lFd < 0)
        return;
    FILE* pFile = ::fdopen(lFd, "a");
    // A failed fdopen leaves the descriptor open, so it is closed here. On success the later
    // fclose closes it.
    if (!pFile) {
        ::close(lFd);
        return;
    }
    char szStamp[32];
    FormatTraceStamp(qwNs, szStamp, sizeof szStamp);
    std::fputs(szStamp, pFile);
    va_list args;
    va_start(args, szFormat);
    std::vfprintf(pFile, szFormat, args);
    va_end(args);
    std::fclose(pFile);
}
