// The monitor's window and tray icon: polls one device and shows its state.
#ifndef NM_MAIN_H
#define NM_MAIN_H

#include "monitor/NM_Label.h"
#include "monitor/NM_StateModel.h"
#include "monitor/NM_StateQuery.h"

#include <QSystemTrayIcon>
#include <QWidget>

class QAction;
class QMenu;

class NM_Main : public QWidget
{
    Q_OBJECT

public:
    static constexpr int POLL_INTERVAL_MS = 10000;
    // Exit code of the event loop when a query failed.
    static constexpr int EXIT_QUERY_FAILED = 1;

    // bUnattended: nobody can click (no display); what would be shown in a
    // box goes to standard error and the trace log instead.
    NM_Main(const QString& sAddress, const QStringList& asOfferedAddresses, bool bUnattended = false,
            int lPollIntervalMs = POLL_INTERVAL_MS, QWidget* poParent = nullptr);
    ~NM_Main() override;

    NM_Label* poLabel() const { return m_poLabel; }
    QSystemTrayIcon* poTrayIcon() const { return m_poTrayIcon; }
    QMenu* poMenu() const { return m_poMenu; }
    const NM_StateModel& oModel() const { return m_oModel; }
    bool bPolling() const { return m_lTimerId != 0; }

signals:
    void sigSetLabelState(NM_Label::STATE eState);
    // The window closed: the program ends with this code.
    void sigEnded(int lExitCode);

public slots:
    void slChangeIPAddress();
    void slSetShowStatusMessages();
    void slOpenWebInterface();
    void slAbout();
    void slHelp();
    void slIconActivated(QSystemTrayIcon::ActivationReason eReason);

protected:
    void timerEvent(QTimerEvent* poEvent) override;
    void showEvent(QShowEvent* poEvent) override;
    void hideEvent(QHideEvent* poEvent) override;
    void keyPressEvent(QKeyEvent* poEvent) override;
    void closeEvent(QCloseEvent* poEvent) override;
    // A state change announced in the tray.
    virtual void vShowBalloon(const QString& sTitle, const QString& sMessage);

private slots:
    void slQueryResult(const NM_StateQuery::Result& oResult);

private:
    void vBuildMenu();
    void vInformation(const QString& sTitle, const QString& sText);
    void vStopPolling();

    NM_Label* m_poLabel;
    QString m_sAddress;
    QSystemTrayIcon* m_poTrayIcon;
    int m_lTimerId = 0;
    int m_lPollIntervalMs;
    QAction* m_poActionShow = nullptr;
    QAction* m_poActionHide = nullptr;
    QAction* m_poActionShowMessages = nullptr;
    QAction* m_poActionWebInterface = nullptr;
    bool m_bFirstShow = true;
    NM_StateModel m_oModel; // the "show status messages" flag, the last state and the device kind
    QStringList m_asOfferedAddresses;

    QMenu* m_poMenu = nullptr;
    NM_StateQuery m_oQuery;
    bool m_bUnattended;
    bool m_bHasTray;
    int m_lExitCode = 0;
};

#endif
