#ifndef MODALDRIVER_H
#define MODALDRIVER_H

#include <QList>
#include <QString>

class QWidget;

// The one driver of modal dialogs in the tests. Linked into every test, it
// watches every message box, file dialog, input dialog and modal dialog the
// code under test shows (progress dialogs excepted):
// - a dialog that a queued expectation covers is answered: the named button
//   is pressed (empty: the default, else the escape button), or for a file
//   dialog the path is selected and accepted;
// - a dialog that nobody expected is recorded, closed, and fails the running
//   test at once with its title and text, so no test passes or times out by
//   blocking in a dialog.
// Dialogs are told apart by identity (the object itself is marked when
// handled), never by address. Expectations are used in the order queued;
// queue them before the code that opens the dialog.
class ModalDriver
{
public:
    struct Seen
    {
        QString sTitle;
        QString sText;    // message box text; a file dialog's name filters
        QString sPressed; // the button really pressed (or file chosen); empty when none was
        bool bExpected = false;
    };

    // Answers the next dialog by pressing the button with this text (without '&').
    static void expect(const QString& sButtonText = QString());
    // Answers the next file dialog: selects sPath and accepts.
    static void expectFile(const QString& sPath);
    // Every dialog handled since the last clear(), expected or not, in order.
    static QList<Seen> seen();
    // Expectations not used yet.
    static int pending();
    // Forgets what was seen and drops unused expectations.
    static void clear();
    // Waits (handling events) until n dialogs were seen or the time is up.
    static bool waitSeen(int n, int lTimeoutMs = 10000);
    // Presses a button of a dialog by its text; empty: default or escape button.
    static bool pressButton(QWidget* poDialog, const QString& sButtonText);
};

#endif
