#include "control/core/CardInfoReader.h"

#include "control/core/CardInfo.h"
#include "control/core/CardSeries.h"
#include "control/driver/VdaqLibrary.h"

namespace {

enum class SeriesSet : uint8_t
{
    All,
    Newer,   // 7-10
    Pcie,    // 4 and 6-10
    PxiOnly, // 8
};

struct IntRegister
{
    int32_t lRegister;
    int32_t CardInfo::*plField;
    SeriesSet eSeries;
};

// Plain 32-bit registers of the card record. The card type comes first:
// the series decides what else the card has.
constexpr IntRegister s_aoIntRegisters[] = {
    {2000, &CardInfo::lCardType, SeriesSet::All},
    {2030, &CardInfo::lSerialNumber, SeriesSet::All},
    {2120, &CardInfo::lFeatures, SeriesSet::All},
    {2121, &CardInfo::lExtFeatures, SeriesSet::All},
    {2001, &CardInfo::lFunctionType, SeriesSet::All},
    {3130, &CardInfo::lCustomModification, SeriesSet::Newer},
    {2040, &CardInfo::lPciBus, SeriesSet::All},
    {2041, &CardInfo::lPciDevice, SeriesSet::All},
    {2042, &CardInfo::lPciFunction, SeriesSet::All},
    {2043, &CardInfo::lPciSlot, SeriesSet::All},
    {2050, &CardInfo::lPcieGen, SeriesSet::Pcie},
    {2051, &CardInfo::lPcieLanes, SeriesSet::Pcie},
    {2052, &CardInfo::lPciePayload, SeriesSet::Pcie},
    {2053, &CardInfo::lPcieMaxReadReq, SeriesSet::Pcie},
    {2054, &CardInfo::lPcieReadCompl, SeriesSet::Pcie},
    {2055, &CardInfo::lPxiSlot, SeriesSet::PxiOnly},
    {2010, &CardInfo::lBaseVersion, SeriesSet::All},
    {2014, &CardInfo::lBasePcb, SeriesSet::Newer},
    {2020, &CardInfo::lProductionDate, SeriesSet::All},
    {1150, &CardInfo::lQuartz1, SeriesSet::All},
    {1151, &CardInfo::lQuartz2, SeriesSet::All},
    {1100, &CardInfo::lModules, SeriesSet::All},
    {2012, &CardInfo::lFwVersionCtrl, SeriesSet::All},
    {2015, &CardInfo::lModulePcb, SeriesSet::Newer},
    {20205, &CardInfo::lExtClockFeat0, SeriesSet::All},
    {20206, &CardInfo::lExtClockFeat1, SeriesSet::All},
    {47001, &CardInfo::lTimestampFeatures, SeriesSet::All},
    {210000, &CardInfo::lFwCtrl, SeriesSet::All},
    {210001, &CardInfo::lFwCtrlGolden, SeriesSet::All},
    {210002, &CardInfo::lFwCtrlActive, SeriesSet::All},
    {210010, &CardInfo::lFwClock, SeriesSet::All},
    {210020, &CardInfo::lFwConfig, SeriesSet::All},
    {210030, &CardInfo::lFwModuleA, SeriesSet::All},
    {210032, &CardInfo::lFwModuleAActive, SeriesSet::All},
    {210033, &CardInfo::lFwModuleBActive, SeriesSet::All},
    {210050, &CardInfo::lFwExtension, SeriesSet::All},
    {210052, &CardInfo::lFwExtensionActive, SeriesSet::All},
    {210060, &CardInfo::lFwPower, SeriesSet::All},
    {210062, &CardInfo::lFwPowerActive, SeriesSet::All},
    {295140, &CardInfo::lFwStarhub, SeriesSet::All},
    {295141, &CardInfo::lFwStarhubActive, SeriesSet::All},
    {295143, &CardInfo::lFwStarhubGolden, SeriesSet::All},
    {2017, &CardInfo::lStarhubModule, SeriesSet::All},
    {2018, &CardInfo::lStarhubModuleVersion, SeriesSet::All},
    {2019, &CardInfo::lOptionModuleVersion, SeriesSet::All},
    {2011, &CardInfo::lExtensionVersion, SeriesSet::All},
};

struct LanbayRegister
{
    int32_t lRegister;
    int32_t CardInfo::*plField;
};

constexpr LanbayRegister s_aoLanbayRegisters[] = {
    {400000, &CardInfo::lLanbayType},           {400001, &CardInfo::lLanbaySerialNumber},
    {400002, &CardInfo::lLanbayProductionDate}, {400003, &CardInfo::lLanbayHwVersion},
    {400004, &CardInfo::lLanbayFwVersion},      {400005, &CardInfo::lLanbayFeatures},
    {400006, &CardInfo::lLanbayCustom},         {400007, &CardInfo::lLanbayAddress},
};
// The block's one 64-bit word ends it.
constexpr int32_t REG_LANBAY_MAC = 400008;

constexpr int32_t REG_MODULE_CHANNELS = 1110;
constexpr int32_t REG_MAX_SAMPLE_RATE = 2100;
constexpr int32_t REG_MEM_SIZE = 2110;
constexpr int32_t REG_FW_VERSION_CTRL2 = 2013;
constexpr int32_t REG_MODULE_B_PCB = 2016;
constexpr int32_t REG_FW_MODULE_B = 210031;
constexpr int32_t REG_EXT_TRIG_FEAT = 40520;
constexpr int32_t REG_XIO_LINE = 600300;
constexpr int32_t REG_CUSTOM_SELECT = 210101;
constexpr int32_t REG_CUSTOM_TEXT = 210102;
constexpr int32_t REG_RESOLUTION = 1125;
constexpr int32_t REG_CALIB_DATE_FACTORY = 2025;
constexpr int32_t REG_CALIB_DATE_ONBOARD = 2026;
constexpr int32_t REG_AO_FEATURES = 3102;
constexpr int32_t REG_DI_FEATURES = 3103;
constexpr int32_t REG_DI_THRESHOLD_MIN = 42420;
constexpr int32_t REG_DI_THRESHOLD_MAX = 42421;
constexpr int32_t REG_PATH_COUNT = 3120;
constexpr int32_t REG_PATH_SELECT = 3121;
constexpr int32_t REG_PATH_RANGES = 3000;
constexpr int32_t REG_PATH_FEATURES = 3101;
constexpr int32_t REG_RANGE_MIN = 4000;
constexpr int32_t REG_RANGE_MAX = 4100;
constexpr int32_t REG_OFFSET_MIN = 4200;
constexpr int32_t REG_OFFSET_MAX = 4300;
constexpr uint32_t CONTBUF_TYPE = 1000;
// Driver builds before this one do not report the second module version.
constexpr int32_t DRIVER_BUILD_MODULE_B = 1737;

bool bInSet(SeriesSet eSet, int32_t lSeries)
{
    switch (eSet) {
    case SeriesSet::All:
        return true;
    case SeriesSet::Newer:
        return CardSeries::bNewer(lSeries);
    case SeriesSet::Pcie:
        return CardSeries::bPcie(lSeries);
    case SeriesSet::PxiOnly:
        return CardSeries::bPxi(lSeries);
    }
    return false;
}

void vReadAnalogPaths(drv_handle hCard, CardInfo& oCard)
{
    CardInfoReader::bReadI32(hCard, REG_PATH_COUNT, oCard.lPaths);
    const int32_t lPaths = qBound(0, oCard.lPaths, CARDINFO_MAX_PATHS);
    for (int32_t lPath = 0; lPath < lPaths; ++lPath) {
        AnalogPath& oPath = oCard.aoPath[lPath];
        if (g_oVdaq.dwSetParam_i32(hCard, REG_PATH_SELECT, lPath) != VDAQ_ERR_OK)
            continue;
        CardInfoReader::bReadI32(hCard, REG_PATH_RANGES, oPath.lRanges);
        CardInfoReader::bReadI32(hCard, REG_PATH_FEATURES, oPath.lFeatures);
        const int32_t lRanges = qBound(0, oPath.lRanges, CARDINFO_MAX_RANGES);
        for (int32_t lRange = 0; lRange < lRanges; ++lRange) {
            CardInfoReader::bReadI32(hCard, REG_RANGE_MIN + lRange, oPath.alRangeMin[lRange]);
            CardInfoReader::bReadI32(hCard, REG_RANGE_MAX + lRange, oPath.alRangeMax[lRange]);
            CardInfoReader::bReadI32(hCard, REG_OFFSET_MIN + lRange, oPath.alOffsetMin[lRange]);
            CardInfoReader::bReadI32(hCard, REG_OFFSET_MAX + lRange, oPath.alOffsetMax[lRange]);
        }
    }
}

void vReadFunctionData(drv_handle hCard, CardInfo& oCard)
{
    switch (oCard.lFunctionType) {
    case FUNCTION_ANALOG_IN:
        CardInfoReader::bReadI32(hCard, REG_RESOLUTION, oCard.lResolution);
        CardInfoReader::bReadI64(hCard, REG_CALIB_DATE_FACTORY, oCard.llCalibDateFactory);
        CardInfoReader::bReadI64(hCard, REG_CALIB_DATE_ONBOARD, oCard.llCalibDateOnboard);
        vReadAnalogPaths(hCard, oCard);
        break;
    case FUNCTION_ANALOG_OUT:
        CardInfoReader::bReadI32(hCard, REG_RESOLUTION, oCard.lResolution);
        CardInfoReader::bReadI64(hCard, REG_CALIB_DATE_FACTORY, oCard.llCalibDateFactory);
        CardInfoReader::bReadI32(hCard, REG_AO_FEATURES, oCard.lAoFeatures);
        break;
    case FUNCTION_DIGITAL_IN:
    case FUNCTION_DIGITAL_IO:
        CardInfoReader::bReadI32(hCard, REG_DI_FEATURES, oCard.lDiFeatures);
        CardInfoReader::bReadI32(hCard, REG_DI_THRESHOLD_MIN, oCard.lDiThresholdMin);
        CardInfoReader::bReadI32(hCard, REG_DI_THRESHOLD_MAX, oCard.lDiThresholdMax);
        break;
    default:
        break;
    }
}

void vReadCustomModificationText(drv_handle hCard, CardInfo& oCard)
{
    const uint32_t dwActive = static_cast<uint32_t>(oCard.lFwCtrlActive);
    if (!(dwActive >> 24))
        return;
    if (g_oVdaq.dwSetParam_i32(hCard, REG_CUSTOM_SELECT, static_cast<int32_t>((dwActive >> 8) & 0xFF)) != VDAQ_ERR_OK)
        return;
    char szText[CARDINFO_CUSTOM_LEN + 1] = {};
    if (g_oVdaq.dwGetParam_ptr(hCard, REG_CUSTOM_TEXT, szText, CARDINFO_CUSTOM_LEN) != VDAQ_ERR_OK)
        return;
    szText[CARDINFO_CUSTOM_LEN] = '\0';
    vSetCardText(oCard.pszCustomModification, QByteArray(szText));
}

} // namespace

bool CardInfoReader::bReadI32(drv_handle hCard, int32_t lRegister, int32_t& lField)
{
    int32_t lValue = 0;
    if (g_oVdaq.dwGetParam_i32(hCard, lRegister, &lValue) != VDAQ_ERR_OK)
        return false;
    lField = lValue;
    return true;
}

bool CardInfoReader::bReadI64(drv_handle hCard, int32_t lRegister, int64_t& llField)
{
    int64_t llValue = 0;
    if (g_oVdaq.dwGetParam_i64(hCard, lRegister, &llValue) != VDAQ_ERR_OK)
        return false;
    llField = llValue;
    return true;
}

void CardInfoReader::vReadIdentity(drv_handle hCard, CardInfo& oCard)
{
    bReadI32(hCard, VDAQ_REG_CARD_TYPE, oCard.lCardType);
    bReadI32(hCard, VDAQ_REG_SERIAL_NUMBER, oCard.lSerialNumber);
    bReadI32(hCard, VDAQ_REG_DEMO_FLAG, oCard.lDemo);
}

void CardInfoReader::vReadLanbayInfo(drv_handle hCard, CardInfo& oCard)
{
    for (const LanbayRegister& oRegister : s_aoLanbayRegisters)
        bReadI32(hCard, oRegister.lRegister, oCard.*oRegister.plField);
    bReadI64(hCard, REG_LANBAY_MAC, oCard.llLanbayMac);
}

void CardInfoReader::vSetupStarhub(CardInfo& oCard)
{
    oCard.bStarhub = (oCard.lFeatures & CARD_FEAT_STARHUB) != 0;
    oCard.lStarhubSize = oCard.bStarhub ? ((oCard.lFeatures & CARD_FEAT_STARHUB5) ? 5 : 16) : 0;
    for (int32_t l = 0; l < CARDINFO_MAX_STARHUB; ++l) {
        oCard.lStarhubMember[l] = -1;
        oCard.lStarhubConnector[l] = -1;
    }
}

void CardInfoReader::vReadCardInfo(drv_handle hCard, CardInfo& oCard, int32_t lDriverBuild)
{
    bReadI32(hCard, VDAQ_REG_CARD_TYPE, oCard.lCardType);
    const int32_t lSeries = oCard.lSeries();
    for (const IntRegister& oRegister : s_aoIntRegisters)
        if (bInSet(oRegister.eSeries, lSeries))
            bReadI32(hCard, oRegister.lRegister, oCard.*oRegister.plField);

    bReadI64(hCard, REG_MEM_SIZE, oCard.llMemSize);
    bReadI64(hCard, REG_MAX_SAMPLE_RATE, oCard.llMaxSampleRate);

    int32_t lChannelsPerModule = 0;
    bReadI32(hCard, REG_MODULE_CHANNELS, lChannelsPerModule);
    oCard.lChannels = static_cast<int32_t>(static_cast<int64_t>(lChannelsPerModule) * oCard.lModules);

    if (CardSeries::bModuleB(lSeries, oCard.lModules))
        bReadI32(hCard, REG_MODULE_B_PCB, oCard.lModuleBPcb);
    if (lDriverBuild < DRIVER_BUILD_MODULE_B) {
        oCard.lFwVersionCtrl2 = oCard.lFwVersionCtrl;
        oCard.lFwModuleB = oCard.lFwModuleA;
    } else {
        bReadI32(hCard, REG_FW_VERSION_CTRL2, oCard.lFwVersionCtrl2);
        bReadI32(hCard, REG_FW_MODULE_B, oCard.lFwModuleB);
    }

    const int32_t lTriggers = CardSeries::lTriggerInputs(oCard.lCardType);
    for (int32_t l = 0; l < lTriggers && l < CARDINFO_MAX_TRIG; ++l)
        bReadI32(hCard, REG_EXT_TRIG_FEAT + l, oCard.lExtTrigFeat[l]);

    oCard.lXioLineCount = CardSeries::lXioLines(lSeries, oCard.lFeatures);
    for (int32_t l = 0; l < oCard.lXioLineCount; ++l)
        bReadI32(hCard, REG_XIO_LINE + l, oCard.lXioLine[l]);

    if (CardSeries::bNewer(lSeries))
        vReadCustomModificationText(hCard, oCard);

    void* pvBuffer = nullptr;
    uint64_t qwContBufLen = 0;
    if (g_oVdaq.dwGetContBuf_i64(hCard, CONTBUF_TYPE, &pvBuffer, &qwContBufLen) == VDAQ_ERR_OK)
        oCard.llContBufLen = qwContBufLen;

    vReadFunctionData(hCard, oCard);
}
