#include "control/core/VersionTexts.h"

#include "control/core/StartOptions.h"

namespace VersionTexts {

namespace {

struct DriverTypeName
{
    int32_t lType;
    const char* szName;
};

constexpr DriverTypeName g_aDriverTypes[] = {
    {1, "Linux 32 Bit"}, {4, "Windows 32 Bit"}, {5, "Windows 64 Bit"}, {6, "Windows WOW64"}, {7, "Linux 64 Bit"},
};

constexpr bool g_b64Bit = sizeof(void*) == 8;

QString twoDigits(int32_t lValue)
{
    return QStringLiteral("%1").arg(lValue, 2, 10, QLatin1Char('0'));
}

} // namespace

QString sPackedVersion(int32_t lVersion)
{
    const auto dwVersion = static_cast<uint32_t>(lVersion);
    return QStringLiteral("%1.%2 Build %3")
        .arg(dwVersion >> 24)
        .arg(twoDigits(static_cast<int32_t>((dwVersion >> 16) & 0xFF)))
        .arg(dwVersion & 0xFFFF);
}

QString sProgramVersion()
{
    return QStringLiteral("%1.%2 build %3")
               .arg(VDAQCONTROL_VERSION_MAJOR)
               .arg(twoDigits(VDAQCONTROL_VERSION_MINOR))
               .arg(VDAQCONTROL_VERSION_BUILD) +
           QLatin1String(g_b64Bit ? " (64 bit)" : " (32 bit)");
}

QString sProgramVersionShort()
{
    return QStringLiteral("%1.%2.%3")
        .arg(VDAQCONTROL_VERSION_MAJOR)
        .arg(VDAQCONTROL_VERSION_MINOR)
        .arg(VDAQCONTROL_VERSION_BUILD);
}

QString sKernelVersion(int32_t lVersion, int lFamily)
{
    if (lVersion == 0)
        return QStringLiteral("not used in demo mode");
    if (lVersion == -1) {
        return lFamily == 1 ? QStringLiteral("kernel driver not loaded or no Ark/Bex card in the PC")
                            : QStringLiteral("kernel driver not loaded or no Cyr/Dax/Eon/Fyn card in the PC");
    }
    return sPackedVersion(lVersion);
}

QString sDriverType(int32_t lType)
{
    for (const DriverTypeName& oEntry : g_aDriverTypes) {
        if (oEntry.lType == lType)
            return QLatin1String(oEntry.szName);
    }
    return QStringLiteral("unknown");
}

QString sWindowTitle(int32_t lDriverVersion, int32_t lLogLevel, const QString& sHostName)
{
    QString sTitle = QStringLiteral("Veltrona Control Center V%1.%2")
                         .arg(VDAQCONTROL_VERSION_MAJOR)
                         .arg(twoDigits(VDAQCONTROL_VERSION_MINOR));
    sTitle += QLatin1String(g_b64Bit ? " x64" : " x86");
    if (lDriverVersion != 0) {
        const auto dwVersion = static_cast<uint32_t>(lDriverVersion);
        sTitle += QStringLiteral(" (Lib V%1.%2)")
                      .arg(dwVersion >> 24)
                      .arg(twoDigits(static_cast<int32_t>((dwVersion >> 16) & 0xFF)));
    }
    sTitle += QStringLiteral(" (Loglevel %1)").arg(lLogLevel);
    sTitle += QStringLiteral(" [%1]").arg(sHostName);
    return sTitle;
}

} // namespace VersionTexts
