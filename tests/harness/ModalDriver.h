#ifndef MODALDRIVER_H
#define MODALDRIVER_H

#include <QList>
#include <QString>
#include <functional>

class QDialog;
class QWidget;

// The one driver of modal dialogs in the tests, linked into every test.
// It watches every box the code under test shows: message boxes, file
// dialogs and input dialogs.
// - A box that a queued expectation covers is answered: the named button is
//   pressed (empty: the default, else the escape button), or for a file
//   dialog the path is entered and accepted.
// - A box that nobody expected is recorded, closed, and fails the running
//   test at once with its title and text, so no test passes or times out by
//   blocking in a box.
// Other modal dialogs (function dialogs, selection dialogs) are left to the
// test unless it queued expectDialog() for them, or asked with whenShown()
// for a dialog by its object name.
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
        QString sFolder;  // a file dialog: the folder it opened in
        bool bExpected = false;
    };

    // Answers the next box by pressing the button with this text (without '&').
    static void expect(const QString& sButtonText = QString());
    // Answers the next file dialog: enters sPath and accepts; an empty
    // path cancels it.
    static void expectFile(const QString& sPath);
    // Hands the next modal dialog that is no box to fn, once it shows.
    static void expectDialog(std::function<void(QDialog*)> fn);
    // Runs fnAct on the visible top-level dialog with this object name once
    // fnReady(dialog) holds (the dialog may be running its own event loop by
    // then); it may be visible already. Looked for every 10 ms for at most
    // lTimeoutMs; a dialog that never comes is no failure here (a guard
    // against a dialog that should not show), and clear() ends the watch.
    static void whenShown(const QString& sObjectName, std::function<bool(QDialog*)> fnReady,
                          std::function<void(QDialog*)> fnAct, int lTimeoutMs = 10000);
    // Every box handled since the last clear(), expected or not, in order.
    static QList<Seen> seen();
    // Expectations not used yet.
    static int pending();
    // Forgets what was seen, drops unused expectations and ends every watch
    // of whenShown().
    static void clear();
    // Waits (handling events) until n boxes were seen or the time is up.
    static bool waitSeen(int n, int lTimeoutMs = 10000);
    // The visible top-level dialog with this object name, nullptr when none.
    static QDialog* visibleDialog(const QString& sObjectName);
    // Presses a button of a dialog by its text; empty: default or escape button.
    static bool pressButton(QWidget* poDialog, const QString& sButtonText);
};

#endif
