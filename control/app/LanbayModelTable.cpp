/*
 * Holds the fixed catalogue of box model codes and answers a model picker's questions about it:
 * which families and speeds a series offers, which channel counts a family and speed offers, how
 * many instruments a code holds, and the list of all codes. Each question walks every row through
 * vForEachRow, short tables before long ones. So the table order below sets the order of the
 * choices and decides which row wins a duplicate. Each choice carries a display text and the code
 * bits that a later step filters on.
 */
#include "control/app/LanbayModelTable.h"

#include <initializer_list>

namespace LanbayModelTable {
namespace {

// Attribute bits; a hybrid row ORs two of them, so they must stay distinct powers of two.
constexpr uint32_t ATTR_DIGITIZER = 0x1;
constexpr uint32_t ATTR_GENERATOR = 0x2;
constexpr uint32_t ATTR_DIGITAL = 0x4;

// QX2 boxes: digitizers, generators, digital I/O and hybrid boxes.
constexpr ShortRow QX2_DIGITIZERS[] = {
    {0x02445002, ATTR_DIGITIZER, "QX2.4450-02", 0, 0, 1},
    {0x02445004, ATTR_DIGITIZER, "QX2.4450-04", 0, 0, 1},
    {0x02445102, ATTR_DIGITIZER, "QX2.4451-02", 0, 0, 1},
    {0x02445104, ATTR_DIGITIZER, "QX2.4451-04", 0, 0, 1},
    {0x02445108, ATTR_DIGITIZER, "QX2.4451-08", 0, 0, 2},
    {0x02223108, ATTR_DIGITIZER, "QX2.2231-08", 0, 0, 1},
    {0x02223110, ATTR_DIGITIZER, "QX2.2231-16", 0, 0, 2},
    {END_OF_TABLE, 0, "", 0, 0, 0},
};
constexpr ShortRow QX2_GENERATORS[] = {
    {0x02663102, ATTR_GENERATOR, "QX2.6631-02", 0, 0, 1},
    {0x02663104, ATTR_GENERATOR, "QX2.6631-04", 0, 0, 1},
    {0x02663108, ATTR_GENERATOR, "QX2.6631-08", 0, 0, 2},
    {END_OF_TABLE, 0, "", 0, 0, 0},
};
constexpr ShortRow QX2_DIGITAL[] = {
    {0x02772110, ATTR_DIGITAL, "QX2.7721-16", 0, 0, 1},
    {0x02772120, ATTR_DIGITAL, "QX2.7721-32", 0, 0, 2},
    {END_OF_TABLE, 0, "", 0, 0, 0},
};
// A hybrid box holds one digitizer and one generator; its family-and-speed
// text repeats the digitizers' and is offered once.
constexpr ShortRow QX2_HYBRID[] = {
    {0x02445106, ATTR_DIGITIZER | ATTR_GENERATOR, "QX2.4451-06", 0, 0, 2},
    {END_OF_TABLE, 0, "", 0, 0, 0},
};

// QX6 boxes (long rows).
constexpr LongRow QX6_DIGITIZERS_SLOW[] = {
    {0x06200302, ATTR_DIGITIZER, "QX6.2003-02", 0, 0, 1, 40, 512},
    {0x06200304, ATTR_DIGITIZER, "QX6.2003-04", 0, 0, 1, 40, 512},
    {0x06200308, ATTR_DIGITIZER, "QX6.2003-08", 0, 0, 1, 40, 512},
    {END_OF_TABLE, 0, "", 0, 0, 0, 0, 0},
};
constexpr LongRow QX6_DIGITIZERS_MEDIUM[] = {
    {0x06220304, ATTR_DIGITIZER, "QX6.2203-04", 0, 0, 1, 80, 1024},
    {0x06220308, ATTR_DIGITIZER, "QX6.2203-08", 0, 0, 2, 80, 1024},
    {0x06220310, ATTR_DIGITIZER, "QX6.2203-16", 0, 0, 4, 80, 1024},
    {END_OF_TABLE, 0, "", 0, 0, 0, 0, 0},
};
constexpr LongRow QX6_DIGITIZERS_FAST[] = {
    {0x06440502, ATTR_DIGITIZER, "QX6.4405-02", 0, 0, 1, 500, 2048},
    {0x06440504, ATTR_DIGITIZER, "QX6.4405-04", 0, 0, 1, 500, 2048},
    {0x06440508, ATTR_DIGITIZER, "QX6.4405-08", 0, 0, 2, 500, 2048},
    {END_OF_TABLE, 0, "", 0, 0, 0, 0, 0},
};
constexpr LongRow QX6_DIGITIZERS_HIGH_RES[] = {
    {0x06490304, ATTR_DIGITIZER, "QX6.4903-04", 0, 0, 1, 125, 2048},
    {0x06490308, ATTR_DIGITIZER, "QX6.4903-08", 0, 0, 2, 125, 2048},
    {END_OF_TABLE, 0, "", 0, 0, 0, 0, 0},
};
constexpr LongRow QX6_GENERATORS[] = {
    {0x06650304, ATTR_GENERATOR, "QX6.6503-04", 0, 0, 1, 40, 512},
    {0x06650308, ATTR_GENERATOR, "QX6.6503-08", 0, 0, 2, 40, 512},
    {END_OF_TABLE, 0, "", 0, 0, 0, 0, 0},
};
constexpr LongRow QX6_DIGITAL[] = {
    {0x06700120, ATTR_DIGITAL, "QX6.7001-32", 0, 0, 1, 125, 1024},
    {0x06700140, ATTR_DIGITAL, "QX6.7001-64", 0, 0, 2, 125, 1024},
    {END_OF_TABLE, 0, "", 0, 0, 0, 0, 0},
};
constexpr LongRow QX6_HYBRID[] = {
    {0x06220306, ATTR_DIGITIZER | ATTR_GENERATOR, "QX6.2203-06", 0, 0, 2, 80, 1024},
    {0x0665030A, ATTR_DIGITIZER | ATTR_GENERATOR, "QX6.6503-10", 0, 0, 3, 80, 1024},
    {END_OF_TABLE, 0, "", 0, 0, 0, 0, 0},
};

// The order of these lists, and of the rows within each table, is the lookup order. Each table
// must end with its END_OF_TABLE row, because the walk stops only there.
const std::initializer_list<const ShortRow*> SHORT_TABLES = {QX2_DIGITIZERS, QX2_GENERATORS, QX2_DIGITAL,
                                                             QX2_HYBRID};
const std::initializer_list<const LongRow*> LONG_TABLES = {QX6_DIGITIZERS_SLOW,     QX6_DIGITIZERS_MEDIUM,
                                                           QX6_DIGITIZERS_FAST,     QX6_DIGITIZERS_HIGH_RES,
                                                           QX6_GENERATORS,          QX6_DIGITAL,
                                                           QX6_HYBRID};

// Calls fn(code, instruments) for every row in lookup order until fn returns false.
template <typename Fn>
void vForEachRow(Fn fn)
{
    // Each table is walked by advancing the row pointer up to its sentinel; a false from fn ends
    // the whole walk, not only the current table.
    for (const ShortRow* poRow : SHORT_TABLES)
        for (; poRow->dwCode != END_OF_TABLE; ++poRow)
            if (!fn(poRow->dwCode, poRow->dwInstruments))
                return;
    for (const LongRow* poRow : LONG_TABLES)
        for (; poRow->dwCode != END_OF_TABLE; ++poRow)
            if (!fn(poRow->dwCode, poRow->dwInstruments))
                return;
}

// Keeps the first choice with a given text and drops later ones whatever their data, so a
// duplicate text carries the data of the row met first. The linear search leaves the list in
// insertion order.
void vAddUnique(QVector<Choice>& aoChoices, const QString& sText, uint32_t dwData)
{
    for (const Choice& oChoice : aoChoices)
        if (oChoice.sText == sText)
            return;
    aoChoices.append(Choice{sText, dwData});
}

} // namespace

// Family-and-speed choices of one series, in table order. The text joins the hexadecimal digits of
// the code's third and second bytes: 0x02445102 gives 0x44 and 0x51, so "4451". QX2.4451-02, -04
// and -08 all give "4451", and only the first adds a choice.
QVector<Choice> aoFamilyChoices(uint32_t dwSeries)
{
    QVector<Choice> aoChoices;
    vForEachRow([&](uint32_t dwCode, uint32_t) {
        if ((dwCode & SERIES_MASK) == dwSeries)
            vAddUnique(aoChoices,
                       QString::number((dwCode >> 16) & 0xFF, 16) + QString::number((dwCode >> 8) & 0xFF, 16),
                       dwCode & FAMILY_SPEED_MASK);
        return true;
    });
    return aoChoices;
}

// Channel choices for one family and speed. The data is the whole code, and the text is the low
// byte in decimal, padded with a zero below 10: 0x02445104 gives 4, so "04", and 0x02223110 gives
// 16, so "16".
QVector<Choice> aoChannelChoices(uint32_t dwFamilyAndSpeed)
{
    QVector<Choice> aoChoices;
    vForEachRow([&](uint32_t dwCode, uint32_t) {
        if ((dwCode & FAMILY_SPEED_MASK) == dwFamilyAndSpeed) {
            const uint32_t dwChannels = dwCode & 0xFF;
            vAddUnique(aoChoices, (dwChannels < 10 ? QStringLiteral("0") : QString()) + QString::number(dwChannels),
                       dwCode);
        }
        return true;
    });
    return aoChoices;
}

// The instrument count of the first row whose code equals dwCode, where the walk stops; a code in
// no table gives 0.
uint32_t dwInstrumentCount(uint32_t dwCode)
{
    uint32_t dwCount = 0;
    vForEachRow([&](uint32_t dwRowCode, uint32_t dwInstruments) {
        if (dwRowCode != dwCode)
            return true;
        dwCount = dwInstruments;
        return false;
    });
    return dwCount;
}

// Every code in lookup order, duplicates included, sentinels left out.
QVector<uint32_t> adwAllCodes()
{
    QVector<uint32_t> adwCodes;
    vForEachRow([&](uint32_t dwCode, uint32_t) {
        adwCodes.append(dwCode);
        return true;
    });
    return adwCodes;
}

} // namespace LanbayModelTable
