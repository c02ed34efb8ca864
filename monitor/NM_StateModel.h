// What the monitor shows for one query result: label state, colour, title,
// message, whether a balloon announces it. No widgets: NM_Main applies it.
#ifndef NM_STATEMODEL_H
#define NM_STATEMODEL_H

#include "monitor/NM_Label.h"

#include <QByteArray>
#include <QColor>
#include <QString>

class NM_StateModel
{
public:
    struct Display
    {
        NM_Label::STATE eLabel = NM_Label::STATE_NO_CONNECTION;
        QColor oColour;
        QString sTitle;   // window title and tray tool tip
        QString sMessage; // balloon text
        bool bWebInterface = false;
        bool bBalloon = false;
    };

    static constexpr int32_t NO_STATE = -1;

    explicit NM_StateModel(bool bShowMessages = true) : m_bShowMessages(bShowMessages) {}

    // One query result (state value and the name of the reply); remembers
    // the state and, from the first reply, the device kind.
    Display oApply(int32_t lQueryState, const QByteArray& baName);

    // A new device: its kind and title come from its next reply. The last
    // state stays, so a different state of the new device is announced.
    void vSetAddress(const QString& sAddress);

    const QString& sKind() const { return m_sKind; }
    int32_t lLastState() const { return m_lLastState; }
    bool bShowMessages() const { return m_bShowMessages; }
    void vSetShowMessages(bool bShow) { m_bShowMessages = bShow; }

    static QString sDeviceKind(const QByteArray& baName);
    // A text from the network as a tool tip or balloon title shows it, word
    // for word: those decide by themselves whether a text is markup.
    static QString sAsShownText(const QString& sText);
    static QString sHelpText(const QString& sKind);

private:
    QString m_sAddress;
    QString m_sKind;
    QString m_sTitle;
    int32_t m_lLastState = NO_STATE;
    bool m_bShowMessages;
};

#endif
