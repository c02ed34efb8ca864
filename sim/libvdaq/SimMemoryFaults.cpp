#include "SimMemoryFaults.h"

#include "SimScenarioValues.h"

#include <QJsonArray>
#include <QJsonObject>
#include <algorithm>
#include <cmath>
#include <cstring>

namespace {

// A well-mixed 32-bit value of a word address, the read number and the seed
// (the finaliser of splitmix64): whether a flaky bit flips.
uint32_t dwMix(uint64_t qwAddress, uint64_t qwRead, uint32_t dwSeed)
{
    uint64_t z = qwAddress * 0x9E3779B97F4A7C15ull ^ (qwRead + 1) * 0xBF58476D1CE4E5B9ull ^ dwSeed;
    z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9ull;
    z = (z ^ (z >> 27)) * 0x94D049BB133111EBull;
    return static_cast<uint32_t>((z ^ (z >> 31)) >> 32);
}

uint32_t dwFaultyWord(const SimMemoryRangeFault& o, uint64_t qwWordAddress, uint32_t dwWord, uint64_t qwRead)
{
    switch (o.eKind) {
    case SimMemoryRangeFault::STUCK:
        return (dwWord & ~o.dwMask) | o.dwValue;
    case SimMemoryRangeFault::DEAD:
        return o.dwValue;
    case SimMemoryRangeFault::FLAKY:
        return dwMix(qwWordAddress, qwRead, o.dwSeed) < o.dwRate ? dwWord ^ o.dwMask : dwWord;
    }
    return dwWord;
}

bool bParseOne(const QJsonValue& oItem, int64_t llMemBytes, SimMemoryRangeFault& oFault)
{
    if (!oItem.isObject())
        return false;
    const QJsonObject o = oItem.toObject();
    int64_t llAddress = 0;
    int64_t llLength = 0;
    if (!SimScenarioValues::bNumber(o.value(QLatin1String("address")), 0, llMemBytes - 1, llAddress) ||
        !SimScenarioValues::bNumber(o.value(QLatin1String("length")), 4, llMemBytes, llLength) || llAddress % 4 != 0 ||
        llLength % 4 != 0 || llAddress + llLength > llMemBytes)
        return false;
    oFault.qwAddress = static_cast<uint64_t>(llAddress);
    oFault.qwLength = static_cast<uint64_t>(llLength);
    const QString sKind = o.value(QLatin1String("kind")).toString();
    int64_t llBit = 0;
    int64_t llValue = 0;
    if (sKind == QLatin1String("stuck") || sKind == QLatin1String("flaky")) {
        if (!SimScenarioValues::bNumber(o.value(QLatin1String("bit")), 0, 31, llBit))
            return false;
        oFault.dwMask = 1u << llBit;
    }
    if (sKind == QLatin1String("stuck")) {
        if (!SimScenarioValues::bNumber(o.value(QLatin1String("value")), 0, 1, llValue))
            return false;
        oFault.eKind = SimMemoryRangeFault::STUCK;
        oFault.dwValue = llValue ? oFault.dwMask : 0;
        return true;
    }
    if (sKind == QLatin1String("dead")) {
        const QJsonValue oValue = o.value(QLatin1String("value"));
        if (!oValue.isUndefined() && !SimScenarioValues::bNumber(oValue, 0, UINT32_MAX, llValue))
            return false;
        oFault.eKind = SimMemoryRangeFault::DEAD;
        oFault.dwValue = static_cast<uint32_t>(llValue);
        return true;
    }
    if (sKind == QLatin1String("flaky")) {
        const QJsonValue oRate = o.value(QLatin1String("rate"));
        const double dRate = oRate.toDouble(-1.0);
        if (!oRate.isDouble() || !(dRate > 0.0) || dRate > 1.0)
            return false;
        int64_t llSeed = 1;
        const QJsonValue oSeed = o.value(QLatin1String("seed"));
        if (!oSeed.isUndefined() && !SimScenarioValues::bNumber(oSeed, 0, UINT32_MAX, llSeed))
            return false;
        oFault.eKind = SimMemoryRangeFault::FLAKY;
        oFault.dwRate = static_cast<uint32_t>(std::min(4294967295.0, std::round(dRate * 4294967296.0)));
        oFault.dwSeed = static_cast<uint32_t>(llSeed);
        return true;
    }
    return false;
}

} // namespace

namespace SimMemoryFaults {

bool bParse(const QJsonValue& oValue, int64_t llMemBytes, QVector<SimMemoryRangeFault>& aoOut)
{
    if (!oValue.isArray() || oValue.toArray().size() > MAX_FAULTS)
        return false;
    QVector<SimMemoryRangeFault> ao;
    for (const QJsonValue& oItem : oValue.toArray()) {
        SimMemoryRangeFault oFault;
        if (!bParseOne(oItem, llMemBytes, oFault))
            return false;
        ao.append(oFault);
    }
    aoOut = ao;
    return true;
}

QString sExpected()
{
    return QStringLiteral("expected at most %1 of {\"kind\": \"stuck\", \"address\": a, \"length\": n, \"bit\": 0-31, "
                          "\"value\": 0|1}, {\"kind\": \"dead\", \"address\": a, \"length\": n, \"value\": word}, "
                          "{\"kind\": \"flaky\", \"address\": a, \"length\": n, \"bit\": 0-31, \"rate\": 0-1, "
                          "\"seed\": n}, whole words inside the memory")
        .arg(MAX_FAULTS);
}

void vApply(const QVector<SimMemoryRangeFault>& aoFaults, QVector<uint64_t>& aqwPasses, uint64_t qwOffset,
            uint8_t* pbyData, uint64_t qwLen)
{
    aqwPasses.resize(aoFaults.size());
    for (int i = 0; i < aoFaults.size(); ++i) {
        const SimMemoryRangeFault& o = aoFaults.at(i);
        if (o.qwAddress >= qwOffset && o.qwAddress < qwOffset + qwLen)
            ++aqwPasses[i];
        const uint64_t qwRead = aqwPasses.at(i);
        const uint64_t qwFrom = std::max(qwOffset, o.qwAddress);
        const uint64_t qwTo = std::min(qwOffset + qwLen, o.qwAddress + o.qwLength);
        // Word by word; a read that begins or ends inside a word changes only
        // the bytes it holds.
        for (uint64_t qwWord = qwFrom & ~uint64_t{3}; qwWord < qwTo; qwWord += 4) {
            uint8_t aby[4] = {};
            const uint64_t qwFirst = std::max(qwWord, qwOffset);
            const uint64_t qwEnd = std::min(qwWord + 4, qwOffset + qwLen);
            std::memcpy(aby + (qwFirst - qwWord), pbyData + (qwFirst - qwOffset), qwEnd - qwFirst);
            uint32_t dwWord = 0;
            std::memcpy(&dwWord, aby, 4);
            dwWord = dwFaultyWord(o, qwWord, dwWord, qwRead);
            std::memcpy(aby, &dwWord, 4);
            std::memcpy(pbyData + (qwFirst - qwOffset), aby + (qwFirst - qwWord), qwEnd - qwFirst);
        }
    }
}

} // namespace SimMemoryFaults
