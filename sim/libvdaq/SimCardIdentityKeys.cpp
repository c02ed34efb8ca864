#include "SimCardKeys.h"

#include "SimRegisters.h"

#include <QHostAddress>
#include <QJsonArray>

#include <limits>

using namespace SimScenarioValues;

namespace {

constexpr int64_t MIB = 1024 * 1024;
constexpr int64_t MAX_CONT_BUF_MB = 1024;

} // namespace

namespace SimCardKeys {

bool bIdentity(const QJsonObject& o, const QString& sPlace, Problems& oProblems, SimCardSpec& oCard)
{
    const KeyParser bField(o, sPlace, oProblems);
    bool bOk = true;
    bOk = bOk && bField(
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
    return bOk;
}

} // namespace SimCardKeys
