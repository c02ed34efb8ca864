// Stand-in for the shared modal driver until its implementation is in the
// test support library: the same interface, answering queued expectations in
// order and leaving progress dialogs alone.
#include "ModalAnswerer.h"
#include "ModalDriver.h"

#include <QApplication>
#include <QDialog>
#include <QElapsedTimer>
#include <QMessageBox>
#include <QPointer>
#include <QProgressDialog>
#include <QTimer>

namespace {

// Function-local statics hold the answers given, the queued button texts and the modal widgets
// already answered.
QList<ModalDriver::Seen>& seenList()
{
    static QList<ModalDriver::Seen> s_aoSeen;
    return s_aoSeen;
}

QList<QString>& pendingList()
{
    static QList<QString> s_asPending;
    return s_asPending;
}

// QPointer entries turn null when their widget is destroyed, so a new dialog at a reused address
// is not taken for one already answered.
QList<QPointer<QWidget>>& handledList()
{
    static QList<QPointer<QWidget>> s_apoHandled;
    return s_apoHandled;
}

// True while a chain of polls is scheduled; expect() starts a chain only when none runs.
bool g_bPolling = false;

void poll()
{
    QWidget* poModal = QApplication::activeModalWidget();
    // Handles a modal only if it is visible, not a progress dialog, not yet answered, and an
    // answer is queued; each modal gets at most one answer.
    if (poModal && poModal->isVisible() && !qobject_cast<QProgressDialog*>(poModal)
        && !handledList().contains(QPointer<QWidget>(poModal)) && !pendingList().isEmpty()) {
        const QString sButton = pendingList().takeFirst();
        handledList().append(poModal);
        ModalDriver::Seen oSeen;
        oSeen.sTitle = poModal->windowTitle();
        if (auto* poBox = qobject_cast<QMessageBox*>(poModal))
            oSeen.sText = poBox->text();
        oSeen.sPressed = sButton;
        oSeen.bExpected = true;
        seenList().append(oSeen);
        // If no button with that text was pressed, the dialog is rejected or the widget is closed,
        // so its modal loop still ends.
        if (!ModalAnswerer::pressButton(poModal, sButton)) {
            if (auto* poDialog = qobject_cast<QDialog*>(poModal))
                poDialog->reject();
            else
                poModal->close();
        }
    }
    // Polls every 20 ms while answers are queued and stops once the queue is empty.
    if (pendingList().isEmpty()) {
        g_bPolling = false;
        return;
    }
    QTimer::singleShot(20, poll);
}

} // namespace

void ModalDriver::expect(const QString& sButtonText)
{
    pendingList().append(sButtonText);
    if (!g_bPolling) {
        g_bPolling = true;
        QTimer::singleShot(0, poll);
    }
}

void ModalDriver::expectFile(const QString& sPath)
{
    ModalAnswerer::answerFile(sPath);
}

QList<ModalDriver::Seen> ModalDriver::seen()
{
    return seenList();
}

int ModalDriver::pending()
{
    return pendingList().size();
}

void ModalDriver::clear()
{
    seenList().clear();
    pendingList().clear();
}

bool ModalDriver::waitSeen(int n, int lTimeoutMs)
{
    QElapsedTimer oTimer;
    oTimer.start();
    // Runs the event loop in 20 ms slices, so the poll timer can fire while this waits; true once
    // n answers are recorded.
    while (seenList().size() < n && oTimer.elapsed() < lTimeoutMs)
        QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
    return seenList().size() >= n;
}

bool ModalDriver::pressButton(QWidget* poDialog, const QString& sButtonText)
{
    return ModalAnswerer::pressButton(poDialog, sButtonText);
}
