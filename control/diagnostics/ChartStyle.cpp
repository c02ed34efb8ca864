/*
 * Maps a line index to a colour, a dash pattern and a pen, using fixed tables of MAX_LINES
 * entries. Every index wraps, so any int, negative ones too, gets an entry.
 */
#include "control/diagnostics/ChartStyle.h"

namespace {

// Okabe & Ito's palette, darkest and most distinct on white first; its
// yellow is last, drawn dashed, as it is the faintest on white.
constexpr QRgb COLOURS[ChartStyle::MAX_LINES] = {0x0072B2, 0xD55E00, 0x009E73, 0xCC79A7,
                                                 0x000000, 0xE69F00, 0x56B4E9, 0xF0E442};
// Dash patterns repeat at distance 5: entries 0 and 5 are both solid, so colour alone tells those
// two lines apart.
constexpr Qt::PenStyle DASHES[ChartStyle::MAX_LINES] = {Qt::SolidLine,   Qt::DashLine,       Qt::DotLine,
                                                        Qt::DashDotLine, Qt::DashDotDotLine, Qt::SolidLine,
                                                        Qt::DashLine,    Qt::DotLine};

constexpr QRgb COLOURS_ON_DARK[ChartStyle::MAX_LINES] = {0x56B4E9, 0xE69F00, 0x009E73, 0xF0E442,
                                                         0xCC79A7, 0xD55E00, 0xFFFFFF, 0x0072B2};

int lWrapped(int lIndex)
{
    // C++ keeps the sign in %, so the index is shifted: -1 gives (-1 + 8) % 8 = 7, and 9 gives 1.
    return ((lIndex % ChartStyle::MAX_LINES) + ChartStyle::MAX_LINES) % ChartStyle::MAX_LINES;
}

} // namespace

QColor ChartStyle::oColour(int lIndex)
{
    return QColor(COLOURS[lWrapped(lIndex)]);
}

Qt::PenStyle ChartStyle::eDash(int lIndex)
{
    return DASHES[lWrapped(lIndex)];
}

QPen ChartStyle::oPen(int lIndex, qreal dWidth)
{
    QPen oPen(oColour(lIndex), dWidth, eDash(lIndex));
    // Flat caps end each dash exactly at its end point instead of stretching it by half the pen
    // width.
    oPen.setCapStyle(Qt::FlatCap);
    return oPen;
}

QColor ChartStyle::oColourOnDark(int lIndex)
{
    return QColor(COLOURS_ON_DARK[lWrapped(lIndex)]);
}
