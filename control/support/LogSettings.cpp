/*
 * Reads and writes the driver's log level, log folder and append flag in the Debug sub-key of the
 * driver settings store.
 */
#include "control/support/LogSettings.h"

#include "control/driver/DriverSettings.h"
#include "control/support/SupportRules.h"

#include <QByteArray>

using namespace SupportRules;

bool LogSettings::bRead(int32_t lDefaultLevel, const QString& sDefaultPath)
{
    // Each call stands before "&& bOk", so every read still runs after an earlier one failed.
    bool bOk = DrvRegEnsureKey(KEY_DEBUG, true);
    QByteArray oPath(static_cast<int>(LOG_PATH_BUFFER), '\0');
    const QByteArray oDefaultPath = sDefaultPath.toLatin1();
    bOk = DrvRegReadString(KEY_DEBUG, VALUE_LOG_PATH, oDefaultPath.constData(), oPath.data(), LOG_PATH_BUFFER, true) &&
          bOk;
    uint32_t dwLevel = static_cast<uint32_t>(lDefaultLevel);
    bOk =
        DrvRegReadSettingDword(KEY_DEBUG, VALUE_LOG_LEVEL, &dwLevel, static_cast<uint32_t>(lDefaultLevel), true) && bOk;
    uint32_t dwAppend = 0;
    bOk = DrvRegReadSettingDword(KEY_DEBUG, VALUE_LOG_APPEND, &dwAppend, 0, true) && bOk;
    if (!bOk)
        return false;
    // The members change only when all reads succeeded. The path ends at the buffer's first NUL
    // byte.
    sPath = QString::fromLatin1(oPath.constData());
    lLevel = static_cast<int32_t>(dwLevel);
    bAppend = dwAppend != 0;
    return true;
}

bool LogSettings::bWrite() const
{
    bool bOk = DrvRegEnsureKey(KEY_DEBUG, true);
    // Same ordering as in bRead: a failed write does not stop the later ones.
    bOk = DrvRegWriteDword(KEY_DEBUG, VALUE_LOG_LEVEL, static_cast<uint32_t>(lLevel), true) && bOk;
    bOk = DrvRegWriteString(KEY_DEBUG, VALUE_LOG_PATH, sPath.toLatin1().constData(), true) && bOk;
    bOk = DrvRegWriteDword(KEY_DEBUG, VALUE_LOG_APPEND, bAppend ? 1u : 0u, true) && bOk;
    return bOk;
}
