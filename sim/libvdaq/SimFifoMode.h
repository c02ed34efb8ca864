// The card side of FIFO streaming: the card mode, the enabled channels and
// the internal full-speed test mode. In the FIFO modes the card moves data
// only while it runs (started by command 4); acquisition (mode 16) needs
// the test mode as its signal source, replay (mode 2048) takes what the DMA
// brings into its on-board memory before the start and streams on after.
#ifndef SIMFIFOMODE_H
#define SIMFIFOMODE_H

#include <cstdint>

class SimCard;

namespace SimFifoMode {

constexpr int32_t REG_CARD_MODE = 9500;
constexpr int32_t REG_CHANNEL_ENABLE = 11000;
constexpr int32_t REG_FIFO_TEST_MODE = 200121;

constexpr int64_t MODE_STD_SINGLE = 1;
constexpr int64_t MODE_FIFO_SINGLE = 16;       // acquisition: card to PC
constexpr int64_t MODE_REP_FIFO_SINGLE = 2048; // replay: PC to card

// Card bits of the command register (the DMA bits are SimTransfer's).
constexpr int64_t CMD_CARD_RESET = 0x1;
constexpr int64_t CMD_CARD_WRITESETUP = 0x2;
constexpr int64_t CMD_CARD_START = 0x4;
constexpr int64_t CMD_CARD_ENABLETRIGGER = 0x8;
constexpr int64_t CMD_CARD_STOP = 0x40;

// Gives the card its mode, channel and test-mode registers with their checks.
void vInstall(SimCard& oCard);

// Whether the card mode streams through the card's FIFO.
inline bool bFifoMode(int64_t llMode)
{
    return llMode == MODE_FIFO_SINGLE || llMode == MODE_REP_FIFO_SINGLE;
}

} // namespace SimFifoMode

#endif
