/*
 * Holds the demo LAN box models as a table closed by an END_OF_TABLE row, each row listing the
 * card type of every instrument in the box. poFind scans the rows up to that end row, and the text
 * and head functions derive their results from the bytes of a model code alone, without consulting
 * the table.
 */
#include "control/demo/DemoLanbayModelTable.h"

namespace {

// Card type codes filled into adwCardTypes; the slots a row does not list stay 0.
constexpr uint32_t CYR_DIGITIZER = 0x074450;
constexpr uint32_t CYR_FAST_DIGITIZER = 0x074480;
constexpr uint32_t CYR_GENERATOR = 0x076620;
constexpr uint32_t CYR_DIO = 0x077720;
constexpr uint32_t EON_DIGITIZER = 0x094450;
constexpr uint32_t EON_GENERATOR = 0x096620;
constexpr uint32_t FYN_DIGITIZER = 0x0A2220;

// Ordered by series and family.
constexpr DemoLanbayModel s_aoModels[] = {
    {0x02440204, 0, "QX2.442-04", {0, 0}, 1, {CYR_DIGITIZER}},
    {0x02440208, 0, "QX2.442-08", {0, 0}, 2, {CYR_DIGITIZER, CYR_DIGITIZER}},
    {0x02440408, 0, "QX2.444-08", {0, 0}, 2, {CYR_FAST_DIGITIZER, CYR_FAST_DIGITIZER}},
    {0x02480208, 0, "QX2.482-08", {0, 0}, 2, {CYR_DIGITIZER, CYR_GENERATOR}},
    {0x02660204, 0, "QX2.662-04", {0, 0}, 1, {CYR_GENERATOR}},
    {0x02660208, 0, "QX2.662-08", {0, 0}, 2, {CYR_GENERATOR, CYR_GENERATOR}},
    {0x02770220, 0, "QX2.772-32", {0, 0}, 2, {CYR_DIO, CYR_DIO}},
    {0x06220410, 0, "QX6.224-16", {0, 0}, 1, {FYN_DIGITIZER}},
    {0x06220420, 0, "QX6.224-32", {0, 0}, 2, {FYN_DIGITIZER, FYN_DIGITIZER}},
    {0x06440208, 0, "QX6.442-08", {0, 0}, 2, {EON_DIGITIZER, EON_DIGITIZER}},
    {0x0644020C, 0, "QX6.442-12", {0, 0}, 3, {EON_DIGITIZER, EON_DIGITIZER, EON_DIGITIZER}},
    {0x06440210, 0, "QX6.442-16", {0, 0}, 4, {EON_DIGITIZER, EON_DIGITIZER, EON_DIGITIZER, EON_DIGITIZER}},
    {0x06440214,
     0,
     "QX6.442-20",
     {0, 0},
     5,
     {EON_DIGITIZER, EON_DIGITIZER, EON_DIGITIZER, EON_DIGITIZER, EON_DIGITIZER}},
    {0x06440218,
     0,
     "QX6.442-24",
     {0, 0},
     6,
     {EON_DIGITIZER, EON_DIGITIZER, EON_DIGITIZER, EON_DIGITIZER, EON_DIGITIZER, EON_DIGITIZER}},
    {0x0666020C, 0, "QX6.662-12", {0, 0}, 3, {EON_GENERATOR, EON_GENERATOR, EON_GENERATOR}},
    {DemoLanbayModelTable::END_OF_TABLE, 0, "", {0, 0}, 0, {}},
};

} // namespace

const DemoLanbayModel* DemoLanbayModelTable::paoModels()
{
    return s_aoModels;
}

const DemoLanbayModel* DemoLanbayModelTable::poFind(uint32_t dwModel)
{
    // Linear scan up to the end row; a code not in the table, END_OF_TABLE itself included, yields
    // null.
    for (const DemoLanbayModel* p = s_aoModels; p->dwModel != END_OF_TABLE; ++p) {
        if (p->dwModel == dwModel)
            return p;
    }
    return nullptr;
}

QString DemoLanbayModelTable::sSeriesText(uint32_t dwModel)
{
    switch (dwModel >> 24) {
    case 0x02:
        return QStringLiteral("QX2");
    case 0x06:
        return QStringLiteral("QX6");
    default:
        return QStringLiteral("Unknown");
    }
}

QString DemoLanbayModelTable::sModelText(uint32_t dwModel)
{
    // The speed byte is hex without padding and the channel byte decimal padded to two digits:
    // 0x0644020C gives "QX6", ".", "44", "2", "-", "12", so "QX6.442-12", matching its row's name.
    return QStringLiteral("%1.%2%3-%4")
        .arg(sSeriesText(dwModel))
        .arg((dwModel >> 16) & 0xFF, 2, 16, QLatin1Char('0'))
        .arg((dwModel >> 8) & 0xFF, 0, 16)
        .arg(dwModel & 0xFF, 2, 10, QLatin1Char('0'));
}

// Example: QX6.442-20 has five instruments, so its head is instrument 1; with two instruments the
// head is the second only when the series byte is 0x02.
int32_t DemoLanbayModelTable::lHeadInstrument(uint32_t dwModel, uint32_t dwInstruments)
{
    switch (dwInstruments) {
    case 1:
        return 0;
    case 2:
        return (dwModel >> 24) == 0x02 ? 1 : 0;
    case 3:
    case 4:
        return 0;
    case 5:
        return 1;
    case 6:
        return 2;
    default:
        return -1;
    }
}
