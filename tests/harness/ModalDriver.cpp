#include "ModalDriver.h"

#include <QAbstractButton>
#include <QApplication>
#include <QDeadlineTimer>
#include <QDialog>
#include <QFileDialog>
#include <QInputDialog>
#include <QLineEdit>
#include <QMessageBox>
#include <QPointer>
#include <QProgressDialog>
#include <QPushButton>
#include <QQueue>
#include <QTest>
#include <QTimer>

namespace {

const char* const k_szHandled = "modalDriverHandled";

struct Answer
{
    bool bFile = false;
    QString sValue;
    QByteArray acTest; // the test function that queued it
};

QByteArray currentTest()
{
    const char* sz = QTest::currentTestFunction();
    return sz ? QByteArray(sz) : QByteArray();
}

struct State
{
    QQueue<Answer> oBoxAnswers;
    QQueue<std::function<void(QDialog*)>> oDialogHandlers;
    QList<ModalDriver::Seen> oSeen;
    int lGeneration = 0; // a watch of whenShown() ends when clear() counts on
};

State& state()
{
    static State s_o;
    return s_o;
}

QString plain(QString s)
{
    return s.remove(QLatin1Char('&'));
}

bool isBox(QWidget* poWidget)
{
    return qobject_cast<QMessageBox*>(poWidget) || qobject_cast<QFileDialog*>(poWidget) ||
           qobject_cast<QInputDialog*>(poWidget);
}

void closeDialog(QWidget* poWidget)
{
    if (auto* poDialog = qobject_cast<QDialog*>(poWidget))
        poDialog->reject();
    else
        poWidget->close();
}

// A file dialog takes the path through its name field; an accept before the
// dialog has settled is lost, so it is repeated until the dialog is gone.
void acceptFile(QPointer<QFileDialog> poFile, const QString& sPath, int lTriesLeft)
{
    if (!poFile || !poFile->isVisible())
        return;
    if (auto* poName = poFile->findChild<QLineEdit*>(QStringLiteral("fileNameEdit")))
        poName->setText(sPath);
    else
        poFile->selectFile(sPath);
    QMetaObject::invokeMethod(poFile, "accept");
    if (poFile && poFile->isVisible() && lTriesLeft > 0)
        QTimer::singleShot(100, [=] { acceptFile(poFile, sPath, lTriesLeft - 1); });
}

// The enabled button with this text; empty: the box's default button, else
// its escape button, else its first.
QAbstractButton* poFindButton(QWidget* poDialog, const QString& sButtonText)
{
    if (!sButtonText.isEmpty()) {
        const auto oButtons = poDialog->findChildren<QAbstractButton*>();
        for (QAbstractButton* po : oButtons)
            if (po->isEnabled() && plain(po->text()) == plain(sButtonText))
                return po;
        return nullptr;
    }
    auto* poBox = qobject_cast<QMessageBox*>(poDialog);
    if (!poBox)
        return nullptr;
    QAbstractButton* poButton = poBox->defaultButton();
    if (!poButton)
        poButton = poBox->escapeButton();
    if (!poButton && !poBox->buttons().isEmpty())
        poButton = poBox->buttons().first();
    return poButton;
}

void handleBox(QWidget* poBox)
{
    State& o = state();
    ModalDriver::Seen oSeen;
    oSeen.sTitle = poBox->windowTitle();
    if (auto* poMessage = qobject_cast<QMessageBox*>(poBox))
        oSeen.sText = poMessage->text();
    else if (auto* poFile = qobject_cast<QFileDialog*>(poBox)) {
        oSeen.sText = poFile->nameFilters().join(QLatin1Char(';'));
        oSeen.sFolder = poFile->directory().absolutePath();
    } else if (auto* poInput = qobject_cast<QInputDialog*>(poBox))
        oSeen.sText = poInput->labelText();

    // An answer a test function queued but never used does not carry over.
    while (!o.oBoxAnswers.isEmpty() && o.oBoxAnswers.head().acTest != currentTest())
        o.oBoxAnswers.dequeue();
    auto* poFile = qobject_cast<QFileDialog*>(poBox);
    const bool bCovered = !o.oBoxAnswers.isEmpty() && o.oBoxAnswers.head().bFile == (poFile != nullptr);
    if (!bCovered) {
        o.oSeen.append(oSeen);
        closeDialog(poBox);
        const QByteArray ac = QStringLiteral("Unexpected dialog \"%1\": %2").arg(oSeen.sTitle, oSeen.sText).toUtf8();
        QTest::qFail(ac.constData(), __FILE__, __LINE__);
        return;
    }
    const Answer oAnswer = o.oBoxAnswers.dequeue();
    oSeen.bExpected = true;
    if (poFile) {
        oSeen.sPressed = oAnswer.sValue;
        o.oSeen.append(oSeen);
        // No path: the user cancels the dialog.
        if (oAnswer.sValue.isEmpty())
            QMetaObject::invokeMethod(poFile, "reject", Qt::QueuedConnection);
        else
            acceptFile(poFile, oAnswer.sValue, 30);
        return;
    }
    // Recorded before the press: pressing returns from the box's event loop.
    const int lIndex = o.oSeen.size();
    o.oSeen.append(oSeen);
    QAbstractButton* poButton = poFindButton(poBox, oAnswer.sValue);
    if (poButton) {
        o.oSeen[lIndex].sPressed = plain(poButton->text());
        poButton->click();
        return;
    }
    closeDialog(poBox);
    const QByteArray ac =
        QStringLiteral("Dialog \"%1\" has no button \"%2\"").arg(oSeen.sTitle, oAnswer.sValue).toUtf8();
    QTest::qFail(ac.constData(), __FILE__, __LINE__);
}

void handle(QPointer<QWidget> poWidget)
{
    if (!poWidget || !poWidget->isVisible() || poWidget->property(k_szHandled).toBool())
        return;
    if (isBox(poWidget)) {
        poWidget->setProperty(k_szHandled, true);
        handleBox(poWidget);
        return;
    }
    if (state().oDialogHandlers.isEmpty())
        return;
    poWidget->setProperty(k_szHandled, true);
    state().oDialogHandlers.dequeue()(qobject_cast<QDialog*>(poWidget));
}

class Watcher : public QObject
{
public:
    bool eventFilter(QObject* poObject, QEvent* poEvent) override
    {
        if (poEvent->type() != QEvent::Show || !poObject->isWidgetType())
            return false;
        auto* poWidget = static_cast<QWidget*>(poObject);
        if (!poWidget->isWindow() || poWidget->property(k_szHandled).toBool())
            return false;
        auto* poDialog = qobject_cast<QDialog*>(poWidget);
        const bool bWatched =
            isBox(poWidget) || (poDialog && poDialog->isModal() && !qobject_cast<QProgressDialog*>(poDialog));
        if (bWatched) {
            // Handled once the dialog runs its own event loop.
            QPointer<QWidget> po(poWidget);
            QTimer::singleShot(0, poWidget, [po] { handle(po); });
        }
        return false;
    }
};

void watch(const QString& sObjectName, std::function<bool(QDialog*)> fnReady, std::function<void(QDialog*)> fnAct,
           int lPollsLeft, int lGeneration)
{
    QTimer::singleShot(10, [=] {
        if (lGeneration != state().lGeneration)
            return;
        QDialog* po = ModalDriver::visibleDialog(sObjectName);
        if (po && fnReady(po))
            return fnAct(po);
        if (lPollsLeft > 0)
            watch(sObjectName, fnReady, fnAct, lPollsLeft - 1, lGeneration);
    });
}

void install()
{
    if (!qobject_cast<QApplication*>(QCoreApplication::instance()))
        return;
    auto* poWatcher = new Watcher;
    poWatcher->setParent(QCoreApplication::instance());
    QCoreApplication::instance()->installEventFilter(poWatcher);
}

} // namespace

Q_COREAPP_STARTUP_FUNCTION(install)

void ModalDriver::expect(const QString& sButtonText)
{
    state().oBoxAnswers.enqueue({false, sButtonText, currentTest()});
}

void ModalDriver::expectFile(const QString& sPath)
{
    state().oBoxAnswers.enqueue({true, sPath, currentTest()});
}

void ModalDriver::expectDialog(std::function<void(QDialog*)> fn)
{
    state().oDialogHandlers.enqueue(std::move(fn));
}

void ModalDriver::whenShown(const QString& sObjectName, std::function<bool(QDialog*)> fnReady,
                            std::function<void(QDialog*)> fnAct, int lTimeoutMs)
{
    watch(sObjectName, std::move(fnReady), std::move(fnAct), lTimeoutMs / 10, state().lGeneration);
}

QDialog* ModalDriver::visibleDialog(const QString& sObjectName)
{
    const auto oWidgets = QApplication::topLevelWidgets();
    for (QWidget* po : oWidgets)
        if (po->isVisible() && po->objectName() == sObjectName)
            return qobject_cast<QDialog*>(po);
    return nullptr;
}

QList<ModalDriver::Seen> ModalDriver::seen()
{
    return state().oSeen;
}

int ModalDriver::pending()
{
    return state().oBoxAnswers.size() + state().oDialogHandlers.size();
}

void ModalDriver::clear()
{
    state().oSeen.clear();
    state().oBoxAnswers.clear();
    state().oDialogHandlers.clear();
    ++state().lGeneration;
}

bool ModalDriver::waitSeen(int n, int lTimeoutMs)
{
    QDeadlineTimer oDeadline(lTimeoutMs);
    while (state().oSeen.size() < n && !oDeadline.hasExpired())
        QTest::qWait(10);
    return state().oSeen.size() >= n;
}

bool ModalDriver::pressButton(QWidget* poDialog, const QString& sButtonText)
{
    QAbstractButton* poButton = poFindButton(poDialog, sButtonText);
    if (poButton)
        poButton->click();
    return poButton != nullptr;
}
