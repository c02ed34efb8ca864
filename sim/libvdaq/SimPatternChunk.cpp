#include "SimPatternChunk.h"

#include <cstring>

namespace {

constexpr uint32_t MUL = 214013u;
constexpr uint32_t ADD = 2531011u;
constexpr int W = 8;       // lanes of a vector
constexpr int VECTORS = 4; // interleaved, to hide the multiplier's latency
constexpr int LANES = W * VECTORS;

typedef uint32_t V __attribute__((vector_size(W * sizeof(uint32_t))));

inline uint32_t step(uint32_t s)
{
    return s * MUL + ADD;
}

inline uint32_t word(uint32_t s1, uint32_t s2)
{
    return ((s1 & 0xFFFF8000u) << 1) | ((s2 >> 15) & 0xFFFFu);
}

// s -> s * dwMul + dwAdd for n steps.
void vAffine(uint64_t qwSteps, uint32_t& dwMul, uint32_t& dwAdd)
{
    uint32_t m = 1, a = 0, pm = MUL, pa = ADD;
    while (qwSteps) {
        if (qwSteps & 1) {
            a = a * pm + pa;
            m *= pm;
        }
        pa = pa * pm + pa;
        pm *= pm;
        qwSteps >>= 1;
    }
    dwMul = m;
    dwAdd = a;
}

// The stream from s1 (of the first word) over whole groups of LANES words;
// with pdwCompare set it counts differences instead of writing. Returns the
// words done (whole groups).
template <bool COMPARE>
__attribute__((always_inline)) inline size_t streamBody(uint32_t dwS1, uint32_t* pdwOut, const uint32_t* pdwCompare,
                                                        size_t qwWords, uint64_t* pqwDiff)
{
    V vS1[VECTORS];
    V vS2[VECTORS];
    uint32_t s1 = dwS1;
    for (int k = 0; k < LANES; ++k) {
        const uint32_t s2 = step(s1);
        vS1[k / W][k % W] = s1;
        vS2[k / W][k % W] = s2;
        s1 = step(s2);
    }
    uint32_t dwMul = 0, dwAdd = 0;
    vAffine(uint64_t{2} * LANES, dwMul, dwAdd);
    const size_t qwGroups = qwWords / LANES;
    V vDiff = {};
    for (size_t g = 0; g < qwGroups; ++g) {
        for (int i = 0; i < VECTORS; ++i) {
            const V v = ((vS1[i] & 0xFFFF8000u) << 1) | ((vS2[i] >> 15) & 0xFFFFu);
            const size_t qwAt = (g * VECTORS + static_cast<size_t>(i)) * W;
            if (COMPARE) {
                V vData;
                std::memcpy(&vData, pdwCompare + qwAt, sizeof vData);
                vDiff |= reinterpret_cast<V>(vData != v);
            } else {
                std::memcpy(pdwOut + qwAt, &v, sizeof v);
            }
            vS1[i] = vS1[i] * dwMul + dwAdd;
            vS2[i] = vS2[i] * dwMul + dwAdd;
        }
        if (COMPARE && (g & 63) == 63) {
            uint32_t dwAny = 0;
            for (int k = 0; k < W; ++k)
                dwAny |= vDiff[k];
            if (dwAny) {
                *pqwDiff = 1;
                return qwGroups * LANES;
            }
        }
    }
    if (COMPARE) {
        uint32_t dwAny = 0;
        for (int k = 0; k < W; ++k)
            dwAny |= vDiff[k];
        *pqwDiff = dwAny ? 1 : 0;
    }
    return qwGroups * LANES;
}

size_t streamFill(uint32_t dwS1, uint32_t* pdw, size_t qwWords)
{
    return streamBody<false>(dwS1, pdw, nullptr, qwWords, nullptr);
}
__attribute__((target("avx2"))) size_t streamFillAvx2(uint32_t dwS1, uint32_t* pdw, size_t qwWords)
{
    return streamBody<false>(dwS1, pdw, nullptr, qwWords, nullptr);
}
size_t streamCompare(uint32_t dwS1, const uint32_t* pdw, size_t qwWords, uint64_t* pqwDiff)
{
    return streamBody<true>(dwS1, nullptr, pdw, qwWords, pqwDiff);
}
__attribute__((target("avx2"))) size_t streamCompareAvx2(uint32_t dwS1, const uint32_t* pdw, size_t qwWords,
                                                         uint64_t* pqwDiff)
{
    return streamBody<true>(dwS1, nullptr, pdw, qwWords, pqwDiff);
}

bool bAvx2()
{
    static const bool s_b = [] {
        __builtin_cpu_init();
        return __builtin_cpu_supports("avx2") != 0;
    }();
    return s_b;
}

// s1 of word qwIndex of a stream whose first word has s1 = dwS1.
uint32_t dwStreamS1(uint32_t dwS1, uint64_t qwIndex)
{
    uint32_t dwMul = 0, dwAdd = 0;
    vAffine(2 * qwIndex, dwMul, dwAdd);
    return dwS1 * dwMul + dwAdd;
}

void vStreamFill(uint32_t dwS1, uint32_t* pdw, size_t qwWords)
{
    const size_t qwDone = bAvx2() ? streamFillAvx2(dwS1, pdw, qwWords) : streamFill(dwS1, pdw, qwWords);
    uint32_t s1 = dwStreamS1(dwS1, qwDone);
    for (size_t i = qwDone; i < qwWords; ++i) {
        const uint32_t s2 = step(s1);
        pdw[i] = word(s1, s2);
        s1 = step(s2);
    }
}

bool bStreamMatches(uint32_t dwS1, const uint32_t* pdw, size_t qwWords)
{
    uint64_t qwDiff = 0;
    const size_t qwDone =
        bAvx2() ? streamCompareAvx2(dwS1, pdw, qwWords, &qwDiff) : streamCompare(dwS1, pdw, qwWords, &qwDiff);
    if (qwDiff)
        return false;
    uint32_t s1 = dwStreamS1(dwS1, qwDone);
    for (size_t i = qwDone; i < qwWords; ++i) {
        const uint32_t s2 = step(s1);
        if (pdw[i] != word(s1, s2))
            return false;
        s1 = step(s2);
    }
    return true;
}

} // namespace

SimPatternChunk SimPatternChunk::oRecognise(const uint32_t* pdw, size_t qwWords)
{
    SimPatternChunk oChunk;
    if (qwWords < 2)
        return oChunk;
    // Counting words: each one more than the one before.
    if (pdw[1] == pdw[0] + 1 && pdw[qwWords - 1] == pdw[0] + static_cast<uint32_t>(qwWords - 1)) {
        bool bCounting = true;
        for (size_t j = 0; j < qwWords && bCounting; ++j)
            bCounting = pdw[j] == pdw[0] + static_cast<uint32_t>(j);
        if (bCounting) {
            oChunk.eKind = COUNTING;
            oChunk.dwState = pdw[0];
            return oChunk;
        }
    }
    // The stream: the first word fixes bits 15-30 of s1; bit 31 never shows
    // in a word, so the 2^15 values of bits 0-14 are tried against the first
    // two words, and the one that fits is checked over the whole chunk.
    const uint32_t dwHigh = (pdw[0] >> 16) << 15;
    for (uint32_t dwLow = 0; dwLow < (1u << 15); ++dwLow) {
        const uint32_t s1 = dwHigh | dwLow;
        const uint32_t s2 = step(s1);
        if (((s2 >> 15) & 0xFFFFu) != (pdw[0] & 0xFFFFu))
            continue;
        const uint32_t s3 = step(s2);
        if (word(s3, step(s3)) != pdw[1])
            continue;
        if (bStreamMatches(s1, pdw, qwWords)) {
            oChunk.eKind = STREAM;
            oChunk.dwState = s1;
            return oChunk;
        }
    }
    return oChunk;
}

void SimPatternChunk::vFill(uint32_t* pdw, size_t qwFirst, size_t qwWords) const
{
    if (eKind == COUNTING) {
        const uint32_t dwBase = dwState + static_cast<uint32_t>(qwFirst);
        for (size_t j = 0; j < qwWords; ++j)
            pdw[j] = dwBase + static_cast<uint32_t>(j);
    } else if (eKind == STREAM) {
        vStreamFill(dwStreamS1(dwState, qwFirst), pdw, qwWords);
    } else {
        std::memset(pdw, 0, qwWords * sizeof(uint32_t));
    }
}
