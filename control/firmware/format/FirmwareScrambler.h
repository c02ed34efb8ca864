#ifndef FIRMWARESCRAMBLER_H
#define FIRMWARESCRAMBLER_H

#include <array>
#include <cstddef>
#include <cstdint>

namespace firmware_detail {

// Two key periods back to back, so that a block starting at any phase finds
// its 32 keys in one contiguous run.
constexpr std::array<uint32_t, 64> makeKeys(uint32_t dwSeed)
{
    std::array<uint32_t, 64> a{};
    uint32_t dwKey = dwSeed;
    for (size_t i = 0; i < a.size(); ++i) {
        a[i] = dwKey;
        dwKey = (dwKey >> 3) | (dwKey << 29);
    }
    return a;
}

} // namespace firmware_detail

// The word scrambling and running checksum of .sfw files, shared by every
// reader so that they agree on every byte. A scrambled word is stored as
// plain XOR key; the key rotates right by 3 bits per word, so it repeats every
// 32 words and a table of 32 keys covers the whole stream. The checksum is the
// XOR of all plain words on top of its seed. Plain checksum words in the file
// are not passed through here: they neither advance the key nor count.
class FirmwareScrambler
{
public:
    static constexpr uint32_t kScrambleSeed = 0x5A3C9E71u;
    static constexpr uint32_t kChecksumSeed = 0xC41B7D26u;
    static constexpr size_t kPeriod = 32;

    static constexpr uint32_t keyAt(uint64_t qwWordIndex) { return kKeys[qwWordIndex & (kPeriod - 1)]; }

    // One stored word in, its plain value out.
    uint32_t descramble(uint32_t dwStored)
    {
        const uint32_t dwPlain = dwStored ^ kKeys[m_dwPhase];
        m_dwPhase = (m_dwPhase + 1) & (kPeriod - 1);
        m_dwChecksum ^= dwPlain;
        return dwPlain;
    }

    // n stored words, unaligned little-endian bytes in, plain words out.
    void descramble(const unsigned char* pbyStored, uint32_t* pdwPlain, size_t n);
    // n stored words descrambled where they are.
    void descrambleInPlace(uint32_t* pdwWords, size_t n);
    // n stored words that nobody keeps: only the key and checksum advance.
    void skip(const unsigned char* pbyStored, size_t n);

    uint32_t checksum() const { return m_dwChecksum; }
    // Position of the next word within the key period.
    uint32_t phase() const { return m_dwPhase; }

private:
    static constexpr std::array<uint32_t, 2 * kPeriod> kKeys = firmware_detail::makeKeys(kScrambleSeed);

    uint32_t m_dwPhase = 0;
    uint32_t m_dwChecksum = kChecksumSeed;
};

#endif
