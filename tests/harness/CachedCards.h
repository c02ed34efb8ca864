// The cached remote cards in the driver settings store, as the remote-device
// tests plant and read them.
#ifndef CACHEDCARDS_H
#define CACHEDCARDS_H

#include "control/core/CachedCardStore.h"
#include "control/core/CardInfo.h"

#include <QList>
#include <QSettings>
#include <QStringList>
#include <QtTest>

namespace CachedCards {

// The driver settings store, read afresh.
inline QSettings& oStore()
{
    static QSettings s_oStore(QSettings::NativeFormat, QSettings::UserScope, "Veltrona GmbH", "vdaq-driver");
    s_oStore.sync();
    return s_oStore;
}

// One value of Remote Card # 01, # 02, ... as long as they are contiguous.
inline QStringList asStoredValues(const QString& sValue)
{
    QStringList as;
    for (int i = 1; i <= 50; ++i) {
        const QString sKey = QString::fromLatin1(CachedCardStore::baKeyName(i));
        if (!oStore().childGroups().contains(sKey))
            break;
        as << oStore().value(sKey + QLatin1Char('/') + sValue).toString();
    }
    return as;
}

inline QList<int> alStoredSerials()
{
    QList<int> al;
    for (const QString& s : asStoredValues(QStringLiteral("SN")))
        al << s.toInt();
    return al;
}

// "IP:SN" of each contiguous entry.
inline QStringList asStoredCards()
{
    const QStringList asIp = asStoredValues(QStringLiteral("IP"));
    const QStringList asSn = asStoredValues(QStringLiteral("SN"));
    QStringList as;
    for (int i = 0; i < asIp.size() && i < asSn.size(); ++i)
        as << asIp[i] + QLatin1Char(':') + asSn[i];
    return as;
}

// Every "Remote Card # nn" group, contiguous or not.
inline int iStoredEntries()
{
    int n = 0;
    for (const QString& sGroup : oStore().childGroups())
        n += sGroup.startsWith(QLatin1String("Remote Card # ")) ? 1 : 0;
    return n;
}

inline QList<int> alSerials(const QList<CardInfo*>& apoCards)
{
    QList<int> al;
    for (const CardInfo* p : apoCards)
        al << p->lSerialNumber;
    return al;
}

inline void vStore(int lPosition, const QString& sVisa, int32_t lType, int32_t lSerial, int64_t llMac = 0)
{
    CardInfo oCard;
    vSetCardText(oCard.pszVISA, sVisa.toLatin1());
    oCard.lCardType = lType;
    oCard.lSerialNumber = lSerial;
    oCard.llLanbayMac = llMac;
    QVERIFY(CachedCardStore::bStore({&oCard}, lPosition));
}

} // namespace CachedCards

#endif
