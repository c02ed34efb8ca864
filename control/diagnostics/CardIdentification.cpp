/*
 * Opens the named device on a handle of its own and writes 1 to the card's or the Lanbay's LED
 * register. The information message is shown while the LED is on, then 0 is written and the handle
 * closed. A failed write shows no blink message: the error is traced and handed to the warning
 * callback instead. Returns the result of the switch-on write.
 */
#include "control/diagnostics/CardIdentification.h"

#include "common/TraceLog.h"
#include "control/driver/VdaqLibrary.h"

QString CardIdentification::sTitle(Led eLed)
{
    return eLed == Led::Lanbay ? QStringLiteral("Lanbay ID") : QStringLiteral("Card ID");
}

QString CardIdentification::sText(Led eLed, const QString& sDisplayName)
{
    return eLed == Led::Lanbay
               ? QStringLiteral("The Lanbay LAN LED is blinking.")
               : QStringLiteral("The card identification LED for ") + sDisplayName + QStringLiteral(" is blinking.");
}

uint32_t CardIdentification::dwIdentify(const char* pszDeviceName, Led eLed, const QString& sDisplayName,
                                        const Message& fnInformation, const Message& fnWarning)
{
    // Without a name or the loaded driver functions nothing is opened, and 1 is returned.
    if (!pszDeviceName || !g_oVdaq.hOpen || !g_oVdaq.dwSetParam_i32)
        return 1;
    const drv_handle hCard = g_oVdaq.hOpen(pszDeviceName);
    if (!hCard) {
        const VdaqErrorInfo oError = oVdaqErrorInfo(0);
        // A driver code of 0 becomes 1, so that a failed open never reads as success.
        return oError.dwCode ? oError.dwCode : 1;
    }
    const int32_t lRegister = eLed == Led::Lanbay ? REG_LANBAY_LED : REG_IDENT_LED;
    const uint32_t dwOn = g_oVdaq.dwSetParam_i32(hCard, lRegister, 1);
    if (dwOn == 0) {
        if (fnInformation)
            fnInformation(sTitle(eLed), sText(eLed, sDisplayName));
        // The message returns only when the user closes it, so the LED blinks for exactly that
        // long. The result of switching it off is not checked.
        g_oVdaq.dwSetParam_i32(hCard, lRegister, 0);
    } else {
        // Saying that it blinks would send the user looking for the wrong thing.
        const VdaqErrorInfo oError = oVdaqErrorInfo(hCard);
        if (TraceEnabled(TRACE_ERROR))
            TraceLine("Identification of %s: LED register %d not written, error %u: %s\n", pszDeviceName, lRegister,
                      dwOn, oError.sText.toLocal8Bit().constData());
        if (fnWarning)
            fnWarning(sTitle(eLed),
                      QStringLiteral("The identification LED could not be switched on.\n\n%1")
                          .arg(oError.sText.isEmpty() ? QStringLiteral("Error code %1").arg(dwOn) : oError.sText));
    }
    if (g_oVdaq.vClose)
        g_oVdaq.vClose(hCard);
    return dwOn;
}
