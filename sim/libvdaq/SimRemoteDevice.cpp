/*
 * Drives one open card on a box through a single TCP socket, sending one text line per request and
 * reading one line back. Each public method takes m_oMutex and works through the Locked helpers,
 * so one thread's request and answer are never interleaved with another's; m_baPending keeps bytes
 * read past a line end for the next answer. For transfers, m_oTransfer records the program's
 * buffer: dwSetParam pushes bytes to the box's copy with PUT before the card takes them, and
 * dwSetParam and dwGetParam pull what the card delivered with TAKE. A failed send or read closes
 * the socket through dwBroken, after which requests fail with a network time-out.
 */
#include "SimRemoteDevice.h"

#include "SimRegisters.h"
#include "SimRemote.h"
#include "SimTransfer.h"

#include <algorithm>

#include <cerrno>
#include <chrono>
#include <cstring>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

namespace {

using Clock = std::chrono::steady_clock;

// Transfer registers and command bits taken from SimTransfer, so that both sides agree on them.
constexpr int32_t REG_COMMAND = SimTransfer::REG_COMMAND;
constexpr int32_t REG_AVAIL_USER_LEN = SimTransfer::REG_AVAIL_USER_LEN;
constexpr int32_t REG_AVAIL_CARD_LEN = SimTransfer::REG_AVAIL_CARD_LEN;
constexpr int64_t CMD_RESET = SimTransfer::CMD_RESET;
constexpr int64_t CMD_START = SimTransfer::CMD_START;
constexpr int64_t CMD_WAIT = SimTransfer::CMD_WAIT;
// Longest a calibration step may take before the box counts as gone.
constexpr int CALIBRATION_STEP_MS = 30000;

// A passed deadline gives 0, never a negative poll time-out that would wait forever.
int iRemainingMs(Clock::time_point oDeadline)
{
    const auto llMs = std::chrono::duration_cast<std::chrono::milliseconds>(oDeadline - Clock::now()).count();
    return llMs < 0 ? 0 : static_cast<int>(llMs);
}

} // namespace

// Takes ownership of a connected socket; it is closed by vClose, dwBroken or the destructor.
SimRemoteDevice::SimRemoteDevice(int iFd, const QString& sName) : m_iFd(iFd), m_sName(sName) {}

SimRemoteDevice::~SimRemoteDevice()
{
    if (m_iFd >= 0)
        ::close(m_iFd);
}

// Sends the whole request, looping over partial sends under one deadline for all of it. The socket
// is non-blocking, so EAGAIN waits for POLLOUT; a poll time-out, a send of 0 bytes or any other
// error breaks the connection.
uint32_t SimRemoteDevice::dwSendLocked(const QByteArray& baRequest, SimError& oError)
{
    // Once the connection is broken, every request fails at once without touching a socket.
    if (m_iFd < 0)
        return dwTimeout(oError);
    const Clock::time_point oDeadline = Clock::now() + std::chrono::milliseconds(SimRemote::iNetworkTimeoutMs());
    int iSent = 0;
    while (iSent < baRequest.size()) {
        const ssize_t iNow =
            ::send(m_iFd, baRequest.constData() + iSent, static_cast<size_t>(baRequest.size() - iSent), MSG_NOSIGNAL);
        if (iNow > 0) {
            iSent += static_cast<int>(iNow);
            continue;
        }
        if (iNow < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) {
            pollfd oPoll{m_iFd, POLLOUT, 0};
            if (::poll(&oPoll, 1, iRemainingMs(oDeadline)) == 1)
                continue;
        } else if (iNow < 0 && errno == EINTR) {
            continue;
        }
        return dwBroken(oError);
    }
    return SimErr::OK;
}

// Returns the next line without its line end, serving a complete line already buffered before
// reading more. It fails on a time-out, a closed peer, a read error or a closed socket, and when
// more than MAX_LINE bytes arrive without a line end; the deadline covers the whole line, not each
// read.
bool SimRemoteDevice::bReadLineLocked(QByteArray& baLine, int iTimeoutMs)
{
    const Clock::time_point oDeadline = Clock::now() + std::chrono::milliseconds(iTimeoutMs);
    for (;;) {
        const int iEnd = m_baPending.indexOf('\n');
        if (iEnd >= 0) {
            baLine = m_baPending.left(iEnd);
            // Bytes after the line end stay in m_baPending for the next call.
            m_baPending.remove(0, iEnd + 1);
            return true;
        }
        if (m_iFd < 0 || m_baPending.size() > SimProtocol::MAX_LINE)
            return false;
        pollfd oPoll{m_iFd, POLLIN, 0};
        const int iReady = ::poll(&oPoll, 1, iRemainingMs(oDeadline));
        if (iReady < 0 && errno == EINTR)
            continue;
        if (iReady != 1)
            return false;
        char acBuffer[65536];
        const ssize_t iRead = ::recv(m_iFd, acBuffer, sizeof acBuffer, 0);
        if (iRead < 0 && (errno == EAGAIN || errno == EINTR))
            continue;
        // recv returning 0 means the box closed the connection.
        if (iRead <= 0)
            return false;
        m_baPending.append(acBuffer, static_cast<int>(iRead));
    }
}

// An unreadable line gives NETWORK_ERROR but leaves the connection open; an ERR answer copies the
// box's error and returns its code; only OK returns 0.
uint32_t SimRemoteDevice::dwAnswerLocked(const QByteArray& baLine, SimProtocol::Answer& oAnswer, SimError& oError)
{
    if (!SimProtocol::bParseAnswer(baLine, oAnswer))
        return oError.dwSet(SimErr::NETWORK_ERROR, 0, 0,
                            QStringLiteral("%1: the remote host sent an answer that is not understood").arg(m_sName));
    if (!oAnswer.bOk) {
        oError = oAnswer.oError;
        return oError.dwCode;
    }
    return SimErr::OK;
}

// One request, one answer line. A missing answer breaks the connection, since an answer arriving
// late would otherwise be read as the answer to the next request.
uint32_t SimRemoteDevice::dwExchangeLocked(const SimProtocol::Request& oRequest, SimProtocol::Answer& oAnswer,
                                           SimError& oError)
{
    if (const uint32_t dwResult = dwSendLocked(SimProtocol::baFormat(oRequest), oError))
        return dwResult;
    QByteArray baLine;
    if (!bReadLineLocked(baLine, SimRemote::iNetworkTimeoutMs()))
        return dwBroken(oError);
    return dwAnswerLocked(baLine, oAnswer, oError);
}

// Locking entry point for callers outside this class, such as oOpen's OPEN request.
uint32_t SimRemoteDevice::dwExchange(const SimProtocol::Request& oRequest, SimProtocol::Answer& oAnswer,
                                     SimError& oError)
{
    std::lock_guard<std::mutex> oLock(m_oMutex);
    return dwExchangeLocked(oRequest, oAnswer, oError);
}

// Copies a range of the program's ring buffer into the box's copy. Each request stops at the
// buffer's end and carries at most MAX_BLOCK_LEN bytes: with a 1000-byte buffer, position 900 and
// length 300 go as 100 bytes at 900, then 200 bytes at 0. Needs a defined transfer, since qwLen is
// used as a divisor.
uint32_t SimRemoteDevice::dwPutLocked(uint64_t qwPos, uint64_t qwLen, SimError& oError)
{
    // The ring wraps: a range may come in two pieces.
    while (qwLen > 0) {
        const uint64_t qwStart = qwPos % m_oTransfer.qwLen;
        const uint64_t qwPart = std::min<uint64_t>({qwLen, m_oTransfer.qwLen - qwStart, SimProtocol::MAX_BLOCK_LEN});
        SimProtocol::Request oRequest;
        oRequest.eKind = SimProtocol::Request::PUT;
        oRequest.llArg1 = static_cast<int64_t>(qwStart);
        // fromRawData wraps the program's bytes without copying them; the request is formatted and
        // sent before this call returns.
        oRequest.baData = QByteArray::fromRawData(reinterpret_cast<const char*>(m_oTransfer.pbyBuffer + qwStart),
                                                  static_cast<int>(qwPart));
        SimProtocol::Answer oAnswer;
        if (const uint32_t dwResult = dwExchangeLocked(oRequest, oAnswer, oError))
            return dwResult;
        qwPos += qwPart;
        qwLen -= qwPart;
    }
    return SimErr::OK;
}

// Mirror of dwPutLocked: fetches the range piece by piece into the program's buffer.
uint32_t SimRemoteDevice::dwTakeLocked(uint64_t qwPos, uint64_t qwLen, SimError& oError)
{
    while (qwLen > 0) {
        const uint64_t qwStart = qwPos % m_oTransfer.qwLen;
        const uint64_t qwPart = std::min<uint64_t>({qwLen, m_oTransfer.qwLen - qwStart, SimProtocol::MAX_BLOCK_LEN});
        SimProtocol::Request oRequest;
        oRequest.eKind = SimProtocol::Request::TAKE;
        oRequest.llArg1 = static_cast<int64_t>(qwStart);
        oRequest.llArg2 = static_cast<int64_t>(qwPart);
        SimProtocol::Answer oAnswer;
        if (const uint32_t dwResult = dwExchangeLocked(oRequest, oAnswer, oError))
            return dwResult;
        // A shorter answer copies only what came; the rest of the piece keeps its old bytes.
        std::memcpy(m_oTransfer.pbyBuffer + qwStart, oAnswer.baData.constData(),
                    std::min<size_t>(qwPart, static_cast<size_t>(oAnswer.baData.size())));
        qwPos += qwPart;
        qwLen -= qwPart;
    }
    return SimErr::OK;
}

// Brings the program's buffer up to date with what the card delivered; does nothing unless a
// transfer from the card (direction 1) is defined.
uint32_t SimRemoteDevice::dwSyncFromCardLocked(SimError& oError)
{
    if (!m_oTransfer.bDefined || m_oTransfer.dwDirection != 1)
        return SimErr::OK;
    if (m_oTransfer.qwNotify == 0) {
        // A block: the whole buffer holds what the card delivered.
        return dwTakeLocked(0, m_oTransfer.qwLen, oError);
    }
    // With notification, only the bytes beyond those already fetched are taken, starting at
    // qwUserPos + qwFetched. With a 1000-byte buffer, qwUserPos 900, qwFetched 50 and the box
    // reporting 200 available, 150 bytes are taken (50 at 950, then 100 at 0) and qwFetched
    // becomes 200.
    SimProtocol::Request oRequest;
    oRequest.eKind = SimProtocol::Request::GET;
    oRequest.llArg1 = REG_AVAIL_USER_LEN;
    SimProtocol::Answer oAnswer;
    if (const uint32_t dwResult = dwExchangeLocked(oRequest, oAnswer, oError))
        return dwResult;
    // A negative count is treated as 0, and the count is capped at the buffer length below.
    const uint64_t qwAvail = static_cast<uint64_t>(std::max<int64_t>(0, oAnswer.llValue));
    if (qwAvail > m_oTransfer.qwFetched) {
        if (const uint32_t dwResult =
                dwTakeLocked(m_oTransfer.qwUserPos + m_oTransfer.qwFetched,
                             std::min(qwAvail, m_oTransfer.qwLen) - m_oTransfer.qwFetched, oError))
            return dwResult;
        m_oTransfer.qwFetched = std::min(qwAvail, m_oTransfer.qwLen);
    }
    return SimErr::OK;
}

// Clears the old transfer first, so a rejected definition leaves none. Direction 0 sends to the
// card and 1 receives from it. Only the pointer to the program's buffer is kept, and later calls
// read and write through it until the transfer is reset or invalidated.
uint32_t SimRemoteDevice::dwDefTransfer(uint32_t dwBufType, uint32_t dwDirection, uint32_t dwNotifySize, void* pvBuffer,
                                        uint64_t qwBrdOffs, uint64_t qwLen, SimError& oError)
{
    std::lock_guard<std::mutex> oLock(m_oMutex);
    m_oTransfer = Transfer();
    if (!pvBuffer || qwLen == 0 || qwLen > SimProtocol::MAX_TRANSFER_BUFFER || dwDirection > 1)
        return oError.dwSet(SimErr::INVALID_ARGUMENT, 0, static_cast<int32_t>(dwBufType),
                            QStringLiteral("Transfer over the network: buffer of %1 bytes (direction %2) cannot be "
                                           "defined (at most %3 bytes)")
                                .arg(qwLen)
                                .arg(dwDirection)
                                .arg(SimProtocol::MAX_TRANSFER_BUFFER));
    SimProtocol::Request oRequest;
    oRequest.eKind = SimProtocol::Request::XFER;
    oRequest.llArg1 = dwBufType;
    oRequest.llArg2 = dwDirection;
    oRequest.allMore[0] = dwNotifySize;
    oRequest.allMore[1] = static_cast<int64_t>(qwBrdOffs);
    oRequest.allMore[2] = static_cast<int64_t>(qwLen);
    SimProtocol::Answer oAnswer;
    if (const uint32_t dwResult = dwExchangeLocked(oRequest, oAnswer, oError))
        return dwResult;
    // Recorded only after the box accepted XFER, so both sides agree on whether a transfer exists.
    m_oTransfer.bDefined = true;
    m_oTransfer.dwDirection = dwDirection;
    m_oTransfer.qwNotify = dwNotifySize;
    m_oTransfer.pbyBuffer = static_cast<uint8_t*>(pvBuffer);
    m_oTransfer.qwLen = qwLen;
    return SimErr::OK;
}

uint32_t SimRemoteDevice::dwInvalidateBuf(uint32_t dwBufType, SimError& oError)
{
    std::lock_guard<std::mutex> oLock(m_oMutex);
    // Local state is cleared even when the box then refuses the request.
    m_oTransfer = Transfer();
    SimProtocol::Request oRequest;
    oRequest.eKind = SimProtocol::Request::INVAL;
    oRequest.llArg1 = dwBufType;
    SimProtocol::Answer oAnswer;
    return dwExchangeLocked(oRequest, oAnswer, oError);
}

// Sends CALIB, then answers each PROG line with GO or STOP until a line that is not progress
// arrives; that line is taken as the final answer. A callback returning non-zero asks to stop, and
// without a callback every step gets GO. Each line may take up to 30 s, or the network time-out
// when that is longer.
uint32_t SimRemoteDevice::dwCalibration(uint32_t dwCode, uint32_t dwValue, uint32_t dwMode, int32_t lArg4,
                                        int32_t lArg5, uint32_t dwArg6, VDAQ_PROGRESS_CB pfnProgress, SimError& oError)
{
    std::lock_guard<std::mutex> oLock(m_oMutex);
    SimProtocol::Request oRequest;
    oRequest.eKind = SimProtocol::Request::CALIB;
    oRequest.llArg1 = dwCode;
    oRequest.llArg2 = dwValue;
    oRequest.allMore[0] = dwMode;
    oRequest.allMore[1] = lArg4;
    oRequest.allMore[2] = lArg5;
    oRequest.allMore[3] = dwArg6;
    if (const uint32_t dwResult = dwSendLocked(SimProtocol::baFormat(oRequest), oError))
        return dwResult;
    // Every step the box reports is answered before it goes on.
    for (;;) {
        QByteArray baLine;
        if (!bReadLineLocked(baLine, std::max(SimRemote::iNetworkTimeoutMs(), CALIBRATION_STEP_MS)))
            return dwBroken(oError);
        int32_t lProgress = 0;
        QByteArray baText;
        if (!SimProtocol::bParseProgress(baLine, lProgress, baText)) {
            SimProtocol::Answer oAnswer;
            return dwAnswerLocked(baLine, oAnswer, oError);
        }
        // baText.constData() is NUL-terminated, as QByteArray data always is.
        const bool bStop = pfnProgress && pfnProgress(lProgress, baText.constData()) != 0;
        if (const uint32_t dwResult =
                dwSendLocked(bStop ? QByteArrayLiteral("STOP\n") : QByteArrayLiteral("GO\n"), oError))
            return dwResult;
    }
}

// Reading REG_AVAIL_USER_LEN first pulls delivered bytes into the program's buffer, so the data is
// there once the program sees the count; the value returned comes from the separate GET that
// follows.
uint32_t SimRemoteDevice::dwGetParam(int32_t lReg, int64_t& llValue, SimError& oError)
{
    std::lock_guard<std::mutex> oLock(m_oMutex);
    if (lReg == REG_AVAIL_USER_LEN)
        if (const uint32_t dwResult = dwSyncFromCardLocked(oError))
            return dwResult;
    SimProtocol::Request oRequest;
    oRequest.eKind = SimProtocol::Request::GET;
    oRequest.llArg1 = lReg;
    SimProtocol::Answer oAnswer;
    const uint32_t dwResult = dwExchangeLocked(oRequest, oAnswer, oError);
    if (dwResult == 0)
        llValue = oAnswer.llValue;
    return dwResult;
}

// Order matters: bytes for the card are pushed before the SET that lets the card take them, the
// local ring position changes only after the box accepted the SET, and bytes from the card are
// pulled last.
uint32_t SimRemoteDevice::dwSetParam(int32_t lReg, int64_t llValue, SimError& oError)
{
    std::lock_guard<std::mutex> oLock(m_oMutex);
    const bool bTransfer = m_oTransfer.bDefined;
    const bool bToCard = bTransfer && m_oTransfer.dwDirection == 0;
    // Start and wait are tested as bits, so a command combining them with other bits still counts;
    // reset below must match exactly.
    const bool bStart = lReg == REG_COMMAND && (llValue & CMD_START) != 0;
    const bool bWait = lReg == REG_COMMAND && (llValue & CMD_WAIT) != 0;
    // Bytes handed to the card reach the box's copy before the card takes them.
    if (bToCard && m_oTransfer.qwNotify == 0 && bStart)
        if (const uint32_t dwResult = dwPutLocked(0, m_oTransfer.qwLen, oError))
            return dwResult;
    // With notification, handing llValue bytes to the card pushes exactly those bytes, from
    // qwUserPos on; a value outside 1 to the buffer length pushes nothing.
    if (bToCard && m_oTransfer.qwNotify != 0 && lReg == REG_AVAIL_CARD_LEN && llValue > 0 &&
        static_cast<uint64_t>(llValue) <= m_oTransfer.qwLen)
        if (const uint32_t dwResult = dwPutLocked(m_oTransfer.qwUserPos, static_cast<uint64_t>(llValue), oError))
            return dwResult;
    SimProtocol::Request oRequest;
    oRequest.eKind = SimProtocol::Request::SET;
    oRequest.llArg1 = lReg;
    oRequest.llArg2 = llValue;
    SimProtocol::Answer oAnswer;
    if (const uint32_t dwResult = dwExchangeLocked(oRequest, oAnswer, oError))
        return dwResult;
    // A reset clears the transfer on this side too, once the box has accepted it.
    if (lReg == REG_COMMAND && llValue == CMD_RESET) {
        m_oTransfer = Transfer();
        return SimErr::OK;
    }
    if (!bTransfer)
        return SimErr::OK;
    // Frees llValue bytes of the ring: qwUserPos moves on modulo the length, and the fetched count
    // shrinks by as much. With a 1000-byte buffer, qwUserPos 900, qwFetched 250 and llValue 200,
    // qwUserPos becomes 100 and qwFetched 50.
    if (lReg == REG_AVAIL_CARD_LEN && m_oTransfer.qwNotify != 0 && llValue > 0) {
        m_oTransfer.qwUserPos = (m_oTransfer.qwUserPos + static_cast<uint64_t>(llValue)) % m_oTransfer.qwLen;
        m_oTransfer.qwFetched -= std::min<uint64_t>(m_oTransfer.qwFetched, static_cast<uint64_t>(llValue));
    }
    // What the card delivered is copied back before the program looks at it.
    if (!bToCard && (bStart || bWait || (lReg == REG_AVAIL_CARD_LEN && m_oTransfer.qwNotify != 0)))
        return dwSyncFromCardLocked(oError);
    return SimErr::OK;
}
// Asks for at most MAX_BLOCK_LEN bytes, copies at most qwLen - 1 and always ends with a NUL: a
// 16-byte buffer and a 20-byte answer get 15 bytes and the terminator.
uint32_t SimRemoteDevice::dwGetParamPtr(int32_t lReg, void* pvBuffer, uint64_t qwLen, SimError& oError)
{
    if (!pvBuffer || qwLen == 0)
        return oError.dwSet(SimErr::INVALID_ARGUMENT, lReg, 0,
                            QStringLiteral("Register %1: no buffer given").arg(lReg));
    SimProtocol::Request oRequest;
    oRequest.eKind = SimProtocol::Request::GETPTR;
    oRequest.llArg1 = lReg;
    oRequest.llArg2 = static_cast<int64_t>(std::min<uint64_t>(qwLen, SimProtocol::MAX_BLOCK_LEN));
    SimProtocol::Answer oAnswer;
    const uint32_t dwResult = dwExchange(oRequest, oAnswer, oError);
    if (dwResult == 0) {
        const uint64_t qwCopy = std::min<uint64_t>(static_cast<uint64_t>(oAnswer.baData.size()), qwLen - 1);
        std::memcpy(pvBuffer, oAnswer.baData.constData(), qwCopy);
        static_cast<char*>(pvBuffer)[qwCopy] = '\0';
    }
    return dwResult;
}

// A length of 0 succeeds without asking the box. A shorter answer fills only the start of the
// buffer.
uint32_t SimRemoteDevice::dwReadConfig(uint32_t dwBlock, void* pvBuffer, uint32_t dwLen, SimError& oError)
{
    if (dwLen == 0)
        return SimErr::OK;
    if (!pvBuffer || dwLen > SimProtocol::MAX_BLOCK_LEN)
        return oError.dwSet(SimErr::INVALID_ARGUMENT, 0, static_cast<int32_t>(dwBlock),
                            QStringLiteral("Reading configuration block %1: bad buffer").arg(dwBlock));
    SimProtocol::Request oRequest;
    oRequest.eKind = SimProtocol::Request::READCFG;
    oRequest.llArg1 = dwBlock;
    oRequest.llArg2 = dwLen;
    SimProtocol::Answer oAnswer;
    const uint32_t dwResult = dwExchange(oRequest, oAnswer, oError);
    if (dwResult == 0)
        std::memcpy(pvBuffer, oAnswer.baData.constData(),
                    std::min<size_t>(dwLen, static_cast<size_t>(oAnswer.baData.size())));
    return dwResult;
}

// A null buffer is accepted only with length 0, which sends an empty block.
uint32_t SimRemoteDevice::dwWriteConfig(uint32_t dwBlock, const void* pvBuffer, uint32_t dwLen,
                                        VDAQ_PROGRESS_CB pfnProgress, SimError& oError)
{
    if ((!pvBuffer && dwLen) || dwLen > SimProtocol::MAX_BLOCK_LEN)
        return oError.dwSet(SimErr::INVALID_ARGUMENT, 0, static_cast<int32_t>(dwBlock),
                            QStringLiteral("Writing configuration block %1: bad buffer").arg(dwBlock));
    // The progress callback is called with 0 before anything is sent, where non-zero aborts, and
    // with 100 after success, where its result is ignored.
    if (pfnProgress && pfnProgress(0, nullptr) != 0)
        return oError.dwSet(SimErr::ABORTED, 0, static_cast<int32_t>(dwBlock),
                            QStringLiteral("Writing configuration block %1 stopped by the caller").arg(dwBlock));
    SimProtocol::Request oRequest;
    oRequest.eKind = SimProtocol::Request::WRITECFG;
    oRequest.llArg1 = dwBlock;
    oRequest.baData = QByteArray(static_cast<const char*>(pvBuffer), static_cast<int>(dwLen));
    SimProtocol::Answer oAnswer;
    const uint32_t dwResult = dwExchange(oRequest, oAnswer, oError);
    if (dwResult == 0 && pfnProgress)
        pfnProgress(100, nullptr);
    return dwResult;
}

// Can be called more than once; later calls return at once.
void SimRemoteDevice::vClose()
{
    std::lock_guard<std::mutex> oLock(m_oMutex);
    if (m_iFd < 0)
        return;
    // The box frees the card when the connection ends. Its answer says it
    // has: a state query right after the close finds the card free.
    const QByteArray baClose = SimProtocol::baFormat(SimProtocol::Request{SimProtocol::Request::CLOSE, 0, 0, {}});
    // Sent with one send call. The answer is awaited only when all of it went out, its content is
    // not checked, and the socket is closed in any case.
    const ssize_t iSent = ::send(m_iFd, baClose.constData(), static_cast<size_t>(baClose.size()), MSG_NOSIGNAL);
    QByteArray baAnswer;
    if (iSent == baClose.size())
        bReadLineLocked(baAnswer, SimRemote::iNetworkTimeoutMs());
    ::close(m_iFd);
    m_iFd = -1;
}

// Builds the error without touching the connection.
uint32_t SimRemoteDevice::dwTimeout(SimError& oError) const
{
    return oError.dwSet(SimErr::NETWORK_TIMEOUT, 0, 0,
                        QStringLiteral("Network timeout: %1 does not answer").arg(m_sName));
}

// Closes the connection for good: m_iFd at -1 makes later sends and reads fail at once, and
// clearing m_baPending keeps a partial line from being read as an answer.
uint32_t SimRemoteDevice::dwBroken(SimError& oError)
{
    ::close(m_iFd);
    m_iFd = -1;
    m_baPending.clear();
    return dwTimeout(oError);
}
