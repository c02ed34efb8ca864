#include "control/support/CheckForNewVersion.h"

#include "common/TraceLog.h"
#include "control/core/UserNotice.h"
#include "control/support/DownloadServer.h"
#include "control/support/FileDownloader.h"
#include "control/support/VersionListParser.h"

#include <QApplication>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QNetworkRequest>

namespace {

const char* const TOO_LARGE = "vdaqTooLarge";

} // namespace

CheckForNewVersion::CheckForNewVersion(QObject* poParent) : QObject(poParent) {}

CheckForNewVersion::~CheckForNewVersion() = default;

QWidget* CheckForNewVersion::poDialogParent()
{
    return QApplication::activeWindow();
}

void CheckForNewVersion::vSetError(const QString& sText)
{
    m_oStatus.bError = true;
    m_sErrorText = sText;
    TraceLine("Version check failed: %s", qPrintable(sText));
}

void CheckForNewVersion::slDoStartUpCheck()
{
    if (m_bAskCheckOnStart) {
        m_bAskCheckOnStart = false;
        const auto eAnswer =
            UserNotice::show(poDialogParent(), QMessageBox::Question, QStringLiteral("New version check"),
                             checkOnStartQuestion(), QMessageBox::Yes | QMessageBox::No);
        if (eAnswer == QMessageBox::Yes) {
            slCheckNewVersionAvailable();
        } else {
            m_bCheckOnStart = false;
            saveCheckOnStart();
            emit sigCheckOnStartChanged(false);
        }
        return;
    }
    if (m_bCheckOnStart)
        slCheckNewVersionAvailable();
}

void CheckForNewVersion::slCheckNewVersionAvailable()
{
    vStartCheck(true);
}

void CheckForNewVersion::slExecNewVersionCheck()
{
    vStartCheck(false);
}

void CheckForNewVersion::slSetCheckOnStart(bool bCheckOnStart)
{
    m_bCheckOnStart = bCheckOnStart;
    saveCheckOnStart();
    emit sigCheckOnStartChanged(bCheckOnStart);
}

void CheckForNewVersion::vStartCheck(bool bBackground)
{
    m_oStatus.bBackground = bBackground;
    QApplication::setOverrideCursor(Qt::WaitCursor);
    const QUrl oUrl = DownloadServer::oVersionListUrl();
    if (!DownloadServer::bAllowed(oUrl)) {
        // Never fetched: the result is reported from the event loop like a
        // network failure.
        QMetaObject::invokeMethod(
            this, [this] { slReplyFinished(nullptr); }, Qt::QueuedConnection);
        return;
    }
    if (!m_poNetwork) {
        m_poNetwork = new QNetworkAccessManager(this);
        connect(m_poNetwork, &QNetworkAccessManager::finished, this, &CheckForNewVersion::slReplyFinished);
    }
    QNetworkRequest oRequest(oUrl);
    oRequest.setAttribute(QNetworkRequest::RedirectPolicyAttribute, QNetworkRequest::NoLessSafeRedirectPolicy);
    // A server that stops sending ends the check instead of leaving it open.
    oRequest.setTransferTimeout(FileDownloader::lInactivityTimeoutMs());
    QNetworkReply* poReply = m_poNetwork->get(oRequest);
    connect(poReply, &QNetworkReply::downloadProgress, poReply, [poReply](qint64 llReceived, qint64 llTotal) {
        if (llReceived > VersionListParser::MAX_BYTES || llTotal > VersionListParser::MAX_BYTES) {
            poReply->setProperty(TOO_LARGE, true);
            poReply->abort();
        }
    });
    connect(poReply, &QNetworkReply::redirected, poReply, [poReply](const QUrl& oTarget) {
        if (!DownloadServer::bAllowed(oTarget))
            poReply->abort();
    });
}

void CheckForNewVersion::slReplyFinished(QNetworkReply* poNetworkReply)
{
    // 1.
    QApplication::restoreOverrideCursor();
    parseReply(poNetworkReply, m_oStatus);
    if (poNetworkReply)
        poNetworkReply->deleteLater();
    vReport();
}

QString CheckForNewVersion::sTransferError(QNetworkReply* poReply)
{
    if (!poReply)
        return QStringLiteral("The download server address %1 is not an HTTPS address.")
            .arg(DownloadServer::oVersionListUrl().toString());
    if (poReply->property(TOO_LARGE).toBool())
        return QStringLiteral("The version list is larger than %1 kB.").arg(VersionListParser::MAX_BYTES / 1024);
    if (poReply->error() != QNetworkReply::NoError)
        return poReply->errorString();
    return QString();
}

void CheckForNewVersion::vReport()
{
    // 2.
    if (m_oStatus.bError) {
        if (m_oStatus.bBackground)
            emit sigErrorOccurred(m_sErrorText);
        else
            UserNotice::critical(poDialogParent(), QStringLiteral("Error during version check"),
                                 QStringLiteral("An error occured during the version check:\n") + m_sErrorText);
        return;
    }
    // 3.
    if (!m_oStatus.bBackground || m_oStatus.bDownloadRequested)
        showResult();
}
