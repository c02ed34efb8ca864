#include "control/jobs/CJob.h"

#include "common/SafeFile.h"
#include "common/ScreenFit.h"
#include "control/core/Announce.h"

#include "control/core/StartOptions.h"
#include "control/core/UserNotice.h"
#include "control/driver/vdaq_api.h"
#include "control/jobs/CJobThread.h"

#include <QApplication>
#include <QClipboard>
#include <QCloseEvent>
#include <QFile>
#include <QFileDialog>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QMenu>
#include <QMessageBox>
#include <QProgressBar>
#include <QPushButton>
#include <QSizeGrip>
#include <QStackedWidget>
#include <QTextCursor>
#include <QTextEdit>
#include <QThread>
#include <QTreeWidget>
#include <QVBoxLayout>

namespace {

bool shiftAndCtrlHeld()
{
    const Qt::KeyboardModifiers oMods = QApplication::queryKeyboardModifiers();
    return (oMods & Qt::ShiftModifier) && (oMods & Qt::ControlModifier);
}

} // namespace

CJob::CJob(CardInfo* pstCard, bool bLoopAllowed, QWidget* poParent, Qt::WindowFlags oFlags)
    : QDialog(poParent, oFlags), m_pstCard(pstCard), m_bLoopAllowed(bLoopAllowed)
{
    vBuildForm();
    m_strLogFont = m_poLog->fontFamily();
    m_poLog->clear();
    m_poButtonCancel->setEnabled(false);
    m_poProgress->setValue(0);
    m_poButtonLoop->setEnabled(m_bLoopAllowed);
    connect(m_poButtonStart, &QPushButton::clicked, this, &CJob::slStart);
    connect(m_poButtonLoop, &QPushButton::clicked, this, &CJob::slLoop);
    connect(m_poButtonCancel, &QPushButton::clicked, this, &CJob::slCancel);
    connect(m_poButtonQuit, &QPushButton::clicked, this, &CJob::slQuit);
    connect(m_poButtonSave, &QPushButton::clicked, this, &CJob::slSave);
    connect(this, &CJob::sigQuit, this, &CJob::slQuit);
}

CJob::~CJob()
{
    vDeleteThread();
    m_oStayAwake.vRelease();
}

void CJob::vBuildForm()
{
    setObjectName(QStringLiteral("functiondialog"));
    setWindowTitle(QStringLiteral("Dialog"));
    resize(790, 400);
    QFont oFont = font();
    oFont.setPointSize(9);
    setFont(oFont);
    setSizeGripEnabled(true);

    auto* poLayout = new QVBoxLayout(this);
    poLayout->setSpacing(6);
    poLayout->setContentsMargins(9, 9, 9, 9);
    m_poText = new QLabel(QStringLiteral("Press start to start the function"), this);
    m_poText->setObjectName(QStringLiteral("m_poText"));
    m_poText->setWordWrap(true);
    poLayout->addWidget(m_poText);

    m_poStackedWidget = new QStackedWidget(this);
    m_poStackedWidget->setObjectName(QStringLiteral("poStackedWidget"));
    auto* poPageLog = new QWidget(m_poStackedWidget);
    poPageLog->setObjectName(QStringLiteral("poPagetextEdit"));
    auto* poPageLogLayout = new QVBoxLayout(poPageLog);
    poPageLogLayout->setContentsMargins(0, 0, 0, 0);
    m_poLog = new QTextEdit(poPageLog);
    m_poLog->setObjectName(QStringLiteral("m_poLog"));
    m_poLog->setReadOnly(true);
    m_poLog->setUndoRedoEnabled(false);
    m_poLog->setAutoFormatting(QTextEdit::AutoNone);
    m_poLog->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    m_poLog->setAcceptDrops(false);
    m_poLog->setAccessibleName(QStringLiteral("Log"));
    m_poLog->setAccessibleDescription(QStringLiteral("What the function reported, line by line"));
    poPageLogLayout->addWidget(m_poLog);
    m_poStackedWidget->addWidget(poPageLog);

    auto* poPageTree = new QWidget(m_poStackedWidget);
    poPageTree->setObjectName(QStringLiteral("poPageTree"));
    auto* poPageTreeLayout = new QVBoxLayout(poPageTree);
    poPageTreeLayout->setContentsMargins(0, 0, 0, 0);
    m_poTree = new QTreeWidget(poPageTree);
    m_poTree->setObjectName(QStringLiteral("m_poTree"));
    m_poTree->setAlternatingRowColors(true);
    m_poTree->setSelectionMode(QAbstractItemView::ExtendedSelection);
    m_poTree->setHeaderLabels({QStringLiteral("Name"), QStringLiteral("Value")});
    m_poTree->setAccessibleName(QStringLiteral("Results"));
    poPageTreeLayout->addWidget(m_poTree);
    m_poStackedWidget->addWidget(poPageTree);
    m_poStackedWidget->setCurrentIndex(0);
    poLayout->addWidget(m_poStackedWidget);

    auto* poButtons = new QHBoxLayout();
    auto makeButton = [&](const char* szName, const QString& sText) {
        auto* poButton = new QPushButton(sText, this);
        poButton->setObjectName(QLatin1String(szName));
        poButton->setAutoDefault(false);
        poButtons->addWidget(poButton);
        return poButton;
    };
    m_poButtonStart = makeButton("m_poButtonStart", QStringLiteral("&Start"));
    m_poButtonLoop = makeButton("m_poButtonLoop", QStringLiteral("&Loop"));
    m_poButtonCancel = makeButton("m_poButtonCancel", QStringLiteral("&Cancel"));
    m_poProgress = new QProgressBar(this);
    m_poProgress->setObjectName(QStringLiteral("m_poProgress"));
    m_poProgress->setRange(0, 100);
    m_poProgress->setAccessibleName(QStringLiteral("Progress"));
    poButtons->addWidget(m_poProgress, 1);
    m_poButtonSave = makeButton("m_poButtonSave", QStringLiteral("Save log"));
    m_poButtonQuit = makeButton("m_poButtonQuit", QStringLiteral("&Quit"));
    poLayout->addLayout(poButtons);
}

void CJob::vDeleteThread()
{
    if (!m_poThread)
        return;
    m_poThread->vRequestAbort();
    // A worker waiting in the report handshake is released.
    emit sigEndWait();
    m_poThread->slEndWait();
    // The worker uses what this dialog owns (its card, its updater), so it
    // must end before them. Its bound is the driver's: a worker checks the
    // abort between driver calls, and every call ends by the driver's own
    // time-out (the kernel channel's and the network's); a firmware write in
    // progress is finished rather than cut, so that the card is not left
    // half-written.
    m_poThread->wait();
    delete m_poThread;
    m_poThread = nullptr;
}

bool CJob::bStartRun(bool bLoopRequest, bool bFromStartButton)
{
    if (!m_poThread)
        return false;
    connect(m_poThread, &CJobThread::sigSendJobInfo, this, &CJob::slGetJobInfo, Qt::UniqueConnection);
    connect(m_poThread, &CJobThread::sigPrepareForCloseApplication, this, &CJob::sigPrepareForCloseApplication,
            Qt::UniqueConnection);
    connect(this, &CJob::sigEndWait, m_poThread, &CJobThread::slEndWait, Qt::UniqueConnection);
    m_poThread->vClearAbort();

    if (m_pstCard || !bFromStartButton) {
        char szText[VDAQ_ERRORTEXT_LEN + 1] = {};
        const uint32_t dwResult = m_poThread->Prepare(m_pstCard, bLoopRequest, szText);
        if (dwResult != 0) {
            vSetIdle();
            m_poLog->append(QStringLiteral("ERROR: ") + QString::fromLatin1(szText));
            if (bFromStartButton) {
                auto* poRow = new QTreeWidgetItem({QStringLiteral("ERROR:"), QString::fromLatin1(szText)});
                m_poTree->insertTopLevelItem(0, poRow);
            }
            // Nobody waits at an idle dialog in an automatic run: it ends
            // with a failure.
            if (g_oStartOptions.bAutoMode)
                vEndAutomaticRunOnOpenFailure(dwResult, QString::fromLatin1(szText));
            return false;
        }
    }
    m_poButtonCancel->setEnabled(true);
    m_poButtonStart->setEnabled(false);
    m_poButtonLoop->setEnabled(false);
    m_poButtonSave->setEnabled(false);
    m_oStayAwake.vAcquire();
    m_bRunning = true;
    m_poThread->start(QThread::InheritPriority);
    return true;
}

void CJob::vEndAutomaticRunOnOpenFailure(uint32_t dwResult, const QString& sText)
{
    UserNotice::vReportUnattended(
        windowTitle(), QStringLiteral("the card could not be opened (error %1): %2").arg(dwResult).arg(sText));
    g_oStartOptions.lExitCode = 2;
    emit sigPrepareForCloseApplication();
    QMetaObject::invokeMethod(
        QCoreApplication::instance(), [] { QCoreApplication::exit(2); }, Qt::QueuedConnection);
}

void CJob::vSetIdle()
{
    m_poButtonCancel->setEnabled(false);
    m_poButtonStart->setEnabled(true);
    m_poButtonSave->setEnabled(true);
    m_poButtonLoop->setEnabled(m_bLoopAllowed);
    m_bRunning = false;
}

void CJob::slStart()
{
    bStartRun(shiftAndCtrlHeld(), true);
}

void CJob::slLoop()
{
    bStartRun(true, false);
}

void CJob::ProcessJobInfo(JOBINFO* /*pstJobInfo*/) {}

void CJob::showEvent(QShowEvent* poEvent)
{
    QDialog::showEvent(poEvent);
    vResizeWithinScreen(width(), height());
}

void CJob::vResizeWithinScreen(int lWidth, int lHeight)
{
    const QRect oWanted(geometry().topLeft(), QSize(lWidth, lHeight));
    const QPoint oCentre = parentWidget() ? parentWidget()->window()->geometry().center() : oWanted.center();
    setGeometry(ScreenFit::oFitInto(oWanted, ScreenFit::oAvailableAt(oCentre)));
}

void CJob::vShowVerdict(const QString& sVerdict)
{
    m_poText->setText(sVerdict);
    Announce::vChanged(m_poText);
}

void CJob::slGetJobInfo(JOBINFO* pstJobInfo)
{
    if (!pstJobInfo)
        return;
    if (pstJobInfo->dProgress >= 0.0 && pstJobInfo->dProgress <= 100.0)
        m_poProgress->setValue(static_cast<int>(pstJobInfo->dProgress));
    ProcessJobInfo(pstJobInfo);

    if (pstJobInfo->bDone) {

        vSetIdle();
        m_oStayAwake.vRelease();
        // A failed or aborted automatic run ends the program from the worker.
        if (g_oStartOptions.bAutoMode && pstJobInfo->dwValue == 0) {
            const int32_t lWaitMs = g_oStartOptions.lExitDelayMs;
            if (lWaitMs > 0) {
                m_poLog->append(QStringLiteral("Program exits automaticly in %1 seconds.\n").arg(lWaitMs / 1000));
                for (int32_t lWaited = 0; lWaited < lWaitMs; lWaited += 300) {
                    QCoreApplication::processEvents();
                    QThread::msleep(300);
                }
            }
            if (lWaitMs >= 0) {
                emit sigPrepareForCloseApplication();
                QCoreApplication::processEvents();
                QCoreApplication::exit(g_oStartOptions.lExitCode);
            }
        }
    }
    if (pstJobInfo->pWait)
        emit sigEndWait();
    vFreeJobInfo(pstJobInfo);
}

void CJob::slCancel()
{
    if (m_bRunning && !m_bAbortable)
        return;
    m_poButtonCancel->setEnabled(false);
    m_poButtonStart->setEnabled(true);
    m_poButtonSave->setEnabled(true);
    m_poButtonLoop->setEnabled(m_bLoopAllowed);
    // A worker that has not reached its wait yet sees the abort flag.
    vDeleteThread();
    m_oStayAwake.vRelease();
    m_bRunning = false;
}

bool CJob::bAskAbort(const QString& sTitle)
{
    QMessageBox oBox(QMessageBox::Question, sTitle, QStringLiteral("Job is running. A close will abort it"),
                     QMessageBox::NoButton, this);
    QPushButton* poContinue = oBox.addButton(QStringLiteral("Continue with Job"), QMessageBox::RejectRole);
    QPushButton* poAbort = oBox.addButton(QStringLiteral("Abort Job"), QMessageBox::AcceptRole);
    oBox.setDefaultButton(poContinue);
    oBox.setEscapeButton(poContinue);
    oBox.exec();
    return oBox.clickedButton() == poAbort;
}

void CJob::slQuit()
{
    if (m_bRunning) {
        if (!m_bAbortable)
            return;
        if (!shiftAndCtrlHeld() && !bAskAbort(QStringLiteral("Quit")))
            return;
        slCancel();
    }
    accept();
}

void CJob::closeEvent(QCloseEvent* poEvent)
{
    if (!m_bRunning) {
        poEvent->accept();
        return;
    }
    if (!m_bAbortable || !bAskAbort(QStringLiteral("Close"))) {
        poEvent->ignore();
        return;
    }
    slCancel();
    poEvent->accept();
}

void CJob::keyPressEvent(QKeyEvent* poEvent)
{
    if (poEvent->key() == Qt::Key_C && poEvent->modifiers() == Qt::ControlModifier &&
        m_poStackedWidget->currentIndex() == 1) {
        slCopyToClipboard();
        poEvent->accept();
        return;
    }
    if (poEvent->key() == Qt::Key_Escape && m_bRunning) {
        if (poEvent->modifiers() == Qt::ShiftModifier && m_bAbortable)
            slCancel();
        poEvent->accept();
        return;
    }
    QDialog::keyPressEvent(poEvent);
}

void CJob::contextMenuEvent(QContextMenuEvent* poEvent)
{
    if (m_poStackedWidget->currentIndex() != 1) {
        QDialog::contextMenuEvent(poEvent);
        return;
    }
    QMenu oMenu(this);
    oMenu.addAction(QStringLiteral("Copy to clipboard"), this, &CJob::slCopyToClipboard);
    oMenu.exec(poEvent->globalPos());
}

void CJob::slCopyToClipboard()
{
    QString sText;
    for (int i = 0; i < m_poTree->topLevelItemCount(); ++i) {
        QTreeWidgetItem* poTop = m_poTree->topLevelItem(i);
        for (int j = 0; j < poTop->childCount(); ++j) {
            QTreeWidgetItem* poChild = poTop->child(j);
            if (poChild->isSelected())
                sText += poChild->text(0) + QStringLiteral(": ") + poChild->text(1) + QLatin1Char('\n');
        }
    }
    QApplication::clipboard()->setText(sText);
}

QString CJob::sLogTextToSave() const
{
    const QTextCursor oCursor = m_poLog->textCursor();
    if (!oCursor.hasSelection())
        return m_poLog->toPlainText();
    QString sText = oCursor.selectedText();
    sText.replace(QChar(0x2029), QLatin1Char('\n'));
    sText.replace(QChar(0x2028), QLatin1Char('\n'));
    return sText;
}

void CJob::slSave()
{
    const QString sPath =
        QFileDialog::getSaveFileName(this, QStringLiteral("Select file name"), QString(), QStringLiteral("*.txt"));
    if (sPath.isEmpty())
        return;
    QString sError;
    if (!SafeFile::bWriteFile(sPath, baSaveContent(), &sError))
        UserNotice::warning(this, QStringLiteral("Save log"),
                            QStringLiteral("The log could not be written to %1:\n%2").arg(sPath, sError));
}

QByteArray CJob::baSaveContent() const
{
    return sLogTextToSave().toLatin1();
}
