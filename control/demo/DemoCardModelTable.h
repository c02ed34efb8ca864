#ifndef DEMOCARDMODELTABLE_H
#define DEMOCARDMODELTABLE_H

#include <cstdint>

// The card models a demo card can be made of, as data: one row per model,
// ordered by series and family, ending with a row of type code 0xFFFFFFFF.

// One memory option of a model (16 bytes); a list ends with size code 255.
struct DemoMemoryOption
{
    uint32_t dwSizeCode;
    uint32_t dwSizeMB;
    uint32_t dwFlags; // bit 0: the model's default option
    uint32_t dwReserved;
};

// A model's standard feature set.
struct DemoFeatureSet
{
    uint32_t dwFeatures;
    uint32_t dwExtFeatures;
};

struct DemoCardModel
{
    uint32_t dwType;
    const char* pszName;
    uint8_t byFlags;      // either of the two lowest bits set: not offered
    uint32_t dwSuccessor; // 0 none; 0xFFFFFFFF obsolete without successor
    const DemoMemoryOption* paoMemory;
    const DemoFeatureSet* poFeatures;
};

// Hardware modification names of one card family (series and family byte).
struct DemoModificationNames
{
    uint32_t dwSeries;
    uint32_t dwFamily;
    const char* apszNames[4]; // at most three names, then null
};

class DemoCardModelTable
{
public:
    static constexpr uint32_t END_OF_TABLE = 0xFFFFFFFF;
    static constexpr uint32_t NO_SUCCESSOR = 0xFFFFFFFF;
    static constexpr uint32_t MEMORY_LIST_END = 255;
    static constexpr uint8_t NOT_OFFERED = 0x3;

    // The rows including the end row.
    static const DemoCardModel* paoModels();
    static const DemoCardModel* poFind(uint32_t dwType);
    static bool bOffered(const DemoCardModel& oModel) { return (oModel.byFlags & NOT_OFFERED) == 0; }

    // The option's text ("64 MB" ... "16 GB"); null for a size code that is
    // not offered.
    static const char* pszMemoryText(uint32_t dwSizeCode);
    // Size in MByte of the first option marked as default; 0 when none is.
    static uint32_t dwDefaultMemoryMB(const DemoCardModel& oModel);

    // The modification names of a type's family (null-terminated list), or
    // null when the family has none.
    static const char* const* papszModifications(uint32_t dwType);
};

#endif
