#ifndef CJOB_H
#define CJOB_H

#include "control/jobs/JobInfo.h"
#include "control/jobs/StayAwake.h"

#include <QDialog>
#include <utility>

class CJobThread;
class QLabel;
class QPlainTextEdit;
class QProgressBar;
class QPushButton;
class QStackedWidget;
class QTextEdit;
class QTreeWidget;
struct CardInfo;

// The function dialog shared by every job: caption, log, result tree,
// progress bar and Start, Loop, Cancel, Save log and Quit. A concrete job
// creates its worker and shows its reports in ProcessJobInfo().
class CJob : public QDialog
{
    Q_OBJECT

public:
    CJob(CardInfo* pstCard, bool bLoopAllowed, QWidget* poParent = nullptr, Qt::WindowFlags oFlags = Qt::WindowFlags());
    ~CJob() override;

    bool bRunning() const { return m_bRunning; }
    CJobThread* poThread() const { return m_poThread; }

signals:
    void sigQuit();
    void sigEndWait();
    void sigPrepareForCloseApplication();

public slots:
    virtual void ProcessJobInfo(JOBINFO* pstJobInfo);
    virtual void slStart();
    virtual void slLoop();
    virtual void slCancel();
    virtual void slQuit();
    virtual void slSave();
    void slGetJobInfo(JOBINFO* pstJobInfo);
    void slCopyToClipboard();

protected:
    // The run's verdict in the dialog's heading (not only as a log line),
    // announced to a screen reader.
    void vShowVerdict(const QString& sVerdict);

    void keyPressEvent(QKeyEvent* poEvent) override;
    // Shown inside the screen, however tall or wide its function made it.
    void showEvent(QShowEvent* poEvent) override;
    // Grows or shrinks the dialog by (lWidth, lHeight), kept inside the screen.
    void vResizeWithinScreen(int lWidth, int lHeight);
    void closeEvent(QCloseEvent* poEvent) override;
    void contextMenuEvent(QContextMenuEvent* poEvent) override;

    // The one way a job gets a new worker: the old one is ended and deleted
    // before the new one is created. A worker saves the driver's log level
    // when it is created and restores it when deleted, so the new one must
    // see the level the old one restored.
    template <typename T, typename... Args> T* poReplaceThread(Args&&... args)
    {
        vDeleteThread();
        T* poThread = new T(std::forward<Args>(args)...);
        m_poThread = poThread;
        return poThread;
    }
    // Ends and deletes the worker, if there is one.
    void vDeleteThread();
    // Text of the log to save: the selection with its line breaks as "\n", else everything.
    QString sLogTextToSave() const;
    // The bytes Save log writes: the log text as Latin-1; a function with
    // another kind of report writes that instead.
    virtual QByteArray baSaveContent() const;
    // Asks whether a running job may be aborted; true for "Abort Job".
    bool bAskAbort(const QString& sTitle);

    CardInfo* m_pstCard;
    bool m_bRunning = false;
    bool m_bAbortable = true;
    bool m_bLoopAllowed;
    QString m_strLogFont;
    StayAwake m_oStayAwake;

    QLabel* m_poText = nullptr;
    QStackedWidget* m_poStackedWidget = nullptr;
    QTextEdit* m_poLog = nullptr;
    QTreeWidget* m_poTree = nullptr;
    QPushButton* m_poButtonStart = nullptr;
    QPushButton* m_poButtonLoop = nullptr;
    QPushButton* m_poButtonCancel = nullptr;
    QProgressBar* m_poProgress = nullptr;
    QPushButton* m_poButtonSave = nullptr;
    QPushButton* m_poButtonQuit = nullptr;

private:
    // Owned; replaced only through poReplaceThread().
    CJobThread* m_poThread = nullptr;

    void vBuildForm();
    bool bStartRun(bool bLoopRequest, bool bFromStartButton);
    void vEndAutomaticRunOnOpenFailure(uint32_t dwResult, const QString& sText);
    void vSetIdle();
};

#endif
