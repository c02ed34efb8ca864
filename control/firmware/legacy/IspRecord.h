#ifndef ISPRECORD_H
#define ISPRECORD_H

#include <cstdint>

// One programming record of a loaded firmware image: a view over its four
// header words and the vectors that follow them in the image's word buffer.
// The image owns the words; a record is valid as long as its image.
class IspRecord
{
public:
    enum Command : uint32_t
    {
        CMD_RESET = 0,
        CMD_WAIT = 1,
        CMD_SHIFT_IR = 2,
        CMD_SHIFT_DR = 3,
        CMD_WAIT_2 = 4
    };
    enum Flag : uint32_t
    {
        FLAG_MASK = 1,
        FLAG_EXPECTED = 2,
        FLAG_DATA_OUT = 4
    };

    IspRecord() = default;
    explicit IspRecord(const uint32_t* pdwWords) : m_pdwWords(pdwWords) {}

    uint32_t command() const { return m_pdwWords[0] & 0xFFFFu; }
    uint32_t waitCount() const { return m_pdwWords[1]; }
    uint32_t waitCount2() const { return m_pdwWords[2] & 0xFFFFu; }
    uint32_t flags() const { return (m_pdwWords[2] >> 16) & 0xFFu; }
    uint32_t bitLength() const { return m_pdwWords[3]; }
    // Words of each present vector: ceil(bitLength / 32).
    uint32_t vectorWords() const { return vectorWordsFor(m_pdwWords[3]); }

    // Null when the vector is absent or has no words (a bit length of 0):
    // a pointer to zero words would point at the next record.
    const uint32_t* dataOut() const { return vector(FLAG_DATA_OUT); }
    const uint32_t* expected() const { return vector(FLAG_EXPECTED); }
    const uint32_t* mask() const { return vector(FLAG_MASK); }

    // Header words plus present vectors.
    uint64_t totalWords() const { return totalWordsFor(m_pdwWords[2], m_pdwWords[3]); }

    static uint32_t vectorWordsFor(uint32_t dwBitLength)
    {
        return static_cast<uint32_t>((static_cast<uint64_t>(dwBitLength) + 31) >> 5);
    }
    static uint64_t totalWordsFor(uint32_t dwH2, uint32_t dwBitLength)
    {
        // Number of vectors for the three flag bits, four bits per entry.
        const uint32_t dwVectors = (0x32212110u >> (((dwH2 >> 16) & 7u) * 4)) & 0xFu;
        return 4 + static_cast<uint64_t>(dwVectors) * vectorWordsFor(dwBitLength);
    }

    const uint32_t* words() const { return m_pdwWords; }

private:
    // Vectors follow the header in the order data-out, expected, mask.
    const uint32_t* vector(uint32_t dwFlag) const
    {
        const uint32_t dwFlags = flags();
        const uint32_t dwWords = vectorWords();
        if (!(dwFlags & dwFlag) || dwWords == 0)
            return nullptr;
        uint32_t dwBefore = 0;
        for (uint32_t f = FLAG_DATA_OUT; f > dwFlag; f >>= 1)
            dwBefore += (dwFlags & f) ? 1 : 0;
        return m_pdwWords + 4 + static_cast<uint64_t>(dwBefore) * dwWords;
    }

    const uint32_t* m_pdwWords = nullptr;
};

#endif
