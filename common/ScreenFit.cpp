/*
 * Fits a window rectangle into a screen's available area by shrinking it, then moving it,
 * optionally with a frame around it, and finds the available area of the screen at a point.
 */
#include "common/ScreenFit.h"

#include <QGuiApplication>
#include <QScreen>
#include <algorithm>

namespace ScreenFit {

QRect oFitInto(const QRect& oWindow, const QRect& oAvailable)
{
    if (oAvailable.isEmpty() || !oWindow.isValid())
        return oWindow;
    QRect oFit(oWindow.topLeft(), oWindow.size().boundedTo(oAvailable.size()));
    // Shrinking first keeps the upper bound of std::clamp at or above the lower one. E.g. width
    // 800 at left 1500 in an area from 0 to 1919 is moved to left 1120.
    oFit.moveLeft(std::clamp(oFit.left(), oAvailable.left(), oAvailable.right() - oFit.width() + 1));
    oFit.moveTop(std::clamp(oFit.top(), oAvailable.top(), oAvailable.bottom() - oFit.height() + 1));
    return oFit;
}

QRect oFitInto(const QRect& oClient, const QMargins& oFrame, const QRect& oAvailable)
{
    return oFitInto(oClient.marginsAdded(oFrame), oAvailable).marginsRemoved(oFrame);
}

QRect oAvailableAt(const QPoint& oPoint)
{
    const QScreen* poScreen = QGuiApplication::screenAt(oPoint);
    if (!poScreen)
        poScreen = QGuiApplication::primaryScreen();
    return poScreen ? poScreen->availableGeometry() : QRect();
}

} // namespace ScreenFit
