/*
 * Turns values already read about cards, sensors, LAN boxes and firmware files into one-line
 * verdicts for the support report: the text of sOk, or a sentence saying what is wrong. Each
 * function decides only on its arguments. The only outside lookups are SensorTable for sensor
 * limits and value formatting, the firmware error strings, and VersionTexts for the driver
 * version.
 */
#include "control/support/SupportVerdicts.h"

#include "common/LanbayMonitor.h"
#include "control/core/CardInfo.h"
#include "control/core/SensorTable.h"
#include "control/core/VersionTexts.h"
#include "control/firmware/format/FirmwareError.h"

#include <iterator>

namespace SupportVerdicts {

namespace {

QString sCardText(const char* pszField, size_t dwSize)
{
    // Reads at most dwSize bytes and stops at the first NUL, so a status array filled to the end
    // without a terminator still ends at its size. For example, a 32-byte field holding "Busy"
    // followed by zeros gives "Busy".
    return QString::fromLatin1(pszField, static_cast<int>(qstrnlen(pszField, static_cast<uint>(dwSize))));
}

} // namespace

QString sOk()
{
    return QStringLiteral("OK");
}

QString sNoAnswer(uint32_t dwLimitMs)
{
    // Rounds the limit up to whole seconds: 1500 ms gives (1500 + 999) / 1000 = 2 s, 2000 ms gives
    // 2 s and 0 ms gives 0 s.
    return QStringLiteral("no answer within %1 s").arg((dwLimitMs + 999) / 1000);
}

QString sCardOpen(const CardInfo& oCard)
{
    const QString sStatus = sCardText(oCard.szStatus, sizeof oCard.szStatus);
    // The flags are tested in this order and the first set one wins, so a card used by another
    // program is reported as such even when an open error is also set. Only the restricted,
    // timeout and plain open-error texts show the card's status string.
    if (oCard.bUsedByOther)
        return QStringLiteral("cannot be opened: used by another program (not touched)");
    if (oCard.bPowerCycle)
        return QStringLiteral("cannot be opened: power cycle needed");
    if (oCard.bAccessRestricted)
        return QStringLiteral("cannot be opened: access restricted (%1)").arg(sStatus);
    if (oCard.bNetworkTimeout)
        return QStringLiteral("cannot be opened: the network gives no answer (%1)").arg(sStatus);
    if (oCard.bOpenError)
        return QStringLiteral("cannot be opened: %1").arg(sStatus);
    return sOk();
}

const SensorLimit* poSensorLimit(const QString& sName, int32_t lType)
{
    return SensorTable::poLimit(sName, lType);
}

QString sSensor(const QString& sName, int32_t lType, int32_t lRaw)
{
    const SensorLimit* poLimit = poSensorLimit(sName, lType);
    // Both bounds are inclusive: with a limit of 0 to 70, a raw 70 gives an empty text and a raw
    // 71 gives the sentence. An empty result means "nothing to say", which differs from sOk.
    if (!poLimit || (lRaw >= poLimit->lMin && lRaw <= poLimit->lMax))
        return QString();
    // Each formatted value is trimmed so that no surrounding whitespace from sFormat reaches the
    // sentence.
    return QStringLiteral("%1 %2 outside %3 to %4")
        .arg(sName, SensorTable::sFormat(lType, lRaw).trimmed(), SensorTable::sFormat(lType, poLimit->lMin).trimmed(),
             SensorTable::sFormat(lType, poLimit->lMax).trimmed());
}

QString sLanbay(uint32_t dwResult, int32_t lState, uint32_t dwTimeoutMs, const QString& sNetworkText, bool bRefused)
{
    // Two stages: only RESULT_OK goes on to judge the state. Any result code not listed here reads
    // as "does not answer" with the platform's network text.
    switch (dwResult) {
    case LanbayMonitor::RESULT_OK:
        break;
    case LanbayMonitor::RESULT_NO_SEPARATOR:
        return QStringLiteral("answers the state query with a reply that cannot be read");
    case LanbayMonitor::RESULT_SOCKET:
        return QStringLiteral("state query not sent: %1").arg(sNetworkText);
    default:
        return QStringLiteral("does not answer: %1").arg(sNetworkText);
    }
    switch (lState) {
    case LanbayMonitor::STATE_FREE:
        return sOk();
    case LanbayMonitor::STATE_USED_HERE:
        return QStringLiteral("OK (held by a program of this PC: its cards are not opened)");
    case LanbayMonitor::STATE_USED_ELSEWHERE:
        return QStringLiteral("OK (used by another PC: its cards are not opened)");
    default:
        // A state that is neither free nor in use means no usable answer. A refusal is reported
        // before the timeout text; for example, 2500 ms without refusal gives "does not answer: no
        // answer within 3 s".
        if (bRefused)
            return QStringLiteral("does not answer: refused (nothing listens on port %1)")
                .arg(LanbayMonitor::STATE_PORT);
        return QStringLiteral("does not answer: %1").arg(sNoAnswer(dwTimeoutMs));
    }
}

QString sBoxBusy(int32_t lState)
{
    // Any state other than STATE_USED_HERE is worded as use by another PC.
    if (lState == LanbayMonitor::STATE_USED_HERE)
        return QStringLiteral("not read: held by a program of this PC (not opened)");
    return QStringLiteral("not read: its box is used by another PC (not opened)");
}

QString sCachedCard(bool bBoxAnswers, const QString& sAddress)
{
    if (bBoxAnswers)
        return sOk();
    return QStringLiteral("its box %1 is gone (no answer to the state query)").arg(sAddress);
}

QString sFirmwareFile(uint32_t dwReadResult, uint32_t dwMinDriverBuild, int32_t lDriverVersion)
{
    // A header that cannot be read is reported before any build comparison.
    if (dwReadResult != 0)
        return QStringLiteral("cannot be read: %1").arg(QString::fromLatin1(firmwareErrorString(dwReadResult)));
    // The header names a driver build: the low 16 bits of the version word.
    const uint32_t dwDriverBuild = static_cast<uint32_t>(lDriverVersion) & 0xFFFFu;
    // A version word of 0 means the installed driver is unknown, so no build is demanded, and a
    // file asking for build 0 never exceeds one. For example, version word 0x00030125 has build
    // 0x0125 = 293; a file asking for 300 gets the "needs driver build" verdict.
    if (lDriverVersion != 0 && dwMinDriverBuild > dwDriverBuild)
        return QStringLiteral("needs driver build %1 or newer; the installed driver is %2")
            .arg(dwMinDriverBuild)
            .arg(VersionTexts::sPackedVersion(lDriverVersion));
    return sOk();
}

} // namespace SupportVerdicts
