// Faults of a card's on-board memory and data transfers, as a scenario file
// describes them. SimMemory and SimTransfer play them.
#ifndef SIMFAULTS_H
#define SIMFAULTS_H

#include <QString>
#include <QVector>
#include <cstdint>

// A weak memory cell: reading the byte at qwAddress returns it with bit
// byBit flipped. With alWrites, only the n-th writes of that byte (1-based,
// counted since the card was built) leave it flipped; the writes between
// store it correctly, so the fault shows in some test loops only.
struct SimMemoryError
{
    uint64_t qwAddress = 0;
    uint8_t byBit = 0;
    QVector<int32_t> alWrites; // empty: every read is wrong

    bool operator==(const SimMemoryError& o) const
    {
        return qwAddress == o.qwAddress && byBit == o.byBit && alWrites == o.alWrites;
    }
};

struct SimTransferFaults
{
    // Directions a fault applies to.
    enum Direction : int32_t
    {
        BOTH = -1,
        TO_CARD = 0,
        FROM_CARD = 1
    };
    static constexpr uint64_t NEVER = UINT64_MAX;

    // The card stops moving data after this many bytes of one direction since
    // the last transfer reset; a wait for more ends with the time-out code.
    uint64_t qwStallAfter = NEVER;
    int32_t lStallDirection = BOTH;

    // Starting a transfer fails: the clock section is not locked.
    bool bClockNotLocked = false;

    // Defining a transfer fails with this driver code (0: never).
    uint32_t dwDefineError = 0;
    QString sDefineErrorText;
    int32_t lDefineErrorDirection = BOTH;

    bool operator==(const SimTransferFaults& o) const
    {
        return qwStallAfter == o.qwStallAfter && lStallDirection == o.lStallDirection &&
               bClockNotLocked == o.bClockNotLocked && dwDefineError == o.dwDefineError &&
               sDefineErrorText == o.sDefineErrorText && lDefineErrorDirection == o.lDefineErrorDirection;
    }
};

#endif
