#ifndef CGRAPHEVENT_H
#define CGRAPHEVENT_H

#include <QEvent>
#include <QImage>

// Carries a chart from the speed test's worker to its dialog.
class CGraphEvent : public QEvent
{
public:
    static constexpr QEvent::Type TYPE = static_cast<QEvent::Type>(1000);

    explicit CGraphEvent(const QImage& oImage);
    const QImage& oImage() const { return m_oImage; }

private:
    QImage m_oImage;
};

#endif
