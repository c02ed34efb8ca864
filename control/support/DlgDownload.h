#ifndef DLGDOWNLOAD_H
#define DLGDOWNLOAD_H

#include <QDialog>
#include <QUrl>
#include <memory>

class FileDownloader;
class QLabel;
class QProgressBar;
class QPushButton;
class QSpacerItem;

// Downloads one file with a progress bar. Modes: 1 an installer (the install
// button is offered when it is complete), 2 silent (no buttons, closes when
// done), anything else a plain download that shows a completion message.
class DlgDownload : public QDialog
{
    Q_OBJECT

public:
    enum Mode
    {
        MODE_INSTALLER = 1,
        MODE_SILENT = 2,
        MODE_PLAIN = 0,
    };

    // Mode 1: sText1 is the install button, sText2 the close button after
    // completion. Other modes: sText1 is the completion message.
    DlgDownload(int lMode, const QUrl& oUrl, const QString& sTargetPath, const QString& sText1 = QString(),
                const QString& sText2 = QString(), QWidget* poParent = nullptr);
    ~DlgDownload() override;

    bool bDownloaded() const { return m_bDownloaded; }
    bool bInstallNow() const { return m_bInstallNow; }
    QString sTargetPath() const { return m_sTargetPath; }

public slots:
    void slDownloadFinished(int lDownloadID);
    void slDownloadProgress(int lIndex, int lKBytesReceived, int lKBytesTotal);
    void slInstallButtonClicked();
    void done(int lResult) override;

private:
    int m_lMode;
    QUrl m_oUrl;
    QString m_sTargetPath;
    QString m_sCompletionCaption;
    QString m_sCompletionMessage;
    bool m_bDownloaded = false;
    bool m_bMaximumSet = false;
    bool m_bInstallNow = false;
    std::unique_ptr<FileDownloader> m_poWorker;

    QLabel* poLabelDownloadTo = nullptr;
    QProgressBar* poProgressBar = nullptr;
    QLabel* poLabelSize = nullptr;
    QPushButton* poButtonInstall = nullptr;
    QPushButton* poButtonClose = nullptr;
    QSpacerItem* poSpacerInstall = nullptr;
};

#endif
