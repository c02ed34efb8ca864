#ifndef SCREENFIT_H
#define SCREENFIT_H

#include <QMargins>
#include <QPoint>
#include <QRect>

// Keeps windows inside the screen: a stored geometry from a larger screen
// (or another scale) is shrunk and moved into the available area, so that
// no button ends up below the screen's edge.
namespace ScreenFit {

// oWindow moved and, where it is larger, shrunk into oAvailable. An empty
// oAvailable leaves it as it is.
QRect oFitInto(const QRect& oWindow, const QRect& oAvailable);
// The same for a window's inner geometry oClient whose frame (title bar,
// borders) adds oFrame: the frame fits, the inner geometry is returned.
QRect oFitInto(const QRect& oClient, const QMargins& oFrame, const QRect& oAvailable);

// The available area (without panels) of the screen that holds oPoint, else
// of the primary screen; empty without a screen.
QRect oAvailableAt(const QPoint& oPoint);

} // namespace ScreenFit

#endif
