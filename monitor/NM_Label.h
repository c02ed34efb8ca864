// The monitor window's label: the device address on the colour of its state.
#ifndef NM_LABEL_H
#define NM_LABEL_H

#include <QColor>
#include <QLabel>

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

public slots:
    void slSetState(NM_Label::STATE eState);
};

#endif
