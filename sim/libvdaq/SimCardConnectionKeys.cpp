#include "SimCardKeys.h"

#include "SimRegisters.h"
#include "SimScenario.h"

#include <QJsonArray>

using namespace SimScenarioValues;

namespace {

bool bParsePaths(const QJsonValue& oValue, const QString& sPlace, Problems& oProblems, QVector<SimPath>& aoOut)
{
    if (!oValue.isArray() || oValue.toArray().size() > SimReg::MAX_PATHS) {
        oProblems.vAdd(sPlace, QStringLiteral("expected an array of at most %1 paths").arg(SimReg::MAX_PATHS));
        return false;
    }
    const QJsonArray aPaths = oValue.toArray();
    for (int p = 0; p < aPaths.size(); ++p) {
        const QString sPath = QStringLiteral("%1[%2]").arg(sPlace).arg(p);
        const QJsonObject oPath = aPaths.at(p).toObject();
        SimPath oOut;
        uint32_t dwFeatures = 0;
        if (!bWord(oPath.value(QLatin1String("features")), dwFeatures)) {
            oProblems.vAdd(sPath + QStringLiteral(".features"), sNumberProblem());
            return false;
        }
        oOut.lFeatures = static_cast<int32_t>(dwFeatures);
        const QJsonArray aRanges = oPath.value(QLatin1String("ranges")).toArray();
        const QJsonArray aOffsets = oPath.value(QLatin1String("offsets")).toArray();
        if (aRanges.size() > SimReg::MAX_RANGES || aOffsets.size() > SimReg::MAX_RANGES) {
            oProblems.vAdd(sPath, QStringLiteral("at most %1 ranges").arg(SimReg::MAX_RANGES));
            return false;
        }
        for (int r = 0; r < aRanges.size(); ++r) {
            const QJsonArray aPair = aRanges.at(r).toArray();
            int32_t lMin = 0;
            int32_t lMax = 0;
            if (aPair.size() != 2 || !bInt(aPair.at(0), INT32_MIN, INT32_MAX, lMin) ||
                !bInt(aPair.at(1), INT32_MIN, INT32_MAX, lMax)) {
                oProblems.vAdd(QStringLiteral("%1.ranges[%2]").arg(sPath).arg(r),
                               QStringLiteral("expected [min mV, max mV]"));
                return false;
            }
            oOut.alRangeMin.append(lMin);
            oOut.alRangeMax.append(lMax);
        }
        for (int r = 0; r < aOffsets.size(); ++r) {
            const QJsonArray aPair = aOffsets.at(r).toArray();
            int32_t lMin = 0;
            int32_t lMax = 0;
            if (aPair.size() != 2 || !bInt(aPair.at(0), INT32_MIN, INT32_MAX, lMin) ||
                !bInt(aPair.at(1), INT32_MIN, INT32_MAX, lMax)) {
                oProblems.vAdd(QStringLiteral("%1.offsets[%2]").arg(sPath).arg(r),
                               QStringLiteral("expected [min %, max %]"));
                return false;
            }
            oOut.alOffsetMin.append(lMin);
            oOut.alOffsetMax.append(lMax);
        }
        aoOut.append(oOut);
    }
    return true;
}

} // namespace

namespace SimCardKeys {

bool bConnections(const QJsonObject& o, const QString& sPlace, Problems& oProblems, SimCardSpec& oCard)
{
    const KeyParser bField(o, sPlace, oProblems);
    bool bOk = true;
    bOk = bOk && bField(
                     "paths",
                     [&](const QJsonValue& v) {
                         oCard.bPathsGiven = true;
                         return bParsePaths(v, sPlace + QStringLiteral(".paths"), oProblems, oCard.aoPaths);
                     },
                     QStringLiteral("invalid paths"));
    bOk = bOk && bField(
                     "starhub",
                     [&](const QJsonValue& v) {
                         if (!v.isObject())
                             return false;
                         const QJsonObject oHub = v.toObject();
                         if (oHub.contains(QLatin1String("members")) &&
                             !bParseIndexList(oHub.value(QLatin1String("members")), oCard.oStarhub.alMembers))
                             return false;
                         if (oHub.contains(QLatin1String("connectors")) &&
                             !bParseIndexList(oHub.value(QLatin1String("connectors")), oCard.oStarhub.alConnectors))
                             return false;
                         if (oHub.contains(QLatin1String("openError")) &&
                             !bOpenError(oHub.value(QLatin1String("openError")), oCard.oStarhub.dwOpenError,
                                         oCard.oStarhub.sOpenErrorText))
                             return false;
                         return oCard.oStarhub.alConnectors.isEmpty() ||
                                oCard.oStarhub.alConnectors.size() == oCard.oStarhub.alMembers.size();
                     },
                     QStringLiteral(
                         "expected {\"members\": [list indices], \"connectors\": [same count], \"openError\": code}"));
    bOk = bOk && bField(
                     "lanbay",
                     [&](const QJsonValue& v) {
                         // A demo card inside a demo LAN box: the box model and serial.
                         const QJsonObject oBox = v.toObject();
                         if (!SimScenarioParser::bParseLanbayModel(oBox.value(QLatin1String("model")).toString(),
                                                                   oCard.oLanbay.dwType) ||
                             !oCard.oLanbay.dwType)
                             return false;
                         oCard.dwFeatures |= SimReg::FEAT_LANBAY;
                         oCard.oLanbay.dwFwVersion = 14;
                         oCard.oLanbay.dwProductionDate = (10 << 16) | 2024;
                         return !oBox.contains(QLatin1String("serial")) ||
                                bWord(oBox.value(QLatin1String("serial")), oCard.oLanbay.dwSerial);
                     },
                     QStringLiteral("expected {\"model\": \"QX2.4451-02\", \"serial\": n}"));
    return bOk;
}

} // namespace SimCardKeys
