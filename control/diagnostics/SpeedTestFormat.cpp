/*
 * Builds the texts of the speed-test log: HTML-tagged header lines, one result line per block or
 * notification size, the final status and the exit code. Result functions turn a SpeedTestResult's
 * times into MiB/s and MB/s and hand the last shown rate back through dLastRate, which the caller
 * can collect per loop. oFinalReport maps a result code to the log text, progress value and status
 * through a fixed table. Names and paths from outside are HTML-escaped before they go into a line.
 */
#include "control/diagnostics/SpeedTestFormat.h"

#include "control/core/VersionTexts.h"
#include "control/jobs/JobInfo.h"

#include <cmath>

namespace SpeedTestFormat {

namespace {

// Binary and decimal megabytes; MIB / MB = 1.048576 converts MiB/s to MB/s.
constexpr double MIB = 1048576.0;
constexpr double MB = 1000000.0;

// Rate of a block in MiB/s; 0 when no time was measured.
double rate(double dBytes, double dSeconds)
{
    // A zero time gives 0 instead of dividing by zero.
    return dSeconds > 0.0 ? dBytes / dSeconds / MIB : 0.0;
}

// The three rates of one direction from per-block times. The shortest time is the fastest rate and
// the longest time the slowest, so min and max swap: 1 MiB blocks at 0.01 s minimum and 0.02 s
// maximum give Max 100 and Min 50 MiB/s.
QString triple(const char* szLabel, double dBytes, double dAvg, double dMin, double dMax, double& dLastRate)
{
    // Average from the mean time, Max from the shortest, Min from the longest.
    const double dAvgRate = rate(dBytes, dAvg);
    const double dMaxRate = rate(dBytes, dMin);
    const double dMinRate = rate(dBytes, dMax);
    // dLastRate gets the average, the rate the caller keeps.
    dLastRate = dAvgRate;
    const double dToMB = MIB / MB;
    return QString::asprintf("- %s: Average/Max/Min: %.1f/%.1f/%.1f MiB/s (%.1f/%.1f/%.1f MB/s)", szLabel, dAvgRate,
                             dMaxRate, dMinRate, dAvgRate * dToMB, dMaxRate * dToMB, dMinRate * dToMB);
}

// One result code with its log text, progress bar value and status text.
struct FinalRow
{
    uint32_t dwResult;
    const char* szLog;
    int lProgress;
    const char* szStatus;
};

// Searched in order, the first equal code wins. Success and the file errors leave progress at 100,
// abort, timeout and clock failure reset it to 0.
constexpr FinalRow g_aFinalRows[] = {
    {0, "finished", 100, "finished"},
    {JOB_RESULT_ABORTED, "\nTest aborted.\n", 0, "aborted"},
    {SpeedTest::RESULT_TIMEOUT, "DMA transfer had timeout\n", 0, "DMA transfer had timeout"},
    {SpeedTest::RESULT_CLOCK_NOT_LOCKED, "clock section not locked\n", 0, "clock section not locked"},
    {SpeedTest::RESULT_OPEN_FILE, "Could not open file", 100, "Could not open file"},
    {SpeedTest::RESULT_READ_FILE, "Could not read file", 100, "Could not read file"},
    {SpeedTest::RESULT_WRITE_FILE, "Could not write file", 100, "Could not write file"},
};

} // namespace

// Top byte major, next byte minor padded to two digits (5 shows as "05"), low 16 bits build.
QString sVersion(int32_t lPacked)
{
    const auto dw = static_cast<uint32_t>(lPacked);
    return QStringLiteral("%1.%2 build%3")
        .arg(dw >> 24)
        .arg((dw >> 16) & 0xFF, 2, 10, QLatin1Char('0'))
        .arg(dw & 0xFFFF);
}

// The run name is empty for the card-less test, which drops the "of ..." part.
QStringList asStartLines(const QString& sName, const QString& sHost, int32_t lProgramVersion, int32_t lLibraryVersion,
                         int32_t lKernelVersion, int lKernelFamily)
{
    QStringList as;
    as << (sName.isEmpty() ? QStringLiteral("<b><H3>Speed Test started...</H3></b>")
                           : QStringLiteral("<b><H3>Speed Test of %1 started...</H3></b>").arg(sName.toHtmlEscaped()));
    as << QStringLiteral("Hostname: ") + sHost.toHtmlEscaped();
    // The build's real word size: a 64-bit program is no "32 bit" one.
    as << QStringLiteral("Control Center: ") + sVersion(lProgramVersion) +
              QLatin1String(sizeof(void*) == 8 ? " (64 bit)" : " (32 bit)") + QStringLiteral("    Library: ") +
              sVersion(lLibraryVersion);
    // 0 and -1 are no versions: demo mode, or no kernel driver of that family.
    as << QStringLiteral("Kernel: ") + (lKernelVersion == 0 || lKernelVersion == -1
                                            ? VersionTexts::sKernelVersion(lKernelVersion, lKernelFamily)
                                            : sVersion(lKernelVersion));
    as << QStringLiteral("This test may need a couple of minutes to run!");
    return as;
}

// Below 1024 MiB the whole number, below 1024 * 1024 MiB GB with two decimals, else TB: 1536 gives
// "1.50 GB", 1572864 gives "1.50 TB".
QString sFileSize(uint64_t qwMiB)
{
    if (qwMiB < 1024)
        return QStringLiteral("%1 MB").arg(qwMiB);
    if (qwMiB < 1024 * 1024)
        return QString::asprintf("%.2f GB", static_cast<double>(qwMiB) / 1024.0);
    return QString::asprintf("%.2f TB", static_cast<double>(qwMiB) / (1024.0 * 1024.0));
}

QStringList asHardDiskHeader(const QString& sDir, uint64_t qwFileMiB)
{
    return {QStringLiteral("<br><b>Plain HDD read and write speed</b>"),
            QStringLiteral("Path: ") + sDir.toHtmlEscaped(), QStringLiteral("Used file size: ") + sFileSize(qwFileMiB)};
}

QString sStandardHeader(const QString& sCardName)
{
    return QStringLiteral("<br><b>Repetative memory transfers to/from card for ") + sCardName.toHtmlEscaped() +
           QStringLiteral("</b><br>A block of memory is transferred several times from PC memory to card on-board "
                          "memory (Write) or card on-board memory to PC memory (Read). The minimum, maximum and "
                          "average transfer times are measured. This gives you an estimation of the PRF when doing "
                          "multiple singleshots");
}

QString sPcieLine(int32_t lGen, int32_t lLanes, int32_t lPayload)
{
    return QStringLiteral("PCI Express interface: Gen%1 with %2 lanes. Max Payload: %3 Byte")
        .arg(lGen)
        .arg(lLanes)
        .arg(lPayload);
}

// Optional lines follow the fixed description: the PCIe line only when given, the channel note
// only for a positive reduced count.
QStringList asFifoHeader(const QString& sCardName, const QString& sPcie, int32_t lReducedChannels)
{
    QStringList as;
    as << QStringLiteral("<br><b>FIFO mode streaming to/from memory for ") + sCardName.toHtmlEscaped() +
              QStringLiteral("</b><br>The maximum FIFO transfer speed is measured using a special internal test "
                             "mode that runs the PCI interface with full speed. The resulting speed depends on the "
                             "selected notification size as a small notify size generates very many interrupts and "
                             "status reads that disturbs the continuous data transfer. The card can only be tested "
                             "for FIFO mode matching the card direction.");
    if (!sPcie.isEmpty())
        as << sPcie;
    as << QStringLiteral("For performance reasons buffer size = 4 * Notifysize.");
    if (lReducedChannels > 0)
        as << QStringLiteral("To not exceed memory and/or bus data-transfer limits, the channel count is reduced to "
                             "%1.")
                  .arg(lReducedChannels);
    return as;
}

QString sFifoHardDiskHeader()
{
    return QStringLiteral("<br><b>FIFO mode streaming to/from hard disk</b>");
}

QString sLoopLine(int32_t lLoop)
{
    return QStringLiteral("<br><b>Loop: %1</b>").arg(lLoop);
}

// When both directions run, the read triple comes second, so dLastRate ends as the read average;
// with neither direction or a failed step it stays 0.
QString sStandardResult(const SpeedTestResult& o, bool bWrite, bool bRead, double& dLastRate)
{
    dLastRate = 0.0;
    QString s = QStringLiteral("Block: %1 kiB").arg(o.dwBlockBytes / 1024);
    if (o.lType == SpeedTest::TYPE_STANDARD_CONT)
        s += QStringLiteral("\tContinuous memory used");
    s += QStringLiteral("<br>");
    // A failed step measured nothing: no rates from its times.
    if (o.bFailed)
        return s;
    const double dBytes = o.dwBlockBytes;
    if (bWrite)
        s += triple("Write", dBytes, o.dAvgTime[0], o.dMinTime[0], o.dMaxTime[0], dLastRate) + QStringLiteral("<br>");
    if (bRead)
        s += triple("Read", dBytes, o.dAvgTime[1], o.dMinTime[1], o.dMaxTime[1], dLastRate);
    return s;
}

// FIFO rates are the whole streamed amount over the whole time, not per notification: qwAmount of
// 512 MiB in 2 s gives 256 MiB/s. A zero time skips that direction.
QString sFifoResult(const SpeedTestResult& o, bool bWrite, bool bRead, uint64_t qwAmount, double& dLastRate)
{
    dLastRate = 0.0;
    const double dToMB = MIB / MB;
    QString s = QStringLiteral("Notifysize: %1 kiB").arg(o.dwBlockBytes / 1024);
    const bool bCont = o.lType == SpeedTest::TYPE_FIFO_CONT;
    if (bWrite && !o.bFailed && o.dAvgTime[0] != 0.0) {
        dLastRate = rate(static_cast<double>(qwAmount), o.dAvgTime[0]);
        s += QString::asprintf("   Write %.1f MiB/s (%.1f MB/s)", dLastRate, dLastRate * dToMB);
        // With both directions the "Continuous memory used" tag is written once, after the read
        // rate.
        if (bCont && !bRead)
            s += QStringLiteral("\tContinuous memory used");
    }
    if (bRead && !o.bFailed && o.dAvgTime[1] != 0.0) {
        dLastRate = rate(static_cast<double>(qwAmount), o.dAvgTime[1]);
        s += QString::asprintf("   Read %.1f MiB/s (%.1f MB/s)", dLastRate, dLastRate * dToMB);
        if (bCont)
            s += QStringLiteral("\tContinuous memory used");
    }
    return s;
}

// For the hard disk test dAvgTime already holds MiB/s, so no division by time; only the MB/s copy
// is scaled.
QString sHdWrite(const SpeedTestResult& o)
{
    const double d = o.dAvgTime[0];
    return QStringLiteral("Block: %1 kiB<br>").arg(o.dwBlockBytes / 1024) +
           QString::asprintf("Write - Average %.2f MiB/s (%.2f MB/s)<br>", d, d * MIB / MB);
}

QString sHdRead(const SpeedTestResult& o)
{
    const double d = o.dAvgTime[1];
    return QString::asprintf("Read - Average %.2f MiB/s (%.2f MB/s)<br>", d, d * MIB / MB);
}

// A code not in the table is reported as "Error code N" with progress 100.
FinalReport oFinalReport(uint32_t dwResult)
{
    for (const FinalRow& o : g_aFinalRows) {
        if (o.dwResult == dwResult)
            return {QLatin1String(o.szLog), o.lProgress, QLatin1String(o.szStatus)};
    }
    return {QStringLiteral("Error code %1").arg(dwResult), 100, QStringLiteral("Error code %1").arg(dwResult)};
}

// Once lPrevious is positive the code stays 2 for the rest of the run. Otherwise the rate is
// rounded and negated: 123.6 MiB/s gives -124, and no rate gives 0.
int32_t lExitCode(int32_t lPrevious, bool bFailed, double dMeanRate)
{
    if (bFailed || lPrevious > 0)
        return 2;
    return -static_cast<int32_t>(std::lround(dMeanRate));
}

} // namespace SpeedTestFormat
