#ifndef CACHEDCARDSTORE_H
#define CACHEDCARDSTORE_H

#include "control/driver/DriverSettings.h"

#include <QByteArray>
#include <QList>
#include <QString>
#include <QStringList>
#include <QVector>
#include <cstdint>

struct CardInfo;

// The cached remote cards in the driver settings store: one sub-key
// "Remote Card # NN" per card, NN = 01 to 50, contiguous from 01. The driver
// settings store is shared with the driver library and the LAN box monitor.
class CachedCardStore
{
public:
    static constexpr int32_t MAX_ENTRIES = 50;

    // "Remote Card # 07" for position 7 (1-based).
    static QByteArray baKeyName(int32_t lPosition);

    // Each change below is one atomic write of the store: when it fails, the
    // store (and what this process reads from it) stays as it was.

    // Writes the records from position lFirst (1-based) on, each entry
    // replaced whole; records beyond position 50 are not stored.
    static bool bStore(const QList<CardInfo*>& apoCards, int32_t lFirst = 1);
    // Deletes the entries 01 to lCount, each only when it exists.
    static bool bDeleteEntries(int32_t lCount = MAX_ENTRIES);
    // Replaces the whole list: the entries 01 to 50 go, the records are
    // written from 01 on.
    static bool bReplace(const QList<CardInfo*>& apoCards);
    // The changes bReplace applies, for a caller that applies them with
    // DrvRegApply on another thread (the records may change meanwhile).
    static QVector<DrvRegChange> aoReplaceChanges(const QList<CardInfo*>& apoCards);

    // Reads entries 01 to 50, skipping gaps. A value that cannot be used adds
    // one line naming entry, value and text to pasProblems and leaves its
    // field at 0; an entry without a usable IP address is left out.
    // The caller owns the records.
    static QList<CardInfo*> apoLoad(QStringList* pasProblems);

    // "02:00:00:1a:0b:ff"; the store form of a 48-bit MAC.
    static QString sMacText(int64_t llMac);
    // Six ':'-separated hexadecimal bytes, most significant first.
    static bool bParseMac(const QString& sText, int64_t* pllMac);
    // The number between the brackets behind "TCPIP" (0 when there is none,
    // as in "TCPIP[]::" and "TCPIP::").
    static uint32_t dwNicOfVisa(const QString& sVisa);
    // "TCPIP[nic]::ip::instN::INSTR": the name a cached card is known by.
    static QString sVisaName(uint32_t dwNic, const QString& sIp, uint32_t dwInstance);
    // The name of any remote card record in that form.
    static QString sCanonicalVisaName(const CardInfo& oCard);
};

#endif
