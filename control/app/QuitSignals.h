#ifndef QUITSIGNALS_H
#define QUITSIGNALS_H

#include <QObject>

class QSocketNotifier;

// SIGINT (Ctrl+C), SIGTERM (a harness's time-out) and SIGHUP (the terminal
// gone) as a Qt signal on the GUI thread: the handler only writes the
// signal's number into a pipe, which is async-signal-safe; the event loop
// reads it and emits sigQuitRequested. One instance per process.
class QuitSignals : public QObject
{
    Q_OBJECT

public:
    // Holds the signals back (blocked, pending) from the first line of main
    // until an instance installs the handlers, so that a signal in the first
    // milliseconds still ends the run like Quit. Threads started meanwhile
    // keep them blocked, so the signals reach the GUI thread only.
    static void vHoldUntilHandled();
    // Gives the held signals back their default action (a path of main that
    // makes no instance, such as the support report).
    static void vRelease();

    // Installs the handlers and releases the held signals. Without its pipe
    // the signals keep their default action (the process ends at once).
    explicit QuitSignals(QObject* poParent = nullptr);
    ~QuitSignals() override;

    // The first signal received so far (0: none), also before anybody
    // listened and before the event loop read the pipe.
    int lReceived() const;
    static const char* szName(int lSignal);

signals:
    void sigQuitRequested(int lSignal);

private:
    void slRead();

    QSocketNotifier* m_poNotifier = nullptr;
    int m_lReceived = 0;
};

#endif
