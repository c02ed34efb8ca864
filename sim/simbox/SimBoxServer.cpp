#include "SimBoxServer.h"

#include "SimProtocol.h"

#include <QDateTime>
#include <QElapsedTimer>
#include <QHostAddress>
#include <QNetworkDatagram>
#include <QTcpServer>
#include <QTcpSocket>
#include <QThread>
#include <QUdpSocket>

#include <cerrno>
#include <cstdio>
#include <sys/socket.h>

SimBoxServer::SimBoxServer(const SimBoxSpec& oBox, QObject* poParent)
    : QObject(poParent), m_oService(oBox), m_poUdp(new QUdpSocket(this)), m_poTcp(new QTcpServer(this)),
      m_baLineBuffer(SimProtocol::MAX_LINE + 2, Qt::Uninitialized), m_bSilent(oBox.bSilent)
{
    connect(m_poUdp, &QUdpSocket::readyRead, this, &SimBoxServer::slDatagrams);
    connect(m_poTcp, &QTcpServer::newConnection, this, &SimBoxServer::slNewConnection);
    m_oService.vSetProgressHandler([this](quint64 qwConnection, int32_t lProgress, const QByteArray& baText) {
        return bAskToGoOn(qwConnection, lProgress, baText);
    });
}

bool SimBoxServer::bAskToGoOn(quint64 qwConnection, int32_t lProgress, const QByteArray& baText)
{
    // The driver answers every step with "GO" or "STOP"; no answer stops.
    QTcpSocket* poSocket = m_oConnections.key(qwConnection, nullptr);
    if (!poSocket || poSocket->state() != QAbstractSocket::ConnectedState)
        return true;
    poSocket->write(SimProtocol::baProgress(lProgress, baText));
    poSocket->flush();
    m_bWaitingForStep = true;
    QElapsedTimer oTimer;
    oTimer.start();
    while (!poSocket->canReadLine() && oTimer.elapsed() < STEP_ANSWER_MS &&
           poSocket->waitForReadyRead(static_cast<int>(STEP_ANSWER_MS - oTimer.elapsed()))) {
    }
    m_bWaitingForStep = false;
    if (!poSocket->canReadLine())
        return true;
    return poSocket->readLine(16).trimmed() != "GO";
}

void SimBoxServer::vLog(const QString& sText) const
{
    std::fprintf(stderr, "%s vdaq-simbox %s: %s\n",
                 qPrintable(QTime::currentTime().toString(QStringLiteral("hh:mm:ss.zzz"))),
                 qPrintable(m_oService.oBox().sAddress), qPrintable(sText));
    std::fflush(stderr);
}

void SimBoxServer::vDelay() const
{
    if (m_oService.oBox().lReplyDelayMs > 0)
        QThread::msleep(static_cast<unsigned long>(m_oService.oBox().lReplyDelayMs));
}

bool SimBoxServer::bStart(QString& sError)
{
    const QHostAddress oAddress(m_oService.oBox().sAddress);
    if (!m_poUdp->bind(oAddress, SimProtocol::STATE_PORT)) {
        sError = QStringLiteral("cannot listen on UDP %1:%2: %3")
                     .arg(oAddress.toString())
                     .arg(SimProtocol::STATE_PORT)
                     .arg(m_poUdp->errorString());
        return false;
    }
    if (!m_poTcp->listen(oAddress, SimProtocol::SERVICE_PORT)) {
        sError = QStringLiteral("cannot listen on TCP %1:%2: %3")
                     .arg(oAddress.toString())
                     .arg(SimProtocol::SERVICE_PORT)
                     .arg(m_poTcp->errorString());
        return false;
    }
    const SimBoxSpec& oBox = m_oService.oBox();
    vLog(QStringLiteral("%1 \"%2\" with %3 card(s) ready: UDP %4, TCP %5%6%7%8")
             .arg(oBox.dwModel ? QStringLiteral("LAN box ") + m_oService.sModelName() : QStringLiteral("remote server"))
             .arg(oBox.sName)
             .arg(m_oService.iCardCount())
             .arg(SimProtocol::STATE_PORT)
             .arg(SimProtocol::SERVICE_PORT)
             .arg(oBox.bRestricted ? QStringLiteral(", access restricted") : QString())
             .arg(oBox.bSilent ? QStringLiteral(", silent") : QString())
             .arg(oBox.lReplyDelayMs ? QStringLiteral(", answers %1 ms late").arg(oBox.lReplyDelayMs) : QString()));
    return true;
}

void SimBoxServer::slDatagrams()
{
    while (m_poUdp->hasPendingDatagrams()) {
        const QNetworkDatagram oDatagram = m_poUdp->receiveDatagram(SimProtocol::MAX_DATAGRAM + 1);
        if (m_bSilent)
            continue;
        const SimProtocol::Datagram oParsed = SimProtocol::oParseDatagram(oDatagram.data());
        if (oParsed.eKind == SimProtocol::Datagram::WAKE) {
            if (m_oService.oBox().oInfo.llMac && oParsed.llMac == m_oService.oBox().oInfo.llMac)
                vLog(QStringLiteral("wake-on-LAN packet for this box from %1")
                         .arg(oDatagram.senderAddress().toString()));
            continue;
        }
        const QByteArray baAnswer =
            m_oService.baDatagram(oDatagram.data(), QHostAddress(oDatagram.senderAddress().toIPv4Address()).toString());
        if (baAnswer.isEmpty()) {
            vLog(QStringLiteral("dropped a malformed datagram of %1 bytes from %2")
                     .arg(oDatagram.data().size())
                     .arg(oDatagram.senderAddress().toString()));
            continue;
        }
        vDelay();
        m_poUdp->writeDatagram(baAnswer, oDatagram.senderAddress(), static_cast<quint16>(oDatagram.senderPort()));
    }
}

void SimBoxServer::slNewConnection()
{
    while (QTcpSocket* poSocket = m_poTcp->nextPendingConnection()) {
        m_oConnections.insert(poSocket, m_qwNextConnection++);
        poSocket->setSocketOption(QAbstractSocket::LowDelayOption, 1); // one short answer per request
        connect(poSocket, &QTcpSocket::readyRead, this, &SimBoxServer::slReadConnection);
        connect(poSocket, &QTcpSocket::disconnected, this, &SimBoxServer::slConnectionGone);
    }
}

void SimBoxServer::vSend(QTcpSocket* poSocket, const QByteArray& baAnswer)
{
    // Straight to the socket while nothing waits in the socket's write
    // buffer (the order stays): the buffered way switches the write notifier
    // on and off for every answer, which costs more than the answer itself.
    qint64 llSent = 0;
    const int iFd = static_cast<int>(poSocket->socketDescriptor());
    while (iFd >= 0 && poSocket->bytesToWrite() == 0 && llSent < baAnswer.size()) {
        const ssize_t iNow = ::send(iFd, baAnswer.constData() + llSent, static_cast<size_t>(baAnswer.size() - llSent),
                                    MSG_NOSIGNAL | MSG_DONTWAIT);
        if (iNow > 0)
            llSent += iNow;
        else if (iNow < 0 && errno == EINTR)
            continue;
        else
            break;
    }
    // The rest (a full socket, a broken connection) the socket's own way.
    if (llSent < baAnswer.size()) {
        poSocket->write(baAnswer.constData() + llSent, baAnswer.size() - llSent);
        poSocket->flush();
    }
}

void SimBoxServer::slReadConnection()
{
    auto* poSocket = qobject_cast<QTcpSocket*>(sender());
    // The answer to a calibration step is read where the step is reported.
    if (m_bWaitingForStep)
        return;
    if (!poSocket || !m_oConnections.contains(poSocket) || poSocket->state() != QAbstractSocket::ConnectedState)
        return;
    if (m_bSilent) {
        poSocket->readAll();
        return;
    }
    const quint64 qwConnection = m_oConnections.value(poSocket);
    const QString sPeer = QHostAddress(poSocket->peerAddress().toIPv4Address()).toString();
    while (poSocket->canReadLine()) {
        // Into the server's own line buffer: QIODevice::readLine(maxSize)
        // would allocate (and map) a buffer of the longest line for every
        // request.
        const qint64 llRead = poSocket->readLine(m_baLineBuffer.data(), m_baLineBuffer.size());
        if (llRead <= 0 || m_baLineBuffer.at(static_cast<int>(llRead) - 1) != '\n') {
            vLog(QStringLiteral("dropped connection %1 from %2: request line too long").arg(qwConnection).arg(sPeer));
            poSocket->abort();
            return;
        }
        const QByteArray baLine(m_baLineBuffer.constData(), static_cast<int>(llRead) - 1);
        const bool bOpen = baLine.startsWith("OPEN ");
        bool bClose = false;
        const QByteArray baAnswer = m_oService.baRequest(qwConnection, sPeer, baLine, bClose);
        // What a person would see on the box.
        if (baAnswer == SimProtocol::baOk() && baLine.startsWith("SET 400009 "))
            vLog(baLine.endsWith(" 0") ? QStringLiteral("LAN LED steady") : QStringLiteral("LAN LED blinking"));
        else if (baAnswer == SimProtocol::baOk() && baLine.startsWith("SET 201500 "))
            vLog(QStringLiteral("identification LED of instrument %1 %2")
                     .arg(m_oService.iOpenInstrument(qwConnection))
                     .arg(baLine.endsWith(" 0") ? QStringLiteral("off") : QStringLiteral("blinking")));
        if (bOpen)
            vLog(QStringLiteral("%1 opens instrument %2: %3")
                     .arg(sPeer, QString::fromLatin1(baLine.mid(5)), QString::fromUtf8(baAnswer.trimmed())));
        if (baAnswer.isEmpty()) {
            vLog(QStringLiteral("dropped connection %1 from %2: malformed request").arg(qwConnection).arg(sPeer));
            poSocket->disconnectFromHost();
            return;
        }
        vDelay();
        vSend(poSocket, baAnswer); // the driver waits for every answer
        if (bClose) {
            poSocket->disconnectFromHost();
            return;
        }
    }
    if (poSocket->bytesAvailable() > SimProtocol::MAX_LINE) {
        vLog(QStringLiteral("dropped connection %1 from %2: request line too long").arg(qwConnection).arg(sPeer));
        poSocket->abort();
    }
}

void SimBoxServer::slConnectionGone()
{
    auto* poSocket = qobject_cast<QTcpSocket*>(sender());
    if (!poSocket)
        return;
    const auto it = m_oConnections.find(poSocket);
    if (it != m_oConnections.end()) {
        m_oService.vDisconnected(it.value());
        m_oConnections.erase(it);
    }
    poSocket->deleteLater();
}

bool SimBoxServer::bCommand(const QByteArray& baLine)
{
    const QList<QByteArray> abaWords = baLine.simplified().split(' ');
    const QByteArray& baVerb = abaWords.first();
    if (baVerb.isEmpty())
        return true;
    if (baVerb == "silent" || baVerb == "answer") {
        m_bSilent = baVerb == "silent";
        vLog(m_bSilent ? QStringLiteral("command: silent") : QStringLiteral("command: answering"));
        return true;
    }
    if (baVerb == "release" && abaWords.size() == 1) {
        m_oService.vSetReportedHolder(QString());
        vLog(QStringLiteral("command: holder now %1").arg(m_oService.sHolder()));
        return true;
    }
    if (baVerb == "hold" && abaWords.size() == 2) {
        QString sHolder = QString::fromLatin1(abaWords.at(1));
        // "here": held by whoever asks, reported as the address each state
        // query comes from, as a real box sees the PC that holds it.
        if (sHolder == QLatin1String("here"))
            sHolder = QLatin1String(SimBoxService::REQUESTER);
        else if (QHostAddress(sHolder).protocol() != QAbstractSocket::IPv4Protocol) {
            vLog(QStringLiteral("command: \"%1\" is no IPv4 address").arg(QString::fromLatin1(baLine)));
            return false;
        }
        m_oService.vSetReportedHolder(sHolder);
        vLog(QStringLiteral("command: holder now %1").arg(sHolder));
        return true;
    }
    vLog(QStringLiteral("command: unknown \"%1\" (hold <address>|hold here|release|silent|answer)")
             .arg(QString::fromLatin1(baLine)));
    return false;
}
