// The monitor window's label: the device address on the colour of its state.
#ifndef NM_LABEL_H
#define NM_LABEL_H

#include <QColor>
#include <QLabel>

class QPainter;

class NM_Label : public QLabel
{
    Q_OBJECT

public:
    enum STATE
    {
        STATE_AVAILABLE = 0,
        STATE_USED_HERE = 1,
        STATE_USED_ELSEWHERE = 2,
        STATE_NO_CONNECTION = 3,
    };
    Q_ENUM(STATE)

    explicit NM_Label(QWidget* poParent = nullptr);

    // The colour of a state; invalid for a value outside the table.
    static QColor oStateColour(int lState);
    // The state in words ("free", "used by this PC", "used by another PC",
    // "no answer"); empty for a value outside the table.
    static QString sStateText(int lState);
    // The state's own shape (circle, square, triangle, cross) in black on a
    // white rim, inside oRect: the state reads without telling colours apart.
    static void vDrawStateMark(QPainter& oPainter, const QRectF& oRect, int lState);

    STATE eState() const { return m_eState; }

public slots:
    void slSetState(NM_Label::STATE eState);

protected:
    void paintEvent(QPaintEvent* poEvent) override;

private:
    STATE m_eState = STATE_NO_CONNECTION;
    bool m_bStateKnown = false;
};

#endif
