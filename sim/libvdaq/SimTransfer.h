// Data transfers between the program's buffer and a card's on-board memory,
// defined with vdaq_dwDefTransfer_i64 (buffer type 1000) and driven through
// the command and length registers:
// - block transfer (notify size 0): start and wait moves the defined block
//   at the card offset in the defined direction;
// - FIFO transfer (notify size > 0): the buffer is a ring; to the card, the
//   program hands filled bytes over with REG_AVAIL_CARD_LEN and the card
//   stores the stream sequentially from the card offset; from the card, the
//   card fills the ring from memory and the program hands read bytes back.
//   A stream that reaches the end of memory wraps around to 0.
// Without a rate the simulated card takes and delivers data at once and a
// wait only fails when a fault stalls the card; with a rate (SimPacing) the
// card needs the time a card of its class would. In the FIFO card modes
// (SimFifoMode) the stream flows while the card runs. Every call runs with
// the card locked.
#ifndef SIMTRANSFER_H
#define SIMTRANSFER_H

#include "SimFaults.h"
#include "SimMemory.h"
#include "SimPacing.h"

#include <cstdint>

class SimCard;
struct SimError;

class SimTransfer
{
public:
    static constexpr int32_t REG_COMMAND = 100;
    static constexpr int32_t REG_AVAIL_USER_LEN = 200;
    static constexpr int32_t REG_AVAIL_CARD_LEN = 202;
    static constexpr int32_t REG_TEST_MODE = 270000;
    static constexpr int32_t REG_TIMEOUT = 295130;

    static constexpr int64_t CMD_RESET = 1;
    static constexpr int64_t CMD_START = 0x10000;
    static constexpr int64_t CMD_WAIT = 0x20000;
    static constexpr int64_t CMD_START_WAIT = 0x30000;
    static constexpr int64_t CMD_STOP = 0x40000;

    // Codes of the card's transfer faults, as the hardware driver reports them.
    static constexpr uint32_t ERR_TIMEOUT = 0x107;
    static constexpr uint32_t ERR_CLOCK_NOT_LOCKED = 0x10C;
    static constexpr uint32_t ERR_NO_HOST_MEMORY = 0x410;

    static constexpr int64_t DEFAULT_TIMEOUT_MS = 5000;

    SimTransfer(uint64_t qwMemBytes, const QVector<SimMemoryError>& aoErrors,
                const QVector<SimMemoryRangeFault>& aoRangeFaults, const SimTransferFaults& oFaults,
                const SimPacing& oPacing = SimPacing());

    // Gives the card its transfer registers (those it does not declare absent
    // or set otherwise) and the hooks that drive this model.
    static void vInstall(SimCard& oCard);

    SimMemory& oMemory() { return m_oMemory; }

    uint32_t dwDefine(SimCard& oCard, uint32_t dwBufType, uint32_t dwDirection, uint32_t dwNotifySize, void* pvBuffer,
                      uint64_t qwBrdOffs, uint64_t qwLen, SimError& oError);
    uint32_t dwCommand(SimCard& oCard, int64_t llCommand, SimError& oError);
    uint32_t dwHandToCard(SimCard& oCard, int64_t llBytes, SimError& oError);
    // Bytes free (to the card) or filled (from the card) for the program now.
    int64_t llAvailUser(SimCard& oCard);
    // Data is moving (started and not stopped or reset): the card warms up.
    bool bRunning() const { return m_bRunning; }

private:
    uint32_t dwStart(SimCard& oCard, SimError& oError);
    uint32_t dwWait(SimCard& oCard, SimError& oError);
    uint32_t dwTimeout(SimCard& oCard, const char* szWhat, SimError& oError);
    uint32_t dwWaitStream(SimCard& oCard, SimError& oError);
    void vFillTestData(uint64_t qwBytes);
    uint32_t dwMoveBlock(SimCard& oCard, SimError& oError);
    uint32_t dwPump(SimCard& oCard, SimError& oError);
    uint32_t dwCardCommand(SimCard& oCard, int64_t llBits, SimError& oError);
    bool bFifoCardMode(const SimCard& oCard) const;
    uint64_t qwPossible(const SimCard& oCard) const;
    uint64_t qwAllowed(uint32_t dwDirection, uint64_t qwWanted) const;
    template <typename Fn> bool bWalkRing(uint64_t qwBytes, Fn fnPart);
    bool bCopyRingToMemory(uint64_t qwBytes);
    void vCopyMemoryToRing(uint64_t qwBytes);
    void vReset();

    SimMemory m_oMemory;
    const SimTransferFaults m_oFaults;
    const SimPacing m_oPacing;

    // The definition
    bool m_bDefined = false;
    uint32_t m_dwDirection = 0;
    uint64_t m_qwNotify = 0;
    uint8_t* m_pbyBuffer = nullptr;
    uint64_t m_qwBrdOffs = 0;
    uint64_t m_qwLen = 0;

    // The run
    bool m_bRunning = false;
    bool m_bBlockDone = false;
    uint64_t m_qwCardPos = 0;        // stream bytes the card has taken or delivered
    uint64_t m_qwUserBytes = 0;      // to the card: handed over, not yet taken; from the card: ready for the program
    uint64_t m_aqwMoved[2] = {0, 0}; // bytes per direction since the last reset
    SimPacing::Clock::time_point m_tCursor{}; // the stream's data path is used up to here
    SimPacing::Clock::time_point m_tBlockDone{};
    // The card itself (FIFO card modes)
    bool m_bCardRunning = false;
};

#endif
