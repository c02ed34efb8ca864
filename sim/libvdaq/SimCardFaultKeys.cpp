#include "SimCardKeys.h"

#include "SimMemoryFaults.h"

#include <QJsonArray>

#include <limits>

using namespace SimScenarioValues;

namespace {

constexpr int64_t MAX_MEMORY_ERRORS = int64_t{1} << 20;

// Memory bit errors: an address, or {"address", "bit", "writes", "count", "stride"}
// for a row of count errors stride bytes apart. Every address must lie in the memory.
bool bMemoryErrors(const QJsonValue& oValue, int64_t llMemBytes, QVector<SimMemoryError>& aoOut)
{
    if (!oValue.isArray())
        return false;
    for (const QJsonValue& oItem : oValue.toArray()) {
        const QJsonObject o = oItem.toObject();
        const QJsonValue oAddress = oItem.isObject() ? o.value(QLatin1String("address")) : oItem;
        int64_t llAddress = 0;
        int64_t llBit = 0;
        int64_t llCount = 1;
        int64_t llStride = 4;
        SimMemoryError oError;
        if (!bNumber(oAddress, 0, llMemBytes - 1, llAddress))
            return false;
        if (oItem.isObject()) {
            if ((o.contains(QLatin1String("bit")) && !bNumber(o.value(QLatin1String("bit")), 0, 7, llBit)) ||
                (o.contains(QLatin1String("count")) &&
                 !bNumber(o.value(QLatin1String("count")), 1, MAX_MEMORY_ERRORS, llCount)) ||
                (o.contains(QLatin1String("stride")) &&
                 !bNumber(o.value(QLatin1String("stride")), 1, llMemBytes, llStride)))
                return false;
            const QJsonValue oWrites = o.value(QLatin1String("writes"));
            if (!oWrites.isUndefined()) {
                if (!oWrites.isArray() || oWrites.toArray().isEmpty())
                    return false;
                for (const QJsonValue& oWrite : oWrites.toArray()) {
                    int32_t l = 0;
                    if (!bInt(oWrite, 1, INT32_MAX, l))
                        return false;
                    oError.alWrites.append(l);
                }
            }
        }
        if (llAddress + (llCount - 1) * llStride >= llMemBytes || aoOut.size() + llCount > MAX_MEMORY_ERRORS)
            return false;
        oError.byBit = static_cast<uint8_t>(llBit);
        for (int64_t i = 0; i < llCount; ++i) {
            oError.qwAddress = static_cast<uint64_t>(llAddress + i * llStride);
            aoOut.append(oError);
        }
    }
    return true;
}

} // namespace

namespace SimCardKeys {

bool bFaults(const QJsonObject& o, const QString& sPlace, Problems& oProblems, SimCardSpec& oCard)
{
    const KeyParser bField(o, sPlace, oProblems);
    bool bOk = true;
    bOk = bOk &&
          bField(
              "memoryErrors",
              [&](const QJsonValue& v) { return bMemoryErrors(v, oCard.llMemBytes, oCard.aoMemoryErrors); },
              QStringLiteral("expected an array of byte addresses inside the memory or {\"address\": a, \"bit\": 0-7, "
                             "\"writes\": [n, ...], \"count\": n, \"stride\": bytes}, at most %1 errors")
                  .arg(MAX_MEMORY_ERRORS));
    bOk = bOk &&
          bField(
              "memoryFaults",
              [&](const QJsonValue& v) { return SimMemoryFaults::bParse(v, oCard.llMemBytes, oCard.aoMemoryFaults); },
              SimMemoryFaults::sExpected());
    bOk = bOk &&
          bField(
              "transferTimeout",
              [&](const QJsonValue& v) {
                  const QJsonObject o = v.toObject();
                  int64_t llAfter = 0;
                  if (!v.isObject() ||
                      (o.contains(QLatin1String("afterBytes")) &&
                       !bNumber(o.value(QLatin1String("afterBytes")), 0, std::numeric_limits<int64_t>::max(), llAfter)))
                      return false;
                  oCard.oTransferFaults.qwStallAfter = static_cast<uint64_t>(llAfter);
                  return bFaultDirection(o.value(QLatin1String("direction")), oCard.oTransferFaults.lStallDirection);
              },
              QStringLiteral("expected {\"afterBytes\": n, \"direction\": \"write\", \"read\" or \"both\"}"));
    bOk = bOk && bField(
                     "clockNotLocked",
                     [&](const QJsonValue& v) {
                         oCard.oTransferFaults.bClockNotLocked = v.toBool();
                         return v.isBool();
                     },
                     QStringLiteral("expected true or false"));
    bOk = bOk &&
          bField(
              "transferError",
              [&](const QJsonValue& v) {
                  SimTransferFaults& oFaults = oCard.oTransferFaults;
                  return bOpenError(v, oFaults.dwDefineError, oFaults.sDefineErrorText) &&
                         bFaultDirection(v.toObject().value(QLatin1String("direction")), oFaults.lDefineErrorDirection);
              },
              QStringLiteral("expected a non-zero error code or {\"code\": n, \"text\": \"...\", "
                             "\"direction\": \"write\", \"read\" or \"both\"}"));
    return bOk;
}

bool bTransferSpeed(const QJsonObject& o, const QString& sPlace, Problems& oProblems, SimCardSpec& oCard)
{
    const KeyParser bField(o, sPlace, oProblems);
    bool bOk = true;
    bOk = bOk && bField(
                     "transferRate",
                     [&](const QJsonValue& v) {
                         int64_t ll = 0;
                         if (!bNumber(v, 0, int64_t{1} << 24, ll))
                             return false;
                         oCard.qwTransferRate = static_cast<uint64_t>(ll) * 1000000u;
                         return true;
                     },
                     QStringLiteral("expected a rate in MB/s, 0 to 16777216"));
    bOk = bOk && bField(
                     "transferLatencyUs",
                     [&](const QJsonValue& v) {
                         return bWord(v, oCard.dwTransferLatencyUs) && oCard.dwTransferLatencyUs <= 1000000;
                     },
                     QStringLiteral("expected a time in microseconds, 0 to 1000000"));
    return bOk;
}

} // namespace SimCardKeys
