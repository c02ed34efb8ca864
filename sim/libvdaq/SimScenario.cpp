#include "SimScenario.h"

#include "SimCalibration.h"
#include "SimMemoryFaults.h"
#include "SimRegisters.h"
#include "SimSensors.h"

#include <QFile>
#include <QHostAddress>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QRegularExpression>

#include <cmath>
#include <limits>

const SimBoxSpec* SimScenario::poBox(const QString& sName) const
{
    for (const SimBoxSpec& oBox : aoBoxes) {
        if (oBox.sName == sName)
            return &oBox;
    }
    return nullptr;
}

namespace {

constexpr int64_t MIB = 1024 * 1024;
constexpr int32_t MAX_REPLY_DELAY_MS = 60000;
constexpr int64_t MAX_CONT_BUF_MB = 1024;

// Collects problems with the file name and the place in the document.
class Problems
{
public:
    Problems(const QString& sFile, QStringList& asErrors) : m_sFile(sFile), m_asErrors(asErrors) {}
    void vAdd(const QString& sPlace, const QString& sProblem)
    {
        m_asErrors.append(QStringLiteral("%1: %2: %3").arg(m_sFile, sPlace, sProblem));
    }

private:
    QString m_sFile;
    QStringList& m_asErrors;
};

// A number as JSON number, decimal text or 0x... text, within [llMin, llMax].
bool bNumber(const QJsonValue& oValue, int64_t llMin, int64_t llMax, int64_t& llOut)
{
    if (oValue.isDouble()) {
        const double d = oValue.toDouble();
        if (!std::isfinite(d) || d != std::floor(d) || d < static_cast<double>(llMin) || d > static_cast<double>(llMax))
            return false;
        llOut = static_cast<int64_t>(d);
        return true;
    }
    if (!oValue.isString())
        return false;
    const QString sText = oValue.toString().trimmed();
    bool bOk = false;
    qlonglong llValue = 0;
    if (sText.startsWith(QLatin1String("0x"), Qt::CaseInsensitive)) {
        const qulonglong qwValue = sText.mid(2).toULongLong(&bOk, 16);
        llValue = static_cast<qlonglong>(qwValue);
        if (bOk && qwValue > static_cast<qulonglong>(std::numeric_limits<int64_t>::max()))
            bOk = false;
    } else {
        llValue = sText.toLongLong(&bOk, 10);
    }
    if (!bOk || llValue < llMin || llValue > llMax)
        return false;
    llOut = llValue;
    return true;
}

// A 32-bit word: signed or unsigned spelling both accepted, stored as the bits.
bool bWord(const QJsonValue& oValue, uint32_t& dwOut)
{
    int64_t ll = 0;
    if (!bNumber(oValue, std::numeric_limits<int32_t>::min(), std::numeric_limits<uint32_t>::max(), ll))
        return false;
    dwOut = static_cast<uint32_t>(ll);
    return true;
}

bool bInt(const QJsonValue& oValue, int64_t llMin, int64_t llMax, int32_t& lOut)
{
    int64_t ll = 0;
    if (!bNumber(oValue, llMin, llMax, ll))
        return false;
    lOut = static_cast<int32_t>(ll);
    return true;
}

QString sNumberProblem()
{
    return QStringLiteral("expected a number (decimal or 0x... text)");
}

// Error spec: a code or {"code": n, "text": "..."}.
bool bOpenError(const QJsonValue& oValue, uint32_t& dwCode, QString& sText)
{
    if (oValue.isObject()) {
        const QJsonObject o = oValue.toObject();
        if (!bWord(o.value(QLatin1String("code")), dwCode) || dwCode == 0)
            return false;
        sText = o.value(QLatin1String("text")).toString();
        return true;
    }
    return bWord(oValue, dwCode) && dwCode != 0;
}

QByteArray baBlockData(const QString& sText, bool& bOk)
{
    bOk = true;
    if (sText.startsWith(QLatin1String("hex:"))) {
        const QByteArray baHex = sText.mid(4).toLatin1();
        static const QRegularExpression s_oHex(QStringLiteral("^([0-9a-fA-F]{2})*$"));
        bOk = s_oHex.match(QString::fromLatin1(baHex)).hasMatch();
        return bOk ? QByteArray::fromHex(baHex) : QByteArray();
    }
    if (sText.startsWith(QLatin1String("base64:"))) {
        const auto oResult =
            QByteArray::fromBase64Encoding(sText.mid(7).toLatin1(), QByteArray::AbortOnBase64DecodingErrors);
        bOk = static_cast<bool>(oResult);
        return oResult.decoded;
    }
    return sText.toLatin1();
}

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

bool bParseIndexList(const QJsonValue& oValue, QVector<int32_t>& alOut)
{
    if (!oValue.isArray() || oValue.toArray().size() > SimReg::SYNC_MAX_MEMBERS)
        return false;
    for (const QJsonValue& oItem : oValue.toArray()) {
        int32_t l = 0;
        if (!bInt(oItem, 0, 0xFFFF, l))
            return false;
        alOut.append(l);
    }
    return true;
}

// Fault direction: "write" (to the card), "read" (from the card) or "both" (default).
bool bFaultDirection(const QJsonValue& oValue, int32_t& lOut)
{
    lOut = SimTransferFaults::BOTH;
    if (oValue.isUndefined())
        return true;
    const QString s = oValue.toString();
    if (s == QLatin1String("write"))
        lOut = SimTransferFaults::TO_CARD;
    else if (s == QLatin1String("read"))
        lOut = SimTransferFaults::FROM_CARD;
    else if (s != QLatin1String("both"))
        return false;
    return true;
}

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

// One card; false (with a problem recorded) when it must be skipped.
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

bool bParseCard(const QJsonValue& oValue, const QString& sPlace, Problems& oProblems, SimCardSpec& oCard)
{
    if (!oValue.isObject()) {
        oProblems.vAdd(sPlace, QStringLiteral("expected an object"));
        return false;
    }
    const QJsonObject o = oValue.toObject();
    oCard.sOrigin = sPlace;
    auto bField = [&](const char* szKey, auto fnParse, const QString& sProblem) {
        const QJsonValue oField = o.value(QLatin1String(szKey));
        if (oField.isUndefined())
            return true;
        if (fnParse(oField))
            return true;
        oProblems.vAdd(sPlace + QLatin1Char('.') + QLatin1String(szKey), sProblem);
        return false;
    };
    if (!o.contains(QLatin1String("type"))) {
        oProblems.vAdd(sPlace, QStringLiteral("\"type\" (card type code) is missing"));
        return false;
    }
    bool bOk = bField(
        "type", [&](const QJsonValue& v) { return bWord(v, oCard.dwType); }, sNumberProblem());
    bOk = bOk && bField(
                     "serial", [&](const QJsonValue& v) { return bInt(v, 0, INT32_MAX, oCard.lSerial); },
                     QStringLiteral("expected a serial number 0 to 2147483647"));
    bOk = bOk && bField(
                     "memoryMB",
                     [&](const QJsonValue& v) {
                         int64_t ll = 0;
                         if (!bNumber(v, 0, int64_t{1} << 30, ll))
                             return false;
                         oCard.llMemBytes = ll * MIB;
                         return true;
                     },
                     QStringLiteral("expected a size in MByte"));
    bOk = bOk &&
          bField(
              "memory",
              [&](const QJsonValue& v) { return bNumber(v, 0, std::numeric_limits<int64_t>::max(), oCard.llMemBytes); },
              QStringLiteral("expected a size in bytes"));
    bOk = bOk && bField(
                     "features", [&](const QJsonValue& v) { return bWord(v, oCard.dwFeatures); }, sNumberProblem());
    bOk =
        bOk && bField(
                   "extFeatures", [&](const QJsonValue& v) { return bWord(v, oCard.dwExtFeatures); }, sNumberProblem());
    bOk = bOk && bField(
                     "quartz2", [&](const QJsonValue& v) { return bInt(v, 0, INT32_MAX, oCard.lQuartz2); },
                     QStringLiteral("expected a frequency in Hz"));
    bOk = bOk && bField(
                     "customCode",
                     [&](const QJsonValue& v) {
                         int32_t l = 0;
                         if (!bInt(v, 0, 255, l))
                             return false;
                         oCard.dwFwCustomCode = static_cast<uint32_t>(l);
                         return true;
                     },
                     QStringLiteral("expected a code 0 to 255"));
    bOk = bOk && bField(
                     "customText",
                     [&](const QJsonValue& v) {
                         oCard.sCustomText = v.toString();
                         return v.isString() && oCard.sCustomText.size() < 100;
                     },
                     QStringLiteral("expected a text of fewer than 100 characters"));
    bOk = bOk && bField(
                     "modification",
                     [&](const QJsonValue& v) {
                         oCard.sModification = v.toString();
                         return v.isString() && oCard.sModification.size() <= 15;
                     },
                     QStringLiteral("expected a text of at most 15 characters"));
    bOk = bOk && bField(
                     "demo",
                     [&](const QJsonValue& v) {
                         if (v.isBool()) {
                             oCard.bDemo = v.toBool();
                             return true;
                         }
                         oCard.bDemo = true;
                         return bInt(v, 1, 99, oCard.lDemoNumber);
                     },
                     QStringLiteral("expected true, false or a demo card number 1 to 99"));
    bOk = bOk && bField(
                     "fwVariants",
                     [&](const QJsonValue& v) {
                         if (!v.isArray() || v.toArray().isEmpty() || v.toArray().size() > 256)
                             return false;
                         for (const QJsonValue& oText : v.toArray()) {
                             if (!oText.isString() || oText.toString().toLatin1().size() >= 100)
                                 return false;
                             oCard.asFwVariants.append(oText.toString());
                         }
                         return true;
                     },
                     QStringLiteral("expected 1 to 256 texts of fewer than 100 characters"));
    bOk = bOk && bField(
                     "mappingState", [&](const QJsonValue& v) { return bInt(v, 0, 2, oCard.lMappingState); },
                     QStringLiteral("expected 0, 1 or 2"));
    bOk = bOk &&
          bField(
              "openError", [&](const QJsonValue& v) { return bOpenError(v, oCard.dwOpenError, oCard.sOpenErrorText); },
              QStringLiteral("expected a non-zero error code or {\"code\": n, \"text\": \"...\"}"));
    bOk = bOk && bField(
                     "heldBy",
                     [&](const QJsonValue& v) {
                         oCard.sHeldBy = v.toString();
                         return v.isString() && !QHostAddress(oCard.sHeldBy).isNull();
                     },
                     QStringLiteral("expected an IPv4 address"));
    bOk = bOk && bField(
                     "contBufMB",
                     [&](const QJsonValue& v) {
                         int64_t ll = 0;
                         if (!bNumber(v, 0, MAX_CONT_BUF_MB, ll))
                             return false;
                         oCard.qwContBufBytes = static_cast<uint64_t>(ll * MIB);
                         return true;
                     },
                     QStringLiteral("expected a size in MByte, at most %1").arg(MAX_CONT_BUF_MB));
    bOk = bOk && bField(
                     "registers",
                     [&](const QJsonValue& v) {
                         if (!v.isObject())
                             return false;
                         const QJsonObject oRegs = v.toObject();
                         for (auto it = oRegs.begin(); it != oRegs.end(); ++it) {
                             bool bKey = false;
                             const int32_t lReg = it.key().toInt(&bKey, 0);
                             int64_t llValue = 0;
                             if (!bKey || lReg <= 0 ||
                                 !bNumber(it.value(), std::numeric_limits<int64_t>::min(),
                                          std::numeric_limits<int64_t>::max(), llValue)) {
                                 oProblems.vAdd(sPlace + QStringLiteral(".registers.") + it.key(),
                                                QStringLiteral("expected a register number and a number value"));
                                 return false;
                             }
                             oCard.oRegisters.insert(lReg, llValue);
                         }
                         return true;
                     },
                     QStringLiteral("expected an object of register numbers and values"));
    bOk = bOk && bField(
                     "absent",
                     [&](const QJsonValue& v) {
                         if (!v.isArray())
                             return false;
                         for (const QJsonValue& oItem : v.toArray()) {
                             int32_t l = 0;
                             if (!bInt(oItem, 1, INT32_MAX, l))
                                 return false;
                             oCard.alAbsent.append(l);
                         }
                         return true;
                     },
                     QStringLiteral("expected an array of register numbers"));
    bOk =
        bOk && bField(
                   "configBlocks",
                   [&](const QJsonValue& v) {
                       if (!v.isObject())
                           return false;
                       const QJsonObject oBlocks = v.toObject();
                       for (auto it = oBlocks.begin(); it != oBlocks.end(); ++it) {
                           bool bKey = false;
                           const uint32_t dwBlock = it.key().toUInt(&bKey, 0);
                           bool bData = it.value().isString();
                           const QByteArray baData = bData ? baBlockData(it.value().toString(), bData) : QByteArray();
                           if (!bKey || !bData) {
                               oProblems.vAdd(
                                   sPlace + QStringLiteral(".configBlocks.") + it.key(),
                                   QStringLiteral("expected a block number and a text, \"hex:...\" or \"base64:...\""));
                               return false;
                           }
                           oCard.oConfigBlocks.insert(dwBlock, baData);
                       }
                       return true;
                   },
                   QStringLiteral("expected an object of block numbers and contents"));
    bOk = bOk && bField(
                     "failConfigWrites",
                     [&](const QJsonValue& v) {
                         if (!v.isArray())
                             return false;
                         for (const QJsonValue& oItem : v.toArray()) {
                             uint32_t dw = 0;
                             if (!bWord(oItem, dw))
                                 return false;
                             oCard.adwFailingConfigWrites.append(dw);
                         }
                         return true;
                     },
                     QStringLiteral("expected an array of block numbers"));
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
    bOk = bOk && bField(
                     "isp", [&](const QJsonValue& v) { return bParseIsp(v, oCard.oIsp); },
                     QStringLiteral("expected {\"interface\": 2 or 3, \"signature\": n, \"chain\": "
                                    "[{\"device\": code, \"idcode\": n, \"usercode\": n, \"failVerify\": "
                                    "bool, \"blank\": bool}], \"brokenChain\": bool, \"eeprom\": \"hex:...\" "
                                    "(512 bytes), \"eepromSilent\": bool, \"boardRevision\": n, \"kernelFault\": "
                                    "{\"kind\": \"close|stall|overAnswer\", \"after\": n}, \"eepromReadError\": "
                                    "word}"));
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
    bOk = bOk && bField(
                     "sensors", [&](const QJsonValue& v) { return SimSensors::bParse(v, oCard.oSensors); },
                     QStringLiteral("expected {\"maskA\": \"0x...\", \"maskB\": \"0x...\", \"values\": "
                                    "{\"<sensor register>\": n}, \"failReads\": {\"register\": r, "
                                    "\"reads\": [n, ...], \"code\": c}}"));
    bOk = bOk && bField(
                     "calibration", [&](const QJsonValue& v) { return SimCalibration::bParse(v, oCard.oCalibration); },
                     QStringLiteral("expected {\"signalPresent\": true|false, \"error\": code, \"stepMs\": 0-60000}"));
    if (!bOk)
        return false;
    oCard.bHasStarhub = (oCard.dwFeatures & SimReg::FEAT_STARHUB_MASK) != 0;
    if (!oCard.bHasStarhub && (!oCard.oStarhub.alMembers.isEmpty() || oCard.oStarhub.dwOpenError)) {
        oProblems.vAdd(sPlace + QStringLiteral(".starhub"),
                       QStringLiteral("the card has no star-hub (feature bit 0x20 or 0x40)"));
        return false;
    }
    return true;
}

bool bParseBox(const QJsonValue& oValue, const QString& sPlace, Problems& oProblems, SimBoxSpec& oBox)
{
    if (!oValue.isObject()) {
        oProblems.vAdd(sPlace, QStringLiteral("expected an object"));
        return false;
    }
    const QJsonObject o = oValue.toObject();
    oBox.sAddress = o.value(QLatin1String("address")).toString();
    QHostAddress oAddress;
    if (!oBox.sAddress.isEmpty() && (!oAddress.setAddress(oBox.sAddress) || !oAddress.isLoopback() ||
                                     oAddress.protocol() != QAbstractSocket::IPv4Protocol)) {
        oProblems.vAdd(sPlace + QStringLiteral(".address"), QStringLiteral("expected a loopback IPv4 address"));
        return false;
    }
    if (!SimScenarioParser::bParseLanbayModel(o.value(QLatin1String("model")).toString(), oBox.dwModel)) {
        oProblems.vAdd(sPlace + QStringLiteral(".model"),
                       QStringLiteral("expected a LAN box model like \"QX2.4451-02\", or \"\" for a remote server"));
        return false;
    }
    SimLanbayInfo& oInfo = oBox.oInfo;
    oInfo.dwType = oBox.dwModel;
    oInfo.dwSerial = 1000;
    oInfo.dwProductionDate = (10 << 16) | 2024;
    oInfo.dwHwVersion = 2;
    oInfo.dwFwVersion = 14;
    oInfo.dwFeatures = 0x3;
    oInfo.dwAddress = oAddress.isNull() ? 0 : oAddress.toIPv4Address();
    const struct
    {
        const char* szKey;
        uint32_t* pdwField;
    } aWords[] = {{"serial", &oInfo.dwSerial},       {"productionDate", &oInfo.dwProductionDate},
                  {"hwVersion", &oInfo.dwHwVersion}, {"fwVersion", &oInfo.dwFwVersion},
                  {"features", &oInfo.dwFeatures},   {"custom", &oInfo.dwCustom}};
    for (const auto& oWord : aWords) {
        const QJsonValue v = o.value(QLatin1String(oWord.szKey));
        if (!v.isUndefined() && !bWord(v, *oWord.pdwField)) {
            oProblems.vAdd(sPlace + QLatin1Char('.') + QLatin1String(oWord.szKey), sNumberProblem());
            return false;
        }
    }
    const QJsonValue oMac = o.value(QLatin1String("mac"));
    if (!oMac.isUndefined() && !SimScenarioParser::bParseMac(oMac.toString(), oInfo.llMac)) {
        oProblems.vAdd(sPlace + QStringLiteral(".mac"),
                       QStringLiteral("expected six hex bytes like 02:00:00:1a:0b:ff"));
        return false;
    }
    oBox.bRestricted = o.value(QLatin1String("restricted")).toBool();
    oBox.bSilent = o.value(QLatin1String("silent")).toBool();
    const QJsonValue oDelay = o.value(QLatin1String("replyDelayMs"));
    if (!oDelay.isUndefined() && !bInt(oDelay, 0, MAX_REPLY_DELAY_MS, oBox.lReplyDelayMs)) {
        oProblems.vAdd(sPlace + QStringLiteral(".replyDelayMs"),
                       QStringLiteral("expected 0 to %1 ms").arg(MAX_REPLY_DELAY_MS));
        return false;
    }
    const QJsonValue oCards = o.value(QLatin1String("cards"));
    if (!oCards.isUndefined() && !oCards.isArray()) {
        oProblems.vAdd(sPlace + QStringLiteral(".cards"), QStringLiteral("expected an array of cards"));
        return false;
    }
    const QJsonArray aCards = oCards.toArray();
    for (int i = 0; i < aCards.size(); ++i) {
        SimCardSpec oCard;
        const QString sCard = QStringLiteral("%1.cards[%2]").arg(sPlace).arg(i);
        if (!bParseCard(aCards.at(i), sCard, oProblems, oCard))
            continue;
        oCard.sKey = QStringLiteral("box:%1:%2").arg(oBox.sName).arg(oBox.aoCards.size());
        if (oBox.dwModel) {
            oCard.oLanbay = oInfo;
            oCard.dwFeatures |= SimReg::FEAT_LANBAY;
        } else {
            oCard.dwFeatures |= 0x10000; // shared by a remote server
        }
        oBox.aoCards.append(oCard);
    }
    return true;
}

} // namespace

namespace SimScenarioParser {

bool bParseVersion(const QString& sText, uint32_t& dwVersion)
{
    static const QRegularExpression s_oDotted(QStringLiteral("^(\\d{1,3})\\.(\\d{1,3})\\.(\\d{1,5})$"));
    const QRegularExpressionMatch oMatch = s_oDotted.match(sText.trimmed());
    if (oMatch.hasMatch()) {
        const uint32_t dwMajor = oMatch.captured(1).toUInt();
        const uint32_t dwMinor = oMatch.captured(2).toUInt();
        const uint32_t dwBuild = oMatch.captured(3).toUInt();
        if (dwMajor > 0xFF || dwMinor > 0xFF || dwBuild > 0xFFFF)
            return false;
        dwVersion = (dwMajor << 24) | (dwMinor << 16) | dwBuild;
        return true;
    }
    return bWord(QJsonValue(sText), dwVersion);
}

bool bParseLanbayModel(const QString& sText, uint32_t& dwModel)
{
    const QString s = sText.trimmed();
    if (s.isEmpty() || s.compare(QLatin1String("none"), Qt::CaseInsensitive) == 0) {
        dwModel = 0;
        return true;
    }
    static const QRegularExpression s_oModel(
        QStringLiteral("^QX([0-9a-fA-F]{1,2})\\.([0-9a-fA-F]{2})([0-9a-fA-F]{1,2})-(\\d{1,3})$"),
        QRegularExpression::CaseInsensitiveOption);
    const QRegularExpressionMatch oMatch = s_oModel.match(s);
    if (!oMatch.hasMatch())
        return false;
    const uint32_t dwChannels = oMatch.captured(4).toUInt();
    if (dwChannels > 0xFF)
        return false;
    dwModel = (oMatch.captured(1).toUInt(nullptr, 16) << 24) | (oMatch.captured(2).toUInt(nullptr, 16) << 16) |
              (oMatch.captured(3).toUInt(nullptr, 16) << 8) | dwChannels;
    return dwModel != 0;
}

QString sLanbayModelName(uint32_t dwModel)
{
    if (!dwModel)
        return QString();
    return QStringLiteral("QX%1.%2%3-%4")
        .arg(dwModel >> 24, 0, 16)
        .arg((dwModel >> 16) & 0xFF, 2, 16, QLatin1Char('0'))
        .arg((dwModel >> 8) & 0xFF, 0, 16)
        .arg(dwModel & 0xFF, 2, 10, QLatin1Char('0'));
}

bool bParseMac(const QString& sText, int64_t& llMac)
{
    const QStringList asParts = sText.split(QLatin1Char(':'));
    if (asParts.size() != 6)
        return false;
    int64_t llValue = 0;
    for (const QString& sPart : asParts) {
        bool bOk = false;
        const uint32_t dwByte = sPart.toUInt(&bOk, 16);
        if (!bOk || sPart.size() > 2 || dwByte > 0xFF)
            return false;
        llValue = (llValue << 8) | dwByte;
    }
    llMac = llValue;
    return true;
}

bool bParse(const QByteArray& baJson, const QString& sFile, SimScenario& oOut, QStringList& asErrors)
{
    Problems oProblems(sFile, asErrors);
    QJsonParseError oError;
    const QJsonDocument oDoc = QJsonDocument::fromJson(baJson, &oError);
    if (oError.error != QJsonParseError::NoError) {
        oProblems.vAdd(QStringLiteral("offset %1").arg(oError.offset), oError.errorString());
        return false;
    }
    if (!oDoc.isObject()) {
        oProblems.vAdd(QStringLiteral("top level"), QStringLiteral("expected a JSON object"));
        return false;
    }
    SimScenario oScenario;
    const QJsonObject oRoot = oDoc.object();

    const QJsonValue oDriverValue = oRoot.value(QLatin1String("driver"));
    if (oDriverValue.isObject()) {
        const QJsonObject oDriver = oDriverValue.toObject();
        const QJsonValue oVersion = oDriver.value(QLatin1String("version"));
        if (!oVersion.isUndefined()) {
            const bool bOk = oVersion.isString() ? bParseVersion(oVersion.toString(), oScenario.oDriver.dwVersion)
                                                 : bWord(oVersion, oScenario.oDriver.dwVersion);
            if (!bOk)
                oProblems.vAdd(QStringLiteral("driver.version"),
                               QStringLiteral("expected \"major.minor.build\" or a packed number"));
        }
        const struct
        {
            const char* szKey;
            int32_t* plField;
        } aInts[] = {{"type", &oScenario.oDriver.lType},
                     {"contMemSize", &oScenario.oDriver.lContMemSize},
                     {"memoryUsage", &oScenario.oDriver.lMemoryUsage}};
        for (const auto& oInt : aInts) {
            const QJsonValue v = oDriver.value(QLatin1String(oInt.szKey));
            if (!v.isUndefined() && !bInt(v, INT32_MIN, INT32_MAX, *oInt.plField))
                oProblems.vAdd(QStringLiteral("driver.") + QLatin1String(oInt.szKey), sNumberProblem());
        }
    } else if (!oDriverValue.isUndefined()) {
        oProblems.vAdd(QStringLiteral("driver"), QStringLiteral("expected an object"));
    }

    const QJsonValue oCards = oRoot.value(QLatin1String("cards"));
    if (!oCards.isUndefined() && !oCards.isArray())
        oProblems.vAdd(QStringLiteral("cards"), QStringLiteral("expected an array of cards"));
    const QJsonArray aCards = oCards.toArray();
    for (int i = 0; i < aCards.size(); ++i) {
        SimCardSpec oCard;
        if (!bParseCard(aCards.at(i), QStringLiteral("cards[%1]").arg(i), oProblems, oCard))
            continue;
        oCard.sKey = QStringLiteral("scenario:%1").arg(i);
        oScenario.aoCards.append(oCard);
    }

    const QJsonValue oBoxes = oRoot.value(QLatin1String("boxes"));
    if (!oBoxes.isUndefined() && !oBoxes.isObject())
        oProblems.vAdd(QStringLiteral("boxes"), QStringLiteral("expected an object of named boxes"));
    const QJsonObject oBoxMap = oBoxes.toObject();
    for (auto it = oBoxMap.begin(); it != oBoxMap.end(); ++it) {
        SimBoxSpec oBox;
        oBox.sName = it.key();
        if (bParseBox(it.value(), QStringLiteral("boxes.") + it.key(), oProblems, oBox))
            oScenario.aoBoxes.append(oBox);
    }

    const QJsonValue oDiscovery = oRoot.value(QLatin1String("discovery"));
    if (!oDiscovery.isUndefined()) {
        const QJsonValue oAddresses = oDiscovery.toObject().value(QLatin1String("addresses"));
        if (!oAddresses.isArray()) {
            oProblems.vAdd(QStringLiteral("discovery.addresses"), QStringLiteral("expected an array of addresses"));
        } else {
            const QJsonArray aAddresses = oAddresses.toArray();
            for (int i = 0; i < aAddresses.size(); ++i) {
                QHostAddress oAddress;
                if (!oAddress.setAddress(aAddresses.at(i).toString()) || !oAddress.isLoopback() ||
                    oAddress.protocol() != QAbstractSocket::IPv4Protocol) {
                    oProblems.vAdd(QStringLiteral("discovery.addresses[%1]").arg(i),
                                   QStringLiteral("expected a loopback IPv4 address"));
                    continue;
                }
                oScenario.asDiscoveryAddresses.append(oAddress.toString());
            }
        }
    }
    const QJsonValue oWake = oRoot.value(QLatin1String("wakeOnLan"));
    if (!oWake.isUndefined()) {
        const QJsonObject oWakeObject = oWake.toObject();
        QHostAddress oAddress;
        const QJsonValue oPort = oWakeObject.value(QLatin1String("port"));
        const int iPort = oPort.isUndefined() ? 9 : oPort.toInt(-1);
        if (!oWake.isObject() || !oAddress.setAddress(oWakeObject.value(QLatin1String("address")).toString()) ||
            !oAddress.isLoopback() || oAddress.protocol() != QAbstractSocket::IPv4Protocol) {
            oProblems.vAdd(QStringLiteral("wakeOnLan.address"), QStringLiteral("expected a loopback IPv4 address"));
        } else if (iPort <= 0 || iPort > 65535) {
            oProblems.vAdd(QStringLiteral("wakeOnLan.port"), QStringLiteral("expected a UDP port 1-65535"));
        } else {
            oScenario.sWakeAddress = oAddress.toString();
            oScenario.wWakePort = static_cast<uint16_t>(iPort);
        }
    }
    oOut = oScenario;
    return true;
}

bool bLoadFile(const QString& sPath, SimScenario& oOut, QStringList& asErrors)
{
    QFile oFile(sPath);
    if (!oFile.open(QIODevice::ReadOnly)) {
        asErrors.append(QStringLiteral("%1: cannot be read: %2").arg(sPath, oFile.errorString()));
        return false;
    }
    return bParse(oFile.readAll(), sPath, oOut, asErrors);
}

bool bParseNumber(const QJsonValue& oValue, int64_t llMin, int64_t llMax, int64_t& llOut)
{
    return bNumber(oValue, llMin, llMax, llOut);
}

} // namespace SimScenarioParser
