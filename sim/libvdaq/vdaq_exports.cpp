// The 17 functions of the driver library. Each forwards to SimDriver and, when
// the log asks for it, leaves one line with its arguments and result.
#include "SimDriver.h"
#include "SimRegisters.h"

#include <cinttypes>
#include <cstdio>

namespace {

__attribute__((constructor)) void vOnLoad()
{
    SimDriver::vCaptureLoadEnvironment();
}

inline SimDriver& oDriver()
{
    return SimDriver::oInstance();
}

template <typename... Args> void vLogCall(const char* szFormat, Args... args)
{
    SimDriverLog& oLog = oDriver().oLog();
    if (!oLog.bCallsEnabled())
        return;
    char acLine[512];
    std::snprintf(acLine, sizeof acLine, szFormat, args...);
    oLog.vLine(acLine);
}

} // namespace

extern "C" {

drv_handle vdaq_hOpen(const char* szDeviceName)
{
    const drv_handle hDevice = oDriver().hOpen(szDeviceName);
    vLogCall("vdaq_hOpen(\"%.100s\") -> %u", szDeviceName ? szDeviceName : "(null)", hDevice);
    return hDevice;
}

void vdaq_vClose(drv_handle hDevice)
{
    oDriver().vClose(hDevice);
    vLogCall("vdaq_vClose(%u)", hDevice);
}

uint32_t vdaq_dwSetParam_i32(drv_handle hDevice, int32_t lRegister, int32_t lValue)
{
    const uint32_t dwResult = oDriver().dwSetParam(hDevice, lRegister, lValue);
    vLogCall("vdaq_dwSetParam_i32(%u, %d, %d) -> %u", hDevice, lRegister, lValue, dwResult);
    return dwResult;
}

uint32_t vdaq_dwSetParam_i64(drv_handle hDevice, int32_t lRegister, int64_t llValue)
{
    const uint32_t dwResult = oDriver().dwSetParam(hDevice, lRegister, llValue);
    vLogCall("vdaq_dwSetParam_i64(%u, %d, %" PRId64 ") -> %u", hDevice, lRegister, llValue, dwResult);
    return dwResult;
}

uint32_t vdaq_dwSetParam_ptr(drv_handle hDevice, int32_t lRegister, void* pvBuffer, uint64_t qwLen)
{
    const uint32_t dwResult = oDriver().dwSetParamPtr(hDevice, lRegister, pvBuffer, qwLen);
    vLogCall("vdaq_dwSetParam_ptr(%u, %d, %p, %" PRIu64 ") -> %u", hDevice, lRegister, pvBuffer, qwLen, dwResult);
    return dwResult;
}

uint32_t vdaq_dwGetParam_i32(drv_handle hDevice, int32_t lRegister, int32_t* plValue)
{
    int64_t llValue = 0;
    uint32_t dwResult = oDriver().dwGetParam(hDevice, lRegister, llValue);
    if (dwResult == 0 && plValue)
        *plValue = static_cast<int32_t>(llValue);
    vLogCall("vdaq_dwGetParam_i32(%u, %d) -> %u, value %d", hDevice, lRegister, dwResult,
             static_cast<int32_t>(llValue));
    return dwResult;
}

uint32_t vdaq_dwGetParam_i64(drv_handle hDevice, int32_t lRegister, int64_t* pllValue)
{
    int64_t llValue = 0;
    const uint32_t dwResult = oDriver().dwGetParam(hDevice, lRegister, llValue);
    if (dwResult == 0 && pllValue)
        *pllValue = llValue;
    vLogCall("vdaq_dwGetParam_i64(%u, %d) -> %u, value %" PRId64, hDevice, lRegister, dwResult, llValue);
    return dwResult;
}

uint32_t vdaq_dwGetParam_ptr(drv_handle hDevice, int32_t lRegister, void* pvBuffer, uint64_t qwLen)
{
    const uint32_t dwResult = oDriver().dwGetParamPtr(hDevice, lRegister, pvBuffer, qwLen);
    vLogCall("vdaq_dwGetParam_ptr(%u, %d, %p, %" PRIu64 ") -> %u", hDevice, lRegister, pvBuffer, qwLen, dwResult);
    return dwResult;
}

uint32_t vdaq_dwDefTransfer_i64(drv_handle hDevice, uint32_t dwBufType, uint32_t dwDirection, uint32_t dwNotifySize,
                                void* pvDataBuffer, uint64_t qwBrdOffs, uint64_t qwTransferLen)
{
    const uint32_t dwResult =
        oDriver().dwDefTransfer(hDevice, dwBufType, dwDirection, dwNotifySize, pvDataBuffer, qwBrdOffs, qwTransferLen);
    // The log line of buffer type 4000 is its own record.
    if (!(hDevice == 0 && dwBufType == SimReg::BUF_LOGLINE))
        vLogCall("vdaq_dwDefTransfer_i64(%u, %u, %u, %u, %p, %" PRIu64 ", %" PRIu64 ") -> %u", hDevice, dwBufType,
                 dwDirection, dwNotifySize, pvDataBuffer, qwBrdOffs, qwTransferLen, dwResult);
    return dwResult;
}

uint32_t vdaq_dwInvalidateBuf(drv_handle hDevice, uint32_t dwBufType)
{
    const uint32_t dwResult = oDriver().dwInvalidateBuf(hDevice, dwBufType);
    vLogCall("vdaq_dwInvalidateBuf(%u, %u) -> %u", hDevice, dwBufType, dwResult);
    return dwResult;
}

uint32_t vdaq_dwGetErrorInfo_i32(drv_handle hDevice, uint32_t* pdwErrorReg, int32_t* plErrorValue,
                                 char* pszErrorTextBuffer)
{
    const uint32_t dwResult = oDriver().dwGetErrorInfo(hDevice, pdwErrorReg, plErrorValue, pszErrorTextBuffer);
    vLogCall("vdaq_dwGetErrorInfo_i32(%u) -> %u \"%.200s\"", hDevice, dwResult,
             pszErrorTextBuffer ? pszErrorTextBuffer : "");
    return dwResult;
}

uint32_t vdaq_dwCalibration(drv_handle hDevice, uint32_t dwCode, uint32_t dwValue, uint32_t dwMode, int32_t lArg4,
                            int32_t lArg5, uint32_t dwArg6, VDAQ_PROGRESS_CB pfnProgress)
{
    const uint32_t dwResult =
        oDriver().dwCalibration(hDevice, dwCode, dwValue, dwMode, lArg4, lArg5, dwArg6, pfnProgress);
    vLogCall("vdaq_dwCalibration(%u, %u, %u, %u, %d, %d, %u) -> %u", hDevice, dwCode, dwValue, dwMode, lArg4, lArg5,
             dwArg6, dwResult);
    return dwResult;
}

uint32_t vdaq_dwGetContBuf_i64(drv_handle hDevice, uint32_t dwBufType, void** ppvDataBuffer, uint64_t* pqwContBufLen)
{
    const uint32_t dwResult = oDriver().dwGetContBuf(hDevice, dwBufType, ppvDataBuffer, pqwContBufLen);
    vLogCall("vdaq_dwGetContBuf_i64(%u, %u) -> %u, length %" PRIu64, hDevice, dwBufType, dwResult,
             pqwContBufLen ? *pqwContBufLen : 0);
    return dwResult;
}

uint32_t vdaq_dwDiscovery(char** pszVisaString, uint32_t dwMaxNumRemoteCards, uint32_t dwMaxVisaStringLen,
                          uint32_t dwTimeout_ms)
{
    const uint32_t dwResult =
        oDriver().dwDiscovery(pszVisaString, dwMaxNumRemoteCards, dwMaxVisaStringLen, dwTimeout_ms);
    vLogCall("vdaq_dwDiscovery(%p, %u, %u, %u) -> %u", static_cast<void*>(pszVisaString), dwMaxNumRemoteCards,
             dwMaxVisaStringLen, dwTimeout_ms, dwResult);
    return dwResult;
}

uint32_t vdaq_dwSendIDNRequest(char** pszIdnString, uint32_t dwIdnStringCount, uint32_t dwMaxIdnStringLen)
{
    const uint32_t dwResult = oDriver().dwSendIdnRequest(pszIdnString, dwIdnStringCount, dwMaxIdnStringLen);
    vLogCall("vdaq_dwSendIDNRequest(%p, %u, %u) -> %u", static_cast<void*>(pszIdnString), dwIdnStringCount,
             dwMaxIdnStringLen, dwResult);
    return dwResult;
}

uint32_t vdaq_dwReadConfig(drv_handle hDevice, uint32_t dwConfig, void* pvBuffer, uint32_t dwLen,
                           VDAQ_PROGRESS_CB pfnProgress)
{
    (void)pfnProgress; // reading is quick, no progress
    const uint32_t dwResult = oDriver().dwReadConfig(hDevice, dwConfig, pvBuffer, dwLen);
    vLogCall("vdaq_dwReadConfig(%u, %u, %p, %u) -> %u", hDevice, dwConfig, pvBuffer, dwLen, dwResult);
    return dwResult;
}

uint32_t vdaq_dwWriteConfig(drv_handle hDevice, uint32_t dwConfig, void* pvBuffer, uint32_t dwLen,
                            VDAQ_PROGRESS_CB pfnProgress)
{
    const uint32_t dwResult = oDriver().dwWriteConfig(hDevice, dwConfig, pvBuffer, dwLen, pfnProgress);
    vLogCall("vdaq_dwWriteConfig(%u, %u, %p, %u) -> %u", hDevice, dwConfig, pvBuffer, dwLen, dwResult);
    return dwResult;
}

} // extern "C"
