/*
 * Start-up helpers for binding the driver library. They build the message texts for a failed bind
 * and for a driver that is too old, write a banner into the driver's log through its transfer
 * call, and read the log level from the settings store.
 */
#include "control/app/DriverStartup.h"

#include "control/core/VersionTexts.h"
#include "control/driver/DriverSettings.h"
#include "control/driver/VdaqLibrary.h"

#include <cstdio>

namespace DriverStartup {

QString sBindFailureText(uint32_t dwBindResult)
{
    const QString sQuoted = QStringLiteral("\"%1\"").arg(QLatin1String(VdaqLibraryFileName()));
    switch (dwBindResult) {
    // Success gives an empty text. Any result other than the missing-function one is reported as a
    // load failure.
    case VDAQ_BIND_OK:
        return QString();
    case VDAQ_BIND_FUNCTION_MISSING:
        return sQuoted + QStringLiteral(" initialization error.\nPlease check the Veltrona web site "
                                        "for an updated version of the driver.");
    default:
        return sQuoted + QStringLiteral(" could not be loaded");
    }
}

bool bDriverTooOld(int32_t lDriverVersion)
{
    // Only the low 16 bits carry the build: build 8985 fails, 8986 passes, and a version word of 0
    // passes as no answer.
    const auto dwBuild = static_cast<uint32_t>(lDriverVersion) & 0xFFFFu;
    return lDriverVersion != 0 && dwBuild < MIN_DRIVER_BUILD;
}

QString sVersionMismatchTitle()
{
    return QStringLiteral("Control Center - driver version mismatch");
}

QString sVersionMismatchText()
{
    return QStringLiteral("The installed hardware driver version is too old to run this version of the "
                          "control center. Please update the driver to the latest version.\n\n"
                          "The control center needs at least driver build %1 to run properly.")
        .arg(MIN_DRIVER_BUILD);
}

void vWriteDriverLogBanner()
{
    // Without a bound transfer function nothing is written.
    if (!g_oVdaq.dwDefTransfer_i64)
        return;
    char szLine[512];
    std::snprintf(szLine, sizeof szLine, "Veltrona Control Center %s",
                  VersionTexts::sProgramVersionShort().toLatin1().constData());
    g_oVdaq.dwDefTransfer_i64(0, VDAQ_BUFTYPE_LOGLINE, 0, 0, szLine, 0, 0);
    char szStars[] = "********************************";
    g_oVdaq.dwDefTransfer_i64(0, VDAQ_BUFTYPE_LOGLINE, 0, 0, szStars, 0, 0);
}

bool bReadDriverLogLevel(int32_t* plLogLevel)
{
    // The key is created first, so the read that follows can store the default 1 when the value is
    // missing.
    if (!DrvRegEnsureKey("Debug", true))
        return false;
    uint32_t dwLevel = 1;
    const bool bOk = DrvRegReadSettingDword("Debug", "LogLevel", &dwLevel, 1, true);
    if (bOk)
        *plLogLevel = static_cast<int32_t>(dwLevel);
    return bOk;
}

} // namespace DriverStartup
