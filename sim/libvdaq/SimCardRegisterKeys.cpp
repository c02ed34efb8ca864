#include "SimCardKeys.h"

#include <QJsonArray>

#include <limits>

using namespace SimScenarioValues;

namespace SimCardKeys {

bool bRegisters(const QJsonObject& o, const QString& sPlace, Problems& oProblems, SimCardSpec& oCard)
{
    const KeyParser bField(o, sPlace, oProblems);
    bool bOk = true;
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
    return bOk;
}

} // namespace SimCardKeys
