#include "control/core/SensorTable.h"

#include "control/core/CardInfo.h"

#include <array>

namespace {

// Series a row applies to: bit n for series n; ALL for every series.
constexpr uint32_t ALL = 0xFFFFFFFFu;
constexpr uint32_t S7_8 = (1u << 7) | (1u << 8);
constexpr uint32_t S9 = 1u << 9;
constexpr uint32_t S10 = 1u << 10;

struct SensorRow
{
    const char* szName;
    uint8_t byMask; // 0: mask A, 1: mask B
    uint8_t byBit;
    int32_t lRegister;
    int32_t lType;
    int32_t lGroup;
    uint32_t dwSeries;
};

constexpr int32_t V = SensorTable::VOLTAGE;
constexpr int32_t I = SensorTable::CURRENT;
constexpr int32_t P = SensorTable::POWER;
constexpr int32_t T = SensorTable::TEMPERATURE;
constexpr int32_t F = SensorTable::FAN;
constexpr uint8_t A = 0;
constexpr uint8_t B = 1;

constexpr std::array<SensorRow, 82> SENSORS{{
    {"Base FPGA Temperature", A, 0, 500025, T, 0, ALL},
    {"Base Board Temperature", A, 55, 500100, T, 0, ALL},
    {"Base Power Temperature", A, 56, 500103, T, 0, ALL},
    {"ADC / DAC Temperature", A, 1, 500026, T, 1, S7_8},
    {"Frontend Temperature", A, 2, 500027, T, 1, S7_8},
    {"ModA Temperature", A, 1, 500026, T, 1, S9},
    {"ModB Temperature", A, 2, 500027, T, 1, S9},
    {"ModA Ch0-Amp0 Temperature", A, 32, 500046, T, 1, S9},
    {"ModA Ch0-Amp1 Temperature", A, 33, 500047, T, 1, S9},
    {"ModA Ch1-Amp0 Temperature", A, 34, 500048, T, 1, S9},
    {"ModA Ch1-Amp1 Temperature", A, 35, 500049, T, 1, S9},
    {"ModA Supervisor Temperature", A, 48, 500074, T, 1, S9},
    {"ModB Ch2-Amp0 Temperature", A, 36, 500050, T, 1, S9},
    {"ModB Ch2-Amp1 Temperature", A, 37, 500051, T, 1, S9},
    {"ModB Ch3-Amp0 Temperature", A, 38, 500052, T, 1, S9},
    {"ModB Ch3-Amp1 Temperature", A, 39, 500053, T, 1, S9},
    {"ModB Supervisor Temperature", A, 49, 500075, T, 1, S9},
    {"ADC / DAC Temperature", A, 1, 500026, T, 1, S10},
    {"Frontend Temperature", A, 2, 500027, T, 1, S10},
    {"Power Temperature", A, 3, 500090, T, 1, S10},
    {"Clock Temperature", A, 61, 500114, T, 1, S10},
    {"12V Bus", A, 4, 500000, V, 0, ALL},
    {"12V Con", A, 5, 500001, V, 0, ALL},
    {"12V In", A, 7, 500003, V, 0, ALL},
    {"I_12V In", A, 8, 500004, I, 0, ALL},
    {"P_12V In", A, 9, 500005, P, 0, ALL},
    {"3v3", A, 10, 500006, V, 0, ALL},
    {"2v5", A, 11, 500007, V, 0, ALL},
    {"Core", A, 12, 500008, V, 0, ALL},
    {"Core (remote)", A, 60, 500106, V, 0, ALL},
    {"Core", A, 59, 500105, I, 0, ALL},
    {"AVtt", A, 13, 500009, V, 0, ALL},
    {"AVcc", A, 14, 500010, V, 0, ALL},
    {"VccAux", A, 54, 500096, V, 0, ALL},
    {"MemVcc", A, 15, 500011, V, 0, ALL},
    {"MemVtt", A, 16, 500012, V, 0, ALL},
    {"MemVtt A", A, 50, 500094, V, 0, ALL},
    {"MemVtt B", A, 51, 500095, V, 0, ALL},
    {"MemVaux A", A, 52, 500097, V, 0, ALL},
    {"MemVaux B", A, 53, 500098, V, 0, ALL},
    {"+CP", A, 17, 500013, V, 0, ALL},
    {"-CP", A, 18, 500014, V, 0, ALL},
    {"+5VA", A, 19, 500015, V, 1, ALL},
    {"ADCA", A, 20, 500016, V, 1, ALL},
    {"ADCD", A, 21, 500017, V, 1, ALL},
    {"OPpos", A, 22, 500018, V, 1, ALL},
    {"OPneg", A, 23, 500019, V, 1, ALL},
    {"Comp+", A, 25, 500021, V, 0, ALL},
    {"Comp-", A, 24, 500020, V, 0, ALL},
    {"1v8 Base", A, 26, 500031, V, 0, ALL},
    {"1v8 Module", A, 27, 500032, V, 0, ALL},
    {"ModA0", A, 28, 500033, V, 1, ALL},
    {"ModA1", A, 29, 500034, V, 1, ALL},
    {"ModB0", A, 30, 500035, V, 1, ALL},
    {"ModB1", A, 31, 500037, V, 1, ALL},
    {"ModA Ch0+", A, 40, 500062, I, 1, ALL},
    {"ModA Ch0-", A, 41, 500063, I, 1, ALL},
    {"ModA Ch1+", A, 42, 500064, I, 1, ALL},
    {"ModA Ch1-", A, 43, 500065, I, 1, ALL},
    {"ModB Ch2+", A, 44, 500066, I, 1, ALL},
    {"ModB Ch2-", A, 45, 500067, I, 1, ALL},
    {"ModB Ch3+", A, 46, 500068, I, 1, ALL},
    {"ModB Ch3-", A, 47, 500069, I, 1, ALL},
    {"Base Fan0", A, 57, 500092, F, 0, ALL},
    {"Base Fan1", A, 58, 500093, F, 0, ALL},
    {"Mod0", B, 0, 500078, V, 1, ALL},
    {"Mod1", B, 1, 500079, V, 1, ALL},
    {"Mod2", B, 2, 500080, V, 1, ALL},
    {"Mod3", B, 3, 500081, V, 1, ALL},
    {"Mod4", B, 4, 500082, V, 1, ALL},
    {"Mod5", B, 5, 500083, V, 1, ALL},
    {"Mod6", B, 6, 500084, V, 1, ALL},
    {"Mod7", B, 7, 500085, V, 1, ALL},
    {"Mod8", B, 8, 500086, V, 1, ALL},
    {"Mod9", B, 9, 500087, V, 1, ALL},
    {"Mod10", B, 10, 500088, V, 1, ALL},
    {"Mod11", B, 11, 500107, V, 1, ALL},
    {"Mod12", B, 12, 500108, V, 1, ALL},
    {"Mod13", B, 13, 500109, V, 1, ALL},
    {"Mod14", B, 14, 500110, V, 1, ALL},
    {"Mod15", B, 15, 500111, V, 1, ALL},
    {"Mod16", B, 16, 500112, V, 1, ALL},
}};

// The LAN box's own sensors, by the box's firmware revision and model.
constexpr int32_t REG_LANBAY_TEMPERATURE = 400015;
constexpr int32_t REG_LANBAY_FAN0 = 400013;
constexpr int32_t REG_LANBAY_FAN1 = 400014;
constexpr int32_t LANBAY_TEMPERATURE_REVISION = 31;
constexpr int32_t LANBAY_FAN_REVISION = 66;
constexpr uint32_t LANBAY_SERIES_QX6 = 0x06;

} // namespace

QVector<SensorEntry> SensorTable::aoSensors(const CardInfo& oCard, uint64_t qwMaskA, uint64_t qwMaskB)
{
    QVector<SensorEntry> aoList;
    const int32_t lSeries = oCard.lSeries();
    const uint32_t dwSeriesBit = lSeries >= 0 && lSeries < 32 ? 1u << lSeries : 0;
    for (const SensorRow& oRow : SENSORS) {
        const uint64_t qwMask = oRow.byMask == A ? qwMaskA : qwMaskB;
        if ((oRow.dwSeries & dwSeriesBit) && (qwMask >> oRow.byBit) & 1u)
            aoList.append({oRow.lRegister, QLatin1String(oRow.szName), oRow.lType, oRow.lGroup});
    }
    // Only a remote card knows its box; a local card never lists the box's sensors.
    if (oCard.bRemote && oCard.lLanbayType != 0) {
        const int32_t lRevision = oCard.lLanbayFwVersion;
        if (lRevision >= LANBAY_TEMPERATURE_REVISION)
            aoList.append({REG_LANBAY_TEMPERATURE, QStringLiteral("Temperature"), TEMPERATURE, LANBAY});
        if (lRevision >= LANBAY_FAN_REVISION) {
            aoList.append({REG_LANBAY_FAN0, QStringLiteral("Fan0"), FAN, LANBAY});
            if ((static_cast<uint32_t>(oCard.lLanbayType) >> 24) == LANBAY_SERIES_QX6)
                aoList.append({REG_LANBAY_FAN1, QStringLiteral("Fan1"), FAN, LANBAY});
        }
    }
    return aoList;
}

QString SensorTable::sFormat(int32_t lType, int32_t lValue)
{
    static const char* const s_aszSmall[] = {"%1 mV", "%1 mA", "%1 mW"};
    static const char* const s_aszLarge[] = {"%1 V", "%1 A", "%1 W"};
    switch (lType) {
    case VOLTAGE:
    case CURRENT:
    case POWER: {
        const bool bSmall = std::abs(static_cast<int64_t>(lValue)) < 1000;
        const double dValue = bSmall ? lValue : lValue / 1000.0;
        return QString::fromLatin1(bSmall ? s_aszSmall[lType] : s_aszLarge[lType]).arg(dValue, 6, 'f', 2);
    }
    case TEMPERATURE:
        return QStringLiteral("%1 \u00B0C").arg(lValue, 6);
    case FAN:
        return QStringLiteral("%1 RPM").arg(lValue, 6);
    default:
        return QString::number(lValue);
    }
}

QString SensorTable::sFormatFixedUnit(int32_t lType, int32_t lValue)
{
    static const char* const s_aszUnit[] = {"%1 V", "%1 A", "%1 W"};
    switch (lType) {
    case VOLTAGE:
    case CURRENT:
    case POWER:
        return QString::fromLatin1(s_aszUnit[lType]).arg(lValue / 1000.0, 7, 'f', 3);
    default:
        return sFormat(lType, lValue);
    }
}

namespace {

// Supply rails within 10 % of their nominal voltage, the negative charge
// pump likewise; temperatures from -20 to 85 degrees C; fans turning at
// 500 RPM at least.
constexpr SensorLimit s_aoLimits[] = {
    {"12V Bus", SensorTable::VOLTAGE, 10800, 13200}, {"12V Con", SensorTable::VOLTAGE, 10800, 13200},
    {"12V In", SensorTable::VOLTAGE, 10800, 13200},  {"3v3", SensorTable::VOLTAGE, 2970, 3630},
    {"2v5", SensorTable::VOLTAGE, 2250, 2750},       {"+5VA", SensorTable::VOLTAGE, 4500, 5500},
    {"+CP", SensorTable::VOLTAGE, 4500, 5500},       {"-CP", SensorTable::VOLTAGE, -5500, -4500},
    {nullptr, SensorTable::TEMPERATURE, -20, 85},    {nullptr, SensorTable::FAN, 500, 20000},
};

} // namespace

const SensorLimit* SensorTable::poLimit(const QString& sName, int32_t lType)
{
    for (const SensorLimit& oLimit : s_aoLimits)
        if (oLimit.lType == lType && (!oLimit.pszName || sName == QLatin1String(oLimit.pszName)))
            return &oLimit;
    return nullptr;
}

QString SensorTable::sGroupName(int32_t lGroup)
{
    switch (lGroup) {
    case BASE_CARD:
        return QStringLiteral("Base card");
    case MODULE:
        return QStringLiteral("Module");
    case LANBAY:
        return QStringLiteral("Lanbay");
    default:
        return QString();
    }
}

QString SensorTable::sSaveText(const QString& sCardName, const QStringList& asGroups, const QList<Rows>& aoRows)
{
    int lWidth = 0;
    for (const Rows& oRows : aoRows) {
        for (const auto& oRow : oRows)
            lWidth = std::max(lWidth, oRow.first.size() + 1);
    }
    QString sText = sCardName + QLatin1Char('\n');
    for (int g = 0; g < asGroups.size(); ++g) {
        sText += asGroups.at(g) + QLatin1Char('\n');
        for (const auto& oRow : aoRows.value(g)) {
            sText += QStringLiteral("    ") + (oRow.first + QLatin1Char(':')).leftJustified(lWidth) + QLatin1Char(' ') +
                     oRow.second + QLatin1Char('\n');
        }
    }
    return sText;
}
