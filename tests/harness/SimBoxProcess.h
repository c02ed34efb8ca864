// Starts the built vdaq-simbox for a test and stops it again.
#ifndef SIMBOXPROCESS_H
#define SIMBOXPROCESS_H

#include <QProcess>
#include <QStringList>

class SimBoxProcess
{
public:
    SimBoxProcess() = default;
    ~SimBoxProcess();

    // Starts the box and waits until it reports that it listens.
    bool bStart(const QStringList& asArguments, QString* psError = nullptr);
    // SIGTERM and wait; returns the exit code (-1 when it had to be killed).
    int iStop();
    QByteArray baOutput() const { return m_baOutput; }
    QProcess& oProcess() { return m_oProcess; }

private:
    QProcess m_oProcess;
    QByteArray m_baOutput;
};

#endif
