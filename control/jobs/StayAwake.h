#ifndef STAYAWAKE_H
#define STAYAWAKE_H

class QProcess;

// Keeps the system from sleeping while a job runs: a systemd-logind inhibitor
// lock, held by a "systemd-inhibit" child for as long as the job runs. Taking
// it through the system's own tool keeps D-Bus out of the program's start-up.
// Where logind or the tool is absent nothing happens.
class StayAwake
{
public:
    StayAwake() = default;
    ~StayAwake();
    StayAwake(const StayAwake&) = delete;
    StayAwake& operator=(const StayAwake&) = delete;

    void vAcquire();
    void vRelease();
    bool bHeld() const;

private:
    QProcess* m_poHolder = nullptr;
};

#endif
