#ifndef KERNELSETTINGS_H
#define KERNELSETTINGS_H

#include "control/support/CardPresence.h"
#include "control/support/SupportMessage.h"

#include <QList>
#include <cstdint>
#include <functional>

// The two kernel-driver settings (continuous memory per card, share of RAM
// for DMA buffers): which are available, their current values, and what
// applying new values writes and tells. Both take effect after a restart.
// The registers are reached through the two functions, so that the rules
// run without a driver.
class KernelSettings
{
public:
    using RegisterRead = std::function<uint32_t(int32_t lRegister, int32_t* plValue)>;
    using RegisterWrite = std::function<uint32_t(int32_t lRegister, int32_t lValue)>;

    // Answer to the question before a large continuous buffer is written.
    enum class LargeBufferAnswer
    {
        Yes,
        DiscardChanges,
        Cancel
    };

    // Only real hardware has them.
    static bool bOffered(const CardPresence& oCards);

    // Reads both settings; what cannot be read is not available.
    void vRead(const CardPresence& oCards, const RegisterRead& fnRead);
    // Nothing available (the log settings could not be read).
    void vClear();

    bool bContMemAvailable() const { return m_bContMemAvailable; }
    int32_t lContMem() const { return m_lContMem; }
    bool bMemoryUsageAvailable() const { return m_bMemoryUsageAvailable; }
    int32_t lMemoryUsage() const { return m_lMemoryUsage; }

    // A larger buffer above 64 MByte locks memory away from the system and
    // may slow the boot: the user confirms it.
    bool bAskLargeBuffer(int32_t lNewContMem) const;

    // Writes the new values and returns the messages to show; the new values
    // become the current ones.
    QList<SupportMessage> aoApply(int32_t lNewContMem, int32_t lNewMemoryUsage, const CardPresence& oCards,
                                  const RegisterWrite& fnWrite);

    static QString sLargeBufferQuestion();
    static QString sTitleAccessFailed();
    static QString sTextContMemWriteFailed();
    static QString sTextMemoryUsageWriteFailed();
    static QString sTextContMemChanged(int32_t lOld, int32_t lNew);
    static QString sTextMemoryUsageChanged(int32_t lOld, int32_t lNew);

private:
    bool m_bContMemAvailable = false;
    int32_t m_lContMem = 0;
    bool m_bMemoryUsageAvailable = false;
    int32_t m_lMemoryUsage = 0;
    int32_t m_lMemoryUsageRegister = 0; // tenths of a percent, as the driver holds it
};

#endif
