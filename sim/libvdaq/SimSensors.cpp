#include "SimSensors.h"

#include "SimCard.h"
#include "SimRegisters.h"
#include "SimTransfer.h"

#include <QJsonArray>
#include <QJsonObject>
#include <array>
#include <chrono>
#include <cmath>
#include <memory>

namespace {

enum Kind
{
    VOLTAGE,
    CURRENT,
    POWER,
    TEMPERATURE,
    FAN
};

// Series that fit a sensor: bit 0 Cyr (7), 1 Dax (8), 2 Eon (9), 3 Fyn (10).
constexpr uint8_t CYR = 1, DAX = 2, EON = 4, FYN = 8, NEW = CYR | DAX | EON | FYN;

struct SensorRow
{
    int32_t lRegister;
    uint8_t byWord; // 0: mask A, 1: mask B
    uint8_t byBit;
    Kind eKind;
    int32_t lNominal; // idle value: mV, mA, mW, degrees C, RPM
    int32_t lLoad;    // added at full load (a transfer running for a while)
    uint8_t bySeries;
};

// The sensors a card of each series carries. Written apart from the
// program's monitor table on purpose: a fault there must not hide here.
constexpr std::array<SensorRow, 81> SENSORS{{
    {500025, 0, 0, TEMPERATURE, 52, 14, NEW},
    {500100, 0, 55, TEMPERATURE, 38, 6, NEW},
    {500103, 0, 56, TEMPERATURE, 44, 9, EON | FYN},
    {500026, 0, 1, TEMPERATURE, 47, 7, NEW},
    {500027, 0, 2, TEMPERATURE, 41, 5, NEW},
    {500046, 0, 32, TEMPERATURE, 46, 8, EON},
    {500047, 0, 33, TEMPERATURE, 47, 8, EON},
    {500048, 0, 34, TEMPERATURE, 45, 8, EON},
    {500049, 0, 35, TEMPERATURE, 46, 8, EON},
    {500074, 0, 48, TEMPERATURE, 40, 3, EON},
    {500050, 0, 36, TEMPERATURE, 45, 8, EON},
    {500051, 0, 37, TEMPERATURE, 46, 8, EON},
    {500052, 0, 38, TEMPERATURE, 44, 8, EON},
    {500053, 0, 39, TEMPERATURE, 45, 8, EON},
    {500075, 0, 49, TEMPERATURE, 40, 3, EON},
    {500090, 0, 3, TEMPERATURE, 49, 10, FYN},
    {500114, 0, 61, TEMPERATURE, 39, 4, FYN},
    {500000, 0, 4, VOLTAGE, 12040, -30, NEW},
    {500001, 0, 5, VOLTAGE, 12010, -30, DAX},
    {500003, 0, 7, VOLTAGE, 11980, -40, NEW},
    {500004, 0, 8, CURRENT, 1650, 700, NEW},
    {500005, 0, 9, POWER, 0, 0, NEW}, // 12V In times I_12V In
    {500006, 0, 10, VOLTAGE, 3302, -4, NEW},
    {500007, 0, 11, VOLTAGE, 2497, -3, NEW},
    {500008, 0, 12, VOLTAGE, 1000, -2, NEW},
    {500106, 0, 60, VOLTAGE, 997, -3, EON | FYN},
    {500105, 0, 59, CURRENT, 4200, 2600, EON | FYN},
    {500009, 0, 13, VOLTAGE, 1201, 0, NEW},
    {500010, 0, 14, VOLTAGE, 1003, -1, NEW},
    {500096, 0, 54, VOLTAGE, 1801, 0, EON | FYN},
    {500011, 0, 15, VOLTAGE, 1352, -2, NEW},
    {500012, 0, 16, VOLTAGE, 676, 0, CYR | DAX},
    {500094, 0, 50, VOLTAGE, 601, 0, EON},
    {500095, 0, 51, VOLTAGE, 600, 0, EON},
    {500097, 0, 52, VOLTAGE, 2502, 0, EON},
    {500098, 0, 53, VOLTAGE, 2499, 0, EON},
    {500013, 0, 17, VOLTAGE, 5020, -5, CYR | DAX},
    {500014, 0, 18, VOLTAGE, -5010, 5, CYR | DAX},
    {500015, 0, 19, VOLTAGE, 5003, -3, CYR | DAX},
    {500016, 0, 20, VOLTAGE, 1799, 0, CYR | DAX},
    {500017, 0, 21, VOLTAGE, 1801, 0, CYR | DAX},
    {500018, 0, 22, VOLTAGE, 6010, -4, CYR | DAX},
    {500019, 0, 23, VOLTAGE, -6005, 4, CYR | DAX},
    {500021, 0, 25, VOLTAGE, 3300, 0, DAX},
    {500020, 0, 24, VOLTAGE, -3301, 0, DAX},
    {500031, 0, 26, VOLTAGE, 1801, 0, DAX},
    {500032, 0, 27, VOLTAGE, 1799, 0, DAX},
    {500033, 0, 28, VOLTAGE, 3299, -2, EON},
    {500034, 0, 29, VOLTAGE, 2501, -2, EON},
    {500035, 0, 30, VOLTAGE, 3301, -2, EON},
    {500037, 0, 31, VOLTAGE, 2498, -2, EON},
    {500062, 0, 40, CURRENT, 118, 35, EON},
    {500063, 0, 41, CURRENT, 117, 35, EON},
    {500064, 0, 42, CURRENT, 121, 35, EON},
    {500065, 0, 43, CURRENT, 119, 35, EON},
    {500066, 0, 44, CURRENT, 118, 35, EON},
    {500067, 0, 45, CURRENT, 120, 35, EON},
    {500068, 0, 46, CURRENT, 117, 35, EON},
    {500069, 0, 47, CURRENT, 122, 35, EON},
    {500092, 0, 57, FAN, 4200, 1100, EON | FYN},
    {500093, 0, 58, FAN, 4150, 1100, EON | FYN},
    {500078, 1, 0, VOLTAGE, 1000, -2, EON},
    {500079, 1, 1, VOLTAGE, 1201, -1, EON},
    {500080, 1, 2, VOLTAGE, 1502, -1, EON},
    {500081, 1, 3, VOLTAGE, 1800, 0, EON},
    {500082, 1, 4, VOLTAGE, 2501, 0, EON},
    {500083, 1, 5, VOLTAGE, 3302, 0, EON},
    {500084, 1, 6, VOLTAGE, 5004, -3, EON},
    {500085, 1, 7, VOLTAGE, -5002, 3, EON},
    {500086, 1, 8, VOLTAGE, 6003, -3, EON},
    {500087, 1, 9, VOLTAGE, -6001, 3, EON},
    {500088, 1, 10, VOLTAGE, 999, -1, EON},
    {500107, 1, 11, VOLTAGE, 1001, -1, EON},
    {500108, 1, 12, VOLTAGE, 1199, -1, EON},
    {500109, 1, 13, VOLTAGE, 1800, 0, EON},
    {500110, 1, 14, VOLTAGE, 2500, 0, EON},
    {500111, 1, 15, VOLTAGE, 3300, 0, EON},
    {500112, 1, 16, VOLTAGE, 4999, -2, EON},
    {400015, 2, 0, TEMPERATURE, 34, 2, 0}, // LAN box: on every card inside a box
    {400013, 2, 1, FAN, 2800, 300, 0},
    {400014, 2, 2, FAN, 2750, 300, 0},
}};

constexpr int32_t REG_12V_IN = 500003;
constexpr int32_t REG_I_12V_IN = 500004;
constexpr int32_t REG_P_12V_IN = 500005;

// Seconds a card takes to get (1 - 1/e) of the way to its new temperature.
constexpr double HEAT_TIME_CONSTANT_S = 3.0;

uint8_t bySeriesBit(int32_t lSeries)
{
    return lSeries >= 7 && lSeries <= 10 ? static_cast<uint8_t>(1u << (lSeries - 7)) : 0;
}

// A fixed sequence per card, register and read: the same run reads the same
// noise, so a test that fails fails again.
double dNoise(uint64_t qwSeed)
{
    uint64_t z = qwSeed + 0x9E3779B97F4A7C15ull;
    z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9ull;
    z = (z ^ (z >> 27)) * 0x94D049BB133111EBull;
    z ^= z >> 31;
    return static_cast<double>(z >> 11) / static_cast<double>(1ull << 53) * 2.0 - 1.0; // -1 .. 1
}

// The card's state, shared by its sensor hooks (which run with the card locked).
struct SensorState
{
    std::chrono::steady_clock::time_point oLast = std::chrono::steady_clock::now();
    std::chrono::steady_clock::time_point oStart = oLast;
    double dHeat = 0.0; // 0 idle, 1 fully warmed by load
    uint64_t qwReads = 0;
    int32_t lFailRegisterReads = 0;
    uint64_t qwSeed = 0;
};

double dAdvance(SimCard& oCard, SensorState& oState)
{
    const auto oNow = std::chrono::steady_clock::now();
    const double dSeconds = std::chrono::duration<double>(oNow - oState.oLast).count();
    oState.oLast = oNow;
    const bool bLoaded = oCard.poTransfer() && oCard.poTransfer()->bRunning();
    const double dTarget = bLoaded ? 1.0 : 0.0;
    oState.dHeat += (dTarget - oState.dHeat) * (1.0 - std::exp(-dSeconds / HEAT_TIME_CONSTANT_S));
    return std::chrono::duration<double>(oNow - oState.oStart).count();
}

int32_t lValue(const SensorRow& oRow, int32_t lNominal, const SensorState& oState, double dSeconds)
{
    const double dNoiseNow = dNoise(oState.qwSeed ^ (static_cast<uint64_t>(oRow.lRegister) << 32) ^ oState.qwReads);
    // A slow wander of a few tenths, as room air and supply do.
    const double dWander = std::sin(dSeconds / 23.0 + oRow.lRegister % 7);
    double dValue = lNominal + oRow.lLoad * oState.dHeat;
    switch (oRow.eKind) {
    case TEMPERATURE:
        dValue += 0.6 * dWander + 0.4 * dNoiseNow;
        break;
    case FAN:
        dValue += 40.0 * dWander + 25.0 * dNoiseNow;
        break;
    case VOLTAGE:
        dValue += std::abs(lNominal) * (0.0008 * dWander + 0.0005 * dNoiseNow);
        break;
    case CURRENT:
    case POWER:
        dValue += std::abs(lNominal) * (0.01 * dWander + 0.006 * dNoiseNow);
        break;
    }
    return static_cast<int32_t>(std::lround(dValue));
}

const SensorRow* poRow(int32_t lRegister)
{
    for (const SensorRow& oRow : SENSORS) {
        if (oRow.lRegister == lRegister)
            return &oRow;
    }
    return nullptr;
}

bool bNumber(const QJsonValue& v, int64_t llMin, int64_t llMax, int64_t& llOut)
{
    if (v.isDouble()) {
        const double d = v.toDouble();
        if (d != std::floor(d) || d < static_cast<double>(llMin) || d > static_cast<double>(llMax))
            return false;
        llOut = static_cast<int64_t>(d);
        return true;
    }
    if (!v.isString())
        return false;
    const QString s = v.toString().trimmed();
    bool bOk = false;
    const qlonglong ll =
        s.startsWith(QLatin1String("0x"), Qt::CaseInsensitive) ? s.mid(2).toLongLong(&bOk, 16) : s.toLongLong(&bOk, 10);
    if (!bOk || ll < llMin || ll > llMax)
        return false;
    llOut = ll;
    return true;
}

bool bMask(const QJsonValue& v, uint64_t& qwOut)
{
    if (v.isString()) {
        const QString s = v.toString().trimmed();
        bool bOk = false;
        const qulonglong qw = s.startsWith(QLatin1String("0x"), Qt::CaseInsensitive) ? s.mid(2).toULongLong(&bOk, 16)
                                                                                     : s.toULongLong(&bOk, 10);
        qwOut = qw;
        return bOk;
    }
    int64_t ll = 0;
    if (!bNumber(v, 0, (int64_t{1} << 53), ll))
        return false;
    qwOut = static_cast<uint64_t>(ll);
    return true;
}

} // namespace

namespace SimSensors {

uint64_t qwDefaultMaskA(int32_t lSeries)
{
    const uint8_t bySeries = bySeriesBit(lSeries);
    uint64_t qwMask = 0;
    for (const SensorRow& oRow : SENSORS) {
        if (oRow.byWord == 0 && (oRow.bySeries & bySeries))
            qwMask |= uint64_t{1} << oRow.byBit;
    }
    return qwMask;
}

uint64_t qwDefaultMaskB(int32_t lSeries)
{
    const uint8_t bySeries = bySeriesBit(lSeries);
    uint64_t qwMask = 0;
    for (const SensorRow& oRow : SENSORS) {
        if (oRow.byWord == 1 && (oRow.bySeries & bySeries))
            qwMask |= uint64_t{1} << oRow.byBit;
    }
    return qwMask;
}

void vOnCardBuilt(SimCard& oCard)
{
    const SimCardSpec& oSpec = oCard.oSpec();
    if (oSpec.eKind != SimCardSpec::CARD)
        return;
    const SimSensorSpec& oSensors = oSpec.oSensors;
    const int32_t lSeries = oSpec.lSeries();
    const uint64_t qwMaskA = oSensors.bMaskAGiven ? oSensors.qwMaskA : qwDefaultMaskA(lSeries);
    const uint64_t qwMaskB = oSensors.bMaskBGiven ? oSensors.qwMaskB : qwDefaultMaskB(lSeries);
    // A register the scenario declares absent stays absent (a card whose masks cannot be read).
    if (!oSpec.alAbsent.contains(REG_MASK_A))
        oCard.vDefine(REG_MASK_A, static_cast<int64_t>(qwMaskA));
    if (!oSpec.alAbsent.contains(REG_MASK_B))
        oCard.vDefine(REG_MASK_B, static_cast<int64_t>(qwMaskB));

    auto poState = std::make_shared<SensorState>();
    poState->qwSeed = static_cast<uint64_t>(oSpec.lSerial) * 0x100000001B3ull ^ oSpec.dwType;
    const bool bInBox = oSpec.oLanbay.dwType != 0;
    for (const SensorRow& oRow : SENSORS) {
        const bool bFits = oRow.byWord == 2 ? bInBox : (oRow.bySeries & bySeriesBit(lSeries)) != 0;
        if (!bFits || oSpec.alAbsent.contains(oRow.lRegister))
            continue;
        const bool bFixed = oSensors.oValues.contains(oRow.lRegister);
        const int32_t lFixed = oSensors.oValues.value(oRow.lRegister);
        const bool bFails = oSensors.lFailRegister == oRow.lRegister;
        SimRegisterHook oHook;
        oHook.fnRead = [poState, &oRow, bFixed, lFixed, bFails, oSensors](SimCard& oSelf, int64_t& llValue,
                                                                          SimError& oError) -> uint32_t {
            SensorState& oState = *poState;
            const double dSeconds = dAdvance(oSelf, oState);
            ++oState.qwReads;
            if (bFails && oSensors.alFailReads.contains(++oState.lFailRegisterReads))
                return oError.dwSet(oSensors.dwFailCode, oRow.lRegister, 0,
                                    QStringLiteral("Sensor register %1 did not answer").arg(oRow.lRegister));
            if (bFixed) {
                llValue = lFixed;
            } else if (oRow.eKind == POWER && oRow.lRegister == REG_P_12V_IN) {
                const SensorRow* poVolt = poRow(REG_12V_IN);
                const SensorRow* poAmp = poRow(REG_I_12V_IN);
                const int64_t llVolt = lValue(*poVolt, poVolt->lNominal, oState, dSeconds);
                const int64_t llAmp = lValue(*poAmp, poAmp->lNominal, oState, dSeconds);
                llValue = llVolt * llAmp / 1000;
            } else {
                llValue = lValue(oRow, oRow.lNominal, oState, dSeconds);
            }
            return SimErr::OK;
        };
        oCard.vDefine(oRow.lRegister, 0);
        oCard.vSetHook(oRow.lRegister, std::move(oHook));
    }
}

bool bParse(const QJsonValue& oValue, SimSensorSpec& oOut)
{
    if (!oValue.isObject())
        return false;
    const QJsonObject o = oValue.toObject();
    if (o.contains(QLatin1String("maskA"))) {
        if (!bMask(o.value(QLatin1String("maskA")), oOut.qwMaskA))
            return false;
        oOut.bMaskAGiven = true;
    }
    if (o.contains(QLatin1String("maskB"))) {
        if (!bMask(o.value(QLatin1String("maskB")), oOut.qwMaskB))
            return false;
        oOut.bMaskBGiven = true;
    }
    const QJsonValue oValues = o.value(QLatin1String("values"));
    if (!oValues.isUndefined()) {
        if (!oValues.isObject())
            return false;
        const QJsonObject oMap = oValues.toObject();
        for (auto it = oMap.begin(); it != oMap.end(); ++it) {
            int64_t llRegister = 0;
            int64_t llValue = 0;
            if (!bNumber(QJsonValue(it.key()), 0, INT32_MAX, llRegister) || !poRow(static_cast<int32_t>(llRegister)) ||
                !bNumber(it.value(), INT32_MIN, INT32_MAX, llValue))
                return false;
            oOut.oValues.insert(static_cast<int32_t>(llRegister), static_cast<int32_t>(llValue));
        }
    }
    const QJsonValue oFail = o.value(QLatin1String("failReads"));
    if (!oFail.isUndefined()) {
        const QJsonObject oF = oFail.toObject();
        int64_t llRegister = 0;
        int64_t llCode = 0;
        if (!oFail.isObject() || !bNumber(oF.value(QLatin1String("register")), 0, INT32_MAX, llRegister) ||
            !poRow(static_cast<int32_t>(llRegister)) ||
            !bNumber(oF.value(QLatin1String("code")), 1, UINT32_MAX, llCode) ||
            !oF.value(QLatin1String("reads")).isArray())
            return false;
        oOut.lFailRegister = static_cast<int32_t>(llRegister);
        oOut.dwFailCode = static_cast<uint32_t>(llCode);
        for (const QJsonValue& v : oF.value(QLatin1String("reads")).toArray()) {
            int64_t llRead = 0;
            if (!bNumber(v, 1, INT32_MAX, llRead))
                return false;
            oOut.alFailReads.append(static_cast<int32_t>(llRead));
        }
    }
    return true;
}

} // namespace SimSensors
