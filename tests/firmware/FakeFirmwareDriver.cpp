#include "FakeFirmwareDriver.h"

#include "control/driver/VdaqLibrary.h"
#include "control/firmware/update/FirmwareComponent.h"

#include <cstring>

namespace FakeFirmwareDriver {

namespace {

constexpr drv_handle kHandle = 7;

drv_handle hOpen(const char*)
{
    return state().bOpenFails ? 0 : kHandle;
}

void vClose(drv_handle) {}

uint32_t dwGetParam_i32(drv_handle, int32_t lReg, int32_t* plValue)
{
    *plValue = lReg == VDAQ_REG_DRIVER_VERSION ? static_cast<int32_t>(state().dwDriverVersion) : 0;
    return 0;
}

uint32_t dwSetParam_i32(drv_handle, int32_t, int32_t)
{
    return 0;
}

uint32_t dwGetErrorInfo_i32(drv_handle, uint32_t*, int32_t*, char* pszText)
{
    if (pszText)
        std::strcpy(pszText, "fake driver error");
    return 0;
}

uint32_t dwReadConfig(drv_handle, uint32_t dwConfig, void* pvBuffer, uint32_t dwLen, VDAQ_PROGRESS_CB)
{
    State& s = state();
    if (s.oNotFitted.contains(dwConfig))
        return FWU_DRV_ERR_NOT_FITTED;
    if (s.oReadErrors.contains(dwConfig))
        return s.oReadErrors.value(dwConfig);
    std::memset(pvBuffer, 0, dwLen);
    const auto it = s.oBlocks.find(dwConfig);
    if (it != s.oBlocks.end())
        std::memcpy(pvBuffer, it->second.constData(), std::min<size_t>(dwLen, size_t(it->second.size())));
    return 0;
}

uint32_t dwWriteConfig(drv_handle, uint32_t dwConfig, void* pvBuffer, uint32_t dwLen, VDAQ_PROGRESS_CB pfnProgress)
{
    State& s = state();
    if (s.oNotFitted.contains(dwConfig))
        return FWU_DRV_ERR_NOT_FITTED;
    if (s.oWriteErrors.contains(dwConfig))
        return s.oWriteErrors.value(dwConfig);
    if (pfnProgress) {
        for (int32_t lPercent : {0, 50, 100})
            s.alCallbackAnswers.append(pfnProgress(lPercent, nullptr));
    }
    const QByteArray baData(static_cast<const char*>(pvBuffer), static_cast<int>(dwLen));
    s.aoWrites.append({dwConfig, baData});
    s.oBlocks[dwConfig] = baData;
    return 0;
}

} // namespace

State& state()
{
    static State s_oState;
    return s_oState;
}

void vInstall()
{
    state() = State();
    g_oVdaq = VdaqFunctions();
    g_oVdaq.hOpen = &hOpen;
    g_oVdaq.vClose = &vClose;
    g_oVdaq.dwGetParam_i32 = &dwGetParam_i32;
    g_oVdaq.dwSetParam_i32 = &dwSetParam_i32;
    g_oVdaq.dwGetErrorInfo_i32 = &dwGetErrorInfo_i32;
    g_oVdaq.dwReadConfig = &dwReadConfig;
    g_oVdaq.dwWriteConfig = &dwWriteConfig;
}

uint32_t dwWord(const QByteArray& ba, int lOffset)
{
    uint32_t dw = 0;
    if (lOffset + 4 <= ba.size())
        std::memcpy(&dw, ba.constData() + lOffset, 4);
    return dw;
}

void vPutWord(QByteArray& ba, int lOffset, uint32_t dw)
{
    if (lOffset + 4 <= ba.size())
        std::memcpy(ba.data() + lOffset, &dw, 4);
}

QList<uint32_t> imageWrites()
{
    QList<uint32_t> adw;
    for (const Write& o : state().aoWrites) {
        if (o.dwConfig >= CFG_FW_CONTROL && o.dwConfig != CFG_MODULE_B_INFO)
            adw.append(o.dwConfig);
    }
    return adw;
}

QByteArray lastWrite(uint32_t dwConfig)
{
    const QList<Write>& ao = state().aoWrites;
    for (int i = ao.size() - 1; i >= 0; --i) {
        if (ao[i].dwConfig == dwConfig)
            return ao[i].baData;
    }
    return QByteArray();
}

} // namespace FakeFirmwareDriver
