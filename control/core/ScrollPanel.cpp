#include "control/core/ScrollPanel.h"

#include "common/ScreenFit.h"

#include <QAccessible>
#include <QScrollBar>

ScrollPanel::ScrollPanel(QWidget* poContent, QWidget* poParent, Layout eLayout) : QScrollArea(poParent)
{
    setWidgetResizable(true);
    setFrameShape(QFrame::NoFrame);
    // Not a stop of its own for Tab: the focus moves through its content,
    // which scrolls into view.
    setFocusPolicy(Qt::NoFocus);
    if (eLayout == Layout::Now || !poContent) {
        setWidget(poContent);
        return;
    }
    // Held hidden until then: setWidget measures the whole content.
    m_poPending = poContent;
    m_poPending->setParent(this);
    m_poPending->hide();
}

void ScrollPanel::showEvent(QShowEvent* poEvent)
{
    if (m_poPending) {
        emit sigContentNeeded();
        QWidget* poContent = m_poPending;
        m_poPending = nullptr;
        setWidget(poContent);
    }
    QScrollArea::showEvent(poEvent);
}

QSize ScrollPanel::sizeHint() const
{
    if (!widget())
        return QScrollArea::sizeHint();
    // Room for a scroll bar, so that a little less height never hides a column.
    const int lBar = verticalScrollBar()->sizeHint().width();
    return widget()->sizeHint() + QSize(2 * frameWidth() + lBar, 2 * frameWidth());
}

QSize ScrollPanel::minimumSizeHint() const
{
    // Wide enough for the scroll bars, no more: the screen decides.
    const int lBar = verticalScrollBar()->sizeHint().width();
    return QSize(4 * lBar, 4 * lBar);
}

void ScrollPanel::vFitWindow(QWidget* poWindow)
{
    if (!poWindow)
        return;
    poWindow->ensurePolished();
    QSize oSize = poWindow->sizeHint().expandedTo(poWindow->minimumSizeHint());
    if (poWindow->isVisible())
        oSize = oSize.expandedTo(poWindow->size());
    const QPoint oCentre = poWindow->parentWidget() ? poWindow->parentWidget()->window()->geometry().center()
                                                    : poWindow->geometry().center();
    const QRect oAvailable = ScreenFit::oAvailableAt(oCentre);
    QRect oWanted(poWindow->geometry().topLeft(), oSize);
    if (!poWindow->isVisible() && !oAvailable.isEmpty())
        oWanted.moveCenter(oAvailable.intersects(QRect(oCentre, QSize(1, 1))) ? oCentre : oAvailable.center());
    poWindow->setGeometry(ScreenFit::oFitInto(oWanted, oAvailable));
}

void ScrollPanel::vLateChildrenMade(QWidget* poParent)
{
    if (!poParent)
        return;
    const bool bOnScreen = poParent->isVisible();
    for (QWidget* poChild : poParent->findChildren<QWidget*>(QString(), Qt::FindDirectChildrenOnly)) {
        if (poChild->isWindow())
            continue;
        if (bOnScreen && !poChild->testAttribute(Qt::WA_WState_ExplicitShowHide))
            poChild->show();
        // A screen reader that read the parent before learns of the new child.
        QAccessibleEvent oEvent(poChild, QAccessible::ObjectCreated);
        QAccessible::updateAccessibility(&oEvent);
    }
}
