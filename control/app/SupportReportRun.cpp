#include "control/app/SupportReportRun.h"

#include "common/SafeFile.h"
#include "common/TraceLog.h"
#include "control/app/SupportReportSources.h"
#include "control/core/ProgramSettings.h"
#include "control/driver/VdaqLibrary.h"
#include "control/support/SupportReport.h"

#include <QDir>
#include <QFileInfo>
#include <QScopedPointer>
#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <unistd.h>

namespace SupportReportRun {

namespace {

// Standard output carries the zip's path and nothing else: while the report
// is collected, whatever the driver library or the state query prints goes
// to standard error; the path goes to the saved descriptor at the end.
class QuietStandardOutput
{
public:
    QuietStandardOutput()
    {
        std::fflush(stdout);
        m_lSaved = ::dup(STDOUT_FILENO);
        if (m_lSaved >= 0)
            ::dup2(STDERR_FILENO, STDOUT_FILENO);
    }
    ~QuietStandardOutput() { vRestore(); }
    void vRestore()
    {
        if (m_lSaved < 0)
            return;
        std::fflush(stdout);
        ::dup2(m_lSaved, STDOUT_FILENO);
        ::close(m_lSaved);
        m_lSaved = -1;
    }

private:
    int m_lSaved = -1;
};

int32_t lFail(const QString& sReason)
{
    const QByteArray baReason = sReason.toLocal8Bit();
    if (TraceEnabled(TRACE_ERROR))
        TraceLine("Support report not written: %s\n", baReason.constData());
    std::fprintf(stderr, "Support report not written: %s\n", baReason.constData());
    std::fflush(stderr);
    if (SupportReport::lRunningCardWorkers() > 0)
        std::_Exit(EXIT_FAILED);
    return EXIT_FAILED;
}

} // namespace

int32_t lRun(const QString& sPath)
{
    if (sPath.isEmpty())
        return lFail(QStringLiteral("--support-report needs the name of the file to write"));
    // The folder is checked first, so that an unusable path fails at once
    // and not after the whole collection.
    const QFileInfo oTarget(sPath);
    const QFileInfo oFolder(oTarget.absolutePath());
    if (!oFolder.isDir())
        return lFail(QStringLiteral("the folder %1 does not exist").arg(oFolder.absoluteFilePath()));
    if (!oFolder.isWritable())
        return lFail(QStringLiteral("the folder %1 is not writable").arg(oFolder.absoluteFilePath()));
    QString sRefusal;
    if (!SafeFile::bCheckWritable(oTarget.absoluteFilePath(), &sRefusal))
        return lFail(sRefusal);

    QuietStandardOutput oQuiet;
    bool bDisableCCLogging = true;
    {
        QScopedPointer<QSettings> poSettings(ProgramSettings::poOpen());
        bDisableCCLogging = ProgramSettings::bDisableCCLogging(*poSettings);
    }
    // Without the library the report still holds the rest and says so.
    dwBindVdaqLibrary(bDisableCCLogging);
    // This run has read no version list, and the report fetches none.
    SupportReport oReport(SupportReportSources::oMake(nullptr));
    const std::atomic<bool> bCancel{false};
    uint32_t dwResult = oReport.dwCollect(bCancel);
    QString sError;
    if (dwResult == 0)
        dwResult = oReport.dwWrite(oTarget.absoluteFilePath(), bCancel, &sError);
    // The library stays loaded: a card worker past its deadline may still
    // be inside it until the process ends.
    if (dwResult != 0)
        return lFail(sError.isEmpty() ? QStringLiteral("error 0x%1").arg(dwResult, 8, 16, QLatin1Char('0')) : sError);
    oQuiet.vRestore();
    std::printf("%s\n", QDir::toNativeSeparators(oTarget.absoluteFilePath()).toLocal8Bit().constData());
    std::fflush(stdout);
    // A card that gave no answer in time may still hold its worker inside
    // the driver: the process ends without tearing the library down under it.
    if (SupportReport::lRunningCardWorkers() > 0)
        std::_Exit(EXIT_OK);
    return EXIT_OK;
}

} // namespace SupportReportRun
