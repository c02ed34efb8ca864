// A compact form of the two patterns the program's memory test writes, so
// that a simulated card of many GiB keeps only a few bytes per chunk of
// them: the FIFO method's generator stream (a linear congruential generator
// s -> s * 214013 + 2531011, two steps per word, word = ((s1 & 0xFFFF8000)
// << 1) | ((s2 >> 15) & 0xFFFF)) and the block method's counting words
// (word j = base + j). A chunk is kept compact only when every word of it
// was checked to be the pattern, so the model is exact.
#ifndef SIMPATTERNCHUNK_H
#define SIMPATTERNCHUNK_H

#include <cstddef>
#include <cstdint>

struct SimPatternChunk
{
    enum Kind : uint8_t
    {
        NONE,
        STREAM,   // dwState: s1 of the chunk's first word
        COUNTING, // dwState: the chunk's first word
    };
    Kind eKind = NONE;
    uint32_t dwState = 0;

    // The pattern the words hold, or NONE; qwWords at least 2.
    static SimPatternChunk oRecognise(const uint32_t* pdw, size_t qwWords);
    // Writes the chunk's words qwFirst to qwFirst + qwWords - 1.
    void vFill(uint32_t* pdw, size_t qwFirst, size_t qwWords) const;
};

#endif
