#ifndef STAYAWAKE_H
#define STAYAWAKE_H

#include <memory>

// Keeps the system from sleeping while a job runs: a systemd-logind
// inhibitor lock, taken over the system bus and held as the file descriptor
// logind hands out, from the start of a run to its end (finish, cancel,
// abort). The request runs on the thread pool, so the GUI thread never
// waits for logind; where no logind answers nothing happens and nothing is
// reported. The D-Bus client (libsystemd's) is loaded at the first request,
// not at every start of the program.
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
    bool bHeld() const;
    // The lock is wanted: between vAcquire() and vRelease().
    bool bWanted() const;

private:
    // Shared with a request under way, which may end after its owner.
    struct State;
    std::shared_ptr<State> m_poState;
};

#endif
