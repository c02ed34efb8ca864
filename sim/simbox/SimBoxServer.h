// The sockets of vdaq-simbox around a SimBoxService: one UDP socket on port
// 9758 and a TCP server on port 9760, both on the box's loopback address.
#ifndef SIMBOXSERVER_H
#define SIMBOXSERVER_H

#include "SimBoxService.h"

#include <QHash>
#include <QObject>

class QSocketNotifier;
class QUdpSocket;

class SimBoxServer : public QObject
{
    Q_OBJECT

public:
    explicit SimBoxServer(const SimBoxSpec& oBox, QObject* poParent = nullptr);
    ~SimBoxServer() override;
    bool bStart(QString& sError);
    // One line of the box's command channel (--commands); false when unknown.
    bool bCommand(const QByteArray& baLine);

private slots:
    void slDatagrams();

private:
    // One connection of the card service on its own descriptor: one request
    // line in, one answer out, without the buffering and notifier switching
    // of a QTcpSocket for every request.
    struct Connection
    {
        quint64 qwId = 0;
        int iFd = -1;
        QString sPeer;    // the address the box sees the PC as
        QByteArray baIn;  // received, not yet a whole request line
        QByteArray baOut; // answers the connection did not take yet
        QSocketNotifier* poRead = nullptr;
        QSocketNotifier* poWrite = nullptr;
        bool bEnding = false; // ends once baOut is sent
        bool bGone = false;   // the PC closed or the connection broke
    };

    void vLog(const QString& sText) const;
    void vDelay() const;
    void vAccept();
    void vReadable(quint64 qwConnection);
    void vWritable(quint64 qwConnection);
    // Takes what the descriptor holds into baIn; false when nothing more will come.
    bool bReceive(Connection& oConnection);
    void vAnswerLines(Connection& oConnection);
    void vSend(Connection& oConnection, const QByteArray& baAnswer);
    bool bFlush(Connection& oConnection);
    // Ends the connection once its answers are out (bAbort: at once).
    void vEnd(Connection& oConnection, bool bAbort);
    void vRelease(quint64 qwConnection);
    bool bAskToGoOn(quint64 qwConnection, int32_t lProgress, const QByteArray& baText);

    static constexpr int STEP_ANSWER_MS = 30000;

    SimBoxService m_oService;
    QUdpSocket* m_poUdp;
    int m_iListenFd = -1;
    QSocketNotifier* m_poAccept = nullptr;
    QHash<quint64, Connection*> m_oConnections;
    quint64 m_qwNextConnection = 1;
    bool m_bSilent;
};

#endif
