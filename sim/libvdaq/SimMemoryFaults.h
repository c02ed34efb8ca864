// Address-bound faults of a card's on-board memory, as memory fails in
// practice: a data bit stuck at 0 or 1 in a range, a dead range that reads a
// constant, a flaky bit that flips now and then. They act on reads, per
// 32-bit word (word addresses are multiples of 4, bit 0 is the least
// significant bit of the little-endian word). SimMemory plays them.
#ifndef SIMMEMORYFAULTS_H
#define SIMMEMORYFAULTS_H

#include <QJsonValue>
#include <QString>
#include <QVector>
#include <cstdint>

struct SimMemoryRangeFault
{
    enum Kind : int32_t
    {
        STUCK,
        DEAD,
        FLAKY
    };
    Kind eKind = STUCK;
    uint64_t qwAddress = 0; // first byte, a multiple of 4
    uint64_t qwLength = 0;  // bytes, a multiple of 4
    uint32_t dwMask = 0;    // stuck and flaky: the one data bit
    uint32_t dwValue = 0;   // stuck: 0 or the mask; dead: the word every read returns
    uint32_t dwRate = 0;    // flaky: chance per word and read, in 1/2^32
    uint32_t dwSeed = 1;    // flaky: which words flip, repeatable

    bool operator==(const SimMemoryRangeFault& o) const
    {
        return eKind == o.eKind && qwAddress == o.qwAddress && qwLength == o.qwLength && dwMask == o.dwMask &&
               dwValue == o.dwValue && dwRate == o.dwRate && dwSeed == o.dwSeed;
    }
};

namespace SimMemoryFaults {

constexpr int MAX_FAULTS = 64;

// The scenario key "memoryFaults": an array of
// {"kind": "stuck", "address": a, "length": n, "bit": 0-31, "value": 0|1},
// {"kind": "dead", "address": a, "length": n, "value": word},
// {"kind": "flaky", "address": a, "length": n, "bit": 0-31, "rate": 0-1, "seed": n}.
// The range must lie inside the memory and cover whole words.
bool bParse(const QJsonValue& oValue, int64_t llMemBytes, QVector<SimMemoryRangeFault>& aoOut);
QString sExpected();

// Applies the faults to what a read of qwLen bytes at qwOffset returned.
// aqwPasses (one per fault, kept by the caller) counts the reads of each
// fault's first word: a flaky bit flips by word address, pass and seed, so
// the same passes over the memory flip the same words however the reads are
// cut into pieces.
void vApply(const QVector<SimMemoryRangeFault>& aoFaults, QVector<uint64_t>& aqwPasses, uint64_t qwOffset,
            uint8_t* pbyData, uint64_t qwLen);

} // namespace SimMemoryFaults

#endif
