// The values a scenario file spells (numbers as JSON numbers, decimal or
// 0x... text, 32-bit words, error codes with texts, block contents, index
// lists, fault directions) and the problems found, each named with the file
// and the place in the document. Shared by the readers of its parts.
#ifndef SIMSCENARIOVALUES_H
#define SIMSCENARIOVALUES_H

#include <QByteArray>
#include <QJsonObject>
#include <QJsonValue>
#include <QString>
#include <QStringList>
#include <QVector>
#include <cstdint>

namespace SimScenarioValues {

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
bool bNumber(const QJsonValue& oValue, int64_t llMin, int64_t llMax, int64_t& llOut);
// A 32-bit word: signed or unsigned spelling both accepted, stored as the bits.
bool bWord(const QJsonValue& oValue, uint32_t& dwOut);
bool bInt(const QJsonValue& oValue, int64_t llMin, int64_t llMax, int32_t& lOut);
QString sNumberProblem();
// Error spec: a code or {"code": n, "text": "..."}.
bool bOpenError(const QJsonValue& oValue, uint32_t& dwCode, QString& sText);
QByteArray baBlockData(const QString& sText, bool& bOk);
bool bParseIndexList(const QJsonValue& oValue, QVector<int32_t>& alOut);
// Fault direction: "write" (to the card), "read" (from the card) or "both" (default).
bool bFaultDirection(const QJsonValue& oValue, int32_t& lOut);

// One object's keys: a key that is present is parsed by fnParse (true: it
// was good); a refusal records sProblem at "<place>.<key>".
class KeyParser
{
public:
    KeyParser(const QJsonObject& o, const QString& sPlace, Problems& oProblems)
        : m_o(o), m_sPlace(sPlace), m_oProblems(oProblems)
    {
    }
    template <typename F> bool operator()(const char* szKey, F fnParse, const QString& sProblem) const
    {
        const QJsonValue oField = m_o.value(QLatin1String(szKey));
        if (oField.isUndefined())
            return true;
        if (fnParse(oField))
            return true;
        m_oProblems.vAdd(m_sPlace + QLatin1Char('.') + QLatin1String(szKey), sProblem);
        return false;
    }

private:
    const QJsonObject& m_o;
    const QString& m_sPlace;
    Problems& m_oProblems;
};

} // namespace SimScenarioValues

#endif
