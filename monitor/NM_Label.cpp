#include "monitor/NM_Label.h"

#include <QPainter>
#include <QPolygonF>
#include <algorithm>
#include <array>

namespace {

struct StateColour
{
    NM_Label::STATE eState;
    Qt::GlobalColor eColour;
    const char* szText;
};

constexpr std::array<StateColour, 4> STATE_COLOURS{{
    {NM_Label::STATE_AVAILABLE, Qt::green, "free"},
    {NM_Label::STATE_USED_HERE, Qt::cyan, "used by this PC"},
    {NM_Label::STATE_USED_ELSEWHERE, Qt::yellow, "used by another PC"},
    {NM_Label::STATE_NO_CONNECTION, Qt::red, "no answer"},
}};

} // namespace

NM_Label::NM_Label(QWidget* poParent) : QLabel(poParent)
{
    setAutoFillBackground(true);
}

QColor NM_Label::oStateColour(int lState)
{
    for (const StateColour& o : STATE_COLOURS) {
        if (o.eState == lState)
            return QColor(o.eColour);
    }
    return QColor();
}

QString NM_Label::sStateText(int lState)
{
    for (const StateColour& o : STATE_COLOURS) {
        if (o.eState == lState)
            return QLatin1String(o.szText);
    }
    return QString();
}

void NM_Label::vDrawStateMark(QPainter& oPainter, const QRectF& oRect, int lState)
{
    oPainter.save();
    oPainter.setRenderHint(QPainter::Antialiasing);
    const qreal dRim = std::max<qreal>(1.0, oRect.width() / 8.0);
    const QRectF oInner = oRect.adjusted(dRim, dRim, -dRim, -dRim);
    const auto draw = [&](const QColor& oColour, qreal dWidth) {
        oPainter.setPen(QPen(oColour, dWidth, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
        oPainter.setBrush(lState == STATE_NO_CONNECTION ? Qt::NoBrush : QBrush(oColour));
        switch (lState) {
        case STATE_AVAILABLE:
            oPainter.drawEllipse(oInner);
            break;
        case STATE_USED_HERE:
            oPainter.drawRect(oInner);
            break;
        case STATE_USED_ELSEWHERE:
            oPainter.drawPolygon(
                QPolygonF({QPointF(oInner.center().x(), oInner.top()), oInner.bottomRight(), oInner.bottomLeft()}));
            break;
        default:
            oPainter.drawLine(oInner.topLeft(), oInner.bottomRight());
            oPainter.drawLine(oInner.topRight(), oInner.bottomLeft());
            break;
        }
    };
    draw(Qt::white, 2.0 * dRim + (lState == STATE_NO_CONNECTION ? dRim : 0.0));
    draw(Qt::black, lState == STATE_NO_CONNECTION ? dRim * 1.5 : 1.0);
    oPainter.restore();
}

void NM_Label::paintEvent(QPaintEvent* poEvent)
{
    QLabel::paintEvent(poEvent);
    if (!m_bStateKnown)
        return;
    QPainter oPainter(this);
    const int lSide = std::min(height() - 4, 14);
    vDrawStateMark(oPainter, QRectF(4, (height() - lSide) / 2.0, lSide, lSide), m_eState);
}

void NM_Label::slSetState(NM_Label::STATE eState)
{
    m_eState = eState;
    m_bStateKnown = true;
    const QColor oColour = oStateColour(eState);
    if (oColour.isValid()) {
        QPalette oPalette = palette();
        oPalette.setColor(QPalette::Window, oColour);
        setPalette(oPalette);
    }
    repaint();
}
