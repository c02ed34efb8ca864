#include "FakeDriver.h"

#include "control/driver/VdaqLibrary.h"

#include <cstring>

namespace FakeDriver {
namespace {

constexpr uint32_t ERR_NO_REGISTER = 3;
constexpr int32_t REG_PATH_SELECT = 3121;

struct Session
{
    int32_t lDevice = -1; // index of the open device
    int32_t lPath = 0;
};

State g_oState;
QHash<uint32_t, Session> g_oSessions;
uint32_t g_dwNextHandle = 1;
uint32_t g_dwLastError = 0;
QByteArray g_baLastErrorText;
int32_t g_lLastFailed = -1; // device whose open failed last

bool bPathRegister(int32_t lRegister)
{
    return lRegister == 3000 || lRegister == 3101 || (lRegister >= 4000 && lRegister < 4400);
}

uint32_t dwLookup(drv_handle hDevice, int32_t lRegister, int64_t& llValue)
{
    if (!hDevice) {
        if (g_oState.oNullRegs.contains(lRegister)) {
            llValue = g_oState.oNullRegs.value(lRegister);
            return 0;
        }
        if (g_lLastFailed >= 0 && g_oState.aoDevices[g_lLastFailed].oRegs.contains(lRegister)) {
            llValue = g_oState.aoDevices[g_lLastFailed].oRegs.value(lRegister);
            return 0;
        }
        return ERR_NO_REGISTER;
    }
    const auto it = g_oSessions.constFind(hDevice);
    if (it == g_oSessions.constEnd())
        return ERR_NO_REGISTER;
    const Device& oDevice = g_oState.aoDevices[it->lDevice];
    if (bPathRegister(lRegister)) {
        const QHash<int32_t, int64_t> oPath = oDevice.oPathRegs.value(it->lPath);
        if (!oPath.contains(lRegister))
            return ERR_NO_REGISTER;
        llValue = oPath.value(lRegister);
        return 0;
    }
    if (!oDevice.oRegs.contains(lRegister))
        return ERR_NO_REGISTER;
    llValue = oDevice.oRegs.value(lRegister);
    return 0;
}

drv_handle hOpen(const char* szName)
{
    ++g_oState.lCalls;
    g_oState.asOpened << QString::fromLatin1(szName);
    for (int32_t l = 0; l < g_oState.aoDevices.size(); ++l) {
        const Device& oDevice = g_oState.aoDevices[l];
        if (oDevice.baName != szName)
            continue;
        if (oDevice.bOpenFails) {
            g_dwLastError = oDevice.dwOpenError;
            g_baLastErrorText = oDevice.baErrorText;
            g_lLastFailed = l;
            return 0;
        }
        const uint32_t hHandle = g_dwNextHandle++;
        g_oSessions.insert(hHandle, Session{l, 0});
        g_oState.oOpenHandles.insert(hHandle);
        return hHandle;
    }
    g_dwLastError = 10;
    g_baLastErrorText = "no device";
    g_lLastFailed = -1;
    return 0;
}

void vClose(drv_handle hDevice)
{
    ++g_oState.lCalls;
    g_oSessions.remove(hDevice);
    g_oState.oOpenHandles.remove(hDevice);
}

uint32_t dwSetParam_i32(drv_handle hDevice, int32_t lRegister, int32_t lValue)
{
    ++g_oState.lCalls;
    g_oState.aoWrites.append(qMakePair(lRegister, lValue));
    if (hDevice && lRegister == REG_PATH_SELECT && g_oSessions.contains(hDevice))
        g_oSessions[hDevice].lPath = lValue;
    return 0;
}

uint32_t dwSetParam_i64(drv_handle, int32_t, int64_t)
{
    ++g_oState.lCalls;
    return 0;
}

uint32_t dwSetParam_ptr(drv_handle, int32_t, void*, uint64_t)
{
    ++g_oState.lCalls;
    return 0;
}

uint32_t dwGetParam_i32(drv_handle hDevice, int32_t lRegister, int32_t* plValue)
{
    ++g_oState.lCalls;
    ++g_oState.oReads[lRegister];
    int64_t llValue = 0;
    const uint32_t dwError = dwLookup(hDevice, lRegister, llValue);
    if (!dwError)
        *plValue = static_cast<int32_t>(llValue);
    return dwError;
}

uint32_t dwGetParam_i64(drv_handle hDevice, int32_t lRegister, int64_t* pllValue)
{
    ++g_oState.lCalls;
    ++g_oState.oReads[lRegister];
    return dwLookup(hDevice, lRegister, *pllValue);
}

uint32_t dwGetParam_ptr(drv_handle hDevice, int32_t lRegister, void* pvBuffer, uint64_t qwLen)
{
    ++g_oState.lCalls;
    const auto it = g_oSessions.constFind(hDevice);
    if (lRegister != 210102 || it == g_oSessions.constEnd())
        return ERR_NO_REGISTER;
    // Fills the whole buffer when the text is as long: no terminator.
    const QByteArray& baText = g_oState.aoDevices[it->lDevice].baCustomText;
    const uint64_t qwCopy = qMin<uint64_t>(qwLen, static_cast<uint64_t>(baText.size()) + 1);
    std::memcpy(pvBuffer, baText.constData(), static_cast<size_t>(qMin<uint64_t>(qwCopy, baText.size() + 1)));
    return 0;
}

uint32_t dwDefTransfer_i64(drv_handle, uint32_t, uint32_t, uint32_t, void*, uint64_t, uint64_t)
{
    ++g_oState.lCalls;
    return 0;
}

uint32_t dwInvalidateBuf(drv_handle, uint32_t)
{
    ++g_oState.lCalls;
    return 0;
}

uint32_t dwGetErrorInfo_i32(drv_handle, uint32_t* pdwRegister, int32_t* plValue, char* pszText)
{
    ++g_oState.lCalls;
    if (pdwRegister)
        *pdwRegister = 0;
    if (plValue)
        *plValue = 0;
    // The caller's buffer holds VDAQ_ERRORTEXT_LEN bytes; a longer text fills it.
    const int32_t lCopy = qMin(g_baLastErrorText.size(), VDAQ_ERRORTEXT_LEN);
    std::memcpy(pszText, g_baLastErrorText.constData(), static_cast<size_t>(lCopy));
    if (lCopy < VDAQ_ERRORTEXT_LEN)
        pszText[lCopy] = '\0';
    return g_dwLastError;
}

uint32_t dwCalibration(drv_handle, uint32_t, uint32_t, uint32_t, int32_t, int32_t, uint32_t, VDAQ_PROGRESS_CB)
{
    ++g_oState.lCalls;
    return 0;
}

uint32_t dwGetContBuf_i64(drv_handle hDevice, uint32_t, void** ppvBuffer, uint64_t* pqwLen)
{
    ++g_oState.lCalls;
    const auto it = g_oSessions.constFind(hDevice);
    if (it == g_oSessions.constEnd() || g_oState.aoDevices[it->lDevice].llContBufLen < 0)
        return ERR_NO_REGISTER;
    *ppvBuffer = nullptr;
    *pqwLen = static_cast<uint64_t>(g_oState.aoDevices[it->lDevice].llContBufLen);
    return 0;
}

uint32_t dwDiscovery(char**, uint32_t, uint32_t, uint32_t)
{
    ++g_oState.lCalls;
    return 0;
}

uint32_t dwSendIDNRequest(char**, uint32_t, uint32_t)
{
    ++g_oState.lCalls;
    return 0;
}

uint32_t dwReadConfig(drv_handle, uint32_t, void*, uint32_t, VDAQ_PROGRESS_CB)
{
    ++g_oState.lCalls;
    return 0;
}

uint32_t dwWriteConfig(drv_handle, uint32_t, void*, uint32_t, VDAQ_PROGRESS_CB)
{
    ++g_oState.lCalls;
    return 0;
}

} // namespace

State& oState()
{
    return g_oState;
}

void vReset()
{
    g_oState = State();
    g_oSessions.clear();
    g_dwNextHandle = 1;
    g_dwLastError = 0;
    g_baLastErrorText.clear();
    g_lLastFailed = -1;
}

void vInstall()
{
    vReset();
    g_oVdaq.hOpen = hOpen;
    g_oVdaq.vClose = vClose;
    g_oVdaq.dwSetParam_i32 = dwSetParam_i32;
    g_oVdaq.dwSetParam_i64 = dwSetParam_i64;
    g_oVdaq.dwSetParam_ptr = dwSetParam_ptr;
    g_oVdaq.dwGetParam_i32 = dwGetParam_i32;
    g_oVdaq.dwGetParam_i64 = dwGetParam_i64;
    g_oVdaq.dwGetParam_ptr = dwGetParam_ptr;
    g_oVdaq.dwDefTransfer_i64 = dwDefTransfer_i64;
    g_oVdaq.dwInvalidateBuf = dwInvalidateBuf;
    g_oVdaq.dwGetErrorInfo_i32 = dwGetErrorInfo_i32;
    g_oVdaq.dwCalibration = dwCalibration;
    g_oVdaq.dwGetContBuf_i64 = dwGetContBuf_i64;
    g_oVdaq.dwDiscovery = dwDiscovery;
    g_oVdaq.dwSendIDNRequest = dwSendIDNRequest;
    g_oVdaq.dwReadConfig = dwReadConfig;
    g_oVdaq.dwWriteConfig = dwWriteConfig;
}

Device& oAdd(const QByteArray& baName)
{
    Device oDevice;
    oDevice.baName = baName;
    g_oState.aoDevices.append(oDevice);
    return g_oState.aoDevices.last();
}

Device& oAddCard(const QByteArray& baName, int32_t lCardType, int32_t lSerialNumber)
{
    Device& oDevice = oAdd(baName);
    oDevice.oRegs.insert(2000, lCardType);
    oDevice.oRegs.insert(2030, lSerialNumber);
    oDevice.oRegs.insert(1175, 0);
    oDevice.oRegs.insert(2120, 0);
    oDevice.oRegs.insert(200124, 0);
    return oDevice;
}

Device& oAddFailure(const QByteArray& baName, uint32_t dwCode, const QByteArray& baText)
{
    Device& oDevice = oAdd(baName);
    oDevice.bOpenFails = true;
    oDevice.dwOpenError = dwCode;
    oDevice.baErrorText = baText;
    return oDevice;
}

} // namespace FakeDriver
