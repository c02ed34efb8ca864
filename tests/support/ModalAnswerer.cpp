#include "ModalAnswerer.h"

#include <QAbstractButton>
#include <QApplication>
#include <QDialog>
#include <QElapsedTimer>
#include <QFileDialog>
#include <QMessageBox>
#include <QPushButton>
#include <QTimer>
#include <functional>

namespace {

QList<ModalAnswerer::Seen>& seenList()
{
    static QList<ModalAnswerer::Seen> oList;
    return oList;
}

QString plain(QString s)
{
    return s.remove(QLatin1Char('&'));
}

void poll(const QString& sButtonText, QElapsedTimer oTimer, int lTimeoutMs, QWidget* poIgnore)
{
    QWidget* poModal = QApplication::activeModalWidget();
    if (poModal && poModal != poIgnore && poModal->isVisible()) {
        ModalAnswerer::Seen oSeen;
        oSeen.sTitle = poModal->windowTitle();
        if (auto* poBox = qobject_cast<QMessageBox*>(poModal))
            oSeen.sText = poBox->text();
        oSeen.sPressed = sButtonText;
        seenList().append(oSeen);
        if (!ModalAnswerer::pressButton(poModal, sButtonText)) {
            if (auto* poDialog = qobject_cast<QDialog*>(poModal))
                poDialog->reject();
            else
                poModal->close();
        }
        return;
    }
    if (oTimer.elapsed() > lTimeoutMs)
        return;
    QTimer::singleShot(20, [=] { poll(sButtonText, oTimer, lTimeoutMs, poIgnore); });
}

} // namespace

void ModalAnswerer::answer(const QString& sButtonText, int lTimeoutMs)
{
    QElapsedTimer oTimer;
    oTimer.start();
    // A dialog already open when the answer is queued belongs to an earlier answer.
    QWidget* poIgnore = QApplication::activeModalWidget();
    QTimer::singleShot(0, [=] { poll(sButtonText, oTimer, lTimeoutMs, poIgnore); });
}

void ModalAnswerer::answerFile(const QString& sPath, int lTimeoutMs)
{
    QElapsedTimer oTimer;
    oTimer.start();
    std::function<void()>* pfnPoll = new std::function<void()>;
    *pfnPoll = [=] {
        auto* poDialog = qobject_cast<QFileDialog*>(QApplication::activeModalWidget());
        if (poDialog && poDialog->isVisible()) {
            seenList().append({poDialog->windowTitle(), poDialog->nameFilters().join(QLatin1Char(';')), sPath});
            poDialog->selectFile(sPath);
            QMetaObject::invokeMethod(poDialog, "accept");
            delete pfnPoll;
            return;
        }
        if (oTimer.elapsed() > lTimeoutMs) {
            delete pfnPoll;
            return;
        }
        QTimer::singleShot(20, *pfnPoll);
    };
    QTimer::singleShot(0, *pfnPoll);
}

QList<ModalAnswerer::Seen> ModalAnswerer::seen()
{
    return seenList();
}

void ModalAnswerer::clear()
{
    seenList().clear();
}

bool ModalAnswerer::pressButton(QWidget* poDialog, const QString& sButtonText)
{
    const auto oButtons = poDialog->findChildren<QAbstractButton*>();
    for (QAbstractButton* poButton : oButtons) {
        if (!sButtonText.isEmpty() && plain(poButton->text()) == plain(sButtonText) && poButton->isEnabled()) {
            poButton->click();
            return true;
        }
    }
    if (sButtonText.isEmpty()) {
        if (auto* poBox = qobject_cast<QMessageBox*>(poDialog)) {
            QAbstractButton* poButton = poBox->defaultButton();
            if (!poButton)
                poButton = poBox->escapeButton();
            if (!poButton && !poBox->buttons().isEmpty())
                poButton = poBox->buttons().first();
            if (poButton) {
                poButton->click();
                return true;
            }
        }
    }
    return false;
}
