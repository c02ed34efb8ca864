#include "monitor/NM_Label.h"

#include <array>

namespace {

struct StateColour
{
    NM_Label::STATE eState;
    Qt::GlobalColor eColour;
};

constexpr std::array<StateColour, 4> STATE_COLOURS{{
    {NM_Label::STATE_AVAILABLE, Qt::green},
    {NM_Label::STATE_USED_HERE, Qt::cyan},
    {NM_Label::STATE_USED_ELSEWHERE, Qt::yellow},
    {NM_Label::STATE_NO_CONNECTION, Qt::red},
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

void NM_Label::slSetState(NM_Label::STATE eState)
{
    const QColor oColour = oStateColour(eState);
    if (oColour.isValid()) {
        QPalette oPalette = palette();
        oPalette.setColor(QPalette::Window, oColour);
        setPalette(oPalette);
    }
    repaint();
}
