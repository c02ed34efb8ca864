#ifndef FILEDOWNLOADER_H
#define FILEDOWNLOADER_H

#include <QNetworkReply>
#include <QObject>
#include <QSaveFile>
#include <QString>
#include <QTimer>
#include <QUrl>

class QNetworkAccessManager;

// Downloads one address into a file. The bytes go to a temporary file beside
// the target, which takes the target's name only when the transfer is
// complete (bCommit): an aborted, cut or stalled transfer leaves nothing
// behind. A transfer that goes quiet for the inactivity time-out, or is not
// complete by its overall deadline, is ended; so is one whose announced or
// received size passes the size limit or the free space of the target
// folder.
class FileDownloader : public QObject
{
    Q_OBJECT

public:
    static constexpr int DEFAULT_TIMEOUT_MS = 10000;
    // Installers and firmware packages are tens of MB; a slow line gets half an hour.
    static constexpr int DEFAULT_DEADLINE_MS = 30 * 60 * 1000;
    static constexpr qint64 DEFAULT_MAXIMUM_BYTES = qint64(1) << 30;

    FileDownloader(int lDownloadId, const QUrl& oUrl, const QString& sTargetPath, QObject* poParent = nullptr);
    ~FileDownloader() override;

    int lDownloadId() const { return m_lDownloadId; }
    // All bytes arrived.
    bool bFinished() const { return m_bFinished; }
    QNetworkReply::NetworkError eError() const { return m_eError; }
    QString sErrorText() const { return m_sErrorText; }
    // Gives the complete file its name; false when the transfer is not
    // complete or the file cannot be stored.
    bool bCommit();
    // Stops the transfer now and removes the partial file; nothing is
    // reported any more. Safe while one of its own signals is delivered.
    void vCancel();

    // Inactivity time-out of new transfers; tests shorten it.
    static void vSetInactivityTimeoutMs(int lMs);
    static int lInactivityTimeoutMs();
    // Overall deadline of new transfers, from the request to the last byte.
    static void vSetDeadlineMs(int lMs);
    static int lDeadlineMs();
    // Largest file accepted.
    static void vSetMaximumBytes(qint64 llBytes);
    static qint64 llMaximumBytes();

signals:
    void sigDownloaded(int lDownloadId);
    void sigDownloadProgress(int lDownloadId, int lKBytesReceived, int lKBytesTotal);

public slots:
    void slTimeout();
    void slFileDownloaded(QNetworkReply* pReply);
    void slDownloadProgress(qint64 bytesReceived, qint64 bytesTotal);

private slots:
    void slReadyRead();
    void slRedirected(const QUrl& oUrl);
    void slMetaDataChanged();
    void slDeadline();

private:
    static constexpr qint64 WRITE_BACK_STEP = 8 << 20;
    static constexpr qint64 READ_PIECE = 1 << 20;

    void vFail(QNetworkReply::NetworkError eError, const QString& sText);
    void vDiscardFile();
    void vStartWriteBack();
    // Ends the running transfer with this cause; reported through slFileDownloaded.
    void vAbort(const QString& sCause);
    // Empty when llBytes fits under the limit and into the free space.
    QString sWhyTooLarge(qint64 llBytes) const;

    int m_lDownloadId;
    bool m_bFinished = false;
    bool m_bDone = false;
    bool m_bAnswered = false; // the server sent a header
    QNetworkReply::NetworkError m_eError = QNetworkReply::NoError;
    QString m_sErrorText;
    qint64 m_llTotal = -1;
    qint64 m_llReceived = 0;     // written to the file
    qint64 m_llWrittenBack = 0;  // handed to the disk's write-back so far
    qint64 m_llReported = 0;     // last progress passed on
    qint64 m_llFreeAtStart = -1; // free space of the target folder, -1 unknown
    QSaveFile m_oFile;
    QNetworkAccessManager* m_poNetwork = nullptr;
    QNetworkReply* m_poReply = nullptr;
    QTimer m_oTimer;
    QTimer m_oDeadline;
};

#endif
