#ifndef LANBAYMODELTABLE_H
#define LANBAYMODELTABLE_H

#include <QString>
#include <QVector>
#include <cstdint>

// The LAN box models: one list for the manual-add dialog of remote devices and
// for the demo LAN boxes. The model code packs the series (bits 31..24: 0x02
// QX2, 0x06 QX6), the family (23..16), the speed grade (15..8) and the channel
// count (7..0). The rows sit in short-row and long-row tables, each ended by
// the code 0xFFFFFFFF; every lookup walks the short-row tables first, then the
// long-row ones, each in table order. The long rows also name the card type
// of every instrument in the box; they are the boxes a demo LAN box can be.
namespace LanbayModelTable {

constexpr uint32_t END_OF_TABLE = 0xFFFFFFFF;
constexpr uint32_t SERIES_MASK = 0xFF000000;
constexpr uint32_t FAMILY_MASK = 0xFFFF0000;
constexpr uint32_t FAMILY_SPEED_MASK = 0xFFFFFF00;
constexpr uint32_t SERIES_QX2 = 0x02000000;
constexpr uint32_t SERIES_QX6 = 0x06000000;
constexpr int MAX_INSTRUMENTS = 6;

struct ShortRow
{
    uint32_t dwCode;
    uint32_t dwAttributes;
    const char* szName;
    uint32_t dwWord1;
    uint32_t dwWord2;
    uint32_t dwInstruments;
};

struct LongRow
{
    uint32_t dwCode;
    uint32_t dwAttributes;
    const char* szName;
    uint32_t dwWord1;
    uint32_t dwWord2;
    uint32_t dwInstruments;
    uint32_t adwCardTypes[MAX_INSTRUMENTS]; // card type code of each instrument
};

// One combo box entry: its text and its item data.
struct Choice
{
    QString sText;
    uint32_t dwData;
};

// Family-and-speed entries of a series ("203" for family 0x20, speed 0x03),
// item data code AND 0xFFFFFF00; texts that are already listed are skipped.
QVector<Choice> aoFamilyChoices(uint32_t dwSeries);
// Channel entries ("02", "16") of a family-and-speed value; item data the
// whole model code.
QVector<Choice> aoChannelChoices(uint32_t dwFamilyAndSpeed);
// Instruments inside the box of that model code; 0 when no row has it.
uint32_t dwInstrumentCount(uint32_t dwCode);
// Every model code of the tables, in lookup order.
QVector<uint32_t> adwAllCodes();
// The name column of the row with that model code; empty when no row has it.
QString sRowName(uint32_t dwCode);

// The long rows, in lookup order, and the one with a model code (null when
// no long row has it).
QVector<const LongRow*> apoLongRows();
const LongRow* poFindLong(uint32_t dwCode);

// "QX2", "QX6", otherwise "Unknown".
QString sSeriesText(uint32_t dwCode);
// A model's name: series text, ".", family and speed in hexadecimal, "-",
// channels in decimal with a leading 0 below 10 ("QX6.223-04").
QString sModelText(uint32_t dwCode);

} // namespace LanbayModelTable

#endif
