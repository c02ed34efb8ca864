#ifndef MODALANSWERER_H
#define MODALANSWERER_H

#include <QString>
#include <QStringList>

class QWidget;

// Answers the modal dialogs a test provokes: each queued answer waits for the
// next active modal widget, records its title and text, and presses the
// button with the given text (or the default/escape button when empty).
// No test hangs on a dialog: an answer that finds no dialog in time is dropped.
class ModalAnswerer
{
public:
    struct Seen
    {
        QString sTitle;
        QString sText;
        QString sPressed;
    };

    // Queues an answer for the next modal dialog; call before the code that opens it.
    static void answer(const QString& sButtonText = QString(), int lTimeoutMs = 10000);
    // Queues an answer for the next file dialog: selects sPath and accepts.
    static void answerFile(const QString& sPath, int lTimeoutMs = 10000);
    static QList<Seen> seen();
    static void clear();
    static bool pressButton(QWidget* poDialog, const QString& sButtonText);
};

#endif
