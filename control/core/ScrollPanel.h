#ifndef SCROLLPANEL_H
#define SCROLLPANEL_H

#include <QScrollArea>

// A part of a window that scrolls when the screen is too small for it: it
// asks for its content's full size (a plain QScrollArea caps that), but
// lets the window shrink to the screen.
class ScrollPanel : public QScrollArea
{
    Q_OBJECT

public:
    // When the content is laid out: at once, or when the panel is first
    // shown (a page a window does not show at its start then costs its
    // start nothing; its size hint counts from then on).
    enum class Layout
    {
        Now,
        OnFirstShow,
    };

    // poContent is taken over; it is laid out and scrolled in both directions.
    explicit ScrollPanel(QWidget* poContent, QWidget* poParent = nullptr, Layout eLayout = Layout::Now);

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;

    // poWindow's size from its layout, shrunk and moved into the available
    // area of its screen: called before a window is shown (and when its
    // content grew).
    static void vFitWindow(QWidget* poWindow);

    // After widgets were made late into poParent (content made on first
    // show): on screen they appear only when shown themselves (those not
    // hidden on purpose are), and accessibility is told of each.
    static void vLateChildrenMade(QWidget* poParent);

signals:
    // A panel laid out on its first show is about to measure its content:
    // what fills the content late is made now.
    void sigContentNeeded();

protected:
    void showEvent(QShowEvent* poEvent) override;

private:
    QWidget* m_poPending = nullptr;
};

#endif
