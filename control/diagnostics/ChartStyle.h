#ifndef CHARTSTYLE_H
#define CHARTSTYLE_H

#include <QColor>
#include <QPen>

// How the charts tell their lines apart: the Okabe-Ito colours, which stay
// distinct for the common kinds of colour blindness, each with a dash
// pattern of its own as a second cue (in grey print too).
namespace ChartStyle {

// At most this many lines in one chart: more cannot be told apart.
constexpr int MAX_LINES = 8;

QColor oColour(int lIndex);
Qt::PenStyle eDash(int lIndex);
// The pen of line lIndex.
QPen oPen(int lIndex, qreal dWidth = 1.6);
// The same palette in an order for a dark background: its black becomes
// white, its dark blue goes last.
QColor oColourOnDark(int lIndex);

} // namespace ChartStyle

#endif
