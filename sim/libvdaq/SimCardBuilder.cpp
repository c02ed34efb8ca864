/*
 * Builds a SimCard from a SimCardSpec, defining its registers from a per-series defaults row, the
 * card's type and feature bits, and the spec. poBuild defines groups in order: identity, bus,
 * hardware, triggers and I/O lines, firmware, function-specific data, network box and sync group.
 * It then applies the spec's own register values, removals and configuration blocks, and calls
 * SimExtensions::vOnCardBuilt last, so each later step overrides earlier ones. Sync devices get
 * only their group registers. lFunctionTypeOf, sModelName and lXioLineCount decode fields of the
 * type word and are also used outside the build.
 */
#include "SimCardBuilder.h"

#include "SimExtensions.h"
#include "SimRegisters.h"

#include <algorithm>
#include <array>

namespace {

// What a card of each series answers when its description says nothing else.
struct SeriesDefaults
{
    // Series number, matched by poSeries against bits 16 to 23 of the card type.
    int32_t lSeries;
    const char* szName;
    const char* szSuffix;
    int64_t llMaxSampleRate;
    int32_t lModules;
    int32_t lChannelsPerModule;
    int32_t lPcieGen; // 0: plain PCI
    // Lane count, defined as a register only when lPcieGen is non-zero.
    int32_t lPcieLanes;
    // Value answered by register 1150; 0 in the newer rows.
    int32_t lQuartz1;
    // Number of the five trigger registers from 40520 that get a capability mask.
    int32_t lExtTrigInputs;
    int32_t lKernelVersion;
};

// Three fields packed into the top byte, the next byte and the low 16 bits; KERNEL_VERSION answers
// this value except on demo cards.
constexpr int32_t KERNEL_FAMILY_ONE = (5 << 24) | (4 << 16) | 2210;
constexpr int32_t KERNEL_FAMILY_TWO = (7 << 24) | (2 << 16) | 24000;

// Columns follow the field order; rows 7 to 10 are the series that bNewGeneration accepts.
constexpr std::array<SeriesDefaults, 8> SERIES_DEFAULTS{{
    {3, "Ark", "", 100000000, 1, 2, 0, 0, 80000000, 1, KERNEL_FAMILY_ONE},
    {4, "Ark", "-Exp", 100000000, 1, 2, 1, 1, 80000000, 1, KERNEL_FAMILY_ONE},
    {5, "Bex", "", 250000000, 2, 2, 0, 0, 100000000, 1, KERNEL_FAMILY_ONE},
    {6, "Bex", "-Exp", 250000000, 2, 2, 1, 4, 100000000, 1, KERNEL_FAMILY_ONE},
    {7, "Cyr", "-x8", 500000000, 1, 4, 2, 8, 0, 2, KERNEL_FAMILY_TWO},
    {8, "Dax", "-x4", 125000000, 2, 4, 2, 4, 0, 2, KERNEL_FAMILY_TWO},
    {9, "Eon", "-x4", 5000000000LL, 1, 4, 3, 4, 0, 4, KERNEL_FAMILY_TWO},
    {10, "Fyn", "-x16", 10000000000LL, 1, 2, 3, 16, 0, 5, KERNEL_FAMILY_TWO},
}};

const SeriesDefaults* poSeries(int32_t lSeries)
{
    // Linear scan that returns nullptr for a series without a row; poBuild and sModelName both
    // handle that case.
    for (const SeriesDefaults& oRow : SERIES_DEFAULTS) {
        if (oRow.lSeries == lSeries)
            return &oRow;
    }
    return nullptr;
}

// Default analog input paths: a buffered high-impedance path and a 50 Ohm path.
const std::array<SimPath, 2>& aoDefaultPaths()
{
    // Built once, on first use. The first path has six ranges and features that include the gain
    // bit SimCalibration tests; the second path has four ranges and lacks that bit.
    static const std::array<SimPath, 2> s_aoPaths{{
        {0x8000 | 0x2 | 0x4 | 0xC0 | 0x100 | 0x8 | 0x3000,
         {-200, -500, -1000, -2000, -5000, -10000},
         {200, 500, 1000, 2000, 5000, 10000},
         {-100, -100, -100, -100, -100, -100},
         {100, 100, 100, 100, 100, 100}},
        {0x10000 | 0x2 | 0x40 | 0x20000 | 0x10 | 0x1000,
         {-200, -500, -1000, -2500},
         {200, 500, 1000, 2500},
         {-100, -100, -100, -100},
         {100, 100, 100, 100}},
    }};
    return s_aoPaths;
}

constexpr int32_t PCI_BUS_BASE = 3;
constexpr int32_t PRODUCTION_DATE = (23 << 16) | 2024; // week 23 of 2024
constexpr int64_t CALIBRATION_DATE = 1717236000;       // 2024-06-01 10:00 UTC
constexpr int32_t FW_MINOR = 23;
constexpr int32_t DEMO_FW_MINOR = 999;
constexpr int32_t MAX_XIO_LINES = 20;

bool bNewGeneration(int32_t lSeries)
{
    return lSeries >= 7 && lSeries <= 10;
}

void vDefinePaths(SimCard& oCard, const QVector<SimPath>& aoPaths)
{
    // PATH_SELECT is the writable selector of every bank below; its value must stay below
    // PATH_COUNT or bank reads fail.
    oCard.vDefine(SimReg::PATH_COUNT, aoPaths.size());
    oCard.vDefine(SimReg::PATH_SELECT, 0, true);
    SimRegisterBank oRanges{SimReg::PATH_SELECT, {}};
    SimRegisterBank oFeatures{SimReg::PATH_SELECT, {}};
    // Four consecutive blocks of MAX_RANGES banks each: range minimum, range maximum, offset
    // minimum and offset maximum.
    std::array<SimRegisterBank, SimReg::MAX_RANGES * 4> aoRangeBanks;
    for (SimRegisterBank& oBank : aoRangeBanks)
        oBank.lSelector = SimReg::PATH_SELECT;
    for (const SimPath& oPath : aoPaths) {
        // Each path adds one entry to each bank, so the path index equals the bank index. The
        // range count is the size of alRangeMin.
        oRanges.allValues.append(oPath.alRangeMin.size());
        oFeatures.allValues.append(oPath.lFeatures);
        for (int32_t r = 0; r < SimReg::MAX_RANGES; ++r) {
            // QVector::value gives 0 past the end, so a path with four ranges answers 0 in slots 4
            // and above.
            aoRangeBanks[r].allValues.append(oPath.alRangeMin.value(r));
            aoRangeBanks[SimReg::MAX_RANGES + r].allValues.append(oPath.alRangeMax.value(r));
            aoRangeBanks[2 * SimReg::MAX_RANGES + r].allValues.append(oPath.alOffsetMin.value(r));
            aoRangeBanks[3 * SimReg::MAX_RANGES + r].allValues.append(oPath.alOffsetMax.value(r));
        }
    }
    oCard.vSetBank(SimReg::PATH_RANGES, oRanges);
    oCard.vSetBank(SimReg::PATH_FEATURES, oFeatures);
    for (int32_t r = 0; r < SimReg::MAX_RANGES; ++r) {
        oCard.vSetBank(SimReg::PATH_RANGE_MIN + r, aoRangeBanks[r]);
        oCard.vSetBank(SimReg::PATH_RANGE_MAX + r, aoRangeBanks[SimReg::MAX_RANGES + r]);
        oCard.vSetBank(SimReg::PATH_OFFSET_MIN + r, aoRangeBanks[2 * SimReg::MAX_RANGES + r]);
        oCard.vSetBank(SimReg::PATH_OFFSET_MAX + r, aoRangeBanks[3 * SimReg::MAX_RANGES + r]);
    }
}

void vDefineFirmware(SimCard& oCard, const SimCardSpec& oSpec, int32_t lModules)
{
    const int32_t lSeries = oSpec.lSeries();
    // Older series get four fixed version registers and no firmware texts.
    if (!bNewGeneration(lSeries)) {
        oCard.vDefine(210000, (3 << 16) | 12);
        oCard.vDefine(295140, (1 << 16) | 4);
        oCard.vDefine(295141, (1 << 16) | 2);
        oCard.vDefine(295143, 0x0200);
        return;
    }
    // Demo cards run Control version 999, whatever variant they simulate.
    const int32_t lMinor = oSpec.bDemo ? DEMO_FW_MINOR : FW_MINOR;
    oCard.vDefine(210000, (1 << 16) | lMinor);
    oCard.vDefine(210001, 5);
    // Packs bit 28, the minor version at bit 16 and the low byte of the customer code at bit 8.
    oCard.vDefine(SimReg::FW_CTRL_ACTIVE, (int64_t{1} << 28) | (lMinor << 16) | ((oSpec.dwFwCustomCode & 0xFF) << 8));
    oCard.vDefine(210010, (1 << 16) | 3);
    oCard.vDefine(210020, (1 << 16) | 1);
    oCard.vDefine(210030, (1 << 16) | 7);
    oCard.vDefine(210032, (1 << 16) | 7);
    // Extra entries for a multi-module series-9 card, for cards with either extension feature bit,
    // and for series 9 and 10.
    if (lSeries == 9 && lModules > 1) {
        oCard.vDefine(210031, (1 << 16) | 7);
        oCard.vDefine(210033, (1 << 16) | 7);
    }
    if (oSpec.dwFeatures & 0xC0000) {
        oCard.vDefine(210050, (1 << 16) | 2);
        oCard.vDefine(210052, (1 << 16) | 2);
    }
    if (lSeries >= 9) {
        oCard.vDefine(210060, (1 << 16) | 1);
        oCard.vDefine(210062, (1 << 16) | 1);
    }
    // The firmware variants the driver describes: entry j is customer code j.
    // Without a list of its own a card describes the standard firmware, one
    // customer variant and every code up to the one it runs.
    SimBufferRegister oText;
    oText.lSelector = SimReg::CUSTOM_SELECT;
    // Only the low byte of the customer code counts, as in FW_CTRL_ACTIVE.
    const int64_t llCode = oSpec.dwFwCustomCode & 0xFF;
    QList<QByteArray> abaVariants;
    if (!oSpec.asFwVariants.isEmpty()) {
        for (const QString& sVariant : oSpec.asFwVariants)
            abaVariants.append(sVariant.toLatin1());
    } else {
        abaVariants.append(QByteArrayLiteral("Standard firmware"));
        // Code 3 without custom text gives the standard entry plus customer entries 1 to 3, a
        // count of 4. Code 0 still adds customer entry 1, a count of 2. With sCustomText set,
        // entry llCode carries that text.
        for (int64_t c = 1; c <= std::max<int64_t>(1, llCode); ++c)
            abaVariants.append(c == llCode && !oSpec.sCustomText.isEmpty()
                                   ? oSpec.sCustomText.toLatin1()
                                   : QByteArrayLiteral("Customer firmware ") +
                                         QByteArray::number(static_cast<qlonglong>(c)));
    }
    // Key i of the buffer is read when CUSTOM_SELECT holds i; any other selection gives an empty
    // text.
    for (int i = 0; i < abaVariants.size(); ++i)
        oText.oTexts.insert(i, abaVariants.at(i));
    oCard.vDefine(SimReg::CUSTOM_COUNT, abaVariants.size());
    oCard.vDefine(SimReg::CUSTOM_SELECT, 0, true);
    oCard.vSetBuffer(SimReg::CUSTOM_TEXT, oText);
}

void vDefineLanbay(SimCard& oCard, const SimLanbayInfo& oBox)
{
    oCard.vDefine(SimReg::LANBAY_TYPE, oBox.dwType);
    oCard.vDefine(SimReg::LANBAY_SERIAL, oBox.dwSerial);
    oCard.vDefine(SimReg::LANBAY_DATE, oBox.dwProductionDate);
    oCard.vDefine(SimReg::LANBAY_HW_VERSION, oBox.dwHwVersion);
    oCard.vDefine(SimReg::LANBAY_FW_VERSION, oBox.dwFwVersion);
    oCard.vDefine(SimReg::LANBAY_FEATURES, oBox.dwFeatures);
    oCard.vDefine(SimReg::LANBAY_CUSTOM, oBox.dwCustom);
    oCard.vDefine(SimReg::LANBAY_ADDRESS, static_cast<int32_t>(oBox.dwAddress));
    oCard.vDefine(SimReg::LANBAY_MAC, oBox.llMac);
}

void vDefineSync(SimCard& oCard, const SimCardSpec& oSpec)
{
    oCard.vDefine(SimReg::SYNC_COUNT, oSpec.alSyncMembers.size());
    // All SYNC_MAX_MEMBERS slots are defined; slots past the spec's lists answer -1.
    for (int i = 0; i < SimReg::SYNC_MAX_MEMBERS; ++i) {
        oCard.vDefine(SimReg::SYNC_MEMBER + i, i < oSpec.alSyncMembers.size() ? oSpec.alSyncMembers.at(i) : -1);
        oCard.vDefine(SimReg::SYNC_CONNECTOR + i,
                      i < oSpec.alSyncConnectors.size() ? oSpec.alSyncConnectors.at(i) : -1);
    }
}

} // namespace

namespace SimCardBuilder {

int32_t lFunctionTypeOf(uint32_t dwType)
{
    // The family is bits 8 to 15, and its high nibble picks the type. For example, 0x7500 has
    // family 0x75 with low nibble 5, giving 16; 0x7400 gives 4; 0x6000 gives 2.
    const uint32_t dwFamily = (dwType >> 8) & 0xFF;
    switch (dwFamily >> 4) {
    case 6:
    case 9:
        return 2; // generators
    case 7:
        return (dwFamily & 0xF) < 5 ? 4 : 16; // digital input, digital I/O
    default:
        return 1; // digitizers
    }
}

QString sModelName(uint32_t dwType)
{
    // The series comes from bits 16 to 23 and the model from the low 16 bits as four lowercase hex
    // digits, placed between the row's name and suffix.
    const SeriesDefaults* poRow = poSeries(static_cast<int32_t>((dwType >> 16) & 0xFF));
    const QString sModel = QStringLiteral("%1").arg(dwType & 0xFFFF, 4, 16, QLatin1Char('0'));
    // A series without a row shows the whole type in hex instead.
    if (!poRow)
        return QStringLiteral("unknown %1").arg(dwType, 4, 16, QLatin1Char('0'));
    return QStringLiteral("%1.%2%3").arg(QLatin1String(poRow->szName), sModel, QLatin1String(poRow->szSuffix));
}

int32_t lXioLineCount(uint32_t dwType, uint32_t dwFeatures)
{
    // Series 7 and 9 add lines when their extension feature bits are set; the largest count, 20,
    // equals MAX_XIO_LINES.
    switch ((dwType >> 16) & 0xFF) {
    case 5:
    case 6:
        return 2;
    case 7:
        return (dwFeatures & 0x40000) ? 11 : 3;
    case 8:
        return 3;
    case 9:
        return (dwFeatures & 0xC0000) ? 20 : 4;
    case 10:
        return 4;
    default:
        return 0;
    }
}

std::shared_ptr<SimCard> poBuild(const SimCardSpec& oSpec, int32_t lListIndex)
{
    auto poCard = std::make_shared<SimCard>(oSpec);
    SimCard& oCard = *poCard;
    // Sync devices carry only the group registers, with no card identity.
    if (oSpec.eKind == SimCardSpec::SYNC) {
        vDefineSync(oCard, oSpec);
        return poCard;
    }

    const int32_t lSeries = oSpec.lSeries();
    // Fallback for a series without a row: one module with one channel, no PCIe registers, and the
    // second kernel family.
    static const SeriesDefaults s_oUnknown{0, "", "", 100000000, 1, 1, 0, 0, 0, 1, KERNEL_FAMILY_TWO};
    const SeriesDefaults* poRow = poSeries(lSeries);
    const SeriesDefaults& oRow = poRow ? *poRow : s_oUnknown;
    const int32_t lFunction = lFunctionTypeOf(oSpec.dwType);

    // DEMO_FLAG holds the demo number on demo cards and 0 otherwise.
    oCard.vDefine(SimReg::DEMO_FLAG, oSpec.bDemo ? oSpec.lDemoNumber : 0);
    oCard.vDefine(SimReg::CARD_TYPE, static_cast<int32_t>(oSpec.dwType));
    oCard.vDefine(SimReg::FUNCTION_TYPE, lFunction);
    oCard.vDefine(SimReg::SERIAL_NUMBER, oSpec.lSerial);
    oCard.vDefine(SimReg::MAX_SAMPLE_RATE, oRow.llMaxSampleRate);
    oCard.vDefine(SimReg::MEM_SIZE, oSpec.llMemBytes);
    oCard.vDefine(SimReg::FEATURES, static_cast<int32_t>(oSpec.dwFeatures));
    oCard.vDefine(SimReg::EXT_FEATURES, static_cast<int32_t>(oSpec.dwExtFeatures));
    oCard.vDefine(SimReg::MAPPING_STATE, oSpec.lMappingState);
    // Demo cards run without a kernel driver: 0 ("not used in demo mode").
    oCard.vDefine(SimReg::KERNEL_VERSION, oSpec.bDemo ? 0 : oRow.lKernelVersion);
    // DRIVER_VERSION is defined only when the spec gives one; otherwise reading it reports a
    // missing register.
    if (oSpec.dwDriverVersion)
        oCard.vDefine(SimReg::DRIVER_VERSION, static_cast<int32_t>(oSpec.dwDriverVersion));

    // The bus number grows with the card's list position, so each card in the list gets a
    // different value.
    oCard.vDefine(2040, PCI_BUS_BASE + lListIndex);
    oCard.vDefine(2041, 0);
    oCard.vDefine(2042, 0);
    oCard.vDefine(2043, 0);
    // PCIe link registers are defined only for rows with a PCIe generation.
    if (oRow.lPcieGen) {
        oCard.vDefine(2050, oRow.lPcieGen);
        oCard.vDefine(2051, oRow.lPcieLanes);
        oCard.vDefine(2052, 256);
        oCard.vDefine(2053, 512);
        oCard.vDefine(2054, 64);
    }
    // Series 8 also gets a value that depends on the list position.
    if (lSeries == 8)
        oCard.vDefine(2055, 3 + lListIndex);

    oCard.vDefine(2010, (1 << 16) | 5);
    oCard.vDefine(2020, PRODUCTION_DATE);
    oCard.vDefine(1150, oRow.lQuartz1);
    oCard.vDefine(1151, oSpec.lQuartz2);
    oCard.vDefine(1100, oRow.lModules);
    oCard.vDefine(1110, oRow.lChannelsPerModule);
    oCard.vDefine(2012, (1 << 16) | 9);
    oCard.vDefine(2013, (1 << 16) | 9);
    // Extra registers for series 7 to 10 only.
    if (bNewGeneration(lSeries)) {
        oCard.vDefine(2014, 3);
        oCard.vDefine(2015, 2);
        oCard.vDefine(3130, 0);
        if (lSeries == 9 && oRow.lModules > 1)
            oCard.vDefine(2016, 2);
    }
    oCard.vDefine(2011, 0);
    // Feature bit 0x80000 gives 2; otherwise 0x40000 gives 3 on series 7 and 1 elsewhere; neither
    // bit gives 0. Register 2018 is non-zero only when there is an extension.
    const int32_t lExtension = (oSpec.dwFeatures & 0x80000)   ? 2
                               : (oSpec.dwFeatures & 0x40000) ? (lSeries == 7 ? 3 : 1)
                                                              : 0;
    oCard.vDefine(2017, lExtension);
    oCard.vDefine(2018, lExtension ? (1 << 16) | 1 : 0);
    oCard.vDefine(2019, 0);

    oCard.vDefine(20205, 0x1 | 0x2 | 0x40 | 0x200);
    oCard.vDefine(20206, (lSeries == 7 || lSeries == 8) ? 0x1 | 0x2 : 0);
    // The first lExtTrigInputs of the five trigger registers get the same mask; the rest answer 0.
    for (int32_t i = 0; i < 5; ++i)
        oCard.vDefine(40520 + i, i < oRow.lExtTrigInputs ? 0x1 | 0x2 | 0x4 | 0x8 | 0x100 | 0x200 : 0);
    oCard.vDefine(47001, (oSpec.dwFeatures & 0x8) ? 0x30000 : 0);
    const int32_t lXioLines = lXioLineCount(oSpec.dwType, oSpec.dwFeatures);
    // All MAX_XIO_LINES registers are defined. Lines beyond the count answer 0, and the first two
    // lines get a smaller mask than the rest.
    for (int32_t i = 0; i < MAX_XIO_LINES; ++i)
        oCard.vDefine(SimReg::XIO_FIRST + i, i < lXioLines ? (i < 2 ? 0x3F : 0x1F3F) : 0);

    vDefineFirmware(oCard, oSpec, oRow.lModules);

    // Data by function type
    if (lFunction == 1 || lFunction == 2) {
        // Analog cards only. Register 2026 starts one day after 2025, and a successful calibration
        // overwrites it with the current time.
        oCard.vDefine(1125, lFunction == 1 ? 14 : 16);
        oCard.vDefine(2025, CALIBRATION_DATE);
        oCard.vDefine(2026, CALIBRATION_DATE + 86400);
    }
    // Analog inputs only. When the spec gives paths they replace the defaults entirely, even if
    // the list is empty.
    if (lFunction == 1)
        vDefinePaths(oCard, oSpec.bPathsGiven ? oSpec.aoPaths
                                              : QVector<SimPath>(aoDefaultPaths().begin(), aoDefaultPaths().end()));
    if (lFunction == 2)
        oCard.vDefine(3102, 0x1 | 0x2 | 0x10 | 0x100);
    if (lFunction == 4 || lFunction == 16) {
        oCard.vDefine(3103, 0x1 | 0x4);
        oCard.vDefine(42420, -2000);
        oCard.vDefine(42421, 5000);
    }

    vDefineLanbay(oCard, oSpec.oLanbay);
    oCard.vDefine(SimReg::IDENT_LED, 0, true);
    // The box LED register exists only when the spec has a box type.
    if (oSpec.oLanbay.dwType)
        oCard.vDefine(SimReg::LANBAY_LED, 0, true);
    // A star-hub carrier in a box answers its group itself (instance numbers).
    if (!oSpec.alSyncMembers.isEmpty())
        vDefineSync(oCard, oSpec);

    // Spec values replace the defaults in full. Because vDefine also resets writability, only the
    // two selector registers stay writable.
    for (auto it = oSpec.oRegisters.constBegin(); it != oSpec.oRegisters.constEnd(); ++it)
        oCard.vDefine(it.key(), it.value(), it.key() == SimReg::PATH_SELECT || it.key() == SimReg::CUSTOM_SELECT);
    // Removal comes after the overrides, so an absent register disappears even if the spec also
    // gives it a value; removal also drops hooks, banks and buffers at that number.
    for (int32_t lReg : oSpec.alAbsent)
        oCard.vRemove(lReg);
    for (auto it = oSpec.oConfigBlocks.constBegin(); it != oSpec.oConfigBlocks.constEnd(); ++it)
        oCard.vSetConfigBlock(it.key(), it.value());
    // Runs last, on the fully built card.
    SimExtensions::vOnCardBuilt(oCard);
    return poCard;
}

} // namespace SimCardBuilder
