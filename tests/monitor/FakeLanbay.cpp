/*
 * Fakes the device side of the UDP state query. The constructor binds the query port 9758 on the
 * device address, the same port on the other address, and a kernel-chosen port on the device
 * address. It starts the worker thread only when all three are bound. For each datagram, the
 * worker stores the request, copies the script under the mutex, and sends every scripted answer
 * back to the sender in order. The destructor stops the worker through the wake pipe before
 * closing the descriptors.
 */
#include "FakeLanbay.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

namespace {

// Returns a bound UDP socket, or -1 if it cannot be created or bound. Port 0 lets the kernel
// choose the port.
int lBoundSocket(const QString& sAddress, uint16_t wPort)
{
    const int lSocket = ::socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
    if (lSocket < 0)
        return -1;
    const int lYes = 1;
    ::setsockopt(lSocket, SOL_SOCKET, SO_REUSEADDR, &lYes, sizeof lYes);
    sockaddr_in oAddress{};
    oAddress.sin_family = AF_INET;
    oAddress.sin_port = htons(wPort);
    ::inet_pton(AF_INET, sAddress.toLatin1().constData(), &oAddress.sin_addr);
    if (::bind(lSocket, reinterpret_cast<const sockaddr*>(&oAddress), sizeof oAddress) != 0) {
        ::close(lSocket);
        return -1;
    }
    return lSocket;
}

} // namespace

FakeLanbay::FakeLanbay(const QString& sAddress, const QString& sOtherAddress)
    : m_lSocket(lBoundSocket(sAddress, 9758)), m_lOther(lBoundSocket(sOtherAddress, 9758)),
      m_lOtherPort(lBoundSocket(sAddress, 0))
{
    if (::pipe(m_aiWake) != 0)
        m_aiWake[0] = m_aiWake[1] = -1;
    if (bListening())
        m_oThread = std::thread(&FakeLanbay::vRun, this);
}

FakeLanbay::~FakeLanbay()
{
    // The flag is set before the wake byte is written, so the woken worker sees it at its loop
    // check and ends.
    m_bStop = true;
    if (m_aiWake[1] >= 0) {
        const ssize_t lWritten = ::write(m_aiWake[1], "x", 1);
        (void)lWritten;
    }
    if (m_oThread.joinable())
        m_oThread.join();
    for (int lFd : {m_lSocket, m_lOther, m_lOtherPort, m_aiWake[0], m_aiWake[1]}) {
        if (lFd >= 0)
            ::close(lFd);
    }
}

void FakeLanbay::vScript(const QVector<Answer>& aoAnswers)
{
    const std::lock_guard<std::mutex> oLock(m_oMutex);
    m_aoAnswers = aoAnswers;
}

QByteArray FakeLanbay::baLastRequest() const
{
    const std::lock_guard<std::mutex> oLock(m_oMutex);
    return m_baRequest;
}

void FakeLanbay::vRun()
{
    while (!m_bStop) {
        pollfd aoPoll[2] = {{m_lSocket, POLLIN, 0}, {m_aiWake[0], POLLIN, 0}};
        // A failed poll or the wake byte sends the loop back to the stop check. The wake byte is
        // never read, so after it is written every poll returns at once.
        if (::poll(aoPoll, 2, -1) <= 0 || (aoPoll[1].revents & POLLIN))
            continue;
        // recvfrom cuts datagrams longer than 512 bytes to 512.
        char acBuffer[512];
        sockaddr_in oSender{};
        socklen_t dwSize = sizeof oSender;
        const ssize_t lReceived =
            ::recvfrom(m_lSocket, acBuffer, sizeof acBuffer, 0, reinterpret_cast<sockaddr*>(&oSender), &dwSize);
        if (lReceived < 0)
            continue;
        // The script is copied under the lock and replayed without it, so the delays never block
        // vScript or baLastRequest. The script is kept, so every later request gets the same
        // answers.
        QVector<Answer> aoAnswers;
        {
            const std::lock_guard<std::mutex> oLock(m_oMutex);
            m_baRequest = QByteArray(acBuffer, static_cast<int>(lReceived));
            aoAnswers = m_aoAnswers;
        }
        for (const Answer& oAnswer : aoAnswers) {
            // Each delay is slept on this thread before its answer, so delays add up: answers
            // scripted with 0 and 50 ms go out about 50 ms apart.
            if (oAnswer.lDelayMs > 0)
                ::usleep(static_cast<useconds_t>(oAnswer.lDelayMs) * 1000);
            char szRequester[INET_ADDRSTRLEN] = {};
            ::inet_ntop(AF_INET, &oSender.sin_addr, szRequester, sizeof szRequester);
            QByteArray baData = oAnswer.baData;
            baData.replace(REQUESTER, szRequester);
            const int lFrom = oAnswer.bFromOtherAddress ? m_lOther : oAnswer.bFromOtherPort ? m_lOtherPort : m_lSocket;
            ::sendto(lFrom, baData.constData(), static_cast<size_t>(baData.size()), 0,
                     reinterpret_cast<const sockaddr*>(&oSender), dwSize);
        }
    }
}
