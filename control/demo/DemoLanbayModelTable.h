#ifndef DEMOLANBAYMODELTABLE_H
#define DEMOLANBAYMODELTABLE_H

#include <QString>
#include <cstdint>

// The LAN box models a demo LAN box can be made of: the long rows of the LAN
// box model list, with the card type code of every instrument of the box.
// Model code: bits 31..24 series (0x02 QX2, 0x06 QX6), 23..16 family, 15..8
// speed grade, 7..0 number of channels.
struct DemoLanbayModel
{
    uint32_t dwModel;
    uint32_t dwAttributes;
    const char* pszName;
    uint32_t adwReserved[2];
    uint32_t dwInstruments;
    uint32_t adwCardTypes[6];
};

class DemoLanbayModelTable
{
public:
    static constexpr uint32_t END_OF_TABLE = 0xFFFFFFFF;
    static constexpr uint32_t DEFAULT_MODEL = 0x02440208;

    // The rows including the end row.
    static const DemoLanbayModel* paoModels();
    static const DemoLanbayModel* poFind(uint32_t dwModel);

    // "QX2", "QX6", otherwise "Unknown".
    static QString sSeriesText(uint32_t dwModel);
    // Series text, ".", family and speed in hex, "-", channels with a leading 0 below 10.
    static QString sModelText(uint32_t dwModel);
    // The instrument that carries the box's star-hub and its model code; -1
    // when the box has none.
    static int32_t lHeadInstrument(uint32_t dwModel, uint32_t dwInstruments);
};

#endif
