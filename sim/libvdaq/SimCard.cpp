/*
 * Implements a simulated card as maps from register number to a plain value, hook, selector bank
 * or text buffer, plus configuration blocks, a lazily allocated continuous buffer, an optional
 * transfer model and an optional calibration model. The public calls take m_oMutex and answer from
 * these maps in a fixed order of precedence. Hooks run inside that lock and must use the raw
 * accessors. Set-up calls and raw accessors take no lock, so they are for building the card or for
 * code that already holds the lock (hooks, vLocked). One configuration-write check is shared by
 * every card under its own mutex.
 */
#include "SimCard.h"

#include "SimRegisters.h"
#include "SimTransfer.h"

#include <cstdlib>
#include <cstring>

namespace {
// Guards g_fnConfigCheck, which is shared by all cards in the process.
std::mutex g_oCheckMutex;
SimCard::ConfigWriteCheck g_fnConfigCheck;

// Fill value for configuration bytes that were never stored.
constexpr uint32_t CONFIG_ERASED_BYTE = 0xFF;
// Alignment and rounding unit of the continuous buffer.
constexpr uint64_t PAGE_SIZE = 4096;
} // namespace

SimCard::SimCard(const SimCardSpec& oSpec) : m_oSpec(oSpec) {}

SimCard::~SimCard()
{
    // Releases the continuous buffer allocated by dwGetContBuf; nothing else in this class frees
    // it.
    std::free(m_pvContBuf);
}

void SimCard::vDefine(int32_t lReg, int64_t llValue, bool bWritable)
{
    // Replaces value and writability together, so redefining a writable register without true
    // makes it read-only.
    m_oRegisters[lReg] = SimRegister{llValue, bWritable};
}

void SimCard::vRemove(int32_t lReg)
{
    // Removes every kind of register at that number; configuration blocks are not touched.
    m_oRegisters.erase(lReg);
    m_oHooks.erase(lReg);
    m_oBanks.erase(lReg);
    m_oBuffers.erase(lReg);
}

void SimCard::vSetHook(int32_t lReg, SimRegisterHook oHook)
{
    m_oHooks[lReg] = std::move(oHook);
}

void SimCard::vSetBank(int32_t lReg, SimRegisterBank oBank)
{
    m_oBanks[lReg] = std::move(oBank);
}

void SimCard::vSetBuffer(int32_t lReg, SimBufferRegister oBuffer)
{
    m_oBuffers[lReg] = std::move(oBuffer);
}

void SimCard::vSetConfigBlock(uint32_t dwBlock, const QByteArray& baData)
{
    m_oConfigBlocks[dwBlock] = baData;
}

void SimCard::vSetConfigHook(uint32_t dwBlock, SimConfigHook oHook)
{
    m_oConfigHooks[dwBlock] = std::move(oHook);
}

bool SimCard::bHasRaw(int32_t lReg) const
{
    return m_oRegisters.count(lReg) != 0;
}

int64_t SimCard::llRaw(int32_t lReg) const
{
    const auto it = m_oRegisters.find(lReg);
    // Undefined registers read as 0. There is no lock here, so callers must hold the card lock.
    return it == m_oRegisters.end() ? 0 : it->second.llValue;
}

void SimCard::vSetRaw(int32_t lReg, int64_t llValue)
{
    // Creates the register when it is absent, and then it is read-only because SimRegister
    // defaults to not writable.
    m_oRegisters[lReg].llValue = llValue;
}

void SimCard::vSetConfigWriteCheck(ConfigWriteCheck fnCheck)
{
    std::lock_guard<std::mutex> oLock(g_oCheckMutex);
    g_fnConfigCheck = std::move(fnCheck);
}

uint32_t SimCard::dwMissing(int32_t lReg, SimError& oError) const
{
    return oError.dwSet(
        SimErr::INVALID_REGISTER, lReg, 0,
        QStringLiteral("Register %1 is not available on this card (%2)").arg(lReg).arg(m_oSpec.sOrigin));
}

uint32_t SimCard::dwGetParam(int32_t lReg, int64_t& llValue, SimError& oError)
{
    std::lock_guard<std::mutex> oLock(m_oMutex);
    // Precedence is a hook's reader, then a plain value, then a bank, else INVALID_REGISTER. A
    // hook with only fnWrite falls through to the stored value.
    if (!m_oHooks.empty()) {
        const auto itHook = m_oHooks.find(lReg);
        if (itHook != m_oHooks.end() && itHook->second.fnRead)
            return itHook->second.fnRead(*this, llValue, oError);
    }
    const auto it = m_oRegisters.find(lReg);
    if (it != m_oRegisters.end()) {
        llValue = it->second.llValue;
        return SimErr::OK;
    }
    const auto itBank = m_oBanks.find(lReg);
    if (itBank != m_oBanks.end()) {
        // The selector is read raw because the lock is already held. With the default paths,
        // PATH_SELECT 1 gives the second entry, 4 for PATH_RANGES; PATH_SELECT 2 fails with
        // INVALID_VALUE carrying 2.
        const int64_t llIndex = llRaw(itBank->second.lSelector);
        if (llIndex < 0 || llIndex >= itBank->second.allValues.size())
            return oError.dwSet(SimErr::INVALID_VALUE, lReg, static_cast<int32_t>(llIndex),
                                QStringLiteral("Register %1: selection %2 in register %3 is out of range")
                                    .arg(lReg)
                                    .arg(llIndex)
                                    .arg(itBank->second.lSelector));
        llValue = itBank->second.allValues.at(static_cast<int>(llIndex));
        return SimErr::OK;
    }
    return dwMissing(lReg, oError);
}

uint32_t SimCard::dwSetParam(int32_t lReg, int64_t llValue, SimError& oError)
{
    std::lock_guard<std::mutex> oLock(m_oMutex);
    // Writes go only to a hook's writer or a plain register; bank and buffer registers are
    // reported as missing here.
    const auto itHook = m_oHooks.find(lReg);
    if (itHook != m_oHooks.end() && itHook->second.fnWrite)
        return itHook->second.fnWrite(*this, llValue, oError);
    const auto it = m_oRegisters.find(lReg);
    if (it == m_oRegisters.end())
        return dwMissing(lReg, oError);
    // The read-only refusal carries the rejected value in the error.
    if (!it->second.bWritable)
        return oError.dwSet(SimErr::READ_ONLY, lReg, static_cast<int32_t>(llValue),
                            QStringLiteral("Register %1 is read-only").arg(lReg));
    it->second.llValue = llValue;
    return SimErr::OK;
}

uint32_t SimCard::dwGetParamPtr(int32_t lReg, void* pvBuffer, uint64_t qwLen, SimError& oError)
{
    std::lock_guard<std::mutex> oLock(m_oMutex);
    const auto it = m_oBuffers.find(lReg);
    if (it == m_oBuffers.end())
        return dwMissing(lReg, oError);
    // A zero length is refused because qwLen - 1 below would wrap around.
    if (!pvBuffer || qwLen == 0)
        return oError.dwSet(SimErr::INVALID_ARGUMENT, lReg, 0,
                            QStringLiteral("Register %1: no buffer given").arg(lReg));
    // Selector 0 means key 0. A key without text yields an empty text, so only the terminator is
    // written.
    const int64_t llKey = it->second.lSelector ? llRaw(it->second.lSelector) : 0;
    const QByteArray baText = it->second.oTexts.value(llKey);
    // Always a terminated text, cut to the caller's buffer.
    const uint64_t qwCopy = std::min<uint64_t>(static_cast<uint64_t>(baText.size()), qwLen - 1);
    // For example, a 17-byte text copied into qwLen 8 gives 7 bytes with the terminator at index
    // 7.
    std::memcpy(pvBuffer, baText.constData(), qwCopy);
    static_cast<char*>(pvBuffer)[qwCopy] = '\0';
    return SimErr::OK;
}

uint32_t SimCard::dwReadConfig(uint32_t dwBlock, void* pvBuffer, uint32_t dwLen, SimError& oError)
{
    // A null buffer is accepted only with zero length.
    if (!pvBuffer && dwLen)
        return oError.dwSet(SimErr::INVALID_ARGUMENT, 0, static_cast<int32_t>(dwBlock),
                            QStringLiteral("Reading configuration block %1: no buffer given").arg(dwBlock));
    std::lock_guard<std::mutex> oLock(m_oMutex);
    const auto itHook = m_oConfigHooks.find(dwBlock);
    // The access hook can refuse the read before anything is written to the buffer.
    if (itHook != m_oConfigHooks.end() && itHook->second.fnAccess) {
        const uint32_t dwRefused = itHook->second.fnAccess(*this, dwBlock, oError);
        if (dwRefused != SimErr::OK)
            return dwRefused;
    }
    // A block never written reads like erased flash.
    std::memset(pvBuffer, CONFIG_ERASED_BYTE, dwLen);
    // Stored bytes overwrite the fill from the start: 3 stored bytes read with dwLen 8 give those
    // 3 bytes followed by five 0xFF; a longer block is cut to dwLen.
    const auto it = m_oConfigBlocks.find(dwBlock);
    if (it != m_oConfigBlocks.end())
        std::memcpy(pvBuffer, it->second.constData(), std::min<size_t>(dwLen, static_cast<size_t>(it->second.size())));
    return SimErr::OK;
}

uint32_t SimCard::dwWriteConfig(uint32_t dwBlock, const void* pvBuffer, uint32_t dwLen, VDAQ_PROGRESS_CB pfnProgress,
                                SimError& oError)
{
    if (!pvBuffer && dwLen)
        return oError.dwSet(SimErr::INVALID_ARGUMENT, 0, static_cast<int32_t>(dwBlock),
                            QStringLiteral("Writing configuration block %1: no buffer given").arg(dwBlock));
    // Copied before any check, so the same bytes are checked, stored and passed to fnWritten.
    const QByteArray baData(static_cast<const char*>(pvBuffer), static_cast<int>(dwLen));
    const auto itHook = m_oConfigHooks.find(dwBlock);
    const SimConfigHook* poHook = itHook != m_oConfigHooks.end() ? &itHook->second : nullptr;
    // The access hook runs under the card lock, as in dwReadConfig; the lock is released before
    // the slower steps below.
    if (poHook && poHook->fnAccess) {
        std::lock_guard<std::mutex> oLock(m_oMutex);
        const uint32_t dwRefused = poHook->fnAccess(*this, dwBlock, oError);
        if (dwRefused != SimErr::OK)
            return dwRefused;
    }
    // Blocks listed in the spec fail as unverified flash, before the process-wide check runs.
    if (m_oSpec.adwFailingConfigWrites.contains(dwBlock))
        return oError.dwSet(
            SimErr::CONFIG_ERROR, 0, static_cast<int32_t>(dwBlock),
            QStringLiteral("Writing configuration block %1 failed: flash does not verify").arg(dwBlock));
    ConfigWriteCheck fnCheck;
    {
        // The check is copied under its mutex and then run without it, so it may take its time,
        // and a replacement set meanwhile does not affect this call.
        std::lock_guard<std::mutex> oCheckLock(g_oCheckMutex);
        fnCheck = g_fnConfigCheck;
    }
    if (fnCheck) {
        QString sError;
        const uint32_t dwResult = fnCheck(*this, dwBlock, baData, sError);
        if (dwResult != SimErr::OK)
            return oError.dwSet(dwResult, 0, static_cast<int32_t>(dwBlock), sError);
    }
    // Progress in ten steps; the caller may stop the write.
    if (pfnProgress) {
        // Eleven calls (0, 10, ... 100) with no text; a non-zero answer at any of them, even at
        // 100, leaves the block unstored.
        for (int32_t lStep = 0; lStep <= 100; lStep += 10) {
            if (pfnProgress(lStep, nullptr) != 0)
                return oError.dwSet(
                    SimErr::ABORTED, 0, static_cast<int32_t>(dwBlock),
                    QStringLiteral("Writing configuration block %1 stopped by the caller").arg(dwBlock));
        }
    }
    // Every earlier return stores nothing; storing and fnWritten happen under one lock.
    std::lock_guard<std::mutex> oLock(m_oMutex);
    m_oConfigBlocks[dwBlock] = baData;
    if (poHook && poHook->fnWritten)
        poHook->fnWritten(*this, dwBlock, baData);
    return SimErr::OK;
}

uint32_t SimCard::dwGetContBuf(uint32_t dwBufType, void** ppvBuffer, uint64_t* pqwLen, SimError& oError)
{
    if (!ppvBuffer || !pqwLen)
        return oError.dwSet(SimErr::INVALID_ARGUMENT, 0, static_cast<int32_t>(dwBufType),
                            QStringLiteral("Continuous buffer: no result pointers given"));
    std::lock_guard<std::mutex> oLock(m_oMutex);
    // Only BUF_DATA has a length; any other type reports a null buffer and 0.
    const uint64_t qwLen = dwBufType == SimReg::BUF_DATA ? m_oSpec.qwContBufBytes : 0;
    if (qwLen && !m_pvContBuf) {
        // Allocated once, on the first request, rounded up to whole pages and zeroed: 10000 bytes
        // become 12288. Later calls return the same pointer.
        const uint64_t qwAlloc = (qwLen + PAGE_SIZE - 1) / PAGE_SIZE * PAGE_SIZE;
        m_pvContBuf = std::aligned_alloc(PAGE_SIZE, qwAlloc);
        if (m_pvContBuf)
            std::memset(m_pvContBuf, 0, qwAlloc);
    }
    *ppvBuffer = qwLen ? m_pvContBuf : nullptr;
    *pqwLen = m_pvContBuf ? qwLen : 0;
    // A failed allocation still returns OK, with length 0.
    return SimErr::OK;
}

void SimCard::vSetTransfer(std::unique_ptr<SimTransfer> poTransfer)
{
    m_poTransfer = std::move(poTransfer);
}

uint32_t SimCard::dwDefTransfer(uint32_t dwBufType, uint32_t dwDirection, uint32_t dwNotifySize, void* pvBuffer,
                                uint64_t qwBrdOffs, uint64_t qwLen, SimError& oError)
{
    std::lock_guard<std::mutex> oLock(m_oMutex);
    // Without a transfer model the base class answers; both paths run under the card lock.
    if (!m_poTransfer)
        return SimDevice::dwDefTransfer(dwBufType, dwDirection, dwNotifySize, pvBuffer, qwBrdOffs, qwLen, oError);
    return m_poTransfer->dwDefine(*this, dwBufType, dwDirection, dwNotifySize, pvBuffer, qwBrdOffs, qwLen, oError);
}

std::map<int32_t, int64_t> SimCard::oRegisterSnapshot() const
{
    std::lock_guard<std::mutex> oLock(m_oMutex);
    std::map<int32_t, int64_t> oResult;
    // Plain registers only, ordered by number; hooks, banks and buffers are left out.
    for (const auto& oEntry : m_oRegisters)
        oResult[oEntry.first] = oEntry.second.llValue;
    return oResult;
}

void SimCard::vSetCalibration(CalibrationModel fnCalibration)
{
    m_fnCalibration = std::move(fnCalibration);
}

uint32_t SimCard::dwCalibration(uint32_t dwCode, uint32_t dwValue, uint32_t dwMode, int32_t lArg4, int32_t lArg5,
                                uint32_t dwArg6, VDAQ_PROGRESS_CB pfnProgress, SimError& oError)
{
    // Runs the model without taking the lock; dwValue, lArg4, lArg5 and dwArg6 are not passed on.
    if (!m_fnCalibration)
        return SimDevice::dwCalibration(dwCode, dwValue, dwMode, lArg4, lArg5, dwArg6, pfnProgress, oError);
    return m_fnCalibration(*this, dwCode, dwMode, pfnProgress, oError);
}

void SimCard::vLocked(const std::function<void(SimCard&)>& fn)
{
    // fn must not call the card's locking public methods, because std::mutex is not recursive.
    std::lock_guard<std::mutex> oLock(m_oMutex);
    fn(*this);
}
