#include "control/mapping/DeviceMappingStore.h"

#include "control/driver/DriverSettings.h"

namespace {

const char* const VALUE_ENABLED = "Device Mapping";
const char* const KEY_LOCAL = "DevMap Local";
const char* const KEY_REMOTE = "DevMap Remote";
constexpr uint32_t IP_BUFFER = 16;

bool bReadText(const char* szSub, const QString& sName, QString* psValue, uint32_t dwBufferSize)
{
    QByteArray baBuffer(static_cast<int>(dwBufferSize), '\0');
    if (!DrvRegReadString(szSub, sName.toLatin1().constData(), "", baBuffer.data(), dwBufferSize, false))
        return false;
    *psValue = QString::fromLatin1(baBuffer.constData());
    return true;
}

enum class NumberState
{
    Missing,
    Found,
    Broken
};

// Tells a missing number from a stored text that is no number.
NumberState eReadNumber(const char* szSub, const char* szName, uint32_t* pdwValue, QString* psText)
{
    if (DrvRegReadDword(szSub, szName, pdwValue, 0, false))
        return NumberState::Found;
    return bReadText(szSub, QString::fromLatin1(szName), psText, DeviceMappingStore::VALUE_BUFFER)
               ? NumberState::Broken
               : NumberState::Missing;
}

} // namespace

StoredMapping DeviceMappingStore::oLoad()
{
    StoredMapping oStored;
    uint32_t dwEnabled = 0;
    QString sText;
    if (eReadNumber(nullptr, VALUE_ENABLED, &dwEnabled, &sText) == NumberState::Broken)
        oStored.asProblems.append(
            QStringLiteral("Stored value \"Device Mapping\" = \"%1\" is no number: the mapping is off.").arg(sText));
    oStored.bEnabled = dwEnabled == 1;

    for (int32_t b = 0; b < MAX_ENTRIES; ++b) {
        const QString sName = DeviceMappingModel::sLocalKey(b);
        QString sOriginal;
        if (!bReadText(KEY_LOCAL, sName, &sOriginal, VALUE_BUFFER))
            break;
        if (DeviceMappingModel::lLocalIndex(sOriginal) < 0)
            oStored.asProblems.append(
                QStringLiteral("Stored mapping %1 = \"%2\" is no device name like vdaq2.").arg(sName, sOriginal));
        oStored.oLocalMapping.insert(sName, sOriginal);
    }
    for (int32_t d = 0; d < MAX_ENTRIES; ++d) {
        const QString sName = DeviceMappingModel::sRemoteEntryName(d);
        QString sVisa;
        if (!bReadText(KEY_REMOTE, sName, &sVisa, VALUE_BUFFER))
            break;
        // An empty name maps nothing; the entries after it still count.
        if (sVisa.trimmed().isEmpty()) {
            oStored.asProblems.append(QStringLiteral("Stored remote mapping %1 is empty and was left out.").arg(sName));
            continue;
        }
        oStored.oRemoteMapping.insert(sName, sVisa);
    }
    return oStored;
}

QMap<QString, MappingDevice> DeviceMappingStore::oReadKnownRemoteDevices(QStringList* pasProblems)
{
    QMap<QString, MappingDevice> oKnown;
    for (int32_t lPos = 1; lPos <= MAX_ENTRIES; ++lPos) {
        const QByteArray baSub = QStringLiteral("Remote Card # %1").arg(lPos, 2, 10, QLatin1Char('0')).toLatin1();
        QString sIp;
        if (!DrvRegEnsureKey(baSub.constData(), false) ||
            !bReadText(baSub.constData(), QStringLiteral("IP"), &sIp, IP_BUFFER) || sIp.isEmpty())
            break;
        uint32_t adwValue[4] = {};
        const char* const aszNames[4] = {"NIC", "Inst", "Type", "SN"};
        QStringList asBroken;
        bool bNameBroken = false;
        for (int i = 0; i < 4; ++i) {
            QString sText;
            if (eReadNumber(baSub.constData(), aszNames[i], &adwValue[i], &sText) == NumberState::Broken) {
                asBroken.append(QStringLiteral("%1 = \"%2\"").arg(QLatin1String(aszNames[i]), sText));
                // NIC and Inst are part of the VISA name; type and serial only of its text.
                bNameBroken |= i < 2;
            }
        }
        if (pasProblems && !asBroken.isEmpty())
            pasProblems->append(
                QStringLiteral("Cached remote card \"%1\": %2 is no number%3")
                    .arg(QString::fromLatin1(baSub), asBroken.join(QStringLiteral(", ")),
                         bNameBroken ? QStringLiteral("; the card is left out.") : QStringLiteral(".")));
        if (bNameBroken)
            continue;
        const QString sVisa = DeviceMappingModel::sVisaName(adwValue[0], sIp, adwValue[1]);
        const auto lType = static_cast<int32_t>(adwValue[2]);
        const auto lSerial = static_cast<int32_t>(adwValue[3]);
        oKnown.insert(sVisa, {lType, lSerial, DeviceMappingModel::sDisplayText(sVisa, lType, lSerial), sVisa});
    }
    return oKnown;
}

uint32_t DeviceMappingStore::dwStore(bool bEnabled, const QVector<MappingRow>& aoLocalRows,
                                     const QVector<MappingRow>& aoRemoteRows)
{
    bool bOk = DrvRegWriteDword(nullptr, VALUE_ENABLED, bEnabled ? 1 : 0, true);
    // Deleting a sub-key that is not there fails harmlessly.
    DrvRegDeleteKey(KEY_LOCAL);
    for (const MappingRow& oRow : aoLocalRows)
        bOk &=
            DrvRegWriteString(KEY_LOCAL, oRow.sHeader.toLatin1().constData(), oRow.sKey.toLatin1().constData(), true);
    DrvRegDeleteKey(KEY_REMOTE);
    for (int j = 0; j < aoRemoteRows.size(); ++j)
        bOk &= DrvRegWriteString(KEY_REMOTE, DeviceMappingModel::sRemoteEntryName(j).toLatin1().constData(),
                                 aoRemoteRows.at(j).sKey.toLatin1().constData(), true);
    return bOk ? 0 : ERR_STORE_WRITE;
}

uint32_t DeviceMappingStore::dwStoreEnabled(bool bEnabled)
{
    return DrvRegWriteDword(nullptr, VALUE_ENABLED, bEnabled ? 1 : 0, true) ? 0 : ERR_STORE_WRITE;
}
