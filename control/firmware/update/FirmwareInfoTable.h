#ifndef FIRMWAREINFOTABLE_H
#define FIRMWAREINFOTABLE_H

#include "control/firmware/update/FirmwareVersionInfo.h"

#include <QMap>
#include <QString>
#include <cstdint>
#include <functional>

struct CardInfo;

// What the firmware information dialog shows, without widgets: which
// components a card has, their installed versions, their names in the
// vendor's version list and the published versions that are newer.
class FirmwareInfoTable
{
public:
    enum Key
    {
        KEY_CONTROL = 0,
        KEY_MODULE = 1,
        KEY_STARHUB = 2,
    };
    // Row captions by key.
    static constexpr const char* ROW_LABELS[] = {"BaseCtrl", "Module", "Star-Hub"};

    using Lookup = std::function<QMap<QString, QString>(const QString& sName)>;

    // The component's element name in the version list, e.g. "Cyr44xxCtrl";
    // empty prefix and extension name for series without online firmware.
    static QString componentXmlName(int lKey, int32_t lCardType);
    // A version word as shown: bits 19..16 "." bits 11..0 (two digits at least).
    static QString sVersionText(int32_t lWord);
    static int32_t lVersionNumber(int32_t lWord) { return lWord & 0xFFF; }

    // The card's components with their installed versions.
    static QMap<int, FirmwareVersionInfo> installed(const CardInfo& oCard);
    // Enters the published versions that are newer; true when any is.
    static bool bApplyPublished(QMap<int, FirmwareVersionInfo>& oVersions, int32_t lCardType, const Lookup& fnLookup);
};

#endif
