/*
 * Keeps the kernel driver's two settings, continuous memory and memory usage, as read through the
 * supplied register function, and turns a new pair of values into register writes and the message
 * boxes to show. vRead fills the state and bAskLargeBuffer decides whether the user confirms a
 * larger buffer. aoApply then writes and makes the new values current, so a later apply compares
 * against them.
 */
#include "control/support/KernelSettings.h"

#include "control/support/SupportRules.h"

using namespace SupportRules;

bool KernelSettings::bOffered(const CardPresence& oCards)
{
    return oCards.bCardPresent && !oCards.bFirstCardDemo;
}

void KernelSettings::vRead(const CardPresence& oCards, const RegisterRead& fnRead)
{
    // Clearing first means every early return below leaves both settings unavailable, with memory
    // usage at its default.
    vClear();
    if (!bOffered(oCards))
        return;
    // A driver without the register answers with an error or leaves the preset.
    int32_t lContMem = CONT_MEM_NOT_AVAILABLE;
    // When continuous memory cannot be read, memory usage is not read either: both stay
    // unavailable.
    if (fnRead(REG_CONT_MEM_SIZE, &lContMem) != 0 || lContMem == CONT_MEM_NOT_AVAILABLE)
        return;
    m_bContMemAvailable = true;
    m_lContMem = lContMem;

    int32_t lUsage = 0;
    if (fnRead(REG_MEMORY_USAGE, &lUsage) != 0)
        return;
    m_bMemoryUsageAvailable = true;
    // The register holds tenths of a percent. The raw value is kept beside the whole percent so
    // that an untouched value can be written back exactly.
    m_lMemoryUsage = lPercentFromRegister(lUsage);
    m_lMemoryUsageRegister = lUsage;
}

void KernelSettings::vClear()
{
    m_bContMemAvailable = false;
    m_lContMem = 0;
    m_bMemoryUsageAvailable = false;
    m_lMemoryUsage = MEMORY_USAGE_DEFAULT;
    m_lMemoryUsageRegister = lRegisterFromPercent(MEMORY_USAGE_DEFAULT);
}

bool KernelSettings::bAskLargeBuffer(int32_t lNewContMem) const
{
    // Only growth past both the current value and CONT_MEM_ASK_ABOVE is asked about. Lowering the
    // buffer, or a value at or below the threshold, is written without a question, and nothing is
    // asked while the setting is unavailable.
    return m_bContMemAvailable && lNewContMem > m_lContMem && lNewContMem > CONT_MEM_ASK_ABOVE;
}

QList<SupportMessage> KernelSettings::aoApply(int32_t lNewContMem, int32_t lNewMemoryUsage, const CardPresence& oCards,
                                              const RegisterWrite& fnWrite)
{
    QList<SupportMessage> aoMessages;
    // Without a card nothing is written and no message is produced, yet the new values still
    // become current below.
    if (oCards.bCardPresent) {
        bool bContMemFailed = false;
        if (m_bContMemAvailable) {
            // A demo first card counts as a failed write without fnWrite being called.
            if (oCards.bFirstCardDemo || fnWrite(REG_CONT_MEM_SIZE, lNewContMem) != 0) {
                bContMemFailed = true;
                aoMessages.append({SupportMessage::Warning, sTitleAccessFailed(), sTextContMemWriteFailed()});
            } else if (lNewContMem != m_lContMem) {
                aoMessages.append(
                    {SupportMessage::Warning, sTitleSetup(), sTextContMemChanged(m_lContMem, lNewContMem)});
            }
        }
        if (m_bMemoryUsageAvailable) {
            // Whole percent are shown: an untouched value goes back with its tenths.
            const int32_t lRegister =
                lNewMemoryUsage == m_lMemoryUsage ? m_lMemoryUsageRegister : lRegisterFromPercent(lNewMemoryUsage);
            // After a failed continuous-memory write, the memory-usage write is skipped and
            // reported as failed too, so two failure boxes appear.
            if (bContMemFailed || fnWrite(REG_MEMORY_USAGE, lRegister) != 0) {
                aoMessages.append({SupportMessage::Warning, sTitleAccessFailed(), sTextMemoryUsageWriteFailed()});
            } else if (lNewMemoryUsage != m_lMemoryUsage) {
                aoMessages.append(
                    {SupportMessage::Warning, sTitleSetup(), sTextMemoryUsageChanged(m_lMemoryUsage, lNewMemoryUsage)});
            }
        }
    }
    // The values become current even when a write failed or no card is present, so the next apply
    // compares against what the user chose.
    m_lContMem = lNewContMem;
    // The register is recomputed only on a change, so an unchanged percent keeps its tenths for
    // later applies.
    if (m_lMemoryUsage != lNewMemoryUsage)
        m_lMemoryUsageRegister = lRegisterFromPercent(lNewMemoryUsage);
    m_lMemoryUsage = lNewMemoryUsage;
    return aoMessages;
}

QString KernelSettings::sLargeBufferQuestion()
{
    return QStringLiteral(
        "You selected to allocate a continuous memory buffer larger than 64 MByte.\nThis memory is no longer "
        "available for the system and is locked by the kernel driver.\nIf the kernel driver cannot allocate such "
        "a long buffer continuously it will try to get a smaller buffer. This will slow down the boot procedure "
        "by several seconds. The system boot screen may look like a crash\n\nAre you sure to use this setup?");
}

QString KernelSettings::sTitleAccessFailed()
{
    return QStringLiteral("Veltrona Control Center - Access to registry failed");
}

QString KernelSettings::sTextContMemWriteFailed()
{
    return QStringLiteral("Writing of Continuous Memory size to registry failed. Please check whether the latest "
                          "driver is installed. The registry access function needs driver version >= 2.17");
}

QString KernelSettings::sTextMemoryUsageWriteFailed()
{
    return QStringLiteral("Writing of MemoryUsage percentage to registry failed. Please check whether the latest "
                          "driver is installed. The registry access function needs driver version >= 5.6");
}

QString KernelSettings::sTextContMemChanged(int32_t lOld, int32_t lNew)
{
    return QStringLiteral("The setup for the continuous memory buffer has been changed (%1 MB -> %2 MB). This "
                          "setup will have effect after system restart only.\n\nPlease do a system restart after "
                          "closing the control center\n")
        .arg(lOld)
        .arg(lNew);
}

QString KernelSettings::sTextMemoryUsageChanged(int32_t lOld, int32_t lNew)
{
    return QStringLiteral("The setup for the MemoryUsage has been changed (%1% -> %2%). This setup will have "
                          "effect after system restart only.\n\nPlease do a system restart after closing the "
                          "control center\n")
        .arg(lOld)
        .arg(lNew);
}
