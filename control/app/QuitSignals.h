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
    // Installs the handlers. Without its pipe the signals keep their default
    // action (the process ends at once).
    explicit QuitSignals(QObject* poParent = nullptr);
    ~QuitSignals() override;

    // The first signal received so far (0: none), also before anybody listened.
    int lReceived() const { return m_lReceived; }
    static const char* szName(int lSignal);

signals:
    void sigQuitRequested(int lSignal);

private:
    void slRead();

    QSocketNotifier* m_poNotifier = nullptr;
    int m_lReceived = 0;
};

#endif
