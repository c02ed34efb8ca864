#ifndef CARDINFO_H
#define CARDINFO_H

#include "control/core/CardSeries.h"

#include <QByteArray>
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstring>

class QTreeWidgetItem;

// Limits of the fixed fields of a card record. Texts longer than a field are
// cut, never overflowed: every function reads these fields as C strings.
constexpr int32_t CARDINFO_STATUS_LEN = 200;
constexpr int32_t CARDINFO_NAME_LEN = 64;    // device name and resource string
constexpr int32_t CARDINFO_GROUP_LEN = 16;   // an IPv4 address in dotted form
constexpr int32_t CARDINFO_CUSTOM_LEN = 100; // custom modification text
constexpr int32_t CARDINFO_MAX_STARHUB = 16;
constexpr int32_t CARDINFO_MAX_XIO = 20;
constexpr int32_t CARDINFO_MAX_TRIG = 5;
constexpr int32_t CARDINFO_MAX_PATHS = 16;
constexpr int32_t CARDINFO_MAX_RANGES = 10;

// Card feature bits the scans and the tree decide on.
constexpr int32_t CARD_FEAT_STARHUB5 = 0x20;
constexpr int32_t CARD_FEAT_STARHUB16 = 0x40;
constexpr int32_t CARD_FEAT_STARHUB = CARD_FEAT_STARHUB5 | CARD_FEAT_STARHUB16;
constexpr int32_t CARD_FEAT_LANBAY = 0x8000;
constexpr int32_t CARD_FEAT_DIG_SMA_SMB = 0x40000;
constexpr int32_t CARD_FEAT_DIG_FX2 = 0x80000;

// Function types of register 2001.
constexpr int32_t FUNCTION_ANALOG_IN = 1;
constexpr int32_t FUNCTION_ANALOG_OUT = 2;
constexpr int32_t FUNCTION_DIGITAL_IN = 4;
constexpr int32_t FUNCTION_DIGITAL_OUT = 8;
constexpr int32_t FUNCTION_DIGITAL_IO = 16;

// One analog input path: its ranges in mV and its programmable offsets in %.
struct AnalogPath
{
    int32_t lRanges = 0;                           // 3000
    int32_t lFeatures = 0;                         // 3101
    int32_t alRangeMin[CARDINFO_MAX_RANGES] = {};  // 4000 + r
    int32_t alRangeMax[CARDINFO_MAX_RANGES] = {};  // 4100 + r
    int32_t alOffsetMin[CARDINFO_MAX_RANGES] = {}; // 4200 + r
    int32_t alOffsetMax[CARDINFO_MAX_RANGES] = {}; // 4300 + r
};

// The record of one device examined by a scan. Created zeroed; fields the
// card does not report keep their zero.
struct CardInfo
{
    char pszDeviceName[CARDINFO_NAME_LEN] = {};
    bool bUsedByOther = false;
    bool bOpenError = false;
    bool bPowerCycle = false;
    bool bAccessRestricted = false;
    bool bNetworkTimeout = false;
    char szStatus[CARDINFO_STATUS_LEN] = {};
    bool bRemote = false;
    int32_t lMappingState = 0;                    // 200124
    char pszLanbayGroup[CARDINFO_GROUP_LEN] = {}; // host address or demo LAN box group
    uint32_t lInstance = 0;
    char pszVISA[CARDINFO_NAME_LEN] = {};
    QTreeWidgetItem* poTreeItem = nullptr;

    int32_t lDemo = 0;               // 1175
    int32_t lCardType = 0;           // 2000
    int32_t lSerialNumber = 0;       // 2030
    int64_t llMemSize = 0;           // 2110
    int64_t llMaxSampleRate = 0;     // 2100
    int32_t lFeatures = 0;           // 2120
    int32_t lExtFeatures = 0;        // 2121
    int32_t lFunctionType = 0;       // 2001
    int32_t lCustomModification = 0; // 3130

    int32_t lPciBus = 0;      // 2040
    int32_t lPciDevice = 0;   // 2041
    int32_t lPciFunction = 0; // 2042
    int32_t lPciSlot = 0;     // 2043
    int32_t lPcieGen = 0;     // 2050..2054
    int32_t lPcieLanes = 0;
    int32_t lPciePayload = 0;
    int32_t lPcieMaxReadReq = 0;
    int32_t lPcieReadCompl = 0;
    int32_t lPxiSlot = 0; // 2055

    int32_t lBaseVersion = 0;    // 2010
    int32_t lBasePcb = 0;        // 2014
    int32_t lProductionDate = 0; // 2020
    int32_t lQuartz1 = 0;        // 1150
    int32_t lQuartz2 = 0;        // 1151
    int32_t lModules = 0;        // 1100
    int32_t lChannels = 0;       // 1110 x 1100
    int32_t lFwVersionCtrl = 0;  // 2012
    int32_t lFwVersionCtrl2 = 0; // 2013
    int32_t lModulePcb = 0;      // 2015
    int32_t lModuleBPcb = 0;     // 2016

    int32_t lExtClockFeat0 = 0;                   // 20205
    int32_t lExtClockFeat1 = 0;                   // 20206
    int32_t lExtTrigFeat[CARDINFO_MAX_TRIG] = {}; // 40520 + i
    int32_t lTimestampFeatures = 0;               // 47001
    int32_t lXioLineCount = 0;
    int32_t lXioLine[CARDINFO_MAX_XIO] = {}; // 600300 + i

    // Firmware component version words.
    int32_t lFwCtrl = 0;                                      // 210000
    int32_t lFwCtrlGolden = 0;                                // 210001
    int32_t lFwCtrlActive = 0;                                // 210002
    int32_t lFwClock = 0;                                     // 210010
    int32_t lFwConfig = 0;                                    // 210020
    int32_t lFwModuleA = 0;                                   // 210030
    int32_t lFwModuleB = 0;                                   // 210031
    int32_t lFwModuleAActive = 0;                             // 210032
    int32_t lFwModuleBActive = 0;                             // 210033
    int32_t lFwExtension = 0;                                 // 210050
    int32_t lFwExtensionActive = 0;                           // 210052
    int32_t lFwPower = 0;                                     // 210060
    int32_t lFwPowerActive = 0;                               // 210062
    int32_t lFwStarhub = 0;                                   // 295140
    int32_t lFwStarhubActive = 0;                             // 295141
    int32_t lFwStarhubGolden = 0;                             // 295143
    char pszCustomModification[CARDINFO_CUSTOM_LEN + 1] = {}; // 210102

    uint64_t llContBufLen = 0; // continuous buffer type 1000

    // Function data: analog input and output share resolution and
    // calibration dates (seconds since the epoch, 0 = none).
    int32_t lResolution = 0;        // 1125
    int64_t llCalibDateFactory = 0; // 2025
    int64_t llCalibDateOnboard = 0; // 2026 (analog input)
    int32_t lAoFeatures = 0;        // 3102
    int32_t lDiFeatures = 0;        // 3103
    int32_t lDiThresholdMin = 0;    // 42420, mV
    int32_t lDiThresholdMax = 0;    // 42421, mV

    int32_t lPaths = 0; // 3120
    AnalogPath aoPath[CARDINFO_MAX_PATHS];

    // Extension data: star-hub extension module and option module.
    int32_t lStarhubModule = 0;        // 2017
    int32_t lStarhubModuleVersion = 0; // 2018
    int32_t lOptionModuleVersion = 0;  // 2019
    int32_t lExtensionVersion = 0;     // 2011

    bool bStarhub = false;
    int32_t lStarhubError = 0;
    char szStarhubError[CARDINFO_STATUS_LEN] = {};
    int32_t lStarhubSize = 0;
    int32_t lStarhubMember[CARDINFO_MAX_STARHUB] = {};
    int32_t lStarhubConnector[CARDINFO_MAX_STARHUB] = {};

    // LAN box block 400000..400008: eight 32-bit words, then the box's MAC
    // address as the one 64-bit word.
    int32_t lLanbayType = 0;           // 400000, 0 = not in a LAN box
    int32_t lLanbaySerialNumber = 0;   // 400001
    int32_t lLanbayProductionDate = 0; // 400002
    int32_t lLanbayHwVersion = 0;      // 400003
    int32_t lLanbayFwVersion = 0;      // 400004
    int32_t lLanbayFeatures = 0;       // 400005
    int32_t lLanbayCustom = 0;         // 400006
    int32_t lLanbayAddress = 0;        // 400007, the box's IPv4 address
    int64_t llLanbayMac = 0;           // 400008

    int32_t lSeries() const { return CardSeries::lSeries(lCardType); }
    bool bHasStatusMark() const
    {
        return bUsedByOther || bOpenError || bPowerCycle || bAccessRestricted || bNetworkTimeout || lMappingState == 2;
    }
    bool bFailed() const { return bOpenError || bPowerCycle || bNetworkTimeout; }
};

// Copies a text into a fixed field, cut to the field and always terminated.
template <std::size_t N> inline void vSetCardText(char (&acField)[N], const QByteArray& baText)
{
    const std::size_t dwLen = std::min<std::size_t>(static_cast<std::size_t>(baText.size()), N - 1);
    std::memcpy(acField, baText.constData(), dwLen);
    std::memset(acField + dwLen, 0, N - dwLen);
}

#endif
