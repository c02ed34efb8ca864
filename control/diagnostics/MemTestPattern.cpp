#include "control/diagnostics/MemTestPattern.h"

namespace {

constexpr uint32_t LCG_MUL = 214013u;
constexpr uint32_t LCG_ADD = 2531011u;
// Eight lanes a vector (one AVX2 register, or two SSE ones), four vectors
// interleaved so that the multiplier's latency is hidden.
constexpr int VECTOR_LANES = 8;
constexpr int VECTORS = 4;
constexpr int LANES = VECTOR_LANES * VECTORS;
typedef uint32_t Lanes __attribute__((vector_size(VECTOR_LANES * sizeof(uint32_t))));

inline uint32_t step(uint32_t s)
{
    return s * LCG_MUL + LCG_ADD;
}

inline uint32_t word(uint32_t s1, uint32_t s2)
{
    return ((s1 & 0xFFFF8000u) << 1) | ((s2 >> 15) & 0xFFFFu);
}

// Multiplier and increment of n steps at once: s -> s * A + C.
struct Affine
{
    uint32_t dwMul = 1;
    uint32_t dwAdd = 0;
};

Affine affine(uint64_t qwSteps)
{
    Affine oResult;
    Affine oPower{LCG_MUL, LCG_ADD};
    while (qwSteps) {
        if (qwSteps & 1) {
            oResult.dwAdd = oResult.dwAdd * oPower.dwMul + oPower.dwAdd;
            oResult.dwMul *= oPower.dwMul;
        }
        oPower.dwAdd = oPower.dwAdd * oPower.dwMul + oPower.dwAdd;
        oPower.dwMul *= oPower.dwMul;
        qwSteps >>= 1;
    }
    return oResult;
}

// Lane k holds the states s1, s2 of word k of the current group of eight.
struct LaneState
{
    Lanes vS1[VECTORS];
    Lanes vS2[VECTORS];
    Lanes vMul; // advance of one group: 2 * LANES steps
    Lanes vAdd;
};

void lanes(uint32_t dwState, LaneState& o)
{
    uint32_t s = dwState;
    for (int k = 0; k < LANES; ++k) {
        s = step(s);
        o.vS1[k / VECTOR_LANES][k % VECTOR_LANES] = s;
        s = step(s);
        o.vS2[k / VECTOR_LANES][k % VECTOR_LANES] = s;
    }
    const Affine oGroup = affine(uint64_t{2} * LANES);
    for (int k = 0; k < VECTOR_LANES; ++k) {
        o.vMul[k] = oGroup.dwMul;
        o.vAdd[k] = oGroup.dwAdd;
    }
}

__attribute__((always_inline)) inline void words(const LaneState& o, int i, Lanes& v)
{
    v = ((o.vS1[i] & 0xFFFF8000u) << 1) | ((o.vS2[i] >> 15) & 0xFFFFu);
}

__attribute__((always_inline)) inline void advance(LaneState& o)
{
    for (int i = 0; i < VECTORS; ++i) {
        o.vS1[i] = o.vS1[i] * o.vMul + o.vAdd;
        o.vS2[i] = o.vS2[i] * o.vMul + o.vAdd;
    }
}

// The vector loops, built for the baseline and for AVX2; the loader picks
// the best one the processor has.
__attribute__((target_clones("avx2", "default"))) void fillGroups(uint32_t* pdw, size_t qwGroups, LaneState& o)
{
    for (size_t g = 0; g < qwGroups; ++g) {
        for (int i = 0; i < VECTORS; ++i) {
            Lanes v;
            words(o, i, v);
            __builtin_memcpy(pdw + g * LANES + static_cast<size_t>(i) * VECTOR_LANES, &v, sizeof v);
        }
        advance(o);
    }
}

__attribute__((target_clones("avx2", "default"))) uint64_t countGroups(const uint32_t* pdw, size_t qwGroups,
                                                                        LaneState& o)
{
    Lanes vErrors = {};
    // The callers keep a call below 2^28 groups: a lane counter cannot overflow.
    for (size_t g = 0; g < qwGroups; ++g) {
        for (int i = 0; i < VECTORS; ++i) {
            Lanes vData;
            __builtin_memcpy(&vData, pdw + g * LANES + static_cast<size_t>(i) * VECTOR_LANES, sizeof vData);
            Lanes vExpected;
            words(o, i, vExpected);
            vErrors -= reinterpret_cast<Lanes>(vData != vExpected);
        }
        advance(o);
    }
    uint64_t qwErrors = 0;
    for (int k = 0; k < VECTOR_LANES; ++k)
        qwErrors += vErrors[k];
    return qwErrors;
}

} // namespace

uint32_t MemTestPattern::dwNext()
{
    const uint32_t s1 = step(m_dwState);
    const uint32_t s2 = step(s1);
    m_dwState = s2;
    return word(s1, s2);
}

uint32_t MemTestPattern::dwJump(uint32_t dwState, uint64_t qwSteps)
{
    const Affine o = affine(qwSteps);
    return dwState * o.dwMul + o.dwAdd;
}

void MemTestPattern::vFill(uint32_t* pdwBuffer, size_t qwWords)
{
    const size_t qwGroups = qwWords / LANES;
    if (qwGroups > 0) {
        LaneState o;
        lanes(m_dwState, o);
        fillGroups(pdwBuffer, qwGroups, o);
        m_dwState = dwJump(m_dwState, 2ull * qwGroups * LANES);
    }
    for (size_t i = qwGroups * LANES; i < qwWords; ++i)
        pdwBuffer[i] = dwNext();
}

uint64_t MemTestPattern::qwCountDifferences(const uint32_t* pdwBuffer, size_t qwWords)
{
    uint64_t qwErrors = 0;
    const size_t qwGroups = qwWords / LANES;
    // Chunks keep the 32-bit lane counters from overflowing.
    constexpr size_t CHUNK_GROUPS = size_t(1) << 28;
    for (size_t g = 0; g < qwGroups; g += CHUNK_GROUPS) {
        const size_t n = qwGroups - g < CHUNK_GROUPS ? qwGroups - g : CHUNK_GROUPS;
        LaneState o;
        lanes(m_dwState, o);
        qwErrors += countGroups(pdwBuffer + g * LANES, n, o);
        m_dwState = dwJump(m_dwState, 2ull * n * LANES);
    }
    for (size_t i = qwGroups * LANES; i < qwWords; ++i)
        qwErrors += pdwBuffer[i] != dwNext() ? 1 : 0;
    return qwErrors;
}

void vFillBlockPattern(uint32_t* pdwBuffer, size_t qwWords, uint64_t qwCardOffset, uint32_t dwStartPattern)
{
    const auto dwBase = static_cast<uint32_t>(qwCardOffset / 4) + dwStartPattern;
    for (size_t j = 0; j < qwWords; ++j)
        pdwBuffer[j] = dwBase + static_cast<uint32_t>(j);
}

uint64_t qwCountBlockDifferences(const uint32_t* pdwBuffer, size_t qwWords, uint64_t qwCardOffset,
                                 uint32_t dwStartPattern)
{
    const auto dwBase = static_cast<uint32_t>(qwCardOffset / 4) + dwStartPattern;
    uint64_t qwErrors = 0;
    for (size_t j = 0; j < qwWords; ++j)
        qwErrors += pdwBuffer[j] != dwBase + static_cast<uint32_t>(j) ? 1 : 0;
    return qwErrors;
}
