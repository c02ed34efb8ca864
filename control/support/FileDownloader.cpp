#include "control/support/FileDownloader.h"

#include "common/TraceLog.h"
#include "control/support/DownloadServer.h"

#include <QNetworkAccessManager>
#include <QNetworkRequest>

namespace {

int g_lTimeoutMs = FileDownloader::DEFAULT_TIMEOUT_MS;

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

FileDownloader::FileDownloader(int lDownloadId, const QUrl& oUrl, const QString& sTargetPath, QObject* poParent)
    : QObject(poParent), m_lDownloadId(lDownloadId), m_oFile(sTargetPath)
{
    m_oTimer.setSingleShot(true);
    connect(&m_oTimer, &QTimer::timeout, this, &FileDownloader::slTimeout);

    if (!DownloadServer::bAllowed(oUrl)) {
        vFail(QNetworkReply::ProtocolUnknownError,
              QStringLiteral("Refused to download from %1: only HTTPS addresses are used.").arg(oUrl.toString()));
        return;
    }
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
    connect(m_poReply, &QNetworkReply::downloadProgress, this, &FileDownloader::slDownloadProgress);
    connect(m_poReply, &QNetworkReply::readyRead, this, &FileDownloader::slReadyRead);
    connect(m_poReply, &QNetworkReply::redirected, this, &FileDownloader::slRedirected);
    // Also a server that never answers at all is given up.
    m_oTimer.start(g_lTimeoutMs);
}

FileDownloader::~FileDownloader()
{
    vCancel();
}

void FileDownloader::vCancel()
{
    m_bDone = true;
    m_oTimer.stop();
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
    TraceLine("Download: cannot store %s: %s", qPrintable(m_oFile.fileName()), qPrintable(m_sErrorText));
    return false;
}

void FileDownloader::vFail(QNetworkReply::NetworkError eError, const QString& sText)
{
    m_eError = eError;
    m_sErrorText = sText;
    m_bDone = true;
    TraceLine("Download: %s", qPrintable(sText));
    vDiscardFile();
    // Reported from the event loop, like a network result.
    QMetaObject::invokeMethod(
        this, [this] { emit sigDownloaded(m_lDownloadId); }, Qt::QueuedConnection);
}

void FileDownloader::slTimeout()
{
    if (!m_poReply || m_bDone)
        return;
    m_sErrorText = QStringLiteral("No data for %1 seconds.").arg(g_lTimeoutMs / 1000.0);
    TraceLine("Download: %s", qPrintable(m_sErrorText));
    // The reply ends with "operation canceled" and reports through slFileDownloaded.
    m_poReply->abort();
}

void FileDownloader::slReadyRead()
{
    // An aborted reply is closed and has nothing more to give.
    if (!m_poReply || m_bDone || !m_poReply->isOpen())
        return;
    const QByteArray baData = m_poReply->readAll();
    if (baData.isEmpty())
        return;
    if (m_oFile.write(baData) != baData.size()) {
        m_sErrorText = m_oFile.errorString();
        vDiscardFile();
        m_poReply->abort();
        return;
    }
    m_llReceived += baData.size();
    // The reply reports its progress at most every 100 ms and not at all
    // after a burst that is followed by silence; every arrival counts here,
    // for the bar and for the inactivity timer.
    bool bKnown = false;
    const qint64 llTotal = m_poReply->header(QNetworkRequest::ContentLengthHeader).toLongLong(&bKnown);
    slDownloadProgress(m_llReceived, bKnown ? llTotal : -1);
}

void FileDownloader::slRedirected(const QUrl& oUrl)
{
    // The redirect policy already refuses HTTPS to HTTP; plain HTTP is only
    // for this machine, so a redirect from it to anywhere else is refused too.
    if (!DownloadServer::bAllowed(oUrl) && m_poReply) {
        m_sErrorText = QStringLiteral("Refused redirect to %1.").arg(oUrl.toString());
        m_poReply->abort();
    }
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
        TraceLine("Download of %s failed: %s", qPrintable(pReply->url().toString()), qPrintable(m_sErrorText));
        vDiscardFile();
    }
    m_poReply = nullptr;
    m_bDone = true;
    pReply->deleteLater();
    emit sigDownloaded(m_lDownloadId);
}
