#ifndef TRACELOG_H
#define TRACELOG_H

#include <cstdint>

// Process-wide trace log of the driver-access code. Each line is appended to
// the trace file (VDAQ_TRACE_FILE, else "vdaqdrv_debug.txt" in the temporary
// folder) and stamped "%05llu.%03llu s: " with the time since the process's
// first trace line. The caller supplies its own line end. Lines of several
// threads are serialised by one mutex; a file that cannot be opened is silent.
// The file is created private (0600) and is never opened when it is a link,
// not a regular file, or another user's (the temporary folder is shared).
void TraceLine(const char* szFormat, ...) __attribute__((format(printf, 1, 2)));

// Trace levels: errors are written at level 1 or higher, per-operation lines
// of the kernel channel at 3, enumeration detail at 6.
enum TraceLevel : uint8_t
{
    TRACE_ERROR = 1,
    TRACE_OPERATION = 3,
    TRACE_DETAIL = 6,
};

// The program-wide trace level; the design holds it at 1.
extern uint8_t g_cTraceLevel;

inline bool TraceEnabled(uint8_t cLevel)
{
    return g_cTraceLevel >= cLevel;
}

// Path of the trace file in use.
const char* TraceFilePath();

// Formats the time stamp of a line ("%05llu.%03llu s: ") for the given
// elapsed nanoseconds into szBuffer (at least 32 bytes).
void FormatTraceStamp(uint64_t qwElapsedNs, char* szBuffer, unsigned int dwBufferSize);

#endif
