// A test program whose functions show boxes; test_modal_driver runs it and
// reads its verdicts, so that the driver's own failures can be checked.
#include "ModalDriver.h"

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
};

QTEST_MAIN(ModalDriverProbe)
#include "modal_driver_probe.moc"
