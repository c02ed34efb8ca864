#ifndef STAYAWAKE_H
#define STAYAWAKE_H

// Keeps the system from sleeping while a job runs: a systemd-logind
// inhibitor lock held over D-Bus. Where logind is absent nothing happens.
class StayAwake
{
public:
    StayAwake() = default;
    ~StayAwake();
    StayAwake(const StayAwake&) = delete;
    StayAwake& operator=(const StayAwake&) = delete;

    void vAcquire();
    void vRelease();
    bool bHeld() const { return m_lFd >= 0; }

private:
    int m_lFd = -1;
};

#endif
