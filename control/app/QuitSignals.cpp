#include "control/app/QuitSignals.h"

#include <QSocketNotifier>
#include <cerrno>
#include <csignal>
#include <fcntl.h>
#include <unistd.h>

namespace {

constexpr int QUIT_SIGNALS[] = {SIGINT, SIGTERM, SIGHUP};
int g_aiPipe[2] = {-1, -1};

void vOnSignal(int iSignal)
{
    const int iSavedErrno = errno;
    const char c = static_cast<char>(iSignal);
    // Non-blocking: a full pipe already holds a request.
    const ssize_t iWritten = ::write(g_aiPipe[1], &c, 1);
    (void)iWritten;
    errno = iSavedErrno;
}

} // namespace

QuitSignals::QuitSignals(QObject* poParent) : QObject(poParent)
{
    if (g_aiPipe[0] >= 0 || ::pipe2(g_aiPipe, O_CLOEXEC | O_NONBLOCK) != 0)
        return;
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
}

QuitSignals::~QuitSignals()
{
    if (!m_poNotifier)
        return;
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
    while ((iRead = ::read(g_aiPipe[0], ac, sizeof ac)) > 0) {
        for (ssize_t i = 0; i < iRead; ++i) {
            if (!m_lReceived)
                m_lReceived = ac[i];
            emit sigQuitRequested(ac[i]);
        }
    }
}
