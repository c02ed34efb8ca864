#include "control/diagnostics/MemTestPattern.h"

#include <algorithm>
#include <atomic>

namespace {

constexpr uint32_t LCG_MUL = 214013u;
constexpr uint32_t LCG_ADD = 2531011u;
// Four vectors interleaved so that the multiplier's latency is hidden.
constexpr int VECTORS = 4;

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

// W lanes a vector: 8 fill one AVX2 register (or two SSE ones), 16 one
// AVX-512 register. The vectors never cross a function boundary by value,
// so the wide type is only ever used inside code built for it.
template <int W> struct Lanes
{
    typedef uint32_t Type __attribute__((vector_size(W * sizeof(uint32_t))));
};

// Lane k holds the states s1, s2 of word k of the current group of
// W * VECTORS words; a group advances the generator by 2 * W * VECTORS steps.
template <int W> struct LaneState
{
    static constexpr int LANES = W * VECTORS;
    typename Lanes<W>::Type vS1[VECTORS];
    typename Lanes<W>::Type vS2[VECTORS];
    uint32_t dwMul;
    uint32_t dwAdd;
};

template <int W> void lanes(uint32_t dwState, LaneState<W>& o)
{
    uint32_t s = dwState;
    for (int k = 0; k < LaneState<W>::LANES; ++k) {
        s = step(s);
        o.vS1[k / W][k % W] = s;
        s = step(s);
        o.vS2[k / W][k % W] = s;
    }
    const Affine oGroup = affine(uint64_t{2} * LaneState<W>::LANES);
    o.dwMul = oGroup.dwMul;
    o.dwAdd = oGroup.dwAdd;
}

template <int W> __attribute__((always_inline)) inline void fillBody(uint32_t* pdw, size_t qwGroups, LaneState<W>& o)
{
    typedef typename Lanes<W>::Type V;
    V vS1[VECTORS];
    V vS2[VECTORS];
    __builtin_memcpy(vS1, o.vS1, sizeof vS1);
    __builtin_memcpy(vS2, o.vS2, sizeof vS2);
    for (size_t g = 0; g < qwGroups; ++g) {
        for (int i = 0; i < VECTORS; ++i) {
            const V v = ((vS1[i] & 0xFFFF8000u) << 1) | ((vS2[i] >> 15) & 0xFFFFu);
            __builtin_memcpy(pdw + (g * VECTORS + static_cast<size_t>(i)) * W, &v, sizeof v);
            vS1[i] = vS1[i] * o.dwMul + o.dwAdd;
            vS2[i] = vS2[i] * o.dwMul + o.dwAdd;
        }
    }
}

template <int W>
__attribute__((always_inline)) inline uint64_t countBody(const uint32_t* pdw, size_t qwGroups, LaneState<W>& o)
{
    typedef typename Lanes<W>::Type V;
    V vS1[VECTORS];
    V vS2[VECTORS];
    __builtin_memcpy(vS1, o.vS1, sizeof vS1);
    __builtin_memcpy(vS2, o.vS2, sizeof vS2);
    V vErrors = {};
    // The callers keep a call below 2^27 groups: a lane counter cannot overflow.
    for (size_t g = 0; g < qwGroups; ++g) {
        for (int i = 0; i < VECTORS; ++i) {
            V vData;
            __builtin_memcpy(&vData, pdw + (g * VECTORS + static_cast<size_t>(i)) * W, sizeof vData);
            const V vExpected = ((vS1[i] & 0xFFFF8000u) << 1) | ((vS2[i] >> 15) & 0xFFFFu);
            vErrors -= reinterpret_cast<V>(vData != vExpected);
            vS1[i] = vS1[i] * o.dwMul + o.dwAdd;
            vS2[i] = vS2[i] * o.dwMul + o.dwAdd;
        }
    }
    uint64_t qwErrors = 0;
    for (int k = 0; k < W; ++k)
        qwErrors += vErrors[k];
    return qwErrors;
}

// The vector loops, built for the baseline, AVX2 and AVX-512; the first use
// picks the widest one the processor has.
void fill8(uint32_t* pdw, size_t qwGroups, LaneState<8>& o)
{
    fillBody<8>(pdw, qwGroups, o);
}
uint64_t count8(const uint32_t* pdw, size_t qwGroups, LaneState<8>& o)
{
    return countBody<8>(pdw, qwGroups, o);
}
__attribute__((target("avx2"))) void fill8Avx2(uint32_t* pdw, size_t qwGroups, LaneState<8>& o)
{
    fillBody<8>(pdw, qwGroups, o);
}
__attribute__((target("avx2"))) uint64_t count8Avx2(const uint32_t* pdw, size_t qwGroups, LaneState<8>& o)
{
    return countBody<8>(pdw, qwGroups, o);
}
__attribute__((target("avx512f,avx512bw,avx512vl"))) void fill16(uint32_t* pdw, size_t qwGroups, LaneState<16>& o)
{
    fillBody<16>(pdw, qwGroups, o);
}
__attribute__((target("avx512f,avx512bw,avx512vl"))) uint64_t count16(const uint32_t* pdw, size_t qwGroups,
                                                                      LaneState<16>& o)
{
    return countBody<16>(pdw, qwGroups, o);
}

enum class Isa
{
    Baseline,
    Avx2,
    Avx512
};

std::atomic<int> g_lIsaLimit{2};

Isa isa()
{
    static const Isa s_eBest = [] {
        __builtin_cpu_init();
        if (__builtin_cpu_supports("avx512f") && __builtin_cpu_supports("avx512bw") &&
            __builtin_cpu_supports("avx512vl"))
            return Isa::Avx512;
        return __builtin_cpu_supports("avx2") ? Isa::Avx2 : Isa::Baseline;
    }();
    return static_cast<Isa>(std::min(static_cast<int>(s_eBest), g_lIsaLimit.load(std::memory_order_relaxed)));
}

// Words generated by the vector loops (whole groups); the rest is left to
// the plain recurrence.
template <int W> size_t fillLanes(uint32_t dwState, uint32_t* pdw, size_t qwWords, bool bWide)
{
    const size_t qwGroups = qwWords / LaneState<W>::LANES;
    if (!qwGroups)
        return 0;
    LaneState<W> o;
    lanes<W>(dwState, o);
    if constexpr (W == 16)
        fill16(pdw, qwGroups, o);
    else if (bWide)
        fill8Avx2(pdw, qwGroups, o);
    else
        fill8(pdw, qwGroups, o);
    return qwGroups * LaneState<W>::LANES;
}

template <int W>
size_t countLanes(uint32_t& dwState, const uint32_t* pdw, size_t qwWords, bool bWide, uint64_t& qwErrors)
{
    const size_t qwGroups = qwWords / LaneState<W>::LANES;
    // Chunks keep the 32-bit lane counters from overflowing.
    constexpr size_t CHUNK_GROUPS = size_t(1) << 27;
    for (size_t g = 0; g < qwGroups; g += CHUNK_GROUPS) {
        const size_t n = qwGroups - g < CHUNK_GROUPS ? qwGroups - g : CHUNK_GROUPS;
        LaneState<W> o;
        lanes<W>(dwState, o);
        const uint32_t* pdwChunk = pdw + g * LaneState<W>::LANES;
        if constexpr (W == 16)
            qwErrors += count16(pdwChunk, n, o);
        else if (bWide)
            qwErrors += count8Avx2(pdwChunk, n, o);
        else
            qwErrors += count8(pdwChunk, n, o);
        dwState = MemTestPattern::dwJump(dwState, 2ull * n * LaneState<W>::LANES);
    }
    return qwGroups * LaneState<W>::LANES;
}

} // namespace

int MemTestPattern::lLimitInstructionSet(int lLevel)
{
    g_lIsaLimit = lLevel;
    return static_cast<int>(isa());
}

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
    const Isa e = isa();
    const size_t qwDone = e == Isa::Avx512 ? fillLanes<16>(m_dwState, pdwBuffer, qwWords, true)
                                           : fillLanes<8>(m_dwState, pdwBuffer, qwWords, e == Isa::Avx2);
    m_dwState = dwJump(m_dwState, 2ull * qwDone);
    for (size_t i = qwDone; i < qwWords; ++i)
        pdwBuffer[i] = dwNext();
}

uint64_t MemTestPattern::qwCountDifferences(const uint32_t* pdwBuffer, size_t qwWords)
{
    uint64_t qwErrors = 0;
    const Isa e = isa();
    const size_t qwDone = e == Isa::Avx512 ? countLanes<16>(m_dwState, pdwBuffer, qwWords, true, qwErrors)
                                           : countLanes<8>(m_dwState, pdwBuffer, qwWords, e == Isa::Avx2, qwErrors);
    for (size_t i = qwDone; i < qwWords; ++i)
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
