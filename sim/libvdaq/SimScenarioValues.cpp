#include "SimScenarioValues.h"

#include "SimFaults.h"
#include "SimRegisters.h"

#include <QJsonArray>
#include <QRegularExpression>

#include <cmath>
#include <limits>

namespace SimScenarioValues {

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

} // namespace SimScenarioValues
