#include "SimTransfer.h"

#include "SimCard.h"
#include "SimFifoMode.h"
#include "SimRegisters.h"

#include <algorithm>
#include <chrono>
#include <cstring>
#include <memory>
#include <thread>

namespace {

constexpr uint32_t TO_CARD = 0;
constexpr uint32_t FROM_CARD = 1;

const char* szDirection(uint32_t dwDirection)
{
    return dwDirection == TO_CARD ? "to the card" : "from the card";
}

} // namespace

SimTransfer::SimTransfer(uint64_t qwMemBytes, const QVector<SimMemoryError>& aoErrors,
                         const QVector<SimMemoryRangeFault>& aoRangeFaults, const SimTransferFaults& oFaults,
                         const SimPacing& oPacing)
    : m_oMemory(qwMemBytes, aoErrors, aoRangeFaults), m_oFaults(oFaults), m_oPacing(oPacing)
{
}

void SimTransfer::vInstall(SimCard& oCard)
{
    const SimCardSpec& oDesc = oCard.oSpec();
    if (oDesc.eKind != SimCardSpec::CARD)
        return;
    auto poOwned = std::make_unique<SimTransfer>(static_cast<uint64_t>(std::max<int64_t>(0, oDesc.llMemBytes)),
                                                 oDesc.aoMemoryErrors, oDesc.aoMemoryFaults, oDesc.oTransferFaults,
                                                 SimPacing(oDesc.qwTransferRate, oDesc.dwTransferLatencyUs));
    SimTransfer* po = poOwned.get();
    oCard.vSetTransfer(std::move(poOwned));

    auto bPresent = [&](int32_t lReg) { return !oDesc.alAbsent.contains(lReg); };
    // Plain registers keep what the program wrote last; a value the scenario
    // gave stays the start value but becomes writable.
    auto vDefineWritable = [&](int32_t lReg, int64_t llDefault) {
        oCard.vDefine(lReg, oCard.bHasRaw(lReg) ? oCard.llRaw(lReg) : llDefault, true);
    };
    if (bPresent(REG_COMMAND)) {
        vDefineWritable(REG_COMMAND, 0);
        oCard.vSetHook(REG_COMMAND, {nullptr, [po](SimCard& oCard, int64_t llValue, SimError& oError) {
                                         const uint32_t dwResult = po->dwCommand(oCard, llValue, oError);
                                         if (dwResult == SimErr::OK)
                                             oCard.vSetRaw(REG_COMMAND, llValue);
                                         return dwResult;
                                     }});
    }
    if (bPresent(REG_AVAIL_USER_LEN)) {
        oCard.vDefine(REG_AVAIL_USER_LEN, 0);
        oCard.vSetHook(REG_AVAIL_USER_LEN, {[po](SimCard& oCard, int64_t& llValue, SimError&) {
                                                llValue = po->llAvailUser(oCard);
                                                return SimErr::OK;
                                            },
                                            nullptr});
    }
    if (bPresent(REG_AVAIL_CARD_LEN)) {
        vDefineWritable(REG_AVAIL_CARD_LEN, 0);
        oCard.vSetHook(REG_AVAIL_CARD_LEN, {nullptr, [po](SimCard& oCard, int64_t llValue, SimError& oError) {
                                                const uint32_t dwResult = po->dwHandToCard(oCard, llValue, oError);
                                                if (dwResult == SimErr::OK)
                                                    oCard.vSetRaw(REG_AVAIL_CARD_LEN, llValue);
                                                return dwResult;
                                            }});
    }
    if (bPresent(REG_TEST_MODE))
        vDefineWritable(REG_TEST_MODE, 0);
    if (bPresent(REG_TIMEOUT))
        vDefineWritable(REG_TIMEOUT, DEFAULT_TIMEOUT_MS);
}

uint32_t SimTransfer::dwDefine(SimCard& oCard, uint32_t dwBufType, uint32_t dwDirection, uint32_t dwNotifySize,
                               void* pvBuffer, uint64_t qwBrdOffs, uint64_t qwLen, SimError& oError)
{
    (void)oCard;
    const int32_t lType = static_cast<int32_t>(dwBufType);
    if (dwBufType != SimReg::BUF_DATA)
        return oError.dwSet(SimErr::NOT_SUPPORTED, 0, lType,
                            QStringLiteral("Buffer type %1 cannot be transferred by this card").arg(dwBufType));
    if (dwDirection != TO_CARD && dwDirection != FROM_CARD)
        return oError.dwSet(
            SimErr::INVALID_ARGUMENT, 0, static_cast<int32_t>(dwDirection),
            QStringLiteral("Transfer direction %1 is neither 0 (to the card) nor 1 (from the card)").arg(dwDirection));
    if (!pvBuffer || qwLen == 0)
        return oError.dwSet(SimErr::INVALID_ARGUMENT, 0, lType, QStringLiteral("Transfer without a buffer"));
    const uint64_t qwMem = m_oMemory.qwSize();
    if (qwMem == 0)
        return oError.dwSet(SimErr::NOT_SUPPORTED, 0, lType, QStringLiteral("The card has no on-board memory"));
    const int32_t lFaultDirection = m_oFaults.lDefineErrorDirection;
    if (m_oFaults.dwDefineError &&
        (lFaultDirection == SimTransferFaults::BOTH || lFaultDirection == static_cast<int32_t>(dwDirection)))
        return oError.dwSet(m_oFaults.dwDefineError, 0, lType,
                            m_oFaults.sDefineErrorText.isEmpty() ? QStringLiteral("Transfer %1 failed with error %2")
                                                                       .arg(QLatin1String(szDirection(dwDirection)))
                                                                       .arg(m_oFaults.dwDefineError)
                                                                 : m_oFaults.sDefineErrorText);
    if (dwNotifySize == 0) {
        if (qwBrdOffs > qwMem || qwLen > qwMem - qwBrdOffs)
            return oError.dwSet(SimErr::INVALID_VALUE, 0, lType,
                                QStringLiteral("Transfer of %1 bytes at card offset %2 exceeds the on-board memory "
                                               "of %3 bytes")
                                    .arg(qwLen)
                                    .arg(qwBrdOffs)
                                    .arg(qwMem));
    } else {
        if (qwLen % dwNotifySize != 0)
            return oError.dwSet(SimErr::INVALID_VALUE, 0, static_cast<int32_t>(dwNotifySize),
                                QStringLiteral("FIFO buffer of %1 bytes is no multiple of the notify size %2")
                                    .arg(qwLen)
                                    .arg(dwNotifySize));
        if (qwBrdOffs >= qwMem)
            return oError.dwSet(SimErr::INVALID_VALUE, 0, lType,
                                QStringLiteral("FIFO start at card offset %1 lies beyond the on-board memory of "
                                               "%2 bytes")
                                    .arg(qwBrdOffs)
                                    .arg(qwMem));
    }
    m_bDefined = true;
    m_dwDirection = dwDirection;
    m_qwNotify = dwNotifySize;
    m_pbyBuffer = static_cast<uint8_t*>(pvBuffer);
    m_qwBrdOffs = qwBrdOffs;
    m_qwLen = qwLen;
    m_bRunning = false;
    m_bBlockDone = false;
    m_qwCardPos = 0;
    m_qwUserBytes = 0;
    m_bCardRunning = false;
    return SimErr::OK;
}

uint32_t SimTransfer::dwCommand(SimCard& oCard, int64_t llCommand, SimError& oError)
{
    // The command word is a set of bits: the card's in the low word, the
    // DMA's in the high word; several run in this order.
    constexpr int64_t DMA_BITS = CMD_START | CMD_WAIT | CMD_STOP;
    constexpr int64_t CARD_BITS = SimFifoMode::CMD_CARD_RESET | SimFifoMode::CMD_CARD_WRITESETUP |
                                  SimFifoMode::CMD_CARD_START | SimFifoMode::CMD_CARD_ENABLETRIGGER |
                                  SimFifoMode::CMD_CARD_STOP;
    if (llCommand == 0 || (llCommand & ~(DMA_BITS | CARD_BITS)) != 0)
        return oError.dwSet(SimErr::NOT_SUPPORTED, REG_COMMAND, static_cast<int32_t>(llCommand),
                            QStringLiteral("Command 0x%1 is not supported by the simulated card")
                                .arg(static_cast<qulonglong>(llCommand), 0, 16));
    if (llCommand & CMD_RESET)
        vReset();
    uint32_t dwResult = SimErr::OK;
    if (llCommand & (SimFifoMode::CMD_CARD_START | SimFifoMode::CMD_CARD_ENABLETRIGGER))
        dwResult = dwCardCommand(oCard, llCommand, oError);
    if (!dwResult && (llCommand & CMD_START))
        dwResult = dwStart(oCard, oError);
    if (!dwResult && (llCommand & CMD_WAIT))
        dwResult = dwWait(oCard, oError);
    if (llCommand & SimFifoMode::CMD_CARD_STOP) {
        dwPump(oCard, oError);
        m_bCardRunning = false;
    }
    if (llCommand & CMD_STOP)
        m_bRunning = false;
    return dwResult;
}

uint32_t SimTransfer::dwCardCommand(SimCard& oCard, int64_t llBits, SimError& oError)
{
    if (!(llBits & SimFifoMode::CMD_CARD_START))
        return SimErr::OK;
    if (m_oFaults.bClockNotLocked)
        return oError.dwSet(ERR_CLOCK_NOT_LOCKED, REG_COMMAND, 0,
                            QStringLiteral("Clock section not locked: the card has no stable clock"));
    if (m_bCardRunning)
        return SimErr::OK;
    m_bCardRunning = true;
    return dwPump(oCard, oError);
}

uint32_t SimTransfer::dwStart(SimCard& oCard, SimError& oError)
{
    (void)oCard;
    if (!m_bDefined)
        return oError.dwSet(SimErr::INVALID_VALUE, REG_COMMAND, 0,
                            QStringLiteral("No transfer is defined: define one with buffer type 1000 first"));
    if (m_oFaults.bClockNotLocked)
        return oError.dwSet(ERR_CLOCK_NOT_LOCKED, REG_COMMAND, 0,
                            QStringLiteral("Clock section not locked: the card has no stable clock"));
    const SimPacing::Clock::time_point tNow = SimPacing::Clock::now();
    if (m_qwNotify == 0) {
        m_bRunning = true;
        m_bBlockDone = false;
        if (qwAllowed(m_dwDirection, m_qwLen) < m_qwLen)
            return SimErr::OK; // stalled: the wait times out
        m_tBlockDone = m_oPacing.tBlockDone(tNow, m_tBlockDone, m_qwLen);
        return dwMoveBlock(oCard, oError);
    }
    if (!m_bRunning)
        m_tCursor = tNow;
    m_bRunning = true;
    return dwPump(oCard, oError);
}

uint32_t SimTransfer::dwWait(SimCard& oCard, SimError& oError)
{
    if (!m_bRunning)
        return oError.dwSet(SimErr::INVALID_VALUE, REG_COMMAND, static_cast<int32_t>(CMD_WAIT),
                            QStringLiteral("Wait without a running transfer"));
    if (m_qwNotify == 0) {
        if (!m_bBlockDone)
            return dwTimeout(oCard, "block transfer", oError);
        SimPacing::vWaitUntil(m_tBlockDone);
        return SimErr::OK;
    }
    return dwWaitStream(oCard, oError);
}

uint32_t SimTransfer::dwWaitStream(SimCard& oCard, SimError& oError)
{
    const uint32_t dwPumped = dwPump(oCard, oError);
    if (dwPumped)
        return dwPumped;
    const uint64_t qwReady = m_dwDirection == TO_CARD ? m_qwLen - m_qwUserBytes : m_qwUserBytes;
    if (qwReady >= m_qwNotify)
        return SimErr::OK;
    // A card that moves data at its rate delivers the rest in time; one that
    // is stalled, not started or without a source never does.
    const uint64_t qwNeeded = m_qwNotify - qwReady;
    if (!m_oPacing.bLimited() || qwAllowed(m_dwDirection, qwPossible(oCard)) < qwNeeded)
        return dwTimeout(oCard, "FIFO transfer", oError);
    const SimPacing::Clock::time_point tReady = m_oPacing.tStreamReached(m_tCursor, qwNeeded);
    const int64_t llTimeoutMs = oCard.llRaw(REG_TIMEOUT);
    if (llTimeoutMs > 0 && tReady - SimPacing::Clock::now() > std::chrono::milliseconds(llTimeoutMs))
        return dwTimeout(oCard, "FIFO transfer", oError);
    SimPacing::vWaitUntil(tReady);
    const uint32_t dwResult = dwPump(oCard, oError);
    if (dwResult)
        return dwResult;
    const uint64_t qwNow = m_dwDirection == TO_CARD ? m_qwLen - m_qwUserBytes : m_qwUserBytes;
    return qwNow >= m_qwNotify ? SimErr::OK : dwTimeout(oCard, "FIFO transfer", oError);
}

bool SimTransfer::bFifoCardMode(const SimCard& oCard) const
{
    return m_qwNotify != 0 && SimFifoMode::bFifoMode(oCard.llRaw(SimFifoMode::REG_CARD_MODE));
}

uint64_t SimTransfer::qwPossible(const SimCard& oCard) const
{
    // What the card could move now if its data path were endlessly fast.
    if (!m_bRunning)
        return 0;
    if (m_dwDirection == TO_CARD) {
        if (bFifoCardMode(oCard) && !m_bCardRunning) {
            // Replay before the start: the on-board memory takes what fits.
            const uint64_t qwOnBoard = m_oMemory.qwSize();
            return std::min(m_qwUserBytes, qwOnBoard > m_qwCardPos ? qwOnBoard - m_qwCardPos : 0);
        }
        return m_qwUserBytes;
    }
    // Acquisition: data comes only from the running card's test source.
    if (bFifoCardMode(oCard) && (!m_bCardRunning || oCard.llRaw(SimFifoMode::REG_FIFO_TEST_MODE) == 0))
        return 0;
    return m_qwLen - m_qwUserBytes;
}

uint32_t SimTransfer::dwTimeout(SimCard& oCard, const char* szWhat, SimError& oError)
{
    // The card never resumes: the wait lasts the whole time-out.
    const int64_t llMs = oCard.llRaw(REG_TIMEOUT);
    if (llMs > 0)
        std::this_thread::sleep_for(std::chrono::milliseconds(llMs));
    return oError.dwSet(ERR_TIMEOUT, REG_COMMAND, static_cast<int32_t>(CMD_WAIT),
                        QStringLiteral("Timeout of the %1 %2 after %3 ms")
                            .arg(QLatin1String(szWhat), QLatin1String(szDirection(m_dwDirection)))
                            .arg(llMs));
}

uint32_t SimTransfer::dwMoveBlock(SimCard& oCard, SimError& oError)
{
    (void)oCard;
    if (m_dwDirection == TO_CARD) {
        if (!m_oMemory.bWrite(m_qwBrdOffs, m_pbyBuffer, m_qwLen))
            return oError.dwSet(ERR_NO_HOST_MEMORY, 0, 0,
                                QStringLiteral("The host has no memory left to back the card's memory"));
    } else {
        m_oMemory.vRead(m_qwBrdOffs, m_pbyBuffer, m_qwLen);
    }
    m_aqwMoved[m_dwDirection] += m_qwLen;
    m_bBlockDone = true;
    return SimErr::OK;
}

uint32_t SimTransfer::dwPump(SimCard& oCard, SimError& oError)
{
    if (!m_bRunning || m_qwNotify == 0)
        return SimErr::OK;
    uint64_t qwMove = qwAllowed(m_dwDirection, qwPossible(oCard));
    if (m_oPacing.bLimited()) {
        // The data path's time is spent or forfeited: a card that had
        // nothing to move cannot move more later.
        const SimPacing::Clock::time_point tNow = SimPacing::Clock::now();
        const uint64_t qwBudget = m_oPacing.qwStreamBudget(m_tCursor, tNow);
        if (qwMove < qwBudget) {
            m_tCursor = tNow;
        } else {
            qwMove = qwBudget;
            m_tCursor = m_oPacing.tStreamReached(m_tCursor, qwMove);
        }
    }
    const bool bFifoCard = bFifoCardMode(oCard);
    if (m_dwDirection == TO_CARD) {
        // In the FIFO modes the stream leaves through the outputs; otherwise
        // it is stored in the on-board memory.
        if (!bFifoCard && !bCopyRingToMemory(qwMove))
            return oError.dwSet(ERR_NO_HOST_MEMORY, 0, 0,
                                QStringLiteral("The host has no memory left to back the card's memory"));
        m_qwUserBytes -= qwMove;
    } else {
        if (bFifoCard)
            vFillTestData(qwMove);
        else
            vCopyMemoryToRing(qwMove);
        m_qwUserBytes += qwMove;
    }
    m_qwCardPos += qwMove;
    m_aqwMoved[m_dwDirection] += qwMove;
    return SimErr::OK;
}

void SimTransfer::vFillTestData(uint64_t qwBytes)
{
    // The test source writes a byte counting the notify blocks.
    uint64_t qwPos = m_qwCardPos;
    while (qwBytes > 0) {
        const uint64_t qwRing = qwPos % m_qwLen;
        const uint64_t qwPart = std::min(qwBytes, m_qwLen - qwRing);
        std::memset(m_pbyBuffer + qwRing, static_cast<int>((qwPos / m_qwNotify) & 0xFF), qwPart);
        qwPos += qwPart;
        qwBytes -= qwPart;
    }
}

uint32_t SimTransfer::dwHandToCard(SimCard& oCard, int64_t llBytes, SimError& oError)
{
    if (!m_bDefined || m_qwNotify == 0) {
        if (llBytes == 0)
            return SimErr::OK;
        return oError.dwSet(SimErr::INVALID_VALUE, REG_AVAIL_CARD_LEN, static_cast<int32_t>(llBytes),
                            QStringLiteral("No FIFO transfer is defined"));
    }
    const uint64_t qwLimit = m_dwDirection == TO_CARD ? m_qwLen - m_qwUserBytes : m_qwUserBytes;
    if (llBytes < 0 || static_cast<uint64_t>(llBytes) > qwLimit)
        return oError.dwSet(SimErr::INVALID_VALUE, REG_AVAIL_CARD_LEN, static_cast<int32_t>(llBytes),
                            QStringLiteral("%1 bytes handed to the card, but only %2 are %3")
                                .arg(llBytes)
                                .arg(qwLimit)
                                .arg(m_dwDirection == TO_CARD ? QStringLiteral("free in the buffer")
                                                              : QStringLiteral("filled by the card")));
    if (m_dwDirection == TO_CARD)
        m_qwUserBytes += static_cast<uint64_t>(llBytes);
    else
        m_qwUserBytes -= static_cast<uint64_t>(llBytes);
    return dwPump(oCard, oError);
}

int64_t SimTransfer::llAvailUser(SimCard& oCard)
{
    if (!m_bDefined || m_qwNotify == 0)
        return 0;
    SimError oIgnored;
    dwPump(oCard, oIgnored);
    return static_cast<int64_t>(m_dwDirection == TO_CARD ? m_qwLen - m_qwUserBytes : m_qwUserBytes);
}

uint64_t SimTransfer::qwAllowed(uint32_t dwDirection, uint64_t qwWanted) const
{
    const int32_t lStall = m_oFaults.lStallDirection;
    if (m_oFaults.qwStallAfter == SimTransferFaults::NEVER ||
        (lStall != SimTransferFaults::BOTH && lStall != static_cast<int32_t>(dwDirection)))
        return qwWanted;
    const uint64_t qwMoved = m_aqwMoved[dwDirection];
    const uint64_t qwLeft = m_oFaults.qwStallAfter > qwMoved ? m_oFaults.qwStallAfter - qwMoved : 0;
    return std::min(qwWanted, qwLeft);
}

template <typename Fn> bool SimTransfer::bWalkRing(uint64_t qwBytes, Fn fnPart)
{
    // The stream position runs on through the ring and wraps at the end of
    // the card's memory: each part ends at whichever boundary comes first.
    const uint64_t qwMem = m_oMemory.qwSize();
    uint64_t qwPos = m_qwCardPos;
    while (qwBytes > 0) {
        const uint64_t qwRing = qwPos % m_qwLen;
        const uint64_t qwCard = (m_qwBrdOffs + qwPos) % qwMem;
        const uint64_t qwPart = std::min({qwBytes, m_qwLen - qwRing, qwMem - qwCard});
        if (!fnPart(qwCard, m_pbyBuffer + qwRing, qwPart))
            return false;
        qwPos += qwPart;
        qwBytes -= qwPart;
    }
    return true;
}

bool SimTransfer::bCopyRingToMemory(uint64_t qwBytes)
{
    return bWalkRing(qwBytes, [this](uint64_t qwCard, uint8_t* pbyRing, uint64_t qwPart) {
        return m_oMemory.bWrite(qwCard, pbyRing, qwPart);
    });
}

void SimTransfer::vCopyMemoryToRing(uint64_t qwBytes)
{
    bWalkRing(qwBytes, [this](uint64_t qwCard, uint8_t* pbyRing, uint64_t qwPart) {
        m_oMemory.vRead(qwCard, pbyRing, qwPart);
        return true;
    });
}

void SimTransfer::vReset()
{
    m_bDefined = false;
    m_bRunning = false;
    m_bCardRunning = false;
    m_bBlockDone = false;
    m_pbyBuffer = nullptr;
    m_qwCardPos = 0;
    m_qwUserBytes = 0;
    m_aqwMoved[TO_CARD] = 0;
    m_aqwMoved[FROM_CARD] = 0;
}
