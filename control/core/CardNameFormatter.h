#ifndef CARDNAMEFORMATTER_H
#define CARDNAMEFORMATTER_H

#include <QString>
#include <cstdint>

// Turns a card type code (series in bits 16-23, model in bits 0-15) and a
// serial number into the name shown everywhere in the program.
class CardNameFormatter
{
public:
    static constexpr int32_t NO_SERIAL = -1;

    // Model form ("Cyr.4450-x8 sn 00123"), or the family form
    // ("Cyr.44xx-x8 family") when bits 0-7 of the model are 0.
    static QString sCardName(int32_t lCardType, int32_t lSerialNumber = NO_SERIAL);

    // LAN box model "QX%2.%3%4-%5" of a box type code (register 400000):
    // series, family (two hexadecimal digits), speed grade, channels (two
    // decimal digits).
    static QString sLanbayModel(int32_t lLanbayType);
};

#endif
