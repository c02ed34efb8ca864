// The sockets of vdaq-simbox around a SimBoxService: one UDP socket on port
// 9758 and a TCP server on port 9760, both on the box's loopback address.
#ifndef SIMBOXSERVER_H
#define SIMBOXSERVER_H

#include "SimBoxService.h"

#include <QHash>
#include <QObject>

class QTcpServer;
class QTcpSocket;
class QUdpSocket;

class SimBoxServer : public QObject
{
    Q_OBJECT

public:
    explicit SimBoxServer(const SimBoxSpec& oBox, QObject* poParent = nullptr);
    bool bStart(QString& sError);
    // One line of the box's command channel (--commands); false when unknown.
    bool bCommand(const QByteArray& baLine);

private slots:
    void slDatagrams();
    void slNewConnection();
    void slReadConnection();
    void slConnectionGone();

private:
    void vLog(const QString& sText) const;
    void vDelay() const;
    void vSend(QTcpSocket* poSocket, const QByteArray& baAnswer);
    bool bAskToGoOn(quint64 qwConnection, int32_t lProgress, const QByteArray& baText);

    static constexpr qint64 STEP_ANSWER_MS = 30000;

    SimBoxService m_oService;
    QUdpSocket* m_poUdp;
    QTcpServer* m_poTcp;
    QHash<QTcpSocket*, quint64> m_oConnections;
    QByteArray m_baLineBuffer; // one request line with its end, read in place
    quint64 m_qwNextConnection = 1;
    bool m_bSilent;
    bool m_bWaitingForStep = false;
};

#endif
