#include "SimCardKeys.h"

#include <QJsonArray>
#include <QStringList>

using namespace SimScenarioValues;

namespace {

bool bParseIsp(const QJsonValue& oValue, SimIspSpec& oIsp)
{
    if (!oValue.isObject())
        return false;
    const QJsonObject o = oValue.toObject();
    static const QStringList s_asKeys = {"interface",    "signature",     "chain",       "brokenChain",    "eeprom",
                                         "eepromSilent", "boardRevision", "kernelFault", "eepromReadError"};
    for (const QString& sKey : o.keys()) {
        if (!s_asKeys.contains(sKey))
            return false;
    }
    if (o.contains(QLatin1String("interface"))) {
        if (!bInt(o.value(QLatin1String("interface")), 2, 3, oIsp.lInterface))
            return false;
    }
    if (o.contains(QLatin1String("signature")) && !bInt(o.value(QLatin1String("signature")), 0, 63, oIsp.lSignature))
        return false;
    if (o.contains(QLatin1String("boardRevision")) &&
        !bNumber(o.value(QLatin1String("boardRevision")), 0, UINT32_MAX, oIsp.llBoardRevision))
        return false;
    for (const char* szFlag : {"brokenChain", "eepromSilent"}) {
        const QJsonValue v = o.value(QLatin1String(szFlag));
        if (!v.isUndefined() && !v.isBool())
            return false;
    }
    oIsp.bBrokenChain = o.value(QLatin1String("brokenChain")).toBool();
    oIsp.bEepromSilent = o.value(QLatin1String("eepromSilent")).toBool();
    if (o.contains(QLatin1String("eepromReadError")) &&
        !bInt(o.value(QLatin1String("eepromReadError")), 0, 127, oIsp.lEepromReadError))
        return false;
    if (o.contains(QLatin1String("kernelFault"))) {
        const QJsonValue vFault = o.value(QLatin1String("kernelFault"));
        if (!vFault.isObject())
            return false;
        const QJsonObject of = vFault.toObject();
        for (const QString& sKey : of.keys()) {
            if (sKey != QLatin1String("kind") && sKey != QLatin1String("after"))
                return false;
        }
        static const QStringList s_asKinds = {"close", "stall", "overAnswer"};
        const int lKind = s_asKinds.indexOf(of.value(QLatin1String("kind")).toString());
        if (lKind < 0)
            return false;
        oIsp.eKernelFault = static_cast<SimIspSpec::KernelFault>(lKind + 1);
        if (of.contains(QLatin1String("after")) &&
            !bInt(of.value(QLatin1String("after")), 0, INT32_MAX, oIsp.lKernelFaultAfter))
            return false;
    }
    if (o.contains(QLatin1String("eeprom"))) {
        bool bOk = false;
        oIsp.baEeprom = baBlockData(o.value(QLatin1String("eeprom")).toString(), bOk);
        if (!bOk || oIsp.baEeprom.size() != 512)
            return false;
    }
    if (o.contains(QLatin1String("chain"))) {
        const QJsonValue vChain = o.value(QLatin1String("chain"));
        if (!vChain.isArray() || vChain.toArray().size() > 10)
            return false;
        oIsp.bChainGiven = true;
        for (const QJsonValue& vDevice : vChain.toArray()) {
            SimIspDeviceSpec oDevice;
            const QJsonObject od = vDevice.toObject();
            if (!vDevice.isObject() || !bWord(od.value(QLatin1String("device")), oDevice.dwCode))
                return false;
            if (od.contains(QLatin1String("idcode")) && !bWord(od.value(QLatin1String("idcode")), oDevice.dwIdcode))
                return false;
            uint32_t dwUser = 0;
            if (od.contains(QLatin1String("usercode"))) {
                if (!bWord(od.value(QLatin1String("usercode")), dwUser))
                    return false;
                oDevice.llUsercode = dwUser;
            }
            const QJsonValue vFail = od.value(QLatin1String("failVerify"));
            if (!vFail.isUndefined() && !vFail.isBool())
                return false;
            oDevice.bFailVerify = vFail.toBool();
            const QJsonValue vBlank = od.value(QLatin1String("blank"));
            if (!vBlank.isUndefined() && !vBlank.isBool())
                return false;
            oDevice.bBlank = vBlank.toBool();
            oIsp.aoChain.append(oDevice);
        }
    }
    return true;
}

} // namespace

namespace SimCardKeys {

bool bIsp(const QJsonObject& o, const QString& sPlace, Problems& oProblems, SimCardSpec& oCard)
{
    const KeyParser bField(o, sPlace, oProblems);
    bool bOk = true;
    bOk = bOk && bField(
                     "isp", [&](const QJsonValue& v) { return bParseIsp(v, oCard.oIsp); },
                     QStringLiteral("expected {\"interface\": 2 or 3, \"signature\": n, \"chain\": "
                                    "[{\"device\": code, \"idcode\": n, \"usercode\": n, \"failVerify\": "
                                    "bool, \"blank\": bool}], \"brokenChain\": bool, \"eeprom\": \"hex:...\" "
                                    "(512 bytes), \"eepromSilent\": bool, \"boardRevision\": n, \"kernelFault\": "
                                    "{\"kind\": \"close|stall|overAnswer\", \"after\": n}, \"eepromReadError\": "
                                    "word}"));
    return bOk;
}

} // namespace SimCardKeys
