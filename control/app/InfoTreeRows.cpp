/*
 * Turns one card record into display rows: node captions, status text, feature lists decoded from
 * bit words, firmware versions, module, star-hub, option module and location data. Constant tables
 * map single bits or series numbers to captions, and the helpers vAddBitRows, vAddRules and
 * pszSeriesCaption apply them to a word. aoCardRows assembles a card's full row list in a fixed
 * order from the other functions, or returns a single status row when the card has a status mark.
 * Every function only reads the record and returns new rows.
 */
#include "control/app/InfoTreeRows.h"

#include "control/core/CardInfo.h"
#include "control/core/CardNameFormatter.h"
#include "control/core/CardSeries.h"
#include "control/core/FirmwareVersionText.h"

#include <QDateTime>

namespace {

// One feature bit and its caption; a null caption means the caption is worked out from the card
// where the table is used.
struct BitCaption
{
    uint32_t dwMask;
    const char* pszCaption;
};

// Card feature bits 0-27; bits 28-31 carry a custom modification number.
// Entries without caption depend on the card (star-hub size, series).
constexpr BitCaption s_aoCardFeatures[] = {
    {0x1, "Multiple Recording/Replay"},
    {0x2, "Gated Sampling/Replay"},
    {0x4, "Digital Inputs/Outputs"},
    {0x8, "Timestamp"},
    {0x20, nullptr},
    {0x40, nullptr},
    {0x80, "ABA Mode"},
    {0x100, "BaseXIO [Option]"},
    {0x200, "10V Amplifier Card [Option]"},
    {0x400, "System Star-Hub Master [Option]"},
    {0x800, "Diff Mode"},
    {0x1000, "Sequence Mode"},
    {0x2000, "10V Amplifier Module [Option]"},
    {0x4000, "System Star-Hub Slave [Option]"},
    {0x8000, "Part of digitizerLANBAY"},
    {0x10000, "Remote Server [Option]"},
    {0x20000, "SCAPP [Option]"},
    {0x40000, nullptr},
    {0x80000, "Digital I/O option with FX2 connector [Option]"},
    {0x100000, "Digital oversampling Filter"},
};

// A caption per series number as returned by CardInfo::lSeries(); lookups take the first entry
// with that series and give null when none matches.
struct SeriesCaption
{
    int32_t lSeries;
    const char* pszCaption;
};

// The digital option behind feature bit 0x40000 differs by series.
constexpr SeriesCaption s_aoDigitalOption[] = {
    {9, "Digital I/O option with 16 SMB connectors [Option]"},
    {7, "Digital I/O option with 8 SMA connectors [Option]"},
    {10, "Digital I/O option [Option]"},
};

// The option module fitted behind feature bits 0xC0000.
constexpr SeriesCaption s_aoOptionModule[] = {
    {9, "Digitaloption with SMB connectors"},
    {7, "Digitaloption with SMA connectors"},
};

// Caption of extended feature bit 0x10 by series; series not listed fall back to the 20-tone
// caption in oExtendedFeatures.
constexpr SeriesCaption s_aoDdsTones[] = {
    {9, "DDS with 16 tones [Option]"},
    {10, "DDS with 64 tones [Option]"},
};

// Bits 0x20 and 0x40 get " [Option]" appended in oExtendedFeatures unless the card's family is
// listed in s_aoIncludedFeatures; the other captions are used as they stand.
constexpr BitCaption s_aoExtFeatures[] = {
    {0x1, "Block Statistics [Option]"},
    {0x2, "Block Averaging [Option]"},
    {0x4, "Boxcar Averaging"},
    {0x8, "Pulse Generator [Option]"},
    {0x10, nullptr},
    {0x20, "DDS with 50 tones"},
    {0x40, "AWG"},
    {0x80000000u, "Evaluation version [Option]"},
};

// Families that have the function built in, so it is no option.
struct IncludedFeature
{
    // A single extended feature bit, matched exactly against the bit under test.
    uint32_t dwMask;
    // Compared with CardSeries::dwFamily of the card type.
    uint32_t dwFamily;
};
constexpr IncludedFeature s_aoIncludedFeatures[] = {
    {0x20, 0x96},
    {0x40, 0x66},
};

// vAddBitRows lists only the bits named here; any other set bit of the word gives no row.
constexpr BitCaption s_aoTriggerFeatures[] = {
    {0x1, "Input Termination"},
    {0x2, "High Impedance Input"},
    {0x4, "DC Coupling"},
    {0x8, "AC Coupling"},
    {0x10, "Single Ended Input"},
    {0x20, "Differential Input"},
    {0x100, "Programmable Input Levels"},
    {0x200, "Programmable Threshold Level"},
};

// Same handling as the trigger table: unnamed bits are not listed.
constexpr BitCaption s_aoClockFeatures[] = {
    {0x1, "Input Termination"},    {0x2, "High Impedance Input"},        {0x4, "DC Coupling"},
    {0x8, "AC Coupling"},          {0x10, "Single Ended Input"},         {0x20, "Differential Input"},
    {0x40, "Programmable Edge"},   {0x100, "Programmable Input Levels"}, {0x200, "Programmable Threshold Level"},
    {0x400, "Programmable Delay"},
};

// Only the upper 16 bits of the timestamp word are decoded; bTimestampRow shows nothing when all
// of them are zero.
constexpr BitCaption s_aoTimestampFeatures[] = {
    {0x10000, "Store 1st ABA"},
    {0x20000, "Incremental Encoder Counter"},
};

// The low 20 bits of each multi-purpose line word hold its features; bits above are dropped from
// both the shown value and the decoded list.
constexpr uint32_t XIO_FEATURE_MASK = 0xFFFFF;
constexpr BitCaption s_aoXioFeatures[] = {
    {0x1, "Asynchronous Input"},
    {0x2, "Asynchronous Output"},
    {0x4, "Digital Input"},
    {0x8, "Digital Output"},
    {0x10, "Trigger Input"},
    {0x20, "Trigger Output"},
    {0x40, "ADC Overrange Output"},
    {0x80, "Digital Input, 2 bit per channel"},
    {0x100, "Runstate Output"},
    {0x200, "Armstate Output"},
    {0x400, "Direct Trigger Output (Safe)"},
    {0x800, "Direct Trigger Output (Low Rearm)"},
    {0x1000, "Reference Clock Output"},
    {0x2000, "Continuous Marker Output"},
    {0x4000, "Internal System Clock Output"},
    {0x8000, "Clock Output"},
    {0x10000, "Sync-Armstate Output"},
    {0x20000, "Digital Input, 2 bit per channel [optional]"},
    {0x40000, "Digital Input, 4 bit per channel [optional]"},
};

// Unlike the trigger and clock tables, bits missing here still get a row, captioned "unknown
// Feature", in aoLanbayRows.
constexpr BitCaption s_aoLanbayFeatures[] = {
    {0x1, "DC Power Supply"},
    {0x2, "Boot at power on"},
    {0x4, "Embedded Server"},
};

// A group of feature rows of which the first matching entry gives the row:
// the condition is (F & dwMask) == dwEquals and, when dwAny is set, any of dwAny.
struct FeatureRule
{
    // Several rules may share a caption; vAddRules emits at most one row per caption.
    const char* pszCaption;
    const char* pszValue;
    uint32_t dwMask;
    uint32_t dwEquals;
    // Zero means no extra condition.
    uint32_t dwAny;
};

// Worked cases for "Input type": word 0x402 passes the first rule (0x402 & 0x2 is 0x2, and 0x402 &
// 0x404 is nonzero) and shows "single-ended or differential"; word 0x2 fails that rule's
// any-check, then 0x2 & 0x406 equals 0x2 and gives "single-ended"; word 0x4 fails both and 0x4 &
// 0x6 equals 0x4 gives "differential". The last calibration rule has mask 0, so it holds whenever
// 0x5000 meets the word and "offset + gain" was not taken, as for 0x1000.
constexpr FeatureRule s_aoAnalogInputRules[] = {
    {"Termination", "programmable", 0x1, 0x1, 0},
    {"Termination", "50 Ohm", 0x10000, 0x10000, 0},
    {"Termination", "High-Z", 0x8000, 0x8000, 0},
    {"Input type", "single-ended or differential", 0x2, 0x2, 0x404},
    {"Input type", "single-ended", 0x406, 0x2, 0},
    {"Input type", "differential", 0x6, 0x4, 0},
    {"Coupling", "AC or DC", 0xC0, 0xC0, 0},
    {"Coupling", "DC", 0xC0, 0x40, 0},
    {"Coupling", "AC", 0xC0, 0x80, 0},
    {"Low Pass", "programmable", 0x100, 0x100, 0},
    {"Digital Low Pass", "programmable", 0x20000, 0x20000, 0},
    {"Low Pass", "programmable (global)", 0x800, 0x800, 0},
    {"User offset", "programmable in %", 0x8, 0x8, 0},
    {"User offset", "programmable in mV", 0x10, 0x10, 0},
    {"On-board calibration", "offset + gain", 0x3000, 0x3000, 0},
    {"On-board calibration", "offset", 0, 0, 0x5000},
};

// Feature word 3102 of analog output cards.
constexpr FeatureRule s_aoAnalogOutputRules[] = {
    {"Output Type", "single-ended", 0x1, 0x1, 0},
    {"Output Type", "differential", 0x2, 0x2, 0},
    {"Output Type", "double out", 0x4, 0x4, 0},
    {"Output Type", "true differential", 0x8, 0x8, 0},
    {"Filter", "programmable", 0x10, 0x10, 0},
    {"Offset", "programmable", 0x20, 0x20, 0},
    {"Gain", "programmable", 0x40, 0x40, 0},
    {"Stop Level", "programmable", 0x80, 0x80, 0},
    {"Output", "can be deactivated", 0x100, 0x100, 0},
    {"On-board calibration", "offset + gain", 0xC00, 0xC00, 0},
    {"On-board calibration", "offset", 0x400, 0x400, 0},
    {"On-board calibration", "gain", 0x800, 0x800, 0},
};

// Feature word 3103 of digital input cards.
constexpr FeatureRule s_aoDigitalInputRules[] = {
    {"Termination", "available", 0x1, 0x1, 0},
    {"Input Type", "available", 0x2, 0x2, 0},
    {"Threshold", "available", 0x4, 0x4, 0},
    {"Individual pulsewidth", "available", 0x8, 0x8, 0},
};

// The member pointers let a single loop in oFirmwareVersions read each component's version word
// and, where present, its active word from any CardInfo.
struct FirmwareComponent
{
    const char* pszCaption;
    const char* pszActiveCaption; // null: no "currently used" row
    // A zero value in this field means the component is absent and gets no row.
    int32_t CardInfo::*plWord;
    // Read only when pszActiveCaption is set; null in the other entries.
    int32_t CardInfo::*plActive;
    bool bModuleB; // only where CardSeries::bModuleB holds
    const char* pszSuffix;
};

// Rows in oFirmwareVersions follow this order, after the main control rows.
const FirmwareComponent s_aoFirmwareComponents[] = {
    {"Clock Device", nullptr, &CardInfo::lFwClock, nullptr, false, ""},
    {"Config", nullptr, &CardInfo::lFwConfig, nullptr, false, " (no update possible)"},
    {"Power", "Power currently used", &CardInfo::lFwPower, &CardInfo::lFwPowerActive, false, ""},
    {"Module A", "Module A currently used", &CardInfo::lFwModuleA, &CardInfo::lFwModuleAActive, false, ""},
    {"Module B", "Module B currently used", &CardInfo::lFwModuleB, &CardInfo::lFwModuleBActive, true, ""},
    {"Extension", "Extension currently used", &CardInfo::lFwExtension, &CardInfo::lFwExtensionActive, false, ""},
};

// Option modules of register 2019 and the star-hub module register 2017
// are shown as numbers; the version words as "%1.%2" of their halves.
const char* pszSeriesCaption(const SeriesCaption* poBegin, const SeriesCaption* poEnd, int32_t lSeries)
{
    // Linear search; the first entry with the series wins.
    for (const SeriesCaption* po = poBegin; po != poEnd; ++po)
        if (po->lSeries == lSeries)
            return po->pszCaption;
    return nullptr;
}

// N is deduced from the array, so callers pass a table without stating its size.
template <std::size_t N> const char* pszSeriesCaption(const SeriesCaption (&aoTable)[N], int32_t lSeries)
{
    return pszSeriesCaption(aoTable, aoTable + N, lSeries);
}

// Rules are tried in table order and a caption is taken by its first matching rule only; apszDone
// keeps captions already emitted and compares them by content. Example for analog output word 0x3:
// "single-ended" is emitted and the later "differential" rule is skipped, since the caption
// "Output Type" is already done.
template <std::size_t N> void vAddRules(std::vector<InfoRow>& aoRows, const FeatureRule (&aoRules)[N], uint32_t dwWord)
{
    std::vector<const char*> apszDone;
    for (const FeatureRule& oRule : aoRules) {
        bool bDone = false;
        for (const char* psz : apszDone)
            bDone = bDone || qstrcmp(psz, oRule.pszCaption) == 0;
        if (bDone)
            continue;
        // The masked word must equal dwEquals exactly, so a rule can demand that some bits are
        // clear, as mask 0x406 with 0x2 does.
        if ((dwWord & oRule.dwMask) != oRule.dwEquals)
            continue;
        // A rule with dwAny also needs at least one of those bits set.
        if (oRule.dwAny && !(dwWord & oRule.dwAny))
            continue;
        apszDone.push_back(oRule.pszCaption);
        aoRows.emplace_back(QString::fromLatin1(oRule.pszCaption), QString::fromLatin1(oRule.pszValue));
    }
}

// Rows appear in table order with the bit as eight hex digits. A zero word gives one "none (0)"
// row, while a nonzero word with only unnamed bits gives no row.
template <std::size_t N> void vAddBitRows(InfoRow& oParent, const BitCaption (&aoTable)[N], uint32_t dwWord)
{
    for (const BitCaption& oBit : aoTable)
        if (dwWord & oBit.dwMask)
            oParent.oAdd(QString::fromLatin1(oBit.pszCaption), InfoTreeRows::sHex8(oBit.dwMask));
    if (!dwWord)
        oParent.oAdd(QStringLiteral("none (0)"));
}

// Dates beyond the year 9999 are no calibration; the limit also keeps the
// conversion to milliseconds from overflowing.
constexpr int64_t CALIB_DATE_LIMIT = 253402300799LL;

// Seconds since the epoch, shown in UTC so the text does not depend on the local time zone; values
// past the limit either way and dates Qt cannot represent both give "invalid".
QString sCalibrationDate(int64_t llSeconds)
{
    if (llSeconds > CALIB_DATE_LIMIT || llSeconds < -CALIB_DATE_LIMIT)
        return QStringLiteral("invalid");
    const QDateTime oDate = QDateTime::fromSecsSinceEpoch(llSeconds, Qt::UTC);
    if (!oDate.isValid())
        return QStringLiteral("invalid");
    return oDate.toString(QStringLiteral("dd.MM.yyyy hh:mm"));
}

} // namespace

// Zero-padded lower-case hex, e.g. 0x400 gives "00000400".
QString InfoTreeRows::sHex8(uint32_t dwValue)
{
    return QStringLiteral("%1").arg(dwValue, 8, 16, QLatin1Char('0'));
}

// High half is the week, low half the second number; the cast to unsigned keeps the shift from
// sign-extending a negative value. Example: 0x000A0003 gives "Week 10 of 3".
QString InfoTreeRows::sWeekOfYear(int32_t lPacked)
{
    const uint32_t dwPacked = static_cast<uint32_t>(lPacked);
    return QStringLiteral("Week %1 of %2").arg(dwPacked >> 16).arg(dwPacked & 0xFFFF);
}

// Only one prefix applies, checked in the order demo, mapped, remote.
QString InfoTreeRows::sCardNodeText(const CardInfo& oCard)
{
    QString sPrefix;
    if (oCard.lDemo)
        sPrefix = QStringLiteral("Demo ");
    else if (oCard.lMappingState == 1)
        sPrefix = QStringLiteral("Mapped ");
    else if (oCard.bRemote)
        sPrefix = QStringLiteral("Remote ");
    return QStringLiteral("%1%2").arg(sPrefix, CardNameFormatter::sCardName(oCard.lCardType, oCard.lSerialNumber));
}

// The first matching reason wins, in the order power cycle, network timeout, open error, other
// application, restricted access; only a card with none of them shows its serial.
QString InfoTreeRows::sCardNodeSerial(const CardInfo& oCard)
{
    // A card that could not be opened says so on its own line, not only
    // in its rows below.
    if (oCard.bPowerCycle)
        return QStringLiteral("open failed: power cycle needed");
    if (oCard.bNetworkTimeout)
        return QStringLiteral("open failed: network timeout");
    if (oCard.bOpenError) {
        // szStatus may fill its array without a terminator, so qstrnlen bounds the length; an
        // empty status gives the plain "open failed".
        const QString sText = QString::fromLatin1(oCard.szStatus, qstrnlen(oCard.szStatus, sizeof oCard.szStatus));
        return sText.isEmpty() ? QStringLiteral("open failed") : QStringLiteral("open failed: ") + sText;
    }
    if (oCard.bUsedByOther)
        return QStringLiteral("used by other application");
    if (oCard.bAccessRestricted)
        return QStringLiteral("access restricted");
    return QStringLiteral("sn %1").arg(oCard.lSerialNumber);
}

// A failed card is marked as failed even when it is also held by another application.
int32_t InfoTreeRows::lCardNodeMark(const CardInfo& oCard)
{
    if (oCard.bFailed())
        return InfoRow::MARK_FAILED;
    if (oCard.bUsedByOther || oCard.bAccessRestricted)
        return InfoRow::MARK_HELD;
    return InfoRow::MARK_NONE;
}

QString InfoTreeRows::sCachedCardText(const CardInfo& oCard)
{
    // The name is built from the type alone, with no serial passed.
    return QStringLiteral("Cached ") + CardNameFormatter::sCardName(oCard.lCardType);
}

QString InfoTreeRows::sCachedCardSerial(const CardInfo& oCard)
{
    // Five digits with leading zeros: serial 42 gives "sn 00042".
    return QStringLiteral("sn %1").arg(oCard.lSerialNumber, 5, 10, QLatin1Char('0'));
}

QString InfoTreeRows::sLanbayModel(int32_t lLanbayType)
{
    return CardNameFormatter::sLanbayModel(lLanbayType);
}

QString InfoTreeRows::sLanbayNodeText(const CardInfo& oCard)
{
    return (oCard.lDemo ? QStringLiteral("Demo ") : QString()) + sLanbayModel(oCard.lLanbayType);
}

QString InfoTreeRows::sLanbaySerial(const CardInfo& oCard)
{
    return QStringLiteral("sn %1").arg(oCard.lLanbaySerialNumber, 5, 10, QLatin1Char('0'));
}

// Every row, nested feature rows included, carries ITEM_LANBAY_ROW; the feature node always exists
// and stays empty when no feature bit is set.
std::vector<InfoRow> InfoTreeRows::aoLanbayRows(const CardInfo& oCard)
{
    std::vector<InfoRow> aoRows;
    aoRows.emplace_back(QStringLiteral("HW Version"), QString::number(oCard.lLanbayHwVersion), ITEM_LANBAY_ROW);
    aoRows.emplace_back(QStringLiteral("FW Version"), QString::number(oCard.lLanbayFwVersion), ITEM_LANBAY_ROW);
    aoRows.emplace_back(QStringLiteral("Production Date"), sWeekOfYear(oCard.lLanbayProductionDate), ITEM_LANBAY_ROW);
    InfoRow oFeatures(QStringLiteral("Installed Lanbay Features"), QString(), ITEM_LANBAY_ROW);
    const uint32_t dwFeatures = static_cast<uint32_t>(oCard.lLanbayFeatures);
    // All 32 bits are tested, and each set bit gets a row, "unknown Feature" when the table has no
    // caption for it.
    for (int32_t lBit = 0; lBit < 32; ++lBit) {
        const uint32_t dwMask = 1u << lBit;
        if (!(dwFeatures & dwMask))
            continue;
        const char* pszCaption = "unknown Feature";
        for (const BitCaption& oBit : s_aoLanbayFeatures)
            if (oBit.dwMask == dwMask)
                pszCaption = oBit.pszCaption;
        oFeatures.oAdd(InfoRow(QString::fromLatin1(pszCaption), sHex8(dwMask), ITEM_LANBAY_ROW));
    }
    aoRows.push_back(std::move(oFeatures));
    aoRows.emplace_back(QStringLiteral("Custom"), QString::number(oCard.lLanbayCustom), ITEM_LANBAY_ROW);
    return aoRows;
}

// Conditions are tested in this order; a card matching none of them shows "Error" with its status
// text, which may be empty.
InfoRow InfoTreeRows::oStatusRow(const CardInfo& oCard)
{
    if (oCard.bUsedByOther)
        return InfoRow(QStringLiteral("used by other application"));
    if (oCard.lMappingState == 2)
        return InfoRow(QStringLiteral("ignored mapped remote card"));
    if (oCard.bAccessRestricted)
        return InfoRow(QStringLiteral("access has been restricted in web interface"));
    if (oCard.bNetworkTimeout)
        return InfoRow(QStringLiteral("network timeout"));
    return InfoRow(QStringLiteral("Error"),
                   QString::fromLatin1(oCard.szStatus, qstrnlen(oCard.szStatus, sizeof oCard.szStatus)));
}

// Only bits 0-27 are named here; bits 28-31 are read below as a custom modification number.
InfoRow InfoTreeRows::oCardFeatures(const CardInfo& oCard)
{
    InfoRow oNode(QStringLiteral("Installed Card Features"));
    const uint32_t dwFeatures = static_cast<uint32_t>(oCard.lFeatures);
    const int32_t lSeries = oCard.lSeries();
    for (int32_t lBit = 0; lBit < 28; ++lBit) {
        const uint32_t dwMask = 1u << lBit;
        if (!(dwFeatures & dwMask))
            continue;
        QString sCaption = QStringLiteral("unknown Feature");
        for (const BitCaption& oBit : s_aoCardFeatures) {
            if (oBit.dwMask != dwMask)
                continue;
            // Null-caption bits: the star-hub bit shows the card's star-hub size, any other takes
            // the series caption of s_aoDigitalOption, and a series not in that table leaves
            // "unknown Feature".
            if (oBit.pszCaption)
                sCaption = QString::fromLatin1(oBit.pszCaption);
            else if (dwMask & CARD_FEAT_STARHUB)
                sCaption = QStringLiteral("Star-Hub for %1 Cards [Option]").arg(oCard.lStarhubSize);
            else if (const char* psz = pszSeriesCaption(s_aoDigitalOption, lSeries))
                sCaption = QString::fromLatin1(psz);
        }
        oNode.oAdd(sCaption, sHex8(dwMask));
    }

    const uint32_t dwCustomNibble = dwFeatures >> 28;
    // The top nibble is shown only for driver family 1 and only when nonzero. Example: nibble 3
    // gives "Custom Modification: 03" with value "30000000".
    if (CardSeries::lDriverFamily(lSeries) == 1 && dwCustomNibble)
        oNode.oAdd(QStringLiteral("Custom Modification: %1").arg(dwCustomNibble, 2, 10, QLatin1Char('0')),
                   sHex8(dwFeatures & 0xF0000000u));
    // For newer series lCustomModification is split into fields: 0x00020105 gives Base 5, Module 1
    // and, on a star-hub card, StarHub 2.
    if (CardSeries::bNewer(lSeries)) {
        const uint32_t dwCustom = static_cast<uint32_t>(oCard.lCustomModification);
        InfoRow& oCustom = oNode.oAdd(QStringLiteral("Custom Modification"), sHex8(dwCustom));
        oCustom.oAdd(QStringLiteral("Base"), QString::number(dwCustom & 0xFF));
        oCustom.oAdd(QStringLiteral("Module"), QString::number((dwCustom >> 8) & 0xFF));
        if (oCard.lFeatures & CARD_FEAT_STARHUB)
            oCustom.oAdd(QStringLiteral("StarHub"), QString::number(dwCustom >> 16));
    }
    return oNode;
}

// All 32 bits are tested; unmapped set bits show "unknown Features", and a word of zero leaves a
// single "none (0)" row.
InfoRow InfoTreeRows::oExtendedFeatures(const CardInfo& oCard)
{
    InfoRow oNode(QStringLiteral("Installed Extended Card Features"));
    const uint32_t dwFeatures = static_cast<uint32_t>(oCard.lExtFeatures);
    for (int32_t lBit = 0; lBit < 32; ++lBit) {
        const uint32_t dwMask = 1u << lBit;
        if (!(dwFeatures & dwMask))
            continue;
        QString sCaption = QStringLiteral("unknown Features");
        for (const BitCaption& oBit : s_aoExtFeatures) {
            if (oBit.dwMask != dwMask)
                continue;
            // Bit 0x10 takes its DDS caption from the series table; continue ends the search so no
            // option suffix is added.
            if (!oBit.pszCaption) {
                const char* psz = pszSeriesCaption(s_aoDdsTones, oCard.lSeries());
                sCaption = QString::fromLatin1(psz ? psz : "DDS with 20 tones [Option]");
                continue;
            }
            sCaption = QString::fromLatin1(oBit.pszCaption);
            // Only these two bits can get the suffix, and it is dropped when the family has them
            // built in: bit 0x40 on family 0x66 shows plain "AWG".
            bool bOption = dwMask == 0x20 || dwMask == 0x40;
            for (const IncludedFeature& oIncluded : s_aoIncludedFeatures)
                if (oIncluded.dwMask == dwMask && oIncluded.dwFamily == CardSeries::dwFamily(oCard.lCardType))
                    bOption = false;
            if (bOption)
                sCaption += QStringLiteral(" [Option]");
        }
        oNode.oAdd(sCaption, sHex8(dwMask));
    }
    if (oNode.aoChildren.empty())
        oNode.oAdd(QStringLiteral("none (0)"));
    return oNode;
}

// The number of trigger and clock inputs comes from CardSeries by card type; each input gets its
// own node, numbered from 0, with its feature bits decoded below it.
std::vector<InfoRow> InfoTreeRows::aoTriggerAndClockRows(const CardInfo& oCard)
{
    std::vector<InfoRow> aoRows;
    const int32_t lTriggers = CardSeries::lTriggerInputs(oCard.lCardType);
    for (int32_t l = 0; l < lTriggers; ++l) {
        InfoRow oRow(QStringLiteral("Ext Trig %1 Features").arg(l));
        vAddBitRows(oRow, s_aoTriggerFeatures, static_cast<uint32_t>(oCard.lExtTrigFeat[l]));
        aoRows.push_back(std::move(oRow));
    }
    const int32_t alClock[2] = {oCard.lExtClockFeat0, oCard.lExtClockFeat1};
    const int32_t lClocks = CardSeries::lClockInputs(oCard.lCardType);
    for (int32_t l = 0; l < lClocks; ++l) {
        InfoRow oRow(QStringLiteral("Ext Clock %1 Features").arg(l));
        vAddBitRows(oRow, s_aoClockFeatures, static_cast<uint32_t>(alClock[l]));
        aoRows.push_back(std::move(oRow));
    }
    return aoRows;
}

// Returns false and leaves oRow unchanged when the upper 16 bits are all zero; a word of 0x30000
// yields both named rows.
bool InfoTreeRows::bTimestampRow(const CardInfo& oCard, InfoRow& oRow)
{
    const uint32_t dwFeatures = static_cast<uint32_t>(oCard.lTimestampFeatures);
    if (!(dwFeatures >> 16))
        return false;
    oRow = InfoRow(QStringLiteral("Timestamp Features"));
    for (const BitCaption& oBit : s_aoTimestampFeatures)
        if (dwFeatures & oBit.dwMask)
            oRow.oAdd(QString::fromLatin1(oBit.pszCaption), sHex8(oBit.dwMask));
    return true;
}

bool InfoTreeRows::bXioRow(const CardInfo& oCard, InfoRow& oRow)
{
    // The reported line count is clamped to 0..CARDINFO_MAX_XIO so lXioLine is never read past its
    // array.
    const int32_t lLines = qBound(0, oCard.lXioLineCount, CARDINFO_MAX_XIO);
    oRow = InfoRow(QStringLiteral("Multi Purpose I/O"));
    for (int32_t lLine = 0; lLine < lLines; ++lLine) {
        const uint32_t dwWord = static_cast<uint32_t>(oCard.lXioLine[lLine]);
        // Lines with a zero word get no row; when every line is zero the function returns false,
        // though oRow has already been reset.
        if (!dwWord)
            continue;
        const uint32_t dwFeatures = dwWord & XIO_FEATURE_MASK;
        InfoRow& oLine = oRow.oAdd(QStringLiteral("X%1").arg(lLine), sHex8(dwFeatures));
        for (int32_t lBit = 0; lBit < 20; ++lBit) {
            const uint32_t dwMask = 1u << lBit;
            if (!(dwFeatures & dwMask))
                continue;
            const char* pszCaption = "unknown Feature";
            for (const BitCaption& oBit : s_aoXioFeatures)
                if (oBit.dwMask == dwMask)
                    pszCaption = oBit.pszCaption;
            oLine.oAdd(QString::fromLatin1(pszCaption), sHex8(dwMask));
        }
    }
    return !oRow.aoChildren.empty();
}

QString InfoTreeRows::sComponentVersion(int32_t lWord)
{
    return FirmwareVersionText::sComponentVersion(lWord);
}

QString InfoTreeRows::sComponentDecoration(int32_t lWord)
{
    return FirmwareVersionText::sComponentDecoration(lWord);
}

QString InfoTreeRows::sActiveControlVersion(int32_t lActive, int32_t lGolden)
{
    return FirmwareVersionText::sActiveControlVersion(lActive, lGolden);
}

InfoRow InfoTreeRows::oFirmwareVersions(const CardInfo& oCard)
{
    InfoRow oNode(QStringLiteral("Firmware versions"));
    const int32_t lSeries = oCard.lSeries();
    // Older series show one main control row as two half words; newer ones list standard, golden
    // and active control versions, the description, then the components.
    if (!CardSeries::bNewer(lSeries)) {
        oNode.oAdd(QStringLiteral("Main Control"), FirmwareVersionText::sHalfWords(oCard.lFwCtrl));
        return oNode;
    }
    oNode.oAdd(QStringLiteral("Main Control Standard"), sComponentVersion(oCard.lFwCtrl));
    oNode.oAdd(QStringLiteral("Main Control Golden"), FirmwareVersionText::sGoldenVersion(oCard.lFwCtrlGolden));
    oNode.oAdd(QStringLiteral("Main Control currently used"),
               sActiveControlVersion(oCard.lFwCtrlActive, oCard.lFwCtrlGolden));
    if (oCard.pszCustomModification[0])
        oNode.oAdd(QStringLiteral("Main Control description"),
                   QString::fromLatin1(oCard.pszCustomModification,
                                       qstrnlen(oCard.pszCustomModification, sizeof oCard.pszCustomModification)));
    for (const FirmwareComponent& oComponent : s_aoFirmwareComponents) {
        // The Module B component is skipped unless CardSeries::bModuleB holds for the series and
        // module count.
        if (oComponent.bModuleB && !CardSeries::bModuleB(lSeries, oCard.lModules))
            continue;
        const int32_t lWord = oCard.*oComponent.plWord;
        // A zero word means the component is absent; the active row is decided on separately, so
        // it can appear without the version row.
        if (lWord)
            oNode.oAdd(QString::fromLatin1(oComponent.pszCaption), sComponentVersion(lWord) +
                                                                       sComponentDecoration(lWord) +
                                                                       QString::fromLatin1(oComponent.pszSuffix));
        if (!oComponent.pszActiveCaption)
            continue;
        const int32_t lActive = oCard.*oComponent.plActive;
        if (lActive)
            oNode.oAdd(QString::fromLatin1(oComponent.pszActiveCaption),
                       sComponentVersion(lActive) + sComponentDecoration(lActive));
    }
    return oNode;
}

std::vector<InfoRow> InfoTreeRows::aoAnalogInputFeatures(int32_t lPathFeatures)
{
    std::vector<InfoRow> aoRows;
    // Each analog path carries its own feature word, so this takes the word rather than the card.
    vAddRules(aoRows, s_aoAnalogInputRules, static_cast<uint32_t>(lPathFeatures));
    return aoRows;
}

std::vector<InfoRow> InfoTreeRows::aoAnalogOutputFeatures(const CardInfo& oCard)
{
    std::vector<InfoRow> aoRows;
    vAddRules(aoRows, s_aoAnalogOutputRules, static_cast<uint32_t>(oCard.lAoFeatures));
    // A factory date of zero means none was recorded and no row is added.
    if (oCard.llCalibDateFactory)
        aoRows.emplace_back(QStringLiteral("Calibration Date"), sCalibrationDate(oCard.llCalibDateFactory));
    return aoRows;
}

std::vector<InfoRow> InfoTreeRows::aoDigitalInputFeatures(const CardInfo& oCard)
{
    std::vector<InfoRow> aoRows;
    vAddRules(aoRows, s_aoDigitalInputRules, static_cast<uint32_t>(oCard.lDiFeatures));
    // Shown when either bound is nonzero, e.g. -500 and 500 give "-500 mV to 500 mV".
    if (oCard.lDiThresholdMin || oCard.lDiThresholdMax)
        aoRows.emplace_back(QStringLiteral("Programmable Threshold"),
                            QString::number(oCard.lDiThresholdMin) + QStringLiteral(" mV to ") +
                                QString::number(oCard.lDiThresholdMax) + QStringLiteral(" mV"));
    return aoRows;
}

InfoRow InfoTreeRows::oModuleInformation(const CardInfo& oCard)
{
    InfoRow oNode(QStringLiteral("Module Information"));
    const int32_t lSeries = oCard.lSeries();
    oNode.oAdd(QStringLiteral("Version Module"), FirmwareVersionText::sHalfWords(oCard.lFwVersionCtrl));
    if (CardSeries::bNewer(lSeries))
        oNode.oAdd(QStringLiteral("PCB Module"), QString::number(oCard.lModulePcb));
    if (CardSeries::bModuleB(lSeries, oCard.lModules))
        oNode.oAdd(QStringLiteral("PCB Module B"), QString::number(oCard.lModuleBPcb));

    const bool bAnalogIn = oCard.lFunctionType == FUNCTION_ANALOG_IN;
    const bool bAnalogOut = oCard.lFunctionType == FUNCTION_ANALOG_OUT;
    // Resolution is shown only for analog input and output cards.
    if (bAnalogIn || bAnalogOut)
        oNode.oAdd(QStringLiteral("Resolution"), QStringLiteral("%1 Bit").arg(oCard.lResolution));
    if (bAnalogIn) {
        if (oCard.llCalibDateFactory)
            oNode.oAdd(QStringLiteral("Calibration Date (Factory)"), sCalibrationDate(oCard.llCalibDateFactory));
        if (oCard.llCalibDateOnboard)
            oNode.oAdd(QStringLiteral("Calibration Date (Onboard)"), sCalibrationDate(oCard.llCalibDateOnboard));

        InfoRow& oPaths = oNode.oAdd(QStringLiteral("Analog Input Paths"));
        // Path and range counts are clamped to the array sizes, so aoPath and the range arrays are
        // never read past their end.
        const int32_t lPaths = qBound(0, oCard.lPaths, CARDINFO_MAX_PATHS);
        for (int32_t lPath = 0; lPath < lPaths; ++lPath) {
            const AnalogPath& oPathInfo = oCard.aoPath[lPath];
            InfoRow& oPath = oPaths.oAdd(QStringLiteral("Analog Path %1").arg(lPath));
            InfoRow& oRanges = oPath.oAdd(QStringLiteral("Input Ranges"));
            InfoRow oOffsets(QStringLiteral("Programmable Offsets"));
            const int32_t lRanges = qBound(0, oPathInfo.lRanges, CARDINFO_MAX_RANGES);
            for (int32_t lRange = 0; lRange < lRanges; ++lRange) {
                oRanges.oAdd(QStringLiteral("Range %1").arg(lRange), QStringLiteral("%1 mV to %2 mV")
                                                                         .arg(oPathInfo.alRangeMin[lRange])
                                                                         .arg(oPathInfo.alRangeMax[lRange]));
                // A range gets an offset row only when either offset bound is nonzero.
                if (oPathInfo.alOffsetMin[lRange] || oPathInfo.alOffsetMax[lRange])
                    oOffsets.oAdd(QStringLiteral("Range %1").arg(lRange), QStringLiteral("%1 % to %2 %")
                                                                              .arg(oPathInfo.alOffsetMin[lRange])
                                                                              .arg(oPathInfo.alOffsetMax[lRange]));
            }
            // The offsets node is filled apart and attached after the loop, once oRanges is no
            // longer used, and only when it has rows, so it sits between "Input Ranges" and the
            // features.
            if (!oOffsets.aoChildren.empty())
                oPath.oAdd(std::move(oOffsets));
            InfoRow& oFeatures = oPath.oAdd(QStringLiteral("Analog Input Features"));
            oFeatures.aoChildren = aoAnalogInputFeatures(oPathInfo.lFeatures);
        }
    }
    if (bAnalogOut) {
        InfoRow& oFeatures = oNode.oAdd(QStringLiteral("Analog Output Features"));
        oFeatures.aoChildren = aoAnalogOutputFeatures(oCard);
    }
    // Digital input features appear for both digital input and digital I/O cards.
    if (oCard.lFunctionType == FUNCTION_DIGITAL_IN || oCard.lFunctionType == FUNCTION_DIGITAL_IO) {
        InfoRow& oFeatures = oNode.oAdd(QStringLiteral("Digital Input Features"));
        oFeatures.aoChildren = aoDigitalInputFeatures(oCard);
    }
    return oNode;
}

std::vector<InfoRow> InfoTreeRows::aoStarhubRows(const CardInfo& oCard)
{
    std::vector<InfoRow> aoRows;
    // Cards that are no star-hub get no rows at all.
    if (!oCard.bStarhub)
        return aoRows;
    InfoRow oNode(QStringLiteral("Star-Hub %1 Cards").arg(oCard.lStarhubSize));
    oNode.oAdd(QStringLiteral("Extension Module"), QString::number(oCard.lStarhubModule));
    oNode.oAdd(QStringLiteral("Version"), FirmwareVersionText::sHalfWords(oCard.lStarhubModuleVersion));
    // With an error no member slots are listed, and a "Starhub Error" row follows the node; the
    // size is clamped so lStarhubMember and lStarhubConnector are not read past their arrays.
    const int32_t lSize = oCard.lStarhubError ? 0 : qBound(0, oCard.lStarhubSize, CARDINFO_MAX_STARHUB);
    for (int32_t l = 0; l < lSize; ++l) {
        // Slots with a negative index hold no card and are skipped.
        if (oCard.lStarhubMember[l] < 0)
            continue;
        oNode.oAdd(QStringLiteral("Star-Hub %1").arg(l),
                   QStringLiteral("Idx %1").arg(oCard.lStarhubMember[l]) +
                       QStringLiteral(" on connector %2").arg(oCard.lStarhubConnector[l]));
    }
    aoRows.push_back(std::move(oNode));
    if (oCard.lStarhubError)
        aoRows.emplace_back(
            QStringLiteral("Starhub Error"),
            QString::fromLatin1(oCard.szStarhubError, qstrnlen(oCard.szStarhubError, sizeof oCard.szStarhubError)));
    return aoRows;
}

bool InfoTreeRows::bOptionModuleRow(const CardInfo& oCard, InfoRow& oRow)
{
    // Returns false, leaving oRow unchanged, when neither option module bit is set.
    if (!(oCard.lFeatures & (CARD_FEAT_DIG_SMA_SMB | CARD_FEAT_DIG_FX2)))
        return false;
    const char* pszModule = "Unknown";
    // The FX2 bit takes precedence over the series caption; a series without an entry shows
    // "Unknown".
    if (oCard.lFeatures & CARD_FEAT_DIG_FX2)
        pszModule = "Digitaloption with FX2 connector";
    else if (const char* psz = pszSeriesCaption(s_aoOptionModule, oCard.lSeries()))
        pszModule = psz;
    oRow = InfoRow(QStringLiteral("Installed Option-Module"), QString::fromLatin1(pszModule));
    oRow.oAdd(QStringLiteral("Version"), FirmwareVersionText::sHalfWords(oCard.lOptionModuleVersion));
    return true;
}

InfoRow InfoTreeRows::oPhysicalLocation(const CardInfo& oCard)
{
    InfoRow oNode(QStringLiteral("Physical Location"));
    // Remote cards show only their VISA resource string, since PCI data is not given for them.
    if (oCard.bRemote) {
        oNode.oAdd(QStringLiteral("VISA"),
                   QString::fromLatin1(oCard.pszVISA, qstrnlen(oCard.pszVISA, sizeof oCard.pszVISA)));
        return oNode;
    }
    oNode.oAdd(QStringLiteral("Bus No"), QString::number(oCard.lPciBus));
    oNode.oAdd(QStringLiteral("Device No"), QString::number(oCard.lPciDevice));
    const int32_t lSeries = oCard.lSeries();
    // PCI Express and PXI rows are added by series, and a card may get both.
    if (CardSeries::bPcie(lSeries)) {
        oNode.oAdd(QStringLiteral("PCI Express Generation"), QString::number(oCard.lPcieGen));
        oNode.oAdd(QStringLiteral("PCI Express Lanes"), QString::number(oCard.lPcieLanes));
        oNode.oAdd(QStringLiteral("PCI Express Payload"), QString::number(oCard.lPciePayload));
        oNode.oAdd(QStringLiteral("PCI Express Max Read Request Size"), QString::number(oCard.lPcieMaxReadReq));
        oNode.oAdd(QStringLiteral("PCI Express Read Completion Boundary"), QString::number(oCard.lPcieReadCompl));
    }
    if (CardSeries::bPxi(lSeries))
        oNode.oAdd(QStringLiteral("PXI chassis slot number"), QString::number(oCard.lPxiSlot));
    return oNode;
}

std::vector<InfoRow> InfoTreeRows::aoCardRows(const CardInfo& oCard)
{
    std::vector<InfoRow> aoRows;
    // A card with a status mark gets only its status row; none of the data rows below are built
    // for it.
    if (oCard.bHasStatusMark()) {
        aoRows.push_back(oStatusRow(oCard));
        return aoRows;
    }
    const int32_t lSeries = oCard.lSeries();
    const QString sDeviceName =
        QString::fromLatin1(oCard.pszDeviceName, qstrnlen(oCard.pszDeviceName, sizeof oCard.pszDeviceName));
    InfoRow oHandle(QStringLiteral("handle name"), sDeviceName);
    oHandle.sToolTip = QStringLiteral("Use this string for vdaq_hOpen() to open the card.");
    aoRows.push_back(std::move(oHandle));
    // Whole MBytes by integer division: 1610612736 bytes give "1536 MByte".
    aoRows.emplace_back(QStringLiteral("on-board Memory"),
                        QStringLiteral("%1 MByte").arg(oCard.llMemSize / (1024 * 1024)));
    // Samples per second shown in MS/s with two decimals: 1250000000 gives "1250.00 MS/s".
    aoRows.emplace_back(QStringLiteral("max Sampling Rate"),
                        QStringLiteral("%1 MS/s").arg(static_cast<double>(oCard.llMaxSampleRate) / 1e6, 0, 'f', 2));
    const int32_t alQuartz[2] = {oCard.lQuartz1, oCard.lQuartz2};
    // A quartz frequency of zero reads "not installed"; 10000000 Hz gives "10.000 MHz".
    for (int32_t l = 0; l < 2; ++l)
        aoRows.emplace_back(QStringLiteral("Quarz %1").arg(l + 1),
                            alQuartz[l] ? QStringLiteral("%1 MHz").arg(alQuartz[l] / 1e6, 0, 'f', 3)
                                        : QStringLiteral("not installed"));
    aoRows.emplace_back(QStringLiteral("Production Date"), sWeekOfYear(oCard.lProductionDate));
    aoRows.push_back(oCardFeatures(oCard));
    aoRows.push_back(oExtendedFeatures(oCard));
    aoRows.emplace_back(QStringLiteral("Version Base Card"), FirmwareVersionText::sHalfWords(oCard.lBaseVersion));
    if (CardSeries::bNewer(lSeries))
        aoRows.emplace_back(QStringLiteral("PCB Base Card"), QString::number(oCard.lBasePcb));
    aoRows.emplace_back(QStringLiteral("Modules"), QString::number(oCard.lModules));
    aoRows.emplace_back(QStringLiteral("Channels"), QString::number(oCard.lChannels));
    for (InfoRow& oRow : aoTriggerAndClockRows(oCard))
        aoRows.push_back(std::move(oRow));
    // One scratch row serves the three optional helpers; it is pushed only when a helper returns
    // true, and each helper assigns it before returning true.
    InfoRow oRow;
    if (bTimestampRow(oCard, oRow))
        aoRows.push_back(std::move(oRow));
    if (bXioRow(oCard, oRow))
        aoRows.push_back(std::move(oRow));
    aoRows.push_back(oFirmwareVersions(oCard));
    aoRows.push_back(oModuleInformation(oCard));
    for (InfoRow& oStarhub : aoStarhubRows(oCard))
        aoRows.push_back(std::move(oStarhub));
    if (bOptionModuleRow(oCard, oRow))
        aoRows.push_back(std::move(oRow));
    aoRows.emplace_back(QStringLiteral("Allocated Continuous Memory"),
                        QStringLiteral("%1 MByte").arg(oCard.llContBufLen / (1024 * 1024)));
    aoRows.push_back(oPhysicalLocation(oCard));
    return aoRows;
}
