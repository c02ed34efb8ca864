#include "control/diagnostics/CMemTestThread.h"

#include "control/core/CardInfo.h"
#include "control/core/StartOptions.h"
#include "control/driver/TransferBuffer.h"
#include "control/driver/VdaqLibrary.h"

#include <QElapsedTimer>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <ctime>

using namespace MemTest;

int32_t MemTest::lExitCodeForErrors(double dErrors)
{
    if (dErrors <= 0.0)
        return 1;
    if (dErrors >= 32001.0)
        return -32001;
    return -static_cast<int32_t>(dErrors);
}

uint32_t CMemTestThread::dwSet(int32_t lRegister, int32_t lValue)
{
    return g_oVdaq.dwSetParam_i32(m_hDrv, lRegister, lValue);
}

void CMemTestThread::vReport(double dProgress, uint32_t dwValue, bool bWait)
{
    SendJobInfo(dProgress, dwValue, false, &m_oReport, sizeof m_oReport, bWait);
}

void CMemTestThread::vMapBlock(uint64_t qwCardAddress, const uint32_t* pdwRead)
{
    m_oLoopMap.qwAddBlock(qwCardAddress, m_adwExpected.data(), pdwRead, BLOCK / 4);
    m_oAllMap.qwAddBlock(qwCardAddress, m_adwExpected.data(), pdwRead, BLOCK / 4);
}

uint32_t CMemTestThread::DoJob()
{
    if (!m_pstCard || m_pstCard->lDemo)
        return RESULT_DEMO_CARD;

    int32_t lDriverVersion = 0;
    g_oVdaq.dwGetParam_i32(m_hDrv, VDAQ_REG_DRIVER_VERSION, &lDriverVersion);
    const bool bFifo = lDriverVersion >= FIFO_MIN_DRIVER_VERSION;

    // The driver's continuous buffer when it is large enough, else our own.
    void* pvContBuf = nullptr;
    uint64_t qwContLen = 0;
    g_oVdaq.dwGetContBuf_i64(m_hDrv, BUFTYPE_DATA, &pvContBuf, &qwContLen);
    void* pvOwn = nullptr;
    if (pvContBuf && qwContLen >= BUFFER) {
        m_pdwBuffer = static_cast<uint32_t*>(pvContBuf);
    } else {
        pvOwn = AllocTransferBuffer(BUFFER, true);
        if (!pvOwn)
            return RESULT_NO_BUFFER;
        m_pdwBuffer = static_cast<uint32_t*>(pvOwn);
    }

    m_qwMemSize = static_cast<uint64_t>(std::max<int64_t>(0, m_pstCard->llMemSize));
    if (g_oStartOptions.bAutoMode && g_oStartOptions.lSizeA > 0)
        m_qwMemSize = static_cast<uint64_t>(g_oStartOptions.lSizeA) * 1024u;

    const auto tNow = static_cast<unsigned>(std::time(nullptr));
    std::srand(tNow);
    m_oPattern.vReset(tNow);
    m_oReport = MemTestReport();
    m_oAllMap.vClear();

    uint32_t dwResult = 0;
    uint32_t dwError = 0;
    int lLoop = 0;
    do {
        dwError = 0;
        uint64_t qwLoopErrors = 0;
        m_oLoopMap.vClear();
        const uint32_t dwPattern = static_cast<uint32_t>(std::rand()) * static_cast<uint32_t>(std::rand()) +
                                   static_cast<uint32_t>(std::rand());
        m_oReport.llCode = -static_cast<int64_t>(dwPattern & 0x7FFFFFFFu);
        vReport(0, dwError);

        dwError = dwSet(REG_COMMAND, CMD_RESET);
        if (!dwError)
            dwError = dwSet(REG_TEST_MODE, 1);
        if (!dwError)
            dwError = dwSet(REG_TIMEOUT, 1000);

        m_oReport.llCode = -2;
        vReport(0, dwError);
        const auto dwSeed = static_cast<uint32_t>(std::rand());
        std::srand(dwSeed);

        if (!dwError)
            dwError = bFifo ? dwWriteFifo(dwSeed) : dwWriteBlocks(dwPattern);
        // The card did not take the data: an interactive loop goes on with the
        // next loop at once, nothing counted. An unattended run ends with the
        // failure instead, or a harness would wait forever on a stalled card.
        if (bFifo && dwError == RESULT_TIMEOUT && m_bLoop && !m_bAbort && !g_oStartOptions.bAutoMode)
            continue;
        if (!bFifo && !dwError && !m_bAbort)
            dwError = dwSet(REG_COMMAND, CMD_DMA_STOP);

        if (!m_bAbort) {
            m_oReport.llCode = -1;
            vReport(50, dwError);
            // The read phase is announced once; the reports of its blocks
            // carry error counts only.
            m_oReport.llCode = 0;
            std::memset(m_pdwBuffer, 0, BUFFER);
            if (!dwError)
                dwError = bFifo ? dwReadFifo(dwSeed, qwLoopErrors) : dwReadBlocks(dwPattern, qwLoopErrors);
        }
        if (dwError)
            oVdaqErrorInfo(m_hDrv);

        if (!m_bAbort) {
            emit sigErrorMap(++lLoop, m_oLoopMap, m_oAllMap);
            if (m_bLoop) {
                if (m_oReport.llCode != 0)
                    vReport(100, dwError);
                ++m_oReport.lLoopsDone;
                if (qwLoopErrors)
                    ++m_oReport.lErrorLoops;
                m_oReport.dTotalErrors += static_cast<double>(qwLoopErrors);
                m_oReport.llCode = -3;
            }
            vReport(100, dwError, true);
        }

        dwResult = dwError ? dwError : (m_bAbort ? JOB_RESULT_ABORTED : dwResult);

        if (g_oStartOptions.bAutoMode && --g_oStartOptions.lLoops <= 0) {
            const double dErrors = m_bLoop ? m_oReport.dTotalErrors : static_cast<double>(qwLoopErrors);
            g_oStartOptions.lExitCode = lExitCodeForErrors(dErrors);
            break;
        }
    } while (m_bLoop && dwResult == 0);

    if (pvOwn)
        FreeTransferBuffer(pvOwn, BUFFER, true);
    m_pdwBuffer = nullptr;
    return dwResult;
}

uint32_t CMemTestThread::dwWriteBlocks(uint32_t dwPattern)
{
    for (uint64_t qwOffset = 0; qwOffset < m_qwMemSize && !m_bAbort; qwOffset += BLOCK) {
        vFillBlockPattern(m_pdwBuffer, BLOCK / 4, qwOffset, dwPattern);
        uint32_t dwError = g_oVdaq.dwDefTransfer_i64(m_hDrv, BUFTYPE_DATA, 0, 0, m_pdwBuffer, qwOffset, BLOCK);
        if (!dwError)
            dwError = dwSet(REG_COMMAND, CMD_DMA_START_WAIT);
        if (dwError)
            return dwError;
        const uint64_t qwPercent = qwOffset * 50 / m_qwMemSize;
        SendJobInfo(static_cast<double>(qwPercent), 0, false, nullptr, 0, false);
    }
    return 0;
}

uint32_t CMemTestThread::dwReadBlocks(uint32_t dwPattern, uint64_t& qwLoopErrors)
{
    for (uint64_t qwOffset = 0; qwOffset < m_qwMemSize && !m_bAbort; qwOffset += BLOCK) {
        std::memset(m_pdwBuffer, 0, BLOCK);
        uint32_t dwError = g_oVdaq.dwDefTransfer_i64(m_hDrv, BUFTYPE_DATA, 1, 0, m_pdwBuffer, qwOffset, BLOCK);
        if (!dwError)
            dwError = dwSet(REG_COMMAND, CMD_DMA_START_WAIT);
        if (dwError)
            return dwError;
        const uint64_t qwErrors = qwCountBlockDifferences(m_pdwBuffer, BLOCK / 4, qwOffset, dwPattern);
        if (qwErrors) {
            m_adwExpected.resize(BLOCK / 4);
            vFillBlockPattern(m_adwExpected.data(), BLOCK / 4, qwOffset, dwPattern);
            vMapBlock(qwOffset, m_pdwBuffer);
        }
        qwLoopErrors += qwErrors;
        m_oReport.llCode = qwErrors ? static_cast<int64_t>(qwLoopErrors) : 0;
        const uint64_t qwPercent = qwOffset * 50 / m_qwMemSize + 50;
        vReport(static_cast<double>(qwPercent), 0);
    }
    return 0;
}

uint32_t CMemTestThread::dwWriteFifo(uint32_t dwSeed)
{
    m_oPattern.vReset(dwSeed);
    uint32_t dwError =
        g_oVdaq.dwDefTransfer_i64(m_hDrv, BUFTYPE_DATA, 0, static_cast<uint32_t>(BLOCK), m_pdwBuffer, 0, BUFFER);
    if (!dwError)
        dwError = dwSet(REG_AVAIL_CARD_LEN, 0);
    int64_t llShown = -1;
    uint64_t qwWritten = 0;
    for (uint64_t i = 0; qwWritten < m_qwMemSize && !dwError && !m_bAbort; ++i) {
        m_oPattern.vFill(m_pdwBuffer + (i % 2) * (BLOCK / 4), BLOCK / 4);
        dwError = dwSet(REG_AVAIL_CARD_LEN, static_cast<int32_t>(BLOCK));
        qwWritten += BLOCK;
        const auto llProgress = std::llround(static_cast<double>(qwWritten) * 50.0 / static_cast<double>(m_qwMemSize));
        if (llProgress > llShown) {
            llShown = llProgress;
            SendJobInfo(static_cast<double>(llProgress), 0, false, nullptr, 0, false);
        }
        if (!dwError)
            dwError = dwSet(REG_COMMAND, i == 0 ? CMD_DMA_START : CMD_DMA_WAIT);
    }
    if (dwError || m_bAbort)
        return dwError;

    // The card has taken everything when the whole buffer is free again.
    QElapsedTimer oTimer;
    oTimer.start();
    for (;;) {
        int32_t lAvail = 0;
        dwError = g_oVdaq.dwGetParam_i32(m_hDrv, REG_AVAIL_USER_LEN, &lAvail);
        if (dwError || m_bAbort || static_cast<uint64_t>(lAvail) >= BUFFER)
            break;
        if (oTimer.elapsed() > 1000)
            return RESULT_TIMEOUT;
        QThread::usleep(100);
    }
    if (!dwError && !m_bAbort)
        dwError = dwSet(REG_COMMAND, CMD_DMA_STOP);
    return dwError;
}

uint32_t CMemTestThread::dwReadFifo(uint32_t dwSeed, uint64_t& qwLoopErrors)
{
    m_oPattern.vReset(dwSeed);
    uint32_t dwError =
        g_oVdaq.dwDefTransfer_i64(m_hDrv, BUFTYPE_DATA, 1, static_cast<uint32_t>(BLOCK), m_pdwBuffer, 0, BUFFER);
    if (!dwError)
        dwError = dwSet(REG_COMMAND, CMD_DMA_START_WAIT);
    int64_t llShown = -1;
    uint64_t qwRead = 0;
    for (uint64_t i = 0; qwRead < m_qwMemSize && !dwError && !m_bAbort; ++i) {
        const uint32_t* pdwHalf = m_pdwBuffer + (i % 2) * (BLOCK / 4);
        const uint32_t dwBlockState = m_oPattern.dwState();
        const uint64_t qwErrors = m_oPattern.qwCountDifferences(pdwHalf, BLOCK / 4);
        if (qwErrors) {
            m_adwExpected.resize(BLOCK / 4);
            MemTestPattern(dwBlockState).vFill(m_adwExpected.data(), BLOCK / 4);
            vMapBlock(qwRead, pdwHalf);
        }
        dwError = dwSet(REG_AVAIL_CARD_LEN, static_cast<int32_t>(BLOCK));
        qwRead += BLOCK;
        if (qwErrors) {
            qwLoopErrors += qwErrors;
            m_oReport.llCode = static_cast<int64_t>(qwLoopErrors);
        }
        const auto llProgress =
            50 + std::llround(static_cast<double>(qwRead) * 50.0 / static_cast<double>(m_qwMemSize));
        if (llProgress > llShown) {
            llShown = llProgress;
            vReport(static_cast<double>(llProgress), 0);
            m_oReport.llCode = 0;
        }
        if (!dwError)
            dwError = dwSet(REG_COMMAND, CMD_DMA_WAIT);
    }
    if (!dwError && !m_bAbort)
        dwError = dwSet(REG_COMMAND, CMD_DMA_STOP);
    return dwError;
}
