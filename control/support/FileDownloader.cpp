#include "control/support/FileDownloader.h"

#include "common/TraceLog.h"
#include "control/core/DownloadServer.h"

#include <QFileInfo>
#include <QNetworkAccessManager>
#include <QNetworkRequest>
#include <QStorageInfo>
#include <fcntl.h>

namespace {

int g_lTimeoutMs = FileDownloader::DEFAULT_TIMEOUT_MS;
int g_lDeadlineMs = FileDownloader::DEFAULT_DEADLINE_MS;
qint64 g_llMaximumBytes = FileDownloader::DEFAULT_MAXIMUM_BYTES;

QString sSeconds(int lMs)
{
    return QString::number(lMs / 1000.0);
}

QString sMegabytes(qint64 llBytes)
{
    return QString::number(double(llBytes) / (1024.0 * 1024.0), 'f', 1);
}

int lKBytes(qint64 llBytes)
{
    return static_cast<int>(qBound<qint64>(-1, llBytes < 0 ? -1 : llBytes / 1024, INT32_MAX));
}

} // namespace

void FileDownloader::vSetInactivityTimeoutMs(int lMs)
{
    g_lTimeoutMs = lMs > 0 ? lMs : DEFAULT_TIMEOUT_MS;
}

int FileDownloader::lInactivityTimeoutMs()
{
    return g_lTimeoutMs;
}

void FileDownloader::vSetDeadlineMs(int lMs)
{
    g_lDeadlineMs = lMs > 0 ? lMs : DEFAULT_DEADLINE_MS;
}

int FileDownloader::lDeadlineMs()
{
    return g_lDeadlineMs;
}

void FileDownloader::vSetMaximumBytes(qint64 llBytes)
{
    g_llMaximumBytes = llBytes > 0 ? llBytes : DEFAULT_MAXIMUM_BYTES;
}

qint64 FileDownloader::llMaximumBytes()
{
    return g_llMaximumBytes;
}

FileDownloader::FileDownloader(int lDownloadId, const QUrl& oUrl, const QString& sTargetPath, QObject* poParent)
    : QObject(poParent), m_lDownloadId(lDownloadId), m_oFile(sTargetPath)
{
    m_oTimer.setSingleShot(true);
    connect(&m_oTimer, &QTimer::timeout, this, &FileDownloader::slTimeout);
    m_oDeadline.setSingleShot(true);
    connect(&m_oDeadline, &QTimer::timeout, this, &FileDownloader::slDeadline);

    if (!DownloadServer::bAllowed(oUrl)) {
        vFail(QNetworkReply::ProtocolUnknownError,
              QStringLiteral("Refused to download from %1: only HTTPS addresses are used.").arg(oUrl.toString()));
        return;
    }
    // Read once: the announced length and every arrival are held against it.
    const QStorageInfo oStorage(QFileInfo(sTargetPath).absolutePath());
    if (oStorage.isValid())
        m_llFreeAtStart = oStorage.bytesAvailable();
    if (!m_oFile.open(QIODevice::WriteOnly)) {
        vFail(QNetworkReply::UnknownContentError,
              QStringLiteral("Cannot write %1: %2").arg(sTargetPath, m_oFile.errorString()));
        return;
    }

    m_poNetwork = new QNetworkAccessManager(this);
    connect(m_poNetwork, &QNetworkAccessManager::finished, this, &FileDownloader::slFileDownloaded);
    QNetworkRequest oRequest(oUrl);
    oRequest.setAttribute(QNetworkRequest::RedirectPolicyAttribute, QNetworkRequest::NoLessSafeRedirectPolicy);
    m_poReply = m_poNetwork->get(oRequest);
    // Data comes in pieces of at most this much: one piece is copied and
    // written on the window's thread at a time, never tens of megabytes.
    m_poReply->setReadBufferSize(READ_PIECE);
    connect(m_poReply, &QNetworkReply::downloadProgress, this, &FileDownloader::slDownloadProgress);
    connect(m_poReply, &QNetworkReply::readyRead, this, &FileDownloader::slReadyRead);
    connect(m_poReply, &QNetworkReply::redirected, this, &FileDownloader::slRedirected);
    connect(m_poReply, &QNetworkReply::metaDataChanged, this, &FileDownloader::slMetaDataChanged);
    // Also a server that never answers at all is given up; one that keeps
    // sending a trickle ends at the deadline.
    m_oTimer.start(g_lTimeoutMs);
    m_oDeadline.start(g_lDeadlineMs);
}

FileDownloader::~FileDownloader()
{
    vCancel();
}

void FileDownloader::vCancel()
{
    m_bDone = true;
    m_oTimer.stop();
    m_oDeadline.stop();
    if (m_poReply) {
        QNetworkReply* poReply = m_poReply;
        m_poReply = nullptr;
        disconnect(poReply, nullptr, this, nullptr);
        if (m_poNetwork)
            disconnect(m_poNetwork, nullptr, this, nullptr);
        poReply->abort();
        poReply->deleteLater();
    }
    vDiscardFile();
}

void FileDownloader::vDiscardFile()
{
    // A cancelled save file removes its temporary file on commit.
    if (!m_oFile.isOpen())
        return;
    m_oFile.cancelWriting();
    m_oFile.commit();
}

bool FileDownloader::bCommit()
{
    if (!m_bFinished || m_eError != QNetworkReply::NoError || !m_oFile.isOpen())
        return false;
    if (m_oFile.commit())
        return true;
    m_sErrorText = m_oFile.errorString();
    TraceLine("Download: cannot store %s: %s\n", qPrintable(m_oFile.fileName()), qPrintable(m_sErrorText));
    return false;
}

void FileDownloader::vFail(QNetworkReply::NetworkError eError, const QString& sText)
{
    m_eError = eError;
    m_sErrorText = sText;
    m_bDone = true;
    TraceLine("Download: %s\n", qPrintable(sText));
    vDiscardFile();
    // Reported from the event loop, like a network result.
    QMetaObject::invokeMethod(
        this, [this] { emit sigDownloaded(m_lDownloadId); }, Qt::QueuedConnection);
}

void FileDownloader::vAbort(const QString& sCause)
{
    if (!m_poReply || m_bDone)
        return;
    if (m_sErrorText.isEmpty())
        m_sErrorText = sCause;
    TraceLine("Download: %s\n", qPrintable(sCause));
    // The reply ends with "operation canceled" and reports through
    // slFileDownloaded, which keeps this cause.
    m_poReply->abort();
}

void FileDownloader::slTimeout()
{
    if (!m_bAnswered)
        vAbort(QStringLiteral("The server gave no answer within %1 s.").arg(sSeconds(g_lTimeoutMs)));
    else
        vAbort(QStringLiteral("No data for %1 s.").arg(sSeconds(g_lTimeoutMs)));
}

void FileDownloader::slDeadline()
{
    vAbort(QStringLiteral("The download did not complete within %1 s.").arg(sSeconds(g_lDeadlineMs)));
}

QString FileDownloader::sWhyTooLarge(qint64 llBytes) const
{
    if (llBytes > g_llMaximumBytes)
        return QStringLiteral("The file is larger than %1 MB.").arg(sMegabytes(g_llMaximumBytes));
    if (m_llFreeAtStart >= 0 && llBytes > m_llFreeAtStart)
        return QStringLiteral("The file needs %1 MB, but only %2 MB are free in %3.")
            .arg(sMegabytes(llBytes), sMegabytes(m_llFreeAtStart), QFileInfo(m_oFile.fileName()).absolutePath());
    return QString();
}

void FileDownloader::slMetaDataChanged()
{
    if (!m_poReply || m_bDone)
        return;
    m_bAnswered = true;
    bool bKnown = false;
    const qint64 llTotal = m_poReply->header(QNetworkRequest::ContentLengthHeader).toLongLong(&bKnown);
    // A redirect's own length says nothing about the file.
    const int lStatus = m_poReply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt();
    if (!bKnown || (lStatus >= 300 && lStatus < 400))
        return;
    const QString sWhy = sWhyTooLarge(llTotal);
    if (!sWhy.isEmpty())
        vAbort(sWhy);
}

void FileDownloader::slReadyRead()
{
    // An aborted reply is closed and has nothing more to give.
    if (!m_poReply || m_bDone || !m_poReply->isOpen())
        return;
    m_bAnswered = true;
    const QByteArray baData = m_poReply->readAll();
    if (baData.isEmpty())
        return;
    const QString sWhy = sWhyTooLarge(m_llReceived + baData.size());
    if (!sWhy.isEmpty()) {
        vDiscardFile();
        vAbort(sWhy);
        return;
    }
    if (m_oFile.write(baData) != baData.size()) {
        const QString sCause = QStringLiteral("Cannot write %1: %2").arg(m_oFile.fileName(), m_oFile.errorString());
        vDiscardFile();
        vAbort(sCause);
        return;
    }
    m_llReceived += baData.size();
    vStartWriteBack();
    // The reply reports its progress at most every 100 ms and not at all
    // after a burst that is followed by silence; every arrival counts here,
    // for the bar and for the inactivity timer.
    bool bKnown = false;
    const qint64 llTotal = m_poReply->header(QNetworkRequest::ContentLengthHeader).toLongLong(&bKnown);
    slDownloadProgress(m_llReceived, bKnown ? llTotal : -1);
}

void FileDownloader::vStartWriteBack()
{
    // The file is made durable when it is complete; the data already written
    // goes to the disk while the rest arrives, so that the final sync, which
    // runs on the window's thread, finds little left to do.
    if (m_llReceived - m_llWrittenBack < WRITE_BACK_STEP || !m_oFile.flush())
        return;
    ::sync_file_range(m_oFile.handle(), m_llWrittenBack, m_llReceived - m_llWrittenBack, SYNC_FILE_RANGE_WRITE);
    m_llWrittenBack = m_llReceived;
}

void FileDownloader::slRedirected(const QUrl& oUrl)
{
    // The redirect policy already refuses HTTPS to HTTP; plain HTTP is only
    // for this machine, so a redirect from it to anywhere else is refused too.
    if (!DownloadServer::bAllowed(oUrl))
        vAbort(QStringLiteral("Refused redirect to %1.").arg(oUrl.toString()));
}

void FileDownloader::slDownloadProgress(qint64 bytesReceived, qint64 bytesTotal)
{
    if (m_bDone || bytesReceived < m_llReported)
        return;
    m_llReported = bytesReceived;
    m_llTotal = bytesTotal;
    emit sigDownloadProgress(m_lDownloadId, lKBytes(bytesReceived), lKBytes(bytesTotal));
    if (bytesTotal < 0 || bytesReceived < bytesTotal) {
        m_oTimer.start(g_lTimeoutMs);
    } else {
        m_bFinished = true;
        m_oTimer.stop();
    }
}

void FileDownloader::slFileDownloaded(QNetworkReply* pReply)
{
    if (pReply != m_poReply || m_bDone)
        return;
    m_oTimer.stop();
    m_oDeadline.stop();
    slReadyRead();
    m_eError = pReply->error();
    if (m_eError != QNetworkReply::NoError) {
        if (m_sErrorText.isEmpty())
            m_sErrorText = pReply->errorString();
        m_bFinished = false;
    } else if (m_llTotal < 0) {
        // No length announced: the transfer ended cleanly, which is all there is to know.
        m_bFinished = true;
    } else if (!m_sErrorText.isEmpty()) {
        m_eError = QNetworkReply::UnknownContentError;
        m_bFinished = false;
    }
    if (!m_bFinished) {
        TraceLine("Download of %s failed: %s\n", qPrintable(pReply->url().toString()), qPrintable(m_sErrorText));
        vDiscardFile();
    }
    m_poReply = nullptr;
    m_bDone = true;
    pReply->deleteLater();
    emit sigDownloaded(m_lDownloadId);
}
