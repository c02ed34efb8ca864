/*
 * Turns SIGINT, SIGTERM and SIGHUP into the Qt signal sigQuitRequested through one pipe for the
 * process. vOnSignal writes each signal's number as a byte into the pipe, and a notifier on the
 * read end calls slRead on the event loop, which emits once per byte.
 */
#include "control/app/QuitSignals.h"

#include <QSocketNotifier>
#include <cerrno>
#include <csignal>
#include <fcntl.h>
#include <unistd.h>

namespace {

constexpr int QUIT_SIGNALS[] = {SIGINT, SIGTERM, SIGHUP};
int g_aiPipe[2] = {-1, -1};
volatile sig_atomic_t g_lFirstSignal = 0;

sigset_t oQuitSet()
{
    sigset_t oSet;
    sigemptyset(&oSet);
    for (int iSignal : QUIT_SIGNALS)
        sigaddset(&oSet, iSignal);
    return oSet;
}

void vOnSignal(int iSignal)
{
    // write may change errno, which the interrupted code may be about to read.
    const int iSavedErrno = errno;
    if (!g_lFirstSignal)
        g_lFirstSignal = iSignal;
    const char c = static_cast<char>(iSignal);
    // Non-blocking: a full pipe already holds a request.
    const ssize_t iWritten = ::write(g_aiPipe[1], &c, 1);
    (void)iWritten;
    errno = iSavedErrno;
}

} // namespace

void QuitSignals::vHoldUntilHandled()
{
    const sigset_t oSet = oQuitSet();
    ::pthread_sigmask(SIG_BLOCK, &oSet, nullptr);
}

void QuitSignals::vRelease()
{
    const sigset_t oSet = oQuitSet();
    ::pthread_sigmask(SIG_UNBLOCK, &oSet, nullptr);
}

int QuitSignals::lReceived() const
{
    return m_lReceived ? m_lReceived : static_cast<int>(g_lFirstSignal);
}

QuitSignals::QuitSignals(QObject* poParent) : QObject(poParent)
{
    // A second instance, or a failed pipe2, leaves m_poNotifier null: the signals keep their
    // default action, and the destructor undoes nothing.
    if (g_aiPipe[0] >= 0 || ::pipe2(g_aiPipe, O_CLOEXEC | O_NONBLOCK) != 0) {
        vRelease();
        return;
    }
    m_poNotifier = new QSocketNotifier(g_aiPipe[0], QSocketNotifier::Read, this);
    connect(m_poNotifier, &QSocketNotifier::activated, this, &QuitSignals::slRead);
    struct sigaction oAction
    {
    };
    oAction.sa_handler = vOnSignal;
    sigemptyset(&oAction.sa_mask);
    oAction.sa_flags = SA_RESTART;
    for (int iSignal : QUIT_SIGNALS)
        sigaction(iSignal, &oAction, nullptr);
    // A signal held back since the start arrives now, through the pipe.
    vRelease();
}

QuitSignals::~QuitSignals()
{
    if (!m_poNotifier)
        return;
    // The handlers go back to the default before the pipe closes, so no handler writes into a
    // closed or reused descriptor.
    struct sigaction oDefault
    {
    };
    oDefault.sa_handler = SIG_DFL;
    sigemptyset(&oDefault.sa_mask);
    for (int iSignal : QUIT_SIGNALS)
        sigaction(iSignal, &oDefault, nullptr);
    delete m_poNotifier;
    m_poNotifier = nullptr;
    ::close(g_aiPipe[0]);
    ::close(g_aiPipe[1]);
    // -1 lets a later instance create the pipe again.
    g_aiPipe[0] = g_aiPipe[1] = -1;
}

const char* QuitSignals::szName(int lSignal)
{
    switch (lSignal) {
    case SIGINT:
        return "SIGINT";
    case SIGTERM:
        return "SIGTERM";
    case SIGHUP:
        return "SIGHUP";
    default:
        return "a signal";
    }
}

void QuitSignals::slRead()
{
    char ac[16];
    ssize_t iRead;
    // Drains the pipe: the non-blocking read returns -1 once the pipe is empty, and a burst of
    // several signals yields one emit each.
    while ((iRead = ::read(g_aiPipe[0], ac, sizeof ac)) > 0) {
        for (ssize_t i = 0; i < iRead; ++i) {
            if (!m_lReceived)
                m_lReceived = ac[i];
            emit sigQuitRequested(ac[i]);
        }
    }
}
