#include "control/firmware/format/FirmwareScrambler.h"

#include <cstring>

namespace {

// Four words per vector; GCC and clang lower this to SSE2 (or wider) without
// any target-specific code.
typedef uint32_t Quad __attribute__((vector_size(16)));

inline Quad loadQuad(const void* p)
{
    Quad q;
    std::memcpy(&q, p, sizeof q);
    return q;
}

inline void storeQuad(void* p, Quad q)
{
    std::memcpy(p, &q, sizeof q);
}

inline uint32_t fold(Quad q)
{
    return q[0] ^ q[1] ^ q[2] ^ q[3];
}

inline uint32_t loadWord(const unsigned char* p)
{
    return static_cast<uint32_t>(p[0]) | static_cast<uint32_t>(p[1]) << 8 | static_cast<uint32_t>(p[2]) << 16 |
           static_cast<uint32_t>(p[3]) << 24;
}

} // namespace

// Whole periods run as 8 vectors of 4 words against keys starting at the
// current phase; the phase does not change across a whole period.
void FirmwareScrambler::descramble(const unsigned char* pbyStored, uint32_t* pdwPlain, size_t n)
{
    static_assert(__BYTE_ORDER__ == __ORDER_LITTLE_ENDIAN__, "the vector path assumes a little-endian host");
    const uint32_t* pdwKeys = kKeys.data() + m_dwPhase;
    Quad acc = {0, 0, 0, 0};
    for (; n >= kPeriod; n -= kPeriod, pbyStored += 4 * kPeriod, pdwPlain += kPeriod) {
        for (size_t i = 0; i < kPeriod; i += 4) {
            const Quad q = loadQuad(pbyStored + 4 * i) ^ loadQuad(pdwKeys + i);
            storeQuad(pdwPlain + i, q);
            acc ^= q;
        }
    }
    m_dwChecksum ^= fold(acc);
    for (size_t i = 0; i < n; ++i)
        pdwPlain[i] = descramble(loadWord(pbyStored + 4 * i));
}

void FirmwareScrambler::descrambleInPlace(uint32_t* pdwWords, size_t n)
{
    descramble(reinterpret_cast<const unsigned char*>(pdwWords), pdwWords, n);
}

void FirmwareScrambler::skip(const unsigned char* pbyStored, size_t n)
{
    const uint32_t* pdwKeys = kKeys.data() + m_dwPhase;
    Quad acc = {0, 0, 0, 0};
    for (; n >= kPeriod; n -= kPeriod, pbyStored += 4 * kPeriod) {
        for (size_t i = 0; i < kPeriod; i += 4)
            acc ^= loadQuad(pbyStored + 4 * i) ^ loadQuad(pdwKeys + i);
    }
    m_dwChecksum ^= fold(acc);
    for (size_t i = 0; i < n; ++i)
        descramble(loadWord(pbyStored + 4 * i));
}
