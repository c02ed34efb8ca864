/*
 * A constant table of demo card models: each entry pairs a type code and name with a flag word, a
 * successor code, a memory option list and a default feature set. Alongside it are texts for
 * memory size codes and hardware modification names keyed by series and family. Every lookup is a
 * linear scan. Models are searched until END_OF_TABLE, memory lists until MEMORY_LIST_END, and the
 * two fixed arrays by range-for. Callers get pointers into static arrays that stay valid for the
 * whole program.
 */
#include "control/demo/DemoCardModelTable.h"

#include "control/core/CardSeries.h"

#include "control/demo/DemoFeatureBits.h"

namespace {

using F = DemoFeatureBits;

struct MemoryText
{
    uint32_t dwSizeCode;
    const char* pszText;
};

// Codes 40 and 42 both read "4 GB", so the text alone does not tell them apart.
constexpr MemoryText s_aoMemoryTexts[] = {
    {16, "64 MB"}, {20, "128 MB"}, {24, "256 MB"}, {28, "512 MB"}, {32, "1 GB"},
    {36, "2 GB"},  {40, "4 GB"},   {42, "4 GB"},   {44, "8 GB"},   {45, "16 GB"},
};

// Each option gives a size code, a size in MB and a flag word; bit 0 of the flags marks the
// default. In this list the default is 128 MB. Every list closes with a size code 255 entry that
// has no size.
constexpr DemoMemoryOption s_aoMemSmall[] = {
    {16, 64, 0, 0}, {20, 128, 1, 0}, {24, 256, 0, 0}, {28, 512, 0, 0}, {255, 0, 0, 0}};
constexpr DemoMemoryOption s_aoMemMedium[] = {
    {24, 256, 0, 0}, {28, 512, 1, 0}, {32, 1024, 0, 0}, {36, 2048, 0, 0}, {255, 0, 0, 0}};
constexpr DemoMemoryOption s_aoMemLarge[] = {{32, 1024, 0, 0}, {36, 2048, 1, 0},  {42, 4096, 0, 0},
                                             {44, 8192, 0, 0}, {45, 16384, 0, 0}, {255, 0, 0, 0}};
// An older list: size code 40 for 4 GB, and a code this program does not offer.
constexpr DemoMemoryOption s_aoMemOlder[] = {
    {28, 512, 1, 0}, {32, 1024, 0, 0}, {40, 4096, 0, 0}, {50, 32768, 0, 0}, {255, 0, 0, 0}};
// A one-size list whose only option is also the default.
constexpr DemoMemoryOption s_aoMemSingle[] = {{32, 1024, 1, 0}, {255, 0, 0, 0}};

constexpr DemoFeatureSet s_oNone = {0, 0};
constexpr DemoFeatureSet s_oOlderDigitizer = {F::MULTI | F::GATE | F::TIMESTAMP, 0};
constexpr DemoFeatureSet s_oOlderGenerator = {F::MULTI | F::GATE | F::SEQUENCE, 0};
constexpr DemoFeatureSet s_oDigitizer = {F::MULTI | F::GATE | F::TIMESTAMP | F::ABA | F::BASEXIO,
                                         F::SEGMENT_STATISTICS | F::AVERAGING};
constexpr DemoFeatureSet s_oFastDigitizer = {F::MULTI | F::GATE | F::TIMESTAMP | F::BASEXIO | F::DIGITAL_SMB,
                                             F::SEGMENT_STATISTICS | F::AVERAGING | F::BOXCAR};
constexpr DemoFeatureSet s_oGenerator = {F::MULTI | F::GATE | F::SEQUENCE | F::BASEXIO, F::DDS20};
constexpr DemoFeatureSet s_oDigitalIo = {F::MULTI | F::GATE | F::TIMESTAMP | F::DIGITAL, F::PULSE_GEN};
constexpr DemoFeatureSet s_oFynDigitizer = {F::MULTI | F::GATE | F::TIMESTAMP | F::ABA,
                                            F::SEGMENT_STATISTICS | F::AVERAGING | F::PULSE_GEN};
constexpr DemoFeatureSet s_oFynGenerator = {F::MULTI | F::SEQUENCE, F::DDS20 | F::AWG};

// Successor code 0: the model has no successor entry.
constexpr uint32_t NONE = 0;
constexpr uint32_t OBSOLETE = DemoCardModelTable::NO_SUCCESSOR;

// Ordered by series, then family.
constexpr DemoCardModel s_aoModels[] = {
    // Ark
    {0x032200, "Ark.22xx", 0, NONE, s_aoMemSmall, &s_oNone},
    {0x032210, "Ark.2210", 0, NONE, s_aoMemSmall, &s_oOlderDigitizer},
    {0x032211, "Ark.2211", 0, OBSOLETE, s_aoMemSmall, &s_oOlderDigitizer},
    {0x032220, "Ark.2220", 0, NONE, s_aoMemSmall, &s_oOlderDigitizer},
    {0x036010, "Ark.6010", 0, NONE, s_aoMemSmall, &s_oOlderGenerator},
    {0x036011, "Ark.6011", 0, NONE, s_aoMemSmall, &s_oOlderGenerator},
    // Ark-Exp
    {0x042210, "Ark.2210-Exp", 0, NONE, s_aoMemSmall, &s_oOlderDigitizer},
    {0x042220, "Ark.2220-Exp", 0, NONE, s_aoMemSmall, &s_oOlderDigitizer},
    {0x047010, "Ark.7010-Exp", 0, NONE, s_aoMemSmall, &s_oOlderDigitizer},
    // Bex
    {0x054410, "Bex.4410", 0, 0x064410, s_aoMemOlder, &s_oOlderDigitizer},
    {0x054420, "Bex.4420", 0, NONE, s_aoMemOlder, &s_oOlderDigitizer},
    {0x056610, "Bex.6610", 0, NONE, s_aoMemMedium, &s_oOlderGenerator},
    // Bex-Exp
    {0x064410, "Bex.4410-Exp", 0, NONE, s_aoMemMedium, &s_oOlderDigitizer},
    {0x064420, "Bex.4420-Exp", 0, NONE, s_aoMemMedium, &s_oOlderDigitizer},
    {0x066610, "Bex.6610-Exp", 0, NONE, s_aoMemMedium, &s_oOlderGenerator},
    {0x067710, "Bex.7710-Exp", 0, NONE, s_aoMemMedium, &s_oDigitalIo},
    // Cyr-x8
    {0x074450, "Cyr.4450-x8", 0, NONE, s_aoMemLarge, &s_oDigitizer},
    {0x074451, "Cyr.4451-x8", 0, NONE, s_aoMemLarge, &s_oDigitizer},
    {0x074452, "Cyr.4452-x8", 0x1, NONE, s_aoMemLarge, &s_oDigitizer}, // prototype, not offered
    {0x074480, "Cyr.4480-x8", 0, NONE, s_aoMemLarge, &s_oFastDigitizer},
    {0x076620, "Cyr.6620-x8", 0, NONE, s_aoMemLarge, &s_oGenerator},
    {0x076631, "Cyr.6631-x8", 0, NONE, s_aoMemLarge, &s_oGenerator},
    {0x077720, "Cyr.7720-x8", 0, NONE, s_aoMemMedium, &s_oDigitalIo},
    {0x079610, "Cyr.9610-x8", 0, NONE, s_aoMemLarge, &s_oDigitizer}, // customer firmware family
    // Dax-x4
    {0x084410, "Dax.4410-x4", 0, NONE, s_aoMemMedium, &s_oDigitizer},
    {0x084420, "Dax.4420-x4", 0, NONE, s_aoMemMedium, &s_oDigitizer},
    {0x086610, "Dax.6610-x4", 0, NONE, s_aoMemMedium, &s_oGenerator},
    // Eon-x4
    {0x094450, "Eon.4450-x4", 0, NONE, s_aoMemLarge, &s_oDigitizer},
    {0x094460, "Eon.4460-x4", 0, NONE, s_aoMemLarge, &s_oFastDigitizer},
    {0x094470, "Eon.4470-x4", 0x2, NONE, s_aoMemLarge, &s_oFastDigitizer}, // not offered
    {0x096620, "Eon.6620-x4", 0, NONE, s_aoMemLarge, &s_oGenerator},
    {0x097720, "Eon.7720-x4", 0, NONE, s_aoMemMedium, &s_oDigitalIo},
    // Fyn-x16
    {0x0A2210, "Fyn.2210-x16", 0, NONE, s_aoMemSingle, &s_oFynDigitizer},
    {0x0A2220, "Fyn.2220-x16", 0, NONE, s_aoMemLarge, &s_oFynDigitizer},
    {0x0A6610, "Fyn.6610-x16", 0, NONE, s_aoMemLarge, &s_oFynGenerator},
    {DemoCardModelTable::END_OF_TABLE, "", 0, NONE, nullptr, nullptr},
};

// Up to four names per series and family pair, with unused slots null. Callers must stop at the
// first null or after four names.
constexpr DemoModificationNames s_aoModifications[] = {
    {0x07, 0x44, {"SP1 Low Noise", "SP2 50 Ohm only", "SP3 AC coupled", nullptr}},
    {0x07, 0x66, {"SP4 High Volt", nullptr, nullptr, nullptr}},
    {0x08, 0x44, {"SP1 Low Noise", nullptr, nullptr, nullptr}},
    {0x09, 0x44, {"SP1 Low Noise", "SP5 Fast Trig", nullptr, nullptr}},
    {0x0A, 0x22, {"SP6 Ext. Clock", "SP7 Cooling", nullptr, nullptr}},
};

} // namespace

const DemoCardModel* DemoCardModelTable::paoModels()
{
    return s_aoModels;
}

// Returns null for a code not in the table. Entries marked "not offered" are still found here.
const DemoCardModel* DemoCardModelTable::poFind(uint32_t dwType)
{
    for (const DemoCardModel* p = s_aoModels; p->dwType != END_OF_TABLE; ++p) {
        if (p->dwType == dwType)
            return p;
    }
    return nullptr;
}

// Returns null for a code without text, for example 50 from the older memory list.
const char* DemoCardModelTable::pszMemoryText(uint32_t dwSizeCode)
{
    for (const MemoryText& oText : s_aoMemoryTexts) {
        if (oText.dwSizeCode == dwSizeCode)
            return oText.pszText;
    }
    return nullptr;
}

// Returns the first option flagged as default: 2048 for the large list. Returns 0 when the list is
// null or no option carries the flag.
uint32_t DemoCardModelTable::dwDefaultMemoryMB(const DemoCardModel& oModel)
{
    for (const DemoMemoryOption* p = oModel.paoMemory; p && p->dwSizeCode != MEMORY_LIST_END; ++p) {
        if (p->dwFlags & 1u)
            return p->dwSizeMB;
    }
    return 0;
}

// The family is bits 8 to 15 of the type, so 0x074450 gives family 0x44. If its series is 0x07,
// that type gets the first name list. Returns null when no pair matches.
const char* const* DemoCardModelTable::papszModifications(uint32_t dwType)
{
    const auto dwSeries = static_cast<uint32_t>(CardSeries::lSeries(static_cast<int32_t>(dwType)));
    const uint32_t dwFamily = (dwType >> 8) & 0xFF;
    for (const DemoModificationNames& oNames : s_aoModifications) {
        if (oNames.dwSeries == dwSeries && oNames.dwFamily == dwFamily)
            return oNames.apszNames;
    }
    return nullptr;
}
