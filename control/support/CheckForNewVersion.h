#ifndef CHECKFORNEWVERSION_H
#define CHECKFORNEWVERSION_H

#include "control/core/VersionListService.h"

#include <QObject>
#include <QString>

class QNetworkAccessManager;
class QNetworkReply;
class QWidget;

// Fetches the vendor's version list, asks about automatic checks at the
// first start and reports failures. What the list means and how the result
// is shown belongs to the subclass. The network object is made on the first
// check, so a start without a check pays nothing for it.
class CheckForNewVersion : public VersionListService
{
    Q_OBJECT

public:
    struct Status
    {
        bool bBackground = false;        // started automatically
        bool bDownloadRequested = false; // Download pressed in the notification
        bool bError = false;
        bool bUpdateAvailable = false;
    };

    // Overall deadline of one check, besides the inactivity time-out of
    // FileDownloader; tests shorten it.
    static constexpr int DEFAULT_DEADLINE_MS = 60000;
    static void vSetDeadlineMs(int lMs);
    static int lDeadlineMs();

    explicit CheckForNewVersion(QObject* poParent = nullptr);
    ~CheckForNewVersion() override;

    virtual void saveCheckOnStart() = 0;
    virtual QString checkOnStartQuestion() = 0;
    virtual void parseReply(QNetworkReply* poReply, Status& oStatus) = 0;
    virtual void showResult() = 0;

    bool bCheckOnStart() const { return m_bCheckOnStart; }
    bool bAskCheckOnStart() const { return m_bAskCheckOnStart; }
    const Status& status() const { return m_oStatus; }
    QString sErrorText() const { return m_sErrorText; }
    QString sListError() const override { return m_sErrorText; }
    // The network object exists (only once a check was started).
    bool bNetworkCreated() const { return m_poNetwork != nullptr; }

signals:
    void sigCheckOnStartChanged(bool bCheckOnStart);
    void sigErrorOccurred(const QString& sError);

public slots:
    void slDoStartUpCheck();
    void slCheckNewVersionAvailable();
    void slExecNewVersionCheck();
    void slSetCheckOnStart(bool bCheckOnStart);
    void slReplyFinished(QNetworkReply* poNetworkReply);

protected:
    // Parent of boxes and dialogs: the active window.
    static QWidget* poDialogParent();
    // Why the transfer of the list failed (refused address, too large, no
    // answer, deadline, network error), empty when it arrived; a null reply
    // is a refused address.
    static QString sTransferError(QNetworkReply* poReply);
    // Every text the check reports is also traced.
    void vSetError(const QString& sText);

    bool m_bAskCheckOnStart = false;
    bool m_bCheckOnStart = true;
    Status m_oStatus;
    QString m_sErrorText;

private:
    void vStartCheck(bool bBackground);
    void vReport();

    QNetworkAccessManager* m_poNetwork = nullptr;
};

#endif
