/*
 * Serves one simulated box over two sockets: a Qt UDP socket for state, discovery and
 * identification datagrams, and a raw non-blocking TCP listener whose accepted descriptors are
 * watched by QSocketNotifiers. Each accepted connection gets a numeric id in m_oConnections. Read
 * notifications pull bytes into baIn, whole lines go to SimBoxService::baRequest, and answers
 * queue in baOut, which is flushed at once or when the write notifier fires. Ending takes two
 * steps: vEnd stops reading and waits for baOut to drain, then vRelease removes the entry, tells
 * the service and closes the descriptor only after the notifiers are destroyed.
 */
#include "SimBoxServer.h"

#include "SimProtocol.h"

#include <QDateTime>
#include <QElapsedTimer>
#include <QHostAddress>
#include <QNetworkDatagram>
#include <QSocketNotifier>
#include <QThread>
#include <QUdpSocket>

#include <arpa/inet.h>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

// The service is built from the spec here, so its cards exist before bStart; m_bSilent starts from
// the spec and bCommand can flip it later.
SimBoxServer::SimBoxServer(const SimBoxSpec& oBox, QObject* poParent)
    : QObject(poParent), m_oService(oBox), m_poUdp(new QUdpSocket(this)), m_bSilent(oBox.bSilent)
{
    connect(m_poUdp, &QUdpSocket::readyRead, this, &SimBoxServer::slDatagrams);
    // Every calibration step the service reports is routed to bAskToGoOn, whose true result stops
    // the calibration.
    m_oService.vSetProgressHandler([this](quint64 qwConnection, int32_t lProgress, const QByteArray& baText) {
        return bAskToGoOn(qwConnection, lProgress, baText);
    });
}

// Closes each descriptor still in the table; the notifiers are children of this object and go with
// it.
SimBoxServer::~SimBoxServer()
{
    for (Connection* poConnection : qAsConst(m_oConnections)) {
        ::close(poConnection->iFd);
        delete poConnection;
    }
    if (m_iListenFd >= 0)
        ::close(m_iListenFd);
}

// Runs while the service is inside a CALIB request, so the event loop cannot deliver the driver's
// answer. It sends a progress line, then polls this one descriptor itself, flushing queued output
// and reading input, until baIn holds a newline or STEP_ANSWER_MS (30000 ms) have passed in total.
// True means stop: an unknown, ending or broken connection, a timeout, an overlong partial line, a
// poll error, or any line but GO. For example, a reply of "GO\r\n" trims to GO and the calibration
// goes on.
bool SimBoxServer::bAskToGoOn(quint64 qwConnection, int32_t lProgress, const QByteArray& baText)
{
    // The driver answers every step with "GO" or "STOP"; no answer stops.
    Connection* poConnection = m_oConnections.value(qwConnection, nullptr);
    if (!poConnection || poConnection->bGone || poConnection->bEnding)
        return true;
    Connection& oConnection = *poConnection;
    vSend(oConnection, SimProtocol::baProgress(lProgress, baText));
    QElapsedTimer oTimer;
    oTimer.start();
    int iEnd;
    while ((iEnd = oConnection.baIn.indexOf('\n')) < 0) {
        // The time left comes from one budget, so repeated wakeups without a newline do not extend
        // the wait.
        const qint64 llLeft = STEP_ANSWER_MS - oTimer.elapsed();
        if (oConnection.baIn.size() > SimProtocol::MAX_LINE)
            oConnection.bGone = true; // no answer, a line that never ends
        if (oConnection.bGone || llLeft <= 0)
            return true;
        // Writability is asked for only while answers are queued, so poll does not return at once
        // on an idle socket.
        pollfd oPoll{oConnection.iFd, static_cast<short>(POLLIN | (oConnection.baOut.isEmpty() ? 0 : POLLOUT)), 0};
        const int iReady = ::poll(&oPoll, 1, static_cast<int>(llLeft));
        if (iReady < 0 && errno != EINTR)
            return true;
        if (iReady <= 0)
            continue;
        if ((oPoll.revents & POLLOUT) && !bFlush(oConnection))
            oConnection.bGone = true;
        if ((oPoll.revents & (POLLIN | POLLHUP | POLLERR)) && !bReceive(oConnection))
            oConnection.bGone = true;
    }
    // Only the first line is consumed; anything after it stays in baIn for vAnswerLines once the
    // calibration returns.
    const QByteArray baLine = oConnection.baIn.left(iEnd);
    oConnection.baIn.remove(0, iEnd + 1);
    return baLine.trimmed() != "GO";
}

void SimBoxServer::vLog(const QString& sText) const
{
    std::fprintf(stderr, "%s vdaq-simbox %s: %s\n",
                 qPrintable(QTime::currentTime().toString(QStringLiteral("hh:mm:ss.zzz"))),
                 qPrintable(m_oService.oBox().sAddress), qPrintable(sText));
    std::fflush(stderr);
}

// Sleeps on the event-loop thread, so while a late answer is pending no other datagram or
// connection of this box is served.
void SimBoxServer::vDelay() const
{
    if (m_oService.oBox().lReplyDelayMs > 0)
        QThread::msleep(static_cast<unsigned long>(m_oService.oBox().lReplyDelayMs));
}

// Binds both ports to the box's own address: UDP through Qt, TCP as a raw non-blocking,
// close-on-exec socket with SO_REUSEADDR so a restart can rebind at once. On failure sError names
// protocol, address, port and cause.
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
    sockaddr_in oTcpAddress{};
    oTcpAddress.sin_family = AF_INET;
    oTcpAddress.sin_port = htons(SimProtocol::SERVICE_PORT);
    oTcpAddress.sin_addr.s_addr = htonl(oAddress.toIPv4Address());
    m_iListenFd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
    const int iOne = 1;
    if (m_iListenFd < 0 || ::setsockopt(m_iListenFd, SOL_SOCKET, SO_REUSEADDR, &iOne, sizeof iOne) != 0 ||
        ::bind(m_iListenFd, reinterpret_cast<const sockaddr*>(&oTcpAddress), sizeof oTcpAddress) != 0 ||
        ::listen(m_iListenFd, SOMAXCONN) != 0) {
        sError = QStringLiteral("cannot listen on TCP %1:%2: %3")
                     .arg(oAddress.toString())
                     .arg(SimProtocol::SERVICE_PORT)
                     .arg(QString::fromLocal8Bit(std::strerror(errno)));
        return false;
    }
    // Read readiness on the listening socket means waiting connections, which vAccept takes.
    m_poAccept = new QSocketNotifier(m_iListenFd, QSocketNotifier::Read, this);
    connect(m_poAccept, &QSocketNotifier::activated, this, [this] { vAccept(); });
    const SimBoxSpec& oBox = m_oService.oBox();
    // A nonzero dwModel means a LAN box with a model name, zero a remote server.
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

// Every pending datagram is read even when silent, which empties the queue without answering. The
// read size is one byte above MAX_DATAGRAM, so an oversized datagram arrives longer than the limit
// instead of cut to it.
void SimBoxServer::slDatagrams()
{
    while (m_poUdp->hasPendingDatagrams()) {
        const QNetworkDatagram oDatagram = m_poUdp->receiveDatagram(SimProtocol::MAX_DATAGRAM + 1);
        if (m_bSilent)
            continue;
        const SimProtocol::Datagram oParsed = SimProtocol::oParseDatagram(oDatagram.data());
        // Wake-on-LAN packets are never answered; only one carrying this box's nonzero MAC is
        // logged.
        if (oParsed.eKind == SimProtocol::Datagram::WAKE) {
            if (m_oService.oBox().oInfo.llMac && oParsed.llMac == m_oService.oBox().oInfo.llMac)
                vLog(QStringLiteral("wake-on-LAN packet for this box from %1")
                         .arg(oDatagram.senderAddress().toString()));
            continue;
        }
        // The requester is passed as dotted IPv4 text built from the sender address; the state
        // answer may report it as the holder.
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

// Accepts until the queue is empty, since one notification may stand for several waiting
// connections.
void SimBoxServer::vAccept()
{
    for (;;) {
        sockaddr_in oPeer{};
        socklen_t uLen = sizeof oPeer;
        const int iFd =
            ::accept4(m_iListenFd, reinterpret_cast<sockaddr*>(&oPeer), &uLen, SOCK_CLOEXEC | SOCK_NONBLOCK);
        if (iFd < 0) {
            if (errno == EINTR || errno == ECONNABORTED)
                continue;
            return; // EAGAIN: all taken; anything else: the next notification tries again
        }
        const int iOne = 1;
        ::setsockopt(iFd, IPPROTO_TCP, TCP_NODELAY, &iOne, sizeof iOne); // one short answer per request
        char szPeer[INET_ADDRSTRLEN] = {};
        ::inet_ntop(AF_INET, &oPeer.sin_addr, szPeer, sizeof szPeer);
        // Ids only grow, so a late notifier call for a released connection finds no entry rather
        // than a newer connection.
        auto* poConnection = new Connection;
        poConnection->qwId = m_qwNextConnection++;
        poConnection->iFd = iFd;
        poConnection->sPeer = QString::fromLatin1(szPeer);
        const quint64 qwId = poConnection->qwId;
        poConnection->poRead = new QSocketNotifier(iFd, QSocketNotifier::Read, this);
        connect(poConnection->poRead, &QSocketNotifier::activated, this, [this, qwId] { vReadable(qwId); });
        poConnection->poWrite = new QSocketNotifier(iFd, QSocketNotifier::Write, this);
        // The write notifier stays off until bFlush leaves output queued.
        poConnection->poWrite->setEnabled(false);
        connect(poConnection->poWrite, &QSocketNotifier::activated, this, [this, qwId] { vWritable(qwId); });
        m_oConnections.insert(qwId, poConnection);
    }
}

// Reading goes on until the kernel has nothing more (EAGAIN gives true), the peer closed (recv
// returns 0) or an error occurred (both false). It stops early once baIn passes MAX_LINE without a
// newline; vAnswerLines then drops the connection.
bool SimBoxServer::bReceive(Connection& oConnection)
{
    char acBuffer[65536];
    for (;;) {
        const ssize_t iRead = ::recv(oConnection.iFd, acBuffer, sizeof acBuffer, 0);
        if (iRead > 0) {
            oConnection.baIn.append(acBuffer, static_cast<int>(iRead));
            // A line that never ends is not kept beyond the limit.
            if (oConnection.baIn.size() > SimProtocol::MAX_LINE && oConnection.baIn.indexOf('\n') < 0)
                return true;
            // A short read took everything there was (what comes later notifies again).
            if (static_cast<size_t>(iRead) < sizeof acBuffer)
                return true;
            continue;
        }
        if (iRead < 0 && errno == EINTR)
            continue;
        return iRead < 0 && (errno == EAGAIN || errno == EWOULDBLOCK);
    }
}

void SimBoxServer::vReadable(quint64 qwConnection)
{
    Connection* poConnection = m_oConnections.value(qwConnection, nullptr);
    // An ending connection is ignored, so nothing more is answered while its last answers drain.
    if (!poConnection || poConnection->bEnding)
        return;
    Connection& oConnection = *poConnection;
    // A peer that closed still gets the lines it already sent answered before it is ended.
    if (!bReceive(oConnection))
        oConnection.bGone = true;
    if (m_bSilent)
        oConnection.baIn.clear();
    else
        vAnswerLines(oConnection);
    // The connection may have ended while its lines were answered.
    poConnection = m_oConnections.value(qwConnection, nullptr);
    if (poConnection && poConnection->bGone)
        vEnd(*poConnection, true);
}

// Answers each complete line in order until baIn holds no newline, the connection is ending, or a
// request closes it. The id and peer are copied first because vEnd can delete the connection.
void SimBoxServer::vAnswerLines(Connection& oConnection)
{
    const quint64 qwConnection = oConnection.qwId;
    const QString sPeer = oConnection.sPeer;
    while (!oConnection.bEnding) {
        const int iEnd = oConnection.baIn.indexOf('\n');
        // A line longer than MAX_LINE, finished or not, aborts the connection at once, queued
        // answers included.
        if (iEnd > SimProtocol::MAX_LINE || (iEnd < 0 && oConnection.baIn.size() > SimProtocol::MAX_LINE)) {
            vLog(QStringLiteral("dropped connection %1 from %2: request line too long").arg(qwConnection).arg(sPeer));
            vEnd(oConnection, true);
            return;
        }
        if (iEnd < 0)
            return;
        const QByteArray baLine = oConnection.baIn.left(iEnd);
        oConnection.baIn.remove(0, iEnd + 1);
        // Noted before baRequest so the open can be logged together with the answer it got.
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
        // A malformed line ends the connection, but answers already queued still go out first.
        if (baAnswer.isEmpty()) {
            vLog(QStringLiteral("dropped connection %1 from %2: malformed request").arg(qwConnection).arg(sPeer));
            vEnd(oConnection, false);
            return;
        }
        vDelay();
        vSend(oConnection, baAnswer); // the driver waits for every answer
        // CLOSE is answered first; the connection ends once that answer has been sent.
        if (bClose) {
            vEnd(oConnection, false);
            return;
        }
    }
}

// Sends from the front of baOut until all is taken or the socket would block, then removes the
// sent part in one step. Any other failure, a zero-byte send included, drops the queue and returns
// false; MSG_NOSIGNAL keeps a closed peer from raising SIGPIPE.
bool SimBoxServer::bFlush(Connection& oConnection)
{
    int iSent = 0;
    while (iSent < oConnection.baOut.size()) {
        const ssize_t iNow = ::send(oConnection.iFd, oConnection.baOut.constData() + iSent,
                                    static_cast<size_t>(oConnection.baOut.size() - iSent), MSG_NOSIGNAL);
        if (iNow > 0) {
            iSent += static_cast<int>(iNow);
            continue;
        }
        if (iNow < 0 && errno == EINTR)
            continue;
        if (iNow < 0 && (errno == EAGAIN || errno == EWOULDBLOCK))
            break;
        oConnection.baOut.clear();
        return false;
    }
    oConnection.baOut.remove(0, iSent);
    // The write notifier is on exactly while something is left, so vWritable sends the rest.
    oConnection.poWrite->setEnabled(!oConnection.baOut.isEmpty());
    return true;
}

void SimBoxServer::vSend(Connection& oConnection, const QByteArray& baAnswer)
{
    // Behind what the connection did not take yet, so the order stays.
    const bool bWaiting = !oConnection.baOut.isEmpty();
    oConnection.baOut.append(baAnswer);
    // With output already queued, the write notifier is on and will send this answer too.
    if (!bWaiting && !bFlush(oConnection))
        oConnection.bGone = true;
}

// Continues a blocked send; an ending connection is released once its queue is empty, a broken one
// at once.
void SimBoxServer::vWritable(quint64 qwConnection)
{
    Connection* poConnection = m_oConnections.value(qwConnection, nullptr);
    if (!poConnection)
        return;
    if (!bFlush(*poConnection))
        poConnection->bGone = true;
    if (poConnection->bGone || (poConnection->bEnding && poConnection->baOut.isEmpty()))
        vRelease(qwConnection);
}

void SimBoxServer::vEnd(Connection& oConnection, bool bAbort)
{
    oConnection.bEnding = true;
    oConnection.poRead->setEnabled(false);
    if (bAbort || oConnection.bGone || oConnection.baOut.isEmpty())
        vRelease(oConnection.qwId);
    // Otherwise the last answers go out first (vWritable).
}

// Taking the entry first makes a second release of the same id do nothing; the service then
// forgets the connection's open card and transfer buffer.
void SimBoxServer::vRelease(quint64 qwConnection)
{
    Connection* poConnection = m_oConnections.take(qwConnection);
    if (!poConnection)
        return;
    m_oService.vDisconnected(qwConnection);
    // The notifiers may be the senders of the running call: they go later.
    poConnection->poRead->setEnabled(false);
    poConnection->poWrite->setEnabled(false);
    poConnection->poRead->deleteLater();
    poConnection->poWrite->deleteLater();
    ::shutdown(poConnection->iFd, SHUT_RDWR);
    // The descriptor outlives the notifiers, so no new connection shares its number with them.
    const int iFd = poConnection->iFd;
    // The lambda has no context object and runs when the read notifier is finally deleted; the
    // struct is gone by then, so only the copied descriptor is used.
    connect(poConnection->poRead, &QObject::destroyed, [iFd] { ::close(iFd); });
    delete poConnection;
}

bool SimBoxServer::bCommand(const QByteArray& baLine)
{
    // Whitespace is collapsed before splitting, so a blank line gives one empty word and is
    // accepted.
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
        // An empty override makes the state query report the real holder again.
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
            // Text that is no IPv4 address is refused and the override stays as it was.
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
