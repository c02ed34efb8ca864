#include "control/core/CachedCardStore.h"

#include "common/IpAddressValidator.h"
#include "control/core/CardInfo.h"
#include "control/core/RemoteResourceName.h"
#include "control/driver/DriverSettings.h"

namespace {

constexpr uint32_t MAC_BUFFER = 18;
constexpr uint32_t TEXT_BUFFER = 256; // for naming a broken value

bool bReadText(const char* szSub, const char* szName, uint32_t dwBufferSize, QByteArray* pbaText)
{
    QByteArray baBuffer(static_cast<int>(dwBufferSize), '\0');
    if (!DrvRegReadString(szSub, szName, "", baBuffer.data(), dwBufferSize, false))
        return false;
    *pbaText = QByteArray(baBuffer.constData());
    return true;
}

// A missing value reads as 0; a value that is no number as well, with a
// line naming it.
uint32_t dwReadNumber(const char* szSub, const char* szName, QStringList* pasProblems)
{
    uint32_t dwValue = 0;
    if (DrvRegReadDword(szSub, szName, &dwValue, 0, false))
        return dwValue;
    QByteArray baText;
    if (bReadText(szSub, szName, TEXT_BUFFER, &baText) && pasProblems)
        pasProblems->append(
            QStringLiteral("Cached remote card \"%1\": value \"%2\" = \"%3\" is no number; 0 is used.")
                .arg(QString::fromLatin1(szSub), QString::fromLatin1(szName), QString::fromLatin1(baText)));
    return 0;
}

void vAppendStore(QVector<DrvRegChange>& aoChanges, const QList<CardInfo*>& apoCards, int32_t lFirst)
{
    for (int i = 0; i < apoCards.size(); ++i) {
        const int32_t lPosition = lFirst + i;
        if (lPosition < 1 || lPosition > CachedCardStore::MAX_ENTRIES)
            break;
        const CardInfo& oCard = *apoCards.at(i);
        const QByteArray baKey = CachedCardStore::baKeyName(lPosition);
        const QString sVisa =
            QString::fromLatin1(oCard.pszVISA, static_cast<int>(qstrnlen(oCard.pszVISA, sizeof oCard.pszVISA)));
        const RemoteResourceName oSplit = RemoteResourceName::oSplit(sVisa);
        auto dword = [&](const char* szName, uint32_t dwValue) {
            aoChanges.append({DrvRegChange::WRITE_DWORD, baKey, QByteArray(szName), dwValue, {}});
        };
        auto text = [&](const char* szName, const QByteArray& baText) {
            aoChanges.append({DrvRegChange::WRITE_STRING, baKey, QByteArray(szName), 0, baText});
        };
        // A key rewritten in place must not keep values of the card before.
        aoChanges.append({DrvRegChange::REMOVE_KEY, baKey, {}, 0, {}});
        dword("NIC", CachedCardStore::dwNicOfVisa(sVisa));
        text("IP", oSplit.baHost);
        dword("Inst", oSplit.dwInstance);
        dword("Type", static_cast<uint32_t>(oCard.lCardType));
        dword("SN", static_cast<uint32_t>(oCard.lSerialNumber));
        if (oCard.llLanbayMac != 0)
            text("MAC", CachedCardStore::sMacText(oCard.llLanbayMac).toLatin1());
        if (oCard.lLanbayType != 0) {
            dword("LanbayType", static_cast<uint32_t>(oCard.lLanbayType));
            dword("LanbaySN", static_cast<uint32_t>(oCard.lLanbaySerialNumber));
            dword("LanbayFW", static_cast<uint32_t>(oCard.lLanbayFwVersion));
        }
    }
}

void vAppendDelete(QVector<DrvRegChange>& aoChanges, int32_t lCount)
{
    for (int32_t lPosition = 1; lPosition <= lCount && lPosition <= CachedCardStore::MAX_ENTRIES; ++lPosition)
        aoChanges.append({DrvRegChange::REMOVE_KEY, CachedCardStore::baKeyName(lPosition), {}, 0, {}});
}

} // namespace

QByteArray CachedCardStore::baKeyName(int32_t lPosition)
{
    return QStringLiteral("Remote Card # %1").arg(lPosition, 2, 10, QLatin1Char('0')).toLatin1();
}

QString CachedCardStore::sMacText(int64_t llMac)
{
    QStringList asBytes;
    for (int iShift = 40; iShift >= 0; iShift -= 8)
        asBytes.append(
            QStringLiteral("%1").arg((static_cast<uint64_t>(llMac) >> iShift) & 0xFF, 2, 16, QLatin1Char('0')));
    return asBytes.join(QLatin1Char(':'));
}

bool CachedCardStore::bParseMac(const QString& sText, int64_t* pllMac)
{
    const QStringList asFields = sText.split(QLatin1Char(':'));
    if (asFields.size() != 6)
        return false;
    uint64_t qwMac = 0;
    for (const QString& sField : asFields) {
        bool bOk = false;
        const uint32_t dwByte = sField.toUInt(&bOk, 16);
        if (!bOk || sField.size() > 2 || dwByte > 0xFF)
            return false;
        qwMac = (qwMac << 8) | dwByte;
    }
    *pllMac = static_cast<int64_t>(qwMac);
    return true;
}

uint32_t CachedCardStore::dwNicOfVisa(const QString& sVisa)
{
    // Every digit between the brackets counts: NIC 12 is 12, not 1.
    if (!sVisa.startsWith(QLatin1String("TCPIP[")))
        return 0;
    const int iClose = sVisa.indexOf(QLatin1Char(']'), 6);
    if (iClose < 0)
        return 0;
    bool bOk = false;
    const uint32_t dwNic = sVisa.mid(6, iClose - 6).toUInt(&bOk, 10);
    return bOk ? dwNic : 0;
}

QString CachedCardStore::sVisaName(uint32_t dwNic, const QString& sIp, uint32_t dwInstance)
{
    return QStringLiteral("TCPIP[%1]::%2::inst%3::INSTR").arg(dwNic).arg(sIp).arg(dwInstance);
}

QString CachedCardStore::sCanonicalVisaName(const CardInfo& oCard)
{
    const QString sVisa =
        QString::fromLatin1(oCard.pszVISA, static_cast<int>(qstrnlen(oCard.pszVISA, sizeof oCard.pszVISA)));
    const RemoteResourceName oSplit = RemoteResourceName::oSplit(sVisa);
    return sVisaName(dwNicOfVisa(sVisa), QString::fromLatin1(oSplit.baHost), oSplit.dwInstance);
}

bool CachedCardStore::bStore(const QList<CardInfo*>& apoCards, int32_t lFirst)
{
    QVector<DrvRegChange> aoChanges;
    vAppendStore(aoChanges, apoCards, lFirst);
    return DrvRegApply(aoChanges);
}

bool CachedCardStore::bDeleteEntries(int32_t lCount)
{
    QVector<DrvRegChange> aoChanges;
    vAppendDelete(aoChanges, lCount);
    return DrvRegApply(aoChanges);
}

bool CachedCardStore::bReplace(const QList<CardInfo*>& apoCards)
{
    return DrvRegApply(aoReplaceChanges(apoCards));
}

QVector<DrvRegChange> CachedCardStore::aoReplaceChanges(const QList<CardInfo*>& apoCards)
{
    QVector<DrvRegChange> aoChanges;
    vAppendDelete(aoChanges, MAX_ENTRIES);
    vAppendStore(aoChanges, apoCards, 1);
    return aoChanges;
}

QList<CardInfo*> CachedCardStore::apoLoad(QStringList* pasProblems)
{
    QList<CardInfo*> apoCards;
    for (int32_t lPosition = 1; lPosition <= MAX_ENTRIES; ++lPosition) {
        const QByteArray baKey = baKeyName(lPosition);
        const char* szKey = baKey.constData();
        if (!DrvRegEnsureKey(szKey, false))
            continue; // gaps are skipped, not ended on
        QByteArray baIp;
        // Read beyond the 16 bytes of an address, so that a longer text is
        // refused instead of being cut into another valid address.
        bReadText(szKey, "IP", TEXT_BUFFER, &baIp);
        if (!IpAddressValidator::isValid(QString::fromLatin1(baIp))) {
            if (pasProblems)
                pasProblems->append(
                    QStringLiteral(
                        "Cached remote card \"%1\": value \"IP\" = \"%2\" is no IP address; the card is left out.")
                        .arg(QString::fromLatin1(baKey), QString::fromLatin1(baIp)));
            continue;
        }
        auto* poCard = new CardInfo();
        poCard->bRemote = true;
        const uint32_t dwNic = dwReadNumber(szKey, "NIC", pasProblems);
        poCard->lInstance = dwReadNumber(szKey, "Inst", pasProblems);
        poCard->lCardType = static_cast<int32_t>(dwReadNumber(szKey, "Type", pasProblems));
        poCard->lSerialNumber = static_cast<int32_t>(dwReadNumber(szKey, "SN", pasProblems));
        const QByteArray baVisa = sVisaName(dwNic, QString::fromLatin1(baIp), poCard->lInstance).toLatin1();
        vSetCardText(poCard->pszVISA, baVisa);
        vSetCardText(poCard->pszDeviceName, baVisa);
        vSetCardText(poCard->pszLanbayGroup, baIp);
        QByteArray baMac;
        if (bReadText(szKey, "MAC", MAC_BUFFER, &baMac) &&
            !bParseMac(QString::fromLatin1(baMac), &poCard->llLanbayMac)) {
            poCard->llLanbayMac = 0;
            if (pasProblems)
                pasProblems->append(
                    QStringLiteral("Cached remote card \"%1\": value \"MAC\" = \"%2\" is no MAC address; 0 is used.")
                        .arg(QString::fromLatin1(baKey), QString::fromLatin1(baMac)));
        }
        poCard->lLanbayType = static_cast<int32_t>(dwReadNumber(szKey, "LanbayType", pasProblems));
        poCard->lLanbaySerialNumber = static_cast<int32_t>(dwReadNumber(szKey, "LanbaySN", pasProblems));
        poCard->lLanbayFwVersion = static_cast<int32_t>(dwReadNumber(szKey, "LanbayFW", pasProblems));
        apoCards.append(poCard);
    }
    return apoCards;
}
