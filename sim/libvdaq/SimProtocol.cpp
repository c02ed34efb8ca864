#include "SimProtocol.h"

#include <QHostAddress>
#include <QList>

#include <limits>

namespace {

constexpr char STATE_TEXT[] = "state";
constexpr char DISCOVER_TEXT[] = "vdaq-discover";
constexpr char IDN_TEXT[] = "vdaq-idn ";
constexpr char DISCOVER_ANSWER[] = "vdaq-box#";
constexpr int LANBAY_WORDS = 9;
constexpr int MAX_ERROR_TEXT = 400;
constexpr int MAC_BYTES = 6;
constexpr int WAKE_REPEATS = 16;
constexpr int WAKE_PACKET_SIZE = MAC_BYTES * (WAKE_REPEATS + 1);

// Decimal integer, the whole text, optional sign.
bool bInteger(const QByteArray& baText, int64_t& llOut)
{
    if (baText.isEmpty() || baText.size() > 20)
        return false;
    for (int i = 0; i < baText.size(); ++i) {
        const char c = baText.at(i);
        if (!((c >= '0' && c <= '9') || (i == 0 && c == '-' && baText.size() > 1)))
            return false;
    }
    bool bOk = false;
    const qlonglong ll = baText.toLongLong(&bOk, 10);
    llOut = ll;
    return bOk;
}

bool bHex(const QByteArray& baText, QByteArray& baOut)
{
    if (baText.size() % 2)
        return false;
    for (char c : baText) {
        if (!((c >= '0' && c <= '9') || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F')))
            return false;
    }
    baOut = QByteArray::fromHex(baText);
    return true;
}

// The text of a datagram up to its terminating zero.
QByteArray baText(const QByteArray& baDatagram)
{
    const int iZero = baDatagram.indexOf('\0');
    return iZero < 0 ? baDatagram : baDatagram.left(iZero);
}

QByteArray baCleanText(const QString& sText)
{
    QByteArray ba = sText.toUtf8().left(MAX_ERROR_TEXT);
    ba.replace('\n', ' ');
    ba.replace('\r', ' ');
    return ba;
}

} // namespace

namespace SimProtocol {

Datagram oParseDatagram(const QByteArray& baDatagram)
{
    Datagram oResult;
    if (baDatagram.isEmpty() || baDatagram.size() > MAX_DATAGRAM)
        return oResult;
    if (baDatagram.size() == WAKE_PACKET_SIZE && baDatagram.startsWith(QByteArray(MAC_BYTES, '\xFF'))) {
        const QByteArray baMac = baDatagram.mid(MAC_BYTES, MAC_BYTES);
        for (int i = 1; i < WAKE_REPEATS; ++i) {
            if (baDatagram.mid(MAC_BYTES * (i + 1), MAC_BYTES) != baMac)
                return oResult;
        }
        int64_t llMac = 0;
        for (char c : baMac)
            llMac = (llMac << 8) | static_cast<uint8_t>(c);
        oResult.eKind = Datagram::WAKE;
        oResult.llMac = llMac;
        return oResult;
    }
    const QByteArray ba = baText(baDatagram);
    if (ba == STATE_TEXT) {
        oResult.eKind = Datagram::STATE;
    } else if (ba == DISCOVER_TEXT) {
        oResult.eKind = Datagram::DISCOVER;
    } else if (ba.startsWith(IDN_TEXT)) {
        int64_t ll = 0;
        if (bInteger(ba.mid(int(sizeof IDN_TEXT) - 1), ll) && ll >= 0 && ll <= 0xFFFF) {
            oResult.eKind = Datagram::IDN;
            oResult.dwInstance = static_cast<uint32_t>(ll);
        }
    }
    return oResult;
}

QByteArray baStateRequest()
{
    return QByteArray(STATE_TEXT, sizeof STATE_TEXT); // with its zero
}

QByteArray baDiscoverRequest()
{
    return QByteArray(DISCOVER_TEXT, sizeof DISCOVER_TEXT);
}

QByteArray baIdnRequest(uint32_t dwInstance)
{
    QByteArray ba = IDN_TEXT + QByteArray::number(dwInstance);
    ba.append('\0');
    return ba;
}

QByteArray baWakePacket(int64_t llMac)
{
    QByteArray baMac;
    for (int i = MAC_BYTES - 1; i >= 0; --i)
        baMac.append(static_cast<char>((llMac >> (8 * i)) & 0xFF));
    QByteArray ba(MAC_BYTES, '\xFF');
    for (int i = 0; i < WAKE_REPEATS; ++i)
        ba += baMac;
    return ba;
}

bool bParseDiscoverAnswer(const QByteArray& baAnswer, QString& sModelName, uint32_t& dwCards)
{
    const QByteArray ba = baText(baAnswer);
    if (!ba.startsWith(DISCOVER_ANSWER))
        return false;
    const QList<QByteArray> aParts = ba.mid(int(sizeof DISCOVER_ANSWER) - 1).split('#');
    int64_t ll = 0;
    if (aParts.size() != 2 || !bInteger(aParts.at(1), ll) || ll < 0 || ll > 0xFFFF)
        return false;
    sModelName = QString::fromLatin1(aParts.at(0));
    dwCards = static_cast<uint32_t>(ll);
    return true;
}

QByteArray baDiscoverAnswer(const QString& sModelName, uint32_t dwCards)
{
    return DISCOVER_ANSWER + sModelName.toLatin1() + '#' + QByteArray::number(dwCards);
}

Request oParseRequest(const QByteArray& baLine)
{
    Request oRequest;
    if (baLine.isEmpty() || baLine.size() > MAX_LINE)
        return oRequest;
    const QList<QByteArray> aParts = baLine.split(' ');
    const QByteArray& baVerb = aParts.at(0);
    struct Verb
    {
        const char* szName;
        Request::Kind eKind;
        int iArgs;
    };
    static const Verb s_aVerbs[] = {
        {"OPEN", Request::OPEN, 1},     {"GET", Request::GET, 1},         {"SET", Request::SET, 2},
        {"GETPTR", Request::GETPTR, 2}, {"READCFG", Request::READCFG, 2}, {"WRITECFG", Request::WRITECFG, 2},
        {"CLOSE", Request::CLOSE, 0},   {"XFER", Request::XFER, 5},       {"PUT", Request::PUT, 2},
        {"TAKE", Request::TAKE, 2},     {"INVAL", Request::INVAL, 1},     {"CALIB", Request::CALIB, 6}};
    for (const Verb& oVerb : s_aVerbs) {
        if (baVerb != oVerb.szName)
            continue;
        if (aParts.size() != oVerb.iArgs + 1)
            return oRequest;
        int64_t llArg1 = 0;
        int64_t llArg2 = 0;
        if (oVerb.iArgs >= 1 && !bInteger(aParts.at(1), llArg1))
            return oRequest;
        if (oVerb.eKind == Request::WRITECFG || oVerb.eKind == Request::PUT) {
            if (!bHex(aParts.at(2), oRequest.baData))
                return oRequest;
        } else if (oVerb.iArgs >= 2 && !bInteger(aParts.at(2), llArg2)) {
            return oRequest;
        }
        for (int i = 3; i <= oVerb.iArgs; ++i) {
            if (!bInteger(aParts.at(i), oRequest.allMore[i - 3]))
                return oRequest;
        }
        if ((oVerb.eKind == Request::PUT || oVerb.eKind == Request::TAKE) &&
            (llArg1 < 0 || static_cast<uint64_t>(llArg1) >= MAX_TRANSFER_BUFFER))
            return oRequest;
        if (oVerb.eKind == Request::TAKE && (llArg2 <= 0 || llArg2 > MAX_BLOCK_LEN))
            return oRequest;
        if (oVerb.eKind == Request::XFER &&
            (oRequest.allMore[2] <= 0 || static_cast<uint64_t>(oRequest.allMore[2]) > MAX_TRANSFER_BUFFER ||
             oRequest.allMore[1] < 0 || llArg2 < 0 || llArg2 > 1 || oRequest.allMore[0] < 0 ||
             oRequest.allMore[0] > std::numeric_limits<uint32_t>::max()))
            return oRequest;
        const bool bRegister =
            oVerb.eKind == Request::GET || oVerb.eKind == Request::SET || oVerb.eKind == Request::GETPTR;
        const bool bUnsigned =
            oVerb.eKind == Request::OPEN || oVerb.eKind == Request::READCFG || oVerb.eKind == Request::WRITECFG;
        if (bRegister && (llArg1 < std::numeric_limits<int32_t>::min() || llArg1 > std::numeric_limits<int32_t>::max()))
            return oRequest;
        if (bUnsigned && (llArg1 < 0 || llArg1 > std::numeric_limits<uint32_t>::max()))
            return oRequest;
        if ((oVerb.eKind == Request::GETPTR || oVerb.eKind == Request::READCFG) &&
            (llArg2 <= 0 || llArg2 > MAX_BLOCK_LEN))
            return oRequest;
        oRequest.eKind = oVerb.eKind;
        oRequest.llArg1 = llArg1;
        oRequest.llArg2 = llArg2;
        return oRequest;
    }
    return oRequest;
}

QByteArray baFormat(const Request& oRequest)
{
    const QByteArray baA = QByteArray::number(static_cast<qlonglong>(oRequest.llArg1));
    const QByteArray baB = QByteArray::number(static_cast<qlonglong>(oRequest.llArg2));
    switch (oRequest.eKind) {
    case Request::OPEN:
        return "OPEN " + baA + '\n';
    case Request::GET:
        return "GET " + baA + '\n';
    case Request::SET:
        return "SET " + baA + ' ' + baB + '\n';
    case Request::GETPTR:
        return "GETPTR " + baA + ' ' + baB + '\n';
    case Request::READCFG:
        return "READCFG " + baA + ' ' + baB + '\n';
    case Request::WRITECFG:
        return "WRITECFG " + baA + ' ' + oRequest.baData.toHex() + '\n';
    case Request::CLOSE:
        return "CLOSE\n";
    case Request::PUT:
        return "PUT " + baA + ' ' + oRequest.baData.toHex() + '\n';
    case Request::TAKE:
        return "TAKE " + baA + ' ' + baB + '\n';
    case Request::INVAL:
        return "INVAL " + baA + '\n';
    case Request::XFER:
    case Request::CALIB: {
        QByteArray ba = (oRequest.eKind == Request::XFER ? "XFER " : "CALIB ") + baA + ' ' + baB;
        for (int i = 0; i < (oRequest.eKind == Request::XFER ? 3 : 4); ++i)
            ba += ' ' + QByteArray::number(static_cast<qlonglong>(oRequest.allMore[i]));
        return ba + '\n';
    }
    case Request::INVALID:
        break;
    }
    return QByteArray();
}

bool bParseProgress(const QByteArray& baLine, int32_t& lProgress, QByteArray& baText)
{
    const QList<QByteArray> aParts = baLine.split(' ');
    int64_t ll = 0;
    if (aParts.size() != 3 || aParts.at(0) != "PROG" || !bInteger(aParts.at(1), ll) ||
        ll < std::numeric_limits<int32_t>::min() || ll > std::numeric_limits<int32_t>::max() ||
        !aParts.at(2).startsWith('x') || !bHex(aParts.at(2).mid(1), baText))
        return false;
    lProgress = static_cast<int32_t>(ll);
    return true;
}

QByteArray baProgress(int32_t lProgress, const QByteArray& baText)
{
    return "PROG " + QByteArray::number(lProgress) + " x" + baText.left(MAX_ERROR_TEXT).toHex() + '\n';
}

bool bParseAnswer(const QByteArray& baLine, Answer& oAnswer)
{
    oAnswer = Answer();
    if (baLine == "OK") {
        oAnswer.bOk = true;
        return true;
    }
    if (baLine.startsWith("OK ")) {
        const QByteArray baArg = baLine.mid(3);
        oAnswer.bOk = true;
        if (baArg.startsWith('x'))
            return bHex(baArg.mid(1), oAnswer.baData);
        return bInteger(baArg, oAnswer.llValue);
    }
    const bool bCard = baLine.startsWith("ERRCARD ");
    if (!bCard && !baLine.startsWith("ERR "))
        return false;
    const int iWords = bCard ? 5 + LANBAY_WORDS : 3;
    const QList<QByteArray> aParts = baLine.split(' ');
    if (aParts.size() < iWords + 1)
        return false;
    int64_t all[5 + LANBAY_WORDS] = {};
    for (int i = 0; i < iWords; ++i) {
        if (!bInteger(aParts.at(i + 1), all[i]))
            return false;
    }
    if (all[0] <= 0 || all[0] > std::numeric_limits<uint32_t>::max())
        return false;
    const QByteArray baMessage = baLine.split(' ').mid(iWords + 1).join(' ');
    if (bCard) {
        oAnswer.bCard = true;
        SimCardSpec& oCard = oAnswer.oCard;
        oCard.dwType = static_cast<uint32_t>(all[1]);
        oCard.lSerial = static_cast<int32_t>(all[2]);
        oCard.bDemo = all[3] != 0;
        oCard.dwFeatures = static_cast<uint32_t>(all[4]);
        SimLanbayInfo& oBox = oCard.oLanbay;
        uint32_t* apdwBox[] = {&oBox.dwType,      &oBox.dwSerial,   &oBox.dwProductionDate, &oBox.dwHwVersion,
                               &oBox.dwFwVersion, &oBox.dwFeatures, &oBox.dwCustom,         &oBox.dwAddress};
        for (int i = 0; i < 8; ++i)
            *apdwBox[i] = static_cast<uint32_t>(all[5 + i]);
        oBox.llMac = all[13];
        oAnswer.oError.dwSet(static_cast<uint32_t>(all[0]), 0, 0, QString::fromUtf8(baMessage));
    } else {
        oAnswer.oError.dwSet(static_cast<uint32_t>(all[0]), static_cast<int32_t>(all[1]), static_cast<int32_t>(all[2]),
                             QString::fromUtf8(baMessage));
    }
    return true;
}

QByteArray baOk()
{
    return "OK\n";
}

QByteArray baOkValue(int64_t llValue)
{
    return "OK " + QByteArray::number(static_cast<qlonglong>(llValue)) + '\n';
}

QByteArray baOkData(const QByteArray& baData)
{
    return "OK x" + baData.toHex() + '\n';
}

QByteArray baError(const SimError& oError)
{
    return "ERR " + QByteArray::number(oError.dwCode) + ' ' + QByteArray::number(oError.lRegister) + ' ' +
           QByteArray::number(oError.lValue) + ' ' + baCleanText(oError.sText) + '\n';
}

QByteArray baCardError(const SimError& oError, const SimCardSpec& oCard)
{
    QByteArray ba = "ERRCARD " + QByteArray::number(oError.dwCode);
    const int64_t allCard[] = {static_cast<int32_t>(oCard.dwType), oCard.lSerial, oCard.bDemo ? 1 : 0,
                               static_cast<int32_t>(oCard.dwFeatures)};
    for (int64_t ll : allCard)
        ba += ' ' + QByteArray::number(static_cast<qlonglong>(ll));
    for (int64_t ll : oCard.oLanbay.allWords())
        ba += ' ' + QByteArray::number(static_cast<qlonglong>(ll));
    return ba + ' ' + baCleanText(oError.sText) + '\n';
}

bool bParseResourceName(const QString& sName, QString& sHost, uint32_t& dwInstance)
{
    const QStringList asFields = sName.split(QStringLiteral("::"));
    if (asFields.size() < 3 || !asFields.at(0).startsWith(QLatin1String("TCPIP")))
        return false;
    QString sInst = asFields.at(2);
    if (!sInst.startsWith(QLatin1String("inst")))
        return false;
    bool bOk = false;
    dwInstance = sInst.mid(4).toUInt(&bOk, 10);
    if (!bOk || dwInstance > 0xFFFF)
        return false;
    if (asFields.size() > 4 || (asFields.size() == 4 && asFields.at(3) != QLatin1String("INSTR")))
        return false;
    QHostAddress oAddress;
    if (!oAddress.setAddress(asFields.at(1)) || oAddress.protocol() != QAbstractSocket::IPv4Protocol)
        return false;
    sHost = oAddress.toString();
    return true;
}

QString sResourceName(const QString& sHost, uint32_t dwInstance)
{
    return QStringLiteral("TCPIP[0]::%1::inst%2::INSTR").arg(sHost).arg(dwInstance);
}

} // namespace SimProtocol
