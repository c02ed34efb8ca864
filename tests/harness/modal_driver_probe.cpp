// A test program whose functions show boxes; test_modal_driver runs it and
// reads its verdicts, so that the driver's own failures can be checked.
#include "ModalDriver.h"

#include <QDialog>
#include <QLabel>
#include <QMessageBox>
#include <QtTest>

class ModalDriverProbe : public QObject
{
    Q_OBJECT

private slots:
    void unexpectedBox() { QMessageBox::warning(nullptr, QStringLiteral("Surprise"), QStringLiteral("nobody asked")); }

    // Two boxes in a row, likely at the same address: each gets its own answer.
    void expectedBoxesInTurn()
    {
        ModalDriver::clear();
        ModalDriver::expect(QStringLiteral("No"));
        ModalDriver::expect(QStringLiteral("Yes"));
        QCOMPARE(QMessageBox::question(nullptr, QStringLiteral("First"), QStringLiteral("one")), QMessageBox::No);
        QCOMPARE(QMessageBox::question(nullptr, QStringLiteral("Second"), QStringLiteral("two")), QMessageBox::Yes);
        QCOMPARE(ModalDriver::seen().size(), 2);
        QCOMPARE(ModalDriver::seen()[0].sPressed, QStringLiteral("No"));
        QCOMPARE(ModalDriver::seen()[1].sPressed, QStringLiteral("Yes"));
    }

    // An answer queued but never used does not answer the next function's box.
    void leftOverAnswer()
    {
        ModalDriver::clear();
        ModalDriver::expect(QStringLiteral("OK"));
    }
    void boxAfterLeftOverAnswer()
    {
        QMessageBox::information(nullptr, QStringLiteral("Later"), QStringLiteral("not covered"));
    }

    // A button that the box does not have is no answer: nothing recorded as pressed.
    void missingButton()
    {
        ModalDriver::clear();
        ModalDriver::expect(QStringLiteral("Maybe"));
        QMessageBox::information(nullptr, QStringLiteral("Choice"), QStringLiteral("yes or no"));
        QCOMPARE(ModalDriver::seen().size(), 1);
        QVERIFY(ModalDriver::seen()[0].sPressed.isEmpty());
    }

    // A dialog found by its object name is handed over once it is ready,
    // while it runs its own event loop.
    void dialogByNameWhenReady()
    {
        ModalDriver::clear();
        QDialog oDialog;
        oDialog.setObjectName(QStringLiteral("Named"));
        auto* poLabel = new QLabel(&oDialog);
        QTimer::singleShot(200, poLabel, [poLabel] { poLabel->setText(QStringLiteral("ready")); });
        QString sSeen;
        ModalDriver::whenShown(
            QStringLiteral("Named"), [](QDialog* p) { return !p->findChild<QLabel*>()->text().isEmpty(); },
            [&](QDialog* p) {
                sSeen = p->findChild<QLabel*>()->text();
                p->accept();
            });
        QCOMPARE(oDialog.exec(), int(QDialog::Accepted));
        QCOMPARE(sSeen, QStringLiteral("ready"));
    }

    // clear() ends a watch: it does not act on a dialog shown after.
    void watchEndsWithClear()
    {
        ModalDriver::clear();
        bool bActed = false;
        ModalDriver::whenShown(
            QStringLiteral("Stale"), [](QDialog*) { return true; },
            [&](QDialog* p) {
                bActed = true;
                p->accept();
            });
        ModalDriver::clear();
        QDialog oDialog;
        oDialog.setObjectName(QStringLiteral("Stale"));
        QTimer::singleShot(500, &oDialog, &QDialog::reject);
        QCOMPARE(oDialog.exec(), int(QDialog::Rejected));
        QVERIFY(!bActed);
    }
};

QTEST_MAIN(ModalDriverProbe)
#include "modal_driver_probe.moc"
