#include "control/core/ProgramSettings.h"

namespace ProgramSettings {

QSettings* poOpen(QObject* poParent)
{
    return new QSettings(QLatin1String(ORGANISATION), QLatin1String(APPLICATION), poParent);
}

uint32_t dwCustomStyle(QSettings& oSettings)
{
    if (!oSettings.contains(QLatin1String(KEY_CUSTOM_STYLE)))
        return 0;
    return oSettings.value(QLatin1String(KEY_CUSTOM_STYLE)).toUInt();
}

bool bDisableCCLogging(QSettings& oSettings)
{
    return oSettings.value(QLatin1String(KEY_DISABLE_CC_LOGGING), true).toBool();
}

} // namespace ProgramSettings
