#ifndef LOCALHTTPSERVER_H
#define LOCALHTTPSERVER_H

#include <QByteArray>
#include <QMap>
#include <QObject>
#include <QStringList>

class QSslCertificate;
class QSslKey;
class QTcpServer;
class QTcpSocket;

// A small HTTP/1.1 server on 127.0.0.1 for tests of downloads: it serves
// fixed answers by path and can misbehave on purpose. With a certificate it
// speaks HTTPS.
class LocalHttpServer : public QObject
{
    Q_OBJECT

public:
    enum class Behaviour
    {
        Normal,        // the whole answer
        CutShort,      // announces the whole length, sends half, closes
        Stall,         // sends the header and half of the body, then nothing
        Silent,        // accepts the connection and never answers
        NoLength,      // no Content-Length: the body ends with the connection
        NoLengthStall, // no Content-Length, the whole body, then nothing
        Trickle,       // the header, then one byte of the body every 200 ms, for ever
        Endless,       // no Content-Length and a body that never ends
    };

    struct Answer
    {
        int lStatus = 200;
        QByteArray baBody;
        Behaviour eBehaviour = Behaviour::Normal;
        QByteArray baLocation;         // for 3xx answers
        qint64 llAnnouncedLength = -1; // Content-Length sent instead of the body's own
    };

    explicit LocalHttpServer(QObject* poParent = nullptr);
    ~LocalHttpServer() override;

    bool bListen();
    // HTTPS with this certificate and key.
    bool bListenTls(const QSslCertificate& oCertificate, const QSslKey& oKey);
    quint16 port() const;
    // "http://127.0.0.1:<port>" ("https://" with a certificate)
    QString sBaseUrl() const;

    void serve(const QString& sPath, const Answer& oAnswer);
    void serve(const QString& sPath, const QByteArray& baBody) { serve(sPath, Answer{200, baBody, {}, {}, -1}); }
    void redirect(const QString& sPath, const QByteArray& baLocation, int lStatus = 302);
    // Paths requested, in order.
    QStringList requests() const { return m_asRequests; }
    void clearRequests() { m_asRequests.clear(); }
    // Bytes of endless bodies the client took before it closed the connection.
    qint64 endlessBytesTaken() const { return m_llEndlessTaken; }

private:
    void vRead(QTcpSocket* poSocket);
    void vAnswer(QTcpSocket* poSocket, const QString& sPath);

    class Listener;
    Listener* m_poServer;
    bool m_bTls = false;
    QMap<QString, Answer> m_oAnswers;
    QStringList m_asRequests;
    QMap<QTcpSocket*, QByteArray> m_oPending;
    qint64 m_llEndlessTaken = 0;
};

#endif
