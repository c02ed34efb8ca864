#ifndef DEMOFEATUREBITS_H
#define DEMOFEATUREBITS_H

#include <cstdint>

// The feature bits of a demo card entry ("Features", "ExtFeatures") and the
// check boxes of the demo dialog that stand for them.
struct DemoFeatureBox
{
    uint32_t dwMask;
    bool bExtended;         // a bit of "ExtFeatures"
    const char* pszCaption; // default caption; some change with the series
    const char* pszObjectName;
};

class DemoFeatureBits
{
public:
    static constexpr uint32_t MULTI = 0x1;
    static constexpr uint32_t GATE = 0x2;
    static constexpr uint32_t DIGITAL = 0x4;
    static constexpr uint32_t TIMESTAMP = 0x8;
    static constexpr uint32_t STARHUB5 = 0x20;
    static constexpr uint32_t STARHUB16 = 0x40;
    static constexpr uint32_t STARHUB_MASK = 0x60;
    static constexpr uint32_t ABA = 0x80;
    static constexpr uint32_t BASEXIO = 0x100;
    static constexpr uint32_t AMPLIFIER = 0x200;
    static constexpr uint32_t SSH_MASTER = 0x400;
    static constexpr uint32_t SEQUENCE = 0x1000;
    static constexpr uint32_t AMP_MODULE = 0x2000;
    static constexpr uint32_t SSH_SLAVE = 0x4000;
    static constexpr uint32_t LANBAY = 0x8000;
    static constexpr uint32_t REMOTE_SERVER = 0x10000;
    static constexpr uint32_t DIGITAL_SMB = 0x40000;
    static constexpr uint32_t DIGITAL_FX2 = 0x80000;
    static constexpr int32_t CUSTOM_MOD_SHIFT = 28;
    static constexpr uint32_t CUSTOM_MOD_MASK = 0xF0000000;

    static constexpr uint32_t SEGMENT_STATISTICS = 0x1;
    static constexpr uint32_t AVERAGING = 0x2;
    static constexpr uint32_t BOXCAR = 0x4;
    static constexpr uint32_t PULSE_GEN = 0x8;
    static constexpr uint32_t DDS20 = 0x10;
    static constexpr uint32_t DDS50 = 0x20;
    static constexpr uint32_t AWG = 0x40;

    // Every check box of the "Features" and "Extended Features" groups.
    static const DemoFeatureBox* paoBoxes(int32_t* plCount);
};

#endif
