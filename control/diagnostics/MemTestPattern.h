#ifndef MEMTESTPATTERN_H
#define MEMTESTPATTERN_H

#include <cstddef>
#include <cstdint>

// The pseudo-random word sequence of the memory test (FIFO method): a linear
// congruential generator (state * 214013 + 2531011, 32 bit); every word takes
// two steps s1, s2 and is ((s1 & 0xFFFF8000) << 1) | ((s2 >> 15) & 0xFFFF).
// The write phase fills with it and the read phase regenerates exactly the
// same sequence from the same seed to compare.
//
// Generation runs in independent lanes that jump ahead over each other, 8 or
// 16 to a vector register by what the processor has; the result is word for
// word the one of the plain recurrence.
class MemTestPattern
{
public:
    explicit MemTestPattern(uint32_t dwSeed = 0) : m_dwState(dwSeed) {}

    void vReset(uint32_t dwSeed) { m_dwState = dwSeed; }
    uint32_t dwState() const { return m_dwState; }

    // One word by the plain recurrence.
    uint32_t dwNext();
    // Fills qwWords words and advances the state past them.
    void vFill(uint32_t* pdwBuffer, size_t qwWords);
    // Counts the words of the buffer that differ from the sequence and
    // advances the state past them.
    uint64_t qwCountDifferences(const uint32_t* pdwBuffer, size_t qwWords);

    // Uses at most this instruction set from now on (0 baseline, 1 AVX2,
    // 2 AVX-512), so that tests can hold every variant against the plain
    // recurrence; returns the one now in use.
    static int lLimitInstructionSet(int lLevel);

    // The state after lSteps generator steps from dwState.
    static uint32_t dwJump(uint32_t dwState, uint64_t qwSteps);

private:
    uint32_t m_dwState;
};

// The block method's pattern: word j of the block at card offset O is
// O / 4 + j + P (32 bit, wrapping).
void vFillBlockPattern(uint32_t* pdwBuffer, size_t qwWords, uint64_t qwCardOffset, uint32_t dwStartPattern);
uint64_t qwCountBlockDifferences(const uint32_t* pdwBuffer, size_t qwWords, uint64_t qwCardOffset,
                                 uint32_t dwStartPattern);

#endif
