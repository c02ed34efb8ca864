#include "SimScenario.h"

#include "SimCalibration.h"
#include "SimCardKeys.h"
#include "SimRegisters.h"
#include "SimSensors.h"

#include <QFile>
#include <QHostAddress>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QRegularExpression>

const SimBoxSpec* SimScenario::poBox(const QString& sName) const
{
    for (const SimBoxSpec& oBox : aoBoxes) {
        if (oBox.sName == sName)
            return &oBox;
    }
    return nullptr;
}

using namespace SimScenarioValues;

namespace {

constexpr int32_t MAX_REPLY_DELAY_MS = 60000;

// One card; false (with a problem recorded) when it must be skipped.
bool bParseCard(const QJsonValue& oValue, const QString& sPlace, Problems& oProblems, SimCardSpec& oCard)
{
    if (!oValue.isObject()) {
        oProblems.vAdd(sPlace, QStringLiteral("expected an object"));
        return false;
    }
    const QJsonObject o = oValue.toObject();
    oCard.sOrigin = sPlace;
    const KeyParser bField(o, sPlace, oProblems);
    if (!o.contains(QLatin1String("type"))) {
        oProblems.vAdd(sPlace, QStringLiteral("\"type\" (card type code) is missing"));
        return false;
    }
    bool bOk = SimCardKeys::bIdentity(o, sPlace, oProblems, oCard);
    bOk = bOk && SimCardKeys::bRegisters(o, sPlace, oProblems, oCard);
    bOk = bOk && SimCardKeys::bConnections(o, sPlace, oProblems, oCard);
    bOk = bOk && SimCardKeys::bFaults(o, sPlace, oProblems, oCard);
    bOk = bOk && SimCardKeys::bIsp(o, sPlace, oProblems, oCard);
    bOk = bOk && SimCardKeys::bTransferSpeed(o, sPlace, oProblems, oCard);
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

} // namespace SimScenarioParser
