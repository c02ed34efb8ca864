#ifndef INFOTREEROWS_H
#define INFOTREEROWS_H

#include "control/app/InfoRow.h"

#include <QString>
#include <cstdint>
#include <vector>

struct CardInfo;

// The rows below one card node, and the texts of card and LAN box nodes,
// decided from the card record alone: no driver call, no widget.
class InfoTreeRows
{
public:
    // Bit mask as 8 hexadecimal digits, zero-filled.
    static QString sHex8(uint32_t dwValue);
    // "Week %1 of %2" from week (high 16 bits) and year (low 16 bits).
    static QString sWeekOfYear(int32_t lPacked);

    // Card node: prefix and card name, and the serial number column
    // (empty for a card that failed to open).
    static QString sCardNodeText(const CardInfo& oCard);
    // The value column of a card's node: its serial number, or why it
    // could not be opened.
    static QString sCardNodeSerial(const CardInfo& oCard);
    // InfoRow::MARK_*: the icon of a card's node.
    static int32_t lCardNodeMark(const CardInfo& oCard);
    static QString sCachedCardText(const CardInfo& oCard);
    static QString sCachedCardSerial(const CardInfo& oCard);

    // LAN box model "QX%2.%3%4-%5" of register 400000, the node text with
    // the demo prefix, and its serial number column.
    static QString sLanbayModel(int32_t lLanbayType);
    static QString sLanbayNodeText(const CardInfo& oCard);
    static QString sLanbaySerial(const CardInfo& oCard);
    static std::vector<InfoRow> aoLanbayRows(const CardInfo& oCard);

    // Everything below a card node: its one status row when it carries a
    // status mark, else the property rows in their fixed order.
    static std::vector<InfoRow> aoCardRows(const CardInfo& oCard);
    static InfoRow oStatusRow(const CardInfo& oCard);

    // The sections of the property rows.
    static InfoRow oCardFeatures(const CardInfo& oCard);
    static InfoRow oExtendedFeatures(const CardInfo& oCard);
    static std::vector<InfoRow> aoTriggerAndClockRows(const CardInfo& oCard);
    static bool bTimestampRow(const CardInfo& oCard, InfoRow& oRow);
    static bool bXioRow(const CardInfo& oCard, InfoRow& oRow);
    static InfoRow oFirmwareVersions(const CardInfo& oCard);
    static InfoRow oModuleInformation(const CardInfo& oCard);
    static std::vector<InfoRow> aoAnalogInputFeatures(int32_t lPathFeatures);
    static std::vector<InfoRow> aoAnalogOutputFeatures(const CardInfo& oCard);
    static std::vector<InfoRow> aoDigitalInputFeatures(const CardInfo& oCard);
    static std::vector<InfoRow> aoStarhubRows(const CardInfo& oCard);
    static bool bOptionModuleRow(const CardInfo& oCard, InfoRow& oRow);
    static InfoRow oPhysicalLocation(const CardInfo& oCard);

    // Version words of the newer series: "%1.%2" of bits 16-19 and 0-11,
    // and the decoration of a firmware component.
    static QString sComponentVersion(int32_t lWord);
    static QString sComponentDecoration(int32_t lWord);
    static QString sActiveControlVersion(int32_t lActive, int32_t lGolden);
};

#endif
