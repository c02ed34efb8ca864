#include "control/core/LanbayModelTable.h"

#include <initializer_list>

namespace LanbayModelTable {
namespace {

constexpr uint32_t ATTR_DIGITIZER = 0x1;
constexpr uint32_t ATTR_GENERATOR = 0x2;
constexpr uint32_t ATTR_DIGITAL = 0x4;

// Card types of the instruments inside the boxes.
constexpr uint32_t CYR_DIGITIZER = 0x074450;
constexpr uint32_t CYR_FAST_DIGITIZER = 0x074480;
constexpr uint32_t CYR_GENERATOR = 0x076620;
constexpr uint32_t CYR_DIO = 0x077720;
constexpr uint32_t EON_DIGITIZER = 0x094450;
constexpr uint32_t EON_FAST_DIGITIZER = 0x094470;
constexpr uint32_t EON_GENERATOR = 0x096620;
constexpr uint32_t EON_DIO = 0x097720;
constexpr uint32_t FYN_DIGITIZER = 0x0A2220;

// QX2 boxes (short rows): digitizers, generators, digital I/O and hybrid boxes.
constexpr ShortRow QX2_DIGITIZERS[] = {
    {0x02445002, ATTR_DIGITIZER, "QX2.4450-02", 0, 0, 1}, {0x02445004, ATTR_DIGITIZER, "QX2.4450-04", 0, 0, 1},
    {0x02445102, ATTR_DIGITIZER, "QX2.4451-02", 0, 0, 1}, {0x02445104, ATTR_DIGITIZER, "QX2.4451-04", 0, 0, 1},
    {0x02445108, ATTR_DIGITIZER, "QX2.4451-08", 0, 0, 2}, {0x02223108, ATTR_DIGITIZER, "QX2.2231-08", 0, 0, 1},
    {0x02223110, ATTR_DIGITIZER, "QX2.2231-16", 0, 0, 2}, {END_OF_TABLE, 0, "", 0, 0, 0},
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

// Long rows, with the instruments of each box. Ordered by model code, so that
// the families of a series follow each other.
constexpr LongRow QX2_DIGITIZERS_LONG[] = {
    {0x02440204, ATTR_DIGITIZER, "QX2.442-04", 0, 0, 1, {CYR_DIGITIZER}},
    {0x02440208, ATTR_DIGITIZER, "QX2.442-08", 0, 0, 2, {CYR_DIGITIZER, CYR_DIGITIZER}},
    {0x02440408, ATTR_DIGITIZER, "QX2.444-08", 0, 0, 2, {CYR_FAST_DIGITIZER, CYR_FAST_DIGITIZER}},
    {END_OF_TABLE, 0, "", 0, 0, 0, {}},
};
constexpr LongRow QX2_HYBRID_LONG[] = {
    {0x02480208, ATTR_DIGITIZER | ATTR_GENERATOR, "QX2.482-08", 0, 0, 2, {CYR_DIGITIZER, CYR_GENERATOR}},
    {END_OF_TABLE, 0, "", 0, 0, 0, {}},
};
constexpr LongRow QX2_GENERATORS_LONG[] = {
    {0x02660204, ATTR_GENERATOR, "QX2.662-04", 0, 0, 1, {CYR_GENERATOR}},
    {0x02660208, ATTR_GENERATOR, "QX2.662-08", 0, 0, 2, {CYR_GENERATOR, CYR_GENERATOR}},
    {END_OF_TABLE, 0, "", 0, 0, 0, {}},
};
constexpr LongRow QX2_DIGITAL_LONG[] = {
    {0x02770220, ATTR_DIGITAL, "QX2.772-32", 0, 0, 2, {CYR_DIO, CYR_DIO}},
    {END_OF_TABLE, 0, "", 0, 0, 0, {}},
};
constexpr LongRow QX6_DIGITIZERS[] = {
    {0x06200302, ATTR_DIGITIZER, "QX6.203-02", 0, 0, 1, {EON_DIGITIZER}},
    {0x06200304, ATTR_DIGITIZER, "QX6.203-04", 0, 0, 1, {EON_DIGITIZER}},
    {0x06200308, ATTR_DIGITIZER, "QX6.203-08", 0, 0, 1, {EON_DIGITIZER}},
    {0x06220304, ATTR_DIGITIZER, "QX6.223-04", 0, 0, 1, {FYN_DIGITIZER}},
    {0x06220306, ATTR_DIGITIZER | ATTR_GENERATOR, "QX6.223-06", 0, 0, 2, {FYN_DIGITIZER, EON_GENERATOR}},
    {0x06220308, ATTR_DIGITIZER, "QX6.223-08", 0, 0, 2, {FYN_DIGITIZER, FYN_DIGITIZER}},
    {0x06220310, ATTR_DIGITIZER, "QX6.223-16", 0, 0, 4, {FYN_DIGITIZER, FYN_DIGITIZER, FYN_DIGITIZER, FYN_DIGITIZER}},
    {0x06220410, ATTR_DIGITIZER, "QX6.224-16", 0, 0, 1, {FYN_DIGITIZER}},
    {0x06220420, ATTR_DIGITIZER, "QX6.224-32", 0, 0, 2, {FYN_DIGITIZER, FYN_DIGITIZER}},
    {0x06440208, ATTR_DIGITIZER, "QX6.442-08", 0, 0, 2, {EON_DIGITIZER, EON_DIGITIZER}},
    {0x0644020C, ATTR_DIGITIZER, "QX6.442-12", 0, 0, 3, {EON_DIGITIZER, EON_DIGITIZER, EON_DIGITIZER}},
    {0x06440210, ATTR_DIGITIZER, "QX6.442-16", 0, 0, 4, {EON_DIGITIZER, EON_DIGITIZER, EON_DIGITIZER, EON_DIGITIZER}},
    {0x06440214,
     ATTR_DIGITIZER,
     "QX6.442-20",
     0,
     0,
     5,
     {EON_DIGITIZER, EON_DIGITIZER, EON_DIGITIZER, EON_DIGITIZER, EON_DIGITIZER}},
    {0x06440218,
     ATTR_DIGITIZER,
     "QX6.442-24",
     0,
     0,
     6,
     {EON_DIGITIZER, EON_DIGITIZER, EON_DIGITIZER, EON_DIGITIZER, EON_DIGITIZER, EON_DIGITIZER}},
    {0x06440502, ATTR_DIGITIZER, "QX6.445-02", 0, 0, 1, {EON_FAST_DIGITIZER}},
    {0x06440504, ATTR_DIGITIZER, "QX6.445-04", 0, 0, 1, {EON_FAST_DIGITIZER}},
    {0x06440508, ATTR_DIGITIZER, "QX6.445-08", 0, 0, 2, {EON_FAST_DIGITIZER, EON_FAST_DIGITIZER}},
    {0x06490304, ATTR_DIGITIZER, "QX6.493-04", 0, 0, 1, {EON_DIGITIZER}},
    {0x06490308, ATTR_DIGITIZER, "QX6.493-08", 0, 0, 2, {EON_DIGITIZER, EON_DIGITIZER}},
    {END_OF_TABLE, 0, "", 0, 0, 0, {}},
};
constexpr LongRow QX6_GENERATORS[] = {
    {0x06650304, ATTR_GENERATOR, "QX6.653-04", 0, 0, 1, {EON_GENERATOR}},
    {0x06650308, ATTR_GENERATOR, "QX6.653-08", 0, 0, 2, {EON_GENERATOR, EON_GENERATOR}},
    {0x0665030A, ATTR_DIGITIZER | ATTR_GENERATOR, "QX6.653-10", 0, 0, 3, {EON_DIGITIZER, EON_GENERATOR, EON_GENERATOR}},
    {0x0666020C, ATTR_GENERATOR, "QX6.662-12", 0, 0, 3, {EON_GENERATOR, EON_GENERATOR, EON_GENERATOR}},
    {END_OF_TABLE, 0, "", 0, 0, 0, {}},
};
constexpr LongRow QX6_DIGITAL[] = {
    {0x06700120, ATTR_DIGITAL, "QX6.701-32", 0, 0, 1, {EON_DIO}},
    {0x06700140, ATTR_DIGITAL, "QX6.701-64", 0, 0, 2, {EON_DIO, EON_DIO}},
    {END_OF_TABLE, 0, "", 0, 0, 0, {}},
};

const std::initializer_list<const ShortRow*> SHORT_TABLES = {QX2_DIGITIZERS, QX2_GENERATORS, QX2_DIGITAL, QX2_HYBRID};
const std::initializer_list<const LongRow*> LONG_TABLES = {QX2_DIGITIZERS_LONG, QX2_HYBRID_LONG, QX2_GENERATORS_LONG,
                                                           QX2_DIGITAL_LONG,    QX6_DIGITIZERS,  QX6_GENERATORS,
                                                           QX6_DIGITAL};

// Calls fn(code, instruments, name) for every row in lookup order until fn
// returns false.
template <typename Fn> void vForEachRow(Fn fn)
{
    for (const ShortRow* poRow : SHORT_TABLES)
        for (; poRow->dwCode != END_OF_TABLE; ++poRow)
            if (!fn(poRow->dwCode, poRow->dwInstruments, poRow->szName))
                return;
    for (const LongRow* poRow : LONG_TABLES)
        for (; poRow->dwCode != END_OF_TABLE; ++poRow)
            if (!fn(poRow->dwCode, poRow->dwInstruments, poRow->szName))
                return;
}

void vAddUnique(QVector<Choice>& aoChoices, const QString& sText, uint32_t dwData)
{
    for (const Choice& oChoice : aoChoices)
        if (oChoice.sText == sText)
            return;
    aoChoices.append(Choice{sText, dwData});
}

} // namespace

QVector<Choice> aoFamilyChoices(uint32_t dwSeries)
{
    QVector<Choice> aoChoices;
    vForEachRow([&](uint32_t dwCode, uint32_t, const char*) {
        if ((dwCode & SERIES_MASK) == dwSeries)
            vAddUnique(aoChoices,
                       QString::number((dwCode >> 16) & 0xFF, 16) + QString::number((dwCode >> 8) & 0xFF, 16),
                       dwCode & FAMILY_SPEED_MASK);
        return true;
    });
    return aoChoices;
}

QVector<Choice> aoChannelChoices(uint32_t dwFamilyAndSpeed)
{
    QVector<Choice> aoChoices;
    vForEachRow([&](uint32_t dwCode, uint32_t, const char*) {
        if ((dwCode & FAMILY_SPEED_MASK) == dwFamilyAndSpeed) {
            const uint32_t dwChannels = dwCode & 0xFF;
            vAddUnique(aoChoices, (dwChannels < 10 ? QStringLiteral("0") : QString()) + QString::number(dwChannels),
                       dwCode);
        }
        return true;
    });
    return aoChoices;
}

uint32_t dwInstrumentCount(uint32_t dwCode)
{
    uint32_t dwCount = 0;
    vForEachRow([&](uint32_t dwRowCode, uint32_t dwInstruments, const char*) {
        if (dwRowCode != dwCode)
            return true;
        dwCount = dwInstruments;
        return false;
    });
    return dwCount;
}

QVector<uint32_t> adwAllCodes()
{
    QVector<uint32_t> adwCodes;
    vForEachRow([&](uint32_t dwCode, uint32_t, const char*) {
        adwCodes.append(dwCode);
        return true;
    });
    return adwCodes;
}

QString sRowName(uint32_t dwCode)
{
    QString sName;
    vForEachRow([&](uint32_t dwRowCode, uint32_t, const char* szName) {
        if (dwRowCode != dwCode)
            return true;
        sName = QLatin1String(szName);
        return false;
    });
    return sName;
}

QVector<const LongRow*> apoLongRows()
{
    QVector<const LongRow*> apoRows;
    for (const LongRow* poRow : LONG_TABLES)
        for (; poRow->dwCode != END_OF_TABLE; ++poRow)
            apoRows.append(poRow);
    return apoRows;
}

const LongRow* poFindLong(uint32_t dwCode)
{
    if (dwCode == END_OF_TABLE)
        return nullptr;
    for (const LongRow* poRow : apoLongRows())
        if (poRow->dwCode == dwCode)
            return poRow;
    return nullptr;
}

QString sSeriesText(uint32_t dwCode)
{
    switch (dwCode & SERIES_MASK) {
    case SERIES_QX2:
        return QStringLiteral("QX2");
    case SERIES_QX6:
        return QStringLiteral("QX6");
    default:
        return QStringLiteral("Unknown");
    }
}

QString sModelText(uint32_t dwCode)
{
    return QStringLiteral("%1.%2%3-%4")
        .arg(sSeriesText(dwCode))
        .arg((dwCode >> 16) & 0xFF, 0, 16)
        .arg((dwCode >> 8) & 0xFF, 0, 16)
        .arg(dwCode & 0xFF, 2, 10, QLatin1Char('0'));
}

} // namespace LanbayModelTable
