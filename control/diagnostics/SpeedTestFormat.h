#ifndef SPEEDTESTFORMAT_H
#define SPEEDTESTFORMAT_H

#include "control/diagnostics/SpeedTestResult.h"

#include <QString>
#include <QStringList>
#include <cstdint>

// The texts of the speed-test log: headers, result lines, the final report
// and the exit code of an automatic run. Plain functions, no widgets.
namespace SpeedTestFormat {

// Lines that open a run. sName is empty for the card-less hard disk test.
QStringList asStartLines(const QString& sName, const QString& sHost, int32_t lProgramVersion, int32_t lLibraryVersion,
                         int32_t lKernelVersion, int lKernelFamily);
// "2.44 build24441": a packed version as the report header shows it.
QString sVersion(int32_t lPacked);

// "512 MB", "4.00 GB", "1.50 TB".
QString sFileSize(uint64_t qwMiB);
QStringList asHardDiskHeader(const QString& sDir, uint64_t qwFileMiB);
QString sStandardHeader(const QString& sCardName);
// sPcie: the PCI Express line, or empty.
QStringList asFifoHeader(const QString& sCardName, const QString& sPcie, int32_t lReducedChannels);
QString sPcieLine(int32_t lGen, int32_t lLanes, int32_t lPayload);
QString sFifoHardDiskHeader();
QString sLoopLine(int32_t lLoop);

// Result lines. dLastRate receives the last rate shown in MiB/s (0: none).
QString sStandardResult(const SpeedTestResult& o, bool bWrite, bool bRead, double& dLastRate);
QString sFifoResult(const SpeedTestResult& o, bool bWrite, bool bRead, uint64_t qwAmount, double& dLastRate);
QString sHdWrite(const SpeedTestResult& o);
QString sHdRead(const SpeedTestResult& o);

struct FinalReport
{
    QString sLog;
    int lProgress = 0;
    QString sStatus;
};
FinalReport oFinalReport(uint32_t dwResult);

// Exit code of an automatic run after a standard or FIFO result: 2 once
// anything failed, else minus the mean rate over the loops (SpeedLoopRates)
// in MiB/s to the nearest integer.
int32_t lExitCode(int32_t lPrevious, bool bFailed, double dMeanRate);

} // namespace SpeedTestFormat

#endif
