#include "control/support/CheckForNewVersion.h"

#include "common/TraceLog.h"
#include "control/core/DownloadServer.h"
#include "control/core/UserNotice.h"
#include "control/support/FileDownloader.h"
#include "control/support/VersionListParser.h"

#include <QApplication>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <QTimer>

namespace {

// Why the check ended the transfer itself (size, silence, deadline).
const char* const ABORT_CAUSE = "vdaqAbortCause";

int g_lDeadlineMs = CheckForNewVersion::DEFAULT_DEADLINE_MS;

QString sSeconds(int lMs)
{
    return QString::number(lMs / 1000.0);
}

void vAbortWith(QNetworkReply* poReply, const QString& sCause)
{
    if (!poReply->isRunning())
        return;
    if (poReply->property(ABORT_CAUSE).toString().isEmpty())
        poReply->setProperty(ABORT_CAUSE, sCause);
    poReply->abort();
}

QString sTooLarge()
{
    return QStringLiteral("The version list is larger than %1 kB.").arg(VersionListParser::MAX_BYTES / 1024);
}

} // namespace

CheckForNewVersion::CheckForNewVersion(QObject* poParent) : VersionListService(poParent) {}

void CheckForNewVersion::vSetDeadlineMs(int lMs)
{
    g_lDeadlineMs = lMs > 0 ? lMs : DEFAULT_DEADLINE_MS;
}

int CheckForNewVersion::lDeadlineMs()
{
    return g_lDeadlineMs;
}

CheckForNewVersion::~CheckForNewVersion() = default;

QWidget* CheckForNewVersion::poDialogParent()
{
    return QApplication::activeWindow();
}

void CheckForNewVersion::vSetError(const QString& sText)
{
    m_oStatus.bError = true;
    m_sErrorText = sText;
    TraceLine("Version check failed: %s\n", qPrintable(sText));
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
    QNetworkReply* poReply = m_poNetwork->get(oRequest);

    // A server that stops sending, never answers, or sends a trickle for
    // ever ends the check: an inactivity timer and an overall deadline.
    auto* poQuiet = new QTimer(poReply);
    poQuiet->setSingleShot(true);
    auto* poDeadline = new QTimer(poReply);
    poDeadline->setSingleShot(true);
    const int lQuietMs = FileDownloader::lInactivityTimeoutMs();
    const int lDeadlineMs = g_lDeadlineMs;
    connect(poQuiet, &QTimer::timeout, poReply, [poReply, lQuietMs] {
        const bool bAnswered = poReply->attribute(QNetworkRequest::HttpStatusCodeAttribute).isValid();
        vAbortWith(poReply, bAnswered
                                ? QStringLiteral("The server sent no data for %1 s.").arg(sSeconds(lQuietMs))
                                : QStringLiteral("The server gave no answer within %1 s.").arg(sSeconds(lQuietMs)));
    });
    connect(poDeadline, &QTimer::timeout, poReply, [poReply, lDeadlineMs] {
        vAbortWith(poReply, QStringLiteral("The version list did not arrive within %1 s.").arg(sSeconds(lDeadlineMs)));
    });
    poQuiet->start(lQuietMs);
    poDeadline->start(lDeadlineMs);

    connect(poReply, &QNetworkReply::metaDataChanged, poReply, [poReply, poQuiet, lQuietMs] {
        poQuiet->start(lQuietMs);
        bool bKnown = false;
        const qint64 llTotal = poReply->header(QNetworkRequest::ContentLengthHeader).toLongLong(&bKnown);
        const int lStatus = poReply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt();
        if (bKnown && llTotal > VersionListParser::MAX_BYTES && (lStatus < 300 || lStatus >= 400))
            vAbortWith(poReply, sTooLarge());
    });
    connect(poReply, &QNetworkReply::readyRead, poReply, [poReply, poQuiet, lQuietMs] {
        poQuiet->start(lQuietMs);
        if (poReply->bytesAvailable() > VersionListParser::MAX_BYTES)
            vAbortWith(poReply, sTooLarge());
    });
    connect(poReply, &QNetworkReply::finished, poReply, [poQuiet, poDeadline] {
        poQuiet->stop();
        poDeadline->stop();
    });
    connect(poReply, &QNetworkReply::redirected, poReply, [poReply](const QUrl& oTarget) {
        if (!DownloadServer::bAllowed(oTarget))
            vAbortWith(poReply, QStringLiteral("Refused redirect to %1.").arg(oTarget.toString()));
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
    const QString sCause = poReply->property(ABORT_CAUSE).toString();
    if (!sCause.isEmpty())
        return sCause;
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
