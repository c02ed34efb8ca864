#include "control/support/DlgDownload.h"

#include "control/core/UserNotice.h"
#include "control/support/FileDownloader.h"

#include <QFileInfo>
#include <QHBoxLayout>
#include <QLabel>
#include <QProgressBar>
#include <QPushButton>
#include <QSpacerItem>
#include <QVBoxLayout>

DlgDownload::DlgDownload(int lMode, const QUrl& oUrl, const QString& sTargetPath, const QString& sText1,
                         const QString& sText2, QWidget* poParent)
    : QDialog(poParent), m_lMode(lMode), m_oUrl(oUrl), m_sTargetPath(sTargetPath)
{
    setObjectName(QStringLiteral("DlgDownload"));
    resize(394, 108);
    auto* poLayout = new QVBoxLayout(this);
    poLayout->setSpacing(6);
    poLayout->setContentsMargins(11, 11, 11, 11);
    poLabelDownloadTo = new QLabel(this);
    poLabelDownloadTo->setObjectName(QStringLiteral("poLabelDownloadTo"));
    poLayout->addWidget(poLabelDownloadTo);
    poProgressBar = new QProgressBar(this);
    poProgressBar->setObjectName(QStringLiteral("poProgressBar"));
    poProgressBar->setValue(0);
    poProgressBar->setTextVisible(false);
    poProgressBar->setAccessibleName(QStringLiteral("Download progress"));
    poLayout->addWidget(poProgressBar);
    auto* poRow = new QHBoxLayout;
    poLabelSize = new QLabel(this);
    poLabelSize->setObjectName(QStringLiteral("poLabelSize"));
    poRow->addWidget(poLabelSize);
    poSpacerInstall = new QSpacerItem(40, 20, QSizePolicy::Expanding, QSizePolicy::Minimum);
    poRow->addItem(poSpacerInstall);
    poButtonInstall = new QPushButton(QStringLiteral("Install"), this);
    poButtonInstall->setObjectName(QStringLiteral("poButtonInstall"));
    poButtonInstall->setAutoDefault(false);
    poRow->addWidget(poButtonInstall);
    poButtonClose = new QPushButton(QStringLiteral("Close"), this);
    poButtonClose->setObjectName(QStringLiteral("poButtonClose"));
    poButtonClose->setAutoDefault(false);
    poRow->addWidget(poButtonClose);
    poLayout->addLayout(poRow);

    // 1. What the mode offers.
    if (m_lMode == MODE_INSTALLER) {
        poButtonInstall->setText(sText1);
        poButtonInstall->setEnabled(false);
        m_sCompletionCaption = sText2;
    } else if (m_lMode == MODE_SILENT) {
        poButtonInstall->hide();
        poButtonClose->hide();
    } else {
        m_sCompletionMessage = sText1;
        poButtonInstall->hide();
        poSpacerInstall->changeSize(0, 0, QSizePolicy::Fixed, QSizePolicy::Fixed);
    }

    // 2. Texts and buttons.
    setWindowTitle(QStringLiteral("Download: ") + QFileInfo(sTargetPath).fileName());
    poLabelDownloadTo->setText(QStringLiteral("Download to: ") + sTargetPath);
    poLabelSize->setText(QString());
    poButtonClose->setText(QStringLiteral("Abort"));
    connect(poButtonClose, &QPushButton::clicked, this, &QDialog::close);
    connect(poButtonInstall, &QPushButton::clicked, this, &DlgDownload::slInstallButtonClicked);

    // 3. The worker starts at once; its results arrive through the event loop.
    m_poWorker = std::make_unique<FileDownloader>(0, oUrl, sTargetPath);
    connect(m_poWorker.get(), &FileDownloader::sigDownloaded, this, &DlgDownload::slDownloadFinished);
    connect(m_poWorker.get(), &FileDownloader::sigDownloadProgress, this, &DlgDownload::slDownloadProgress);
}

DlgDownload::~DlgDownload() = default;

void DlgDownload::done(int lResult)
{
    // Closed before the end (Abort, Escape): the transfer stops and leaves
    // no file behind; nothing is reported any more.
    // The worker may be delivering the signal that ends up here, so it goes
    // later; the transfer and the partial file go now.
    if (!m_bDownloaded && m_poWorker) {
        m_poWorker->vCancel();
        disconnect(m_poWorker.get(), nullptr, this, nullptr);
        m_poWorker.release()->deleteLater();
    }
    QDialog::done(lResult);
}

void DlgDownload::slDownloadProgress(int /*lIndex*/, int lKBytesReceived, int lKBytesTotal)
{
    if (!m_bMaximumSet) {
        // An unknown total (-1) shows a busy bar until the length is known.
        poProgressBar->setMaximum(qMax(lKBytesTotal, 0));
        m_bMaximumSet = lKBytesTotal >= 0;
    }
    poProgressBar->setValue(lKBytesReceived);
    poLabelSize->setText(QStringLiteral("%1 kB / %2 kB").arg(lKBytesReceived).arg(lKBytesTotal));
}

void DlgDownload::slDownloadFinished(int /*lDownloadID*/)
{
    if (!m_poWorker)
        return;
    // 1. Incomplete, failed, or not storable.
    if (!m_poWorker->bFinished() || m_poWorker->eError() != QNetworkReply::NoError || !m_poWorker->bCommit()) {
        // The cause (no answer, deadline, size, refused address) is named.
        const QString sCause = m_poWorker->sErrorText();
        UserNotice::critical(this, QStringLiteral("Error occurred"),
                             QStringLiteral("Download failed.") +
                                 (sCause.isEmpty() ? QString() : QStringLiteral("\n\n") + sCause));
        close();
        return;
    }
    // 2. The file is in place.
    m_bDownloaded = true;
    poProgressBar->setMaximum(qMax(poProgressBar->maximum(), 1));
    poProgressBar->setValue(poProgressBar->maximum());
    poButtonClose->setText(m_sCompletionCaption.isEmpty() ? QStringLiteral("Complete") : m_sCompletionCaption);
    if (m_lMode == MODE_INSTALLER) {
        poButtonInstall->setEnabled(true);
    } else if (m_lMode == MODE_SILENT) {
        accept();
    } else {
        if (!m_sCompletionMessage.isEmpty())
            UserNotice::information(this, QStringLiteral("Download Complete"), m_sCompletionMessage);
        accept();
    }
}

void DlgDownload::slInstallButtonClicked()
{
    m_bInstallNow = true;
    close();
}
