#ifndef STAYAWAKE_H
#define STAYAWAKE_H

class QDBusPendingCallWatcher;

// Keeps the system from sleeping while a job runs: a systemd-logind
// inhibitor lock, taken over D-Bus and held as the file descriptor logind
// hands out, from the start of a run to its end (finish, cancel, abort).
// The request is asynchronous, so the GUI thread never waits for logind;
// where no logind answers nothing happens and nothing is reported.
class StayAwake
{
public:
    StayAwake() = default;
    ~StayAwake();
    StayAwake(const StayAwake&) = delete;
    StayAwake& operator=(const StayAwake&) = delete;

    void vAcquire();
    void vRelease();
    // The lock is held (logind answered and the run has not ended).
    bool bHeld() const { return m_lFd >= 0; }
    // The lock is wanted: between vAcquire() and vRelease().
    bool bWanted() const { return m_bWanted; }

private:
    QDBusPendingCallWatcher* m_poPending = nullptr;
    int m_lFd = -1;
    bool m_bWanted = false;
};

#endif
