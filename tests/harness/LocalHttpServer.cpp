#include "LocalHttpServer.h"

#include <QHostAddress>
#include <QSslCertificate>
#include <QSslKey>
#include <QSslSocket>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTimer>
#include <QUrl>

// Hands out encrypted sockets once a certificate is set.
class LocalHttpServer::Listener : public QTcpServer
{
public:
    using QTcpServer::QTcpServer;
    QSslCertificate oCertificate;
    QSslKey oKey;

protected:
    void incomingConnection(qintptr hSocket) override
    {
        if (oCertificate.isNull()) {
            QTcpServer::incomingConnection(hSocket);
            return;
        }
        auto* poSocket = new QSslSocket(this);
        if (!poSocket->setSocketDescriptor(hSocket)) {
            delete poSocket;
            return;
        }
        poSocket->setLocalCertificate(oCertificate);
        poSocket->setPrivateKey(oKey);
        addPendingConnection(poSocket);
        poSocket->startServerEncryption();
    }
};

LocalHttpServer::LocalHttpServer(QObject* poParent) : QObject(poParent), m_poServer(new Listener(this))
{
    connect(m_poServer, &QTcpServer::newConnection, this, [this] {
        while (QTcpSocket* poSocket = m_poServer->nextPendingConnection()) {
            connect(poSocket, &QTcpSocket::readyRead, this, [this, poSocket] { vRead(poSocket); });
            connect(poSocket, &QTcpSocket::disconnected, this, [this, poSocket] {
                m_oPending.remove(poSocket);
                poSocket->deleteLater();
            });
        }
    });
}

LocalHttpServer::~LocalHttpServer() = default;

bool LocalHttpServer::bListen()
{
    return m_poServer->listen(QHostAddress::LocalHost, 0);
}

bool LocalHttpServer::bListenTls(const QSslCertificate& oCertificate, const QSslKey& oKey)
{
    m_poServer->oCertificate = oCertificate;
    m_poServer->oKey = oKey;
    m_bTls = true;
    return bListen();
}

quint16 LocalHttpServer::port() const
{
    return m_poServer->serverPort();
}

QString LocalHttpServer::sBaseUrl() const
{
    return QStringLiteral("%1://127.0.0.1:%2")
        .arg(m_bTls ? QStringLiteral("https") : QStringLiteral("http"))
        .arg(port());
}

void LocalHttpServer::serve(const QString& sPath, const Answer& oAnswer)
{
    m_oAnswers.insert(sPath, oAnswer);
}

void LocalHttpServer::redirect(const QString& sPath, const QByteArray& baLocation, int lStatus)
{
    Answer oAnswer;
    oAnswer.lStatus = lStatus;
    oAnswer.baLocation = baLocation;
    m_oAnswers.insert(sPath, oAnswer);
}

void LocalHttpServer::vRead(QTcpSocket* poSocket)
{
    QByteArray& baRequest = m_oPending[poSocket];
    baRequest += poSocket->readAll();
    // One request per connection is enough for the client under test.
    const int lEnd = baRequest.indexOf("\r\n\r\n");
    if (lEnd < 0)
        return;
    const QList<QByteArray> aoWords = baRequest.left(baRequest.indexOf("\r\n")).split(' ');
    baRequest.clear();
    const QString sPath = aoWords.size() >= 2 ? QUrl(QString::fromLatin1(aoWords.at(1))).path() : QString();
    m_asRequests << sPath;
    vAnswer(poSocket, sPath);
}

void LocalHttpServer::vAnswer(QTcpSocket* poSocket, const QString& sPath)
{
    const auto it = m_oAnswers.constFind(sPath);
    Answer oAnswer;
    if (it == m_oAnswers.constEnd()) {
        oAnswer.lStatus = 404;
        oAnswer.baBody = "not found";
    } else {
        oAnswer = *it;
    }
    if (oAnswer.eBehaviour == Behaviour::Silent)
        return;
    static const QMap<int, QByteArray> s_oReasons = {
        {200, "OK"},        {301, "Moved Permanently"},     {302, "Found"},
        {404, "Not Found"}, {500, "Internal Server Error"}, {503, "Service Unavailable"}};
    QByteArray baHead =
        "HTTP/1.1 " + QByteArray::number(oAnswer.lStatus) + " " + s_oReasons.value(oAnswer.lStatus, "Status") + "\r\n";
    if (!oAnswer.baLocation.isEmpty())
        baHead += "Location: " + oAnswer.baLocation + "\r\n";
    const bool bNoLength = oAnswer.eBehaviour == Behaviour::NoLength ||
                           oAnswer.eBehaviour == Behaviour::NoLengthStall || oAnswer.eBehaviour == Behaviour::Endless;
    if (!bNoLength)
        baHead += "Content-Length: " +
                  QByteArray::number(oAnswer.llAnnouncedLength >= 0 ? oAnswer.llAnnouncedLength
                                                                    : qint64(oAnswer.baBody.size())) +
                  "\r\n";
    baHead += "Content-Type: application/octet-stream\r\nConnection: close\r\n\r\n";
    poSocket->write(baHead);
    switch (oAnswer.eBehaviour) {
    case Behaviour::Normal:
    case Behaviour::NoLength:
        poSocket->write(oAnswer.baBody);
        poSocket->disconnectFromHost();
        break;
    case Behaviour::CutShort:
        poSocket->write(oAnswer.baBody.left(oAnswer.baBody.size() / 2));
        poSocket->disconnectFromHost();
        break;
    case Behaviour::Stall:
        poSocket->write(oAnswer.baBody.left(oAnswer.baBody.size() / 2));
        poSocket->flush();
        break;
    case Behaviour::NoLengthStall:
        poSocket->write(oAnswer.baBody);
        poSocket->flush();
        break;
    case Behaviour::Trickle: {
        auto* poTimer = new QTimer(poSocket);
        const QByteArray baBody = oAnswer.baBody.isEmpty() ? QByteArray("x") : oAnswer.baBody;
        connect(poTimer, &QTimer::timeout, poSocket,
                [poSocket, baBody, lNext = 0]() mutable { poSocket->write(baBody.mid(lNext++ % baBody.size(), 1)); });
        poTimer->start(200);
        break;
    }
    case Behaviour::Endless: {
        // Refilled whenever the socket has sent what it held: as fast as the
        // client takes it.
        static const QByteArray s_baChunk(256 * 1024, ' ');
        auto fnFill = [poSocket] {
            while (poSocket->state() == QAbstractSocket::ConnectedState && poSocket->bytesToWrite() < 1024 * 1024)
                poSocket->write(s_baChunk);
        };
        connect(poSocket, &QTcpSocket::bytesWritten, poSocket, [this, fnFill](qint64 llBytes) {
            m_llEndlessTaken += llBytes;
            fnFill();
        });
        fnFill();
        break;
    }
    case Behaviour::Silent:
        break;
    }
}
