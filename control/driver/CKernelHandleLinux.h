#ifndef CKERNELHANDLELINUX_H
#define CKERNELHANDLELINUX_H

#include "control/driver/CKernelHandleBase.h"
#include "control/driver/vdaq_api.h"

namespace vdaqctrlcenter {

// The kernel channel on Linux: requests go through KernelTransport to the
// device socket of the card (found by board number in the interface class's
// folder) or over the descriptor that the driver library hands out for an
// open card (register 200131).
class CKernelHandleLinux : public CKernelHandleBase
{
public:
    static constexpr int32_t REG_KERNEL_HANDLE = 200131;
    static constexpr uint32_t kMaxTransferTest = 0x3C00000;

    enum OpenStatus : int32_t
    {
        OPEN_OK = 0,
        OPEN_IN_USE = 1,
        OPEN_FAILED = 2,
        OPEN_NO_DEVICE = 3
    };

    CKernelHandleLinux() = default;
    ~CKernelHandleLinux() override;
    CKernelHandleLinux(const CKernelHandleLinux&) = delete;
    CKernelHandleLinux& operator=(const CKernelHandleLinux&) = delete;

    // The channel of a card that the driver library has open: wraps the
    // library's kernel handle in a connection that is not limited (a failed
    // read leaves a connection without a device). The channel owns the
    // descriptor the library handed out. The caller knows the card's
    // interface generation (1 or 2) from its series.
    static CKernelHandleLinux* poForOpenCard(drv_handle hDrv, int32_t lGeneration);

    // Board number of a device name: its first run of decimal digits, else 0.
    static int32_t lBoardNumber(const char* szDeviceName);

    KernelConnection* GetKernelConnection() override;
    bool KernelOpen(const char* szDeviceName, const char* szMessageName, int32_t lGeneration, bool bLimited) override;
    void KernelClose() override;
    int32_t GetBoardCount(int32_t lGeneration) override;
    void KernelGetDeviceProperties(uint32_t* pdwBus, uint32_t* pdwSlot, uint32_t* pdwDevice,
                                   uint32_t* pdwFunction) override;
    uint32_t KernelGetVersion(uint32_t* pdwInterfaceVersion, uint32_t* pdw64Bit) override;
    uint32_t dwKernelGetMaxDMABuffers() override;
    uint32_t KernelRegistryRead(int32_t lSetting, uint32_t* pdwValue) override;
    uint32_t KernelRegistryWrite(int32_t lSetting, uint32_t dwValue) override;
    const char* GetDevicePath() override;
    uint32_t KernelReadSingle(uint32_t dwCommand, uint32_t dwOffset, uint32_t& dwValue) override;
    uint32_t KernelReadWriteList(const uint32_t* pdwCommands, const uint32_t* pdwOffsets, uint32_t* pdwData,
                                 uint32_t dwLength, uint32_t dwCount) override;
    uint32_t KernelTransferTest(void* pvData, uint32_t dwDirection, uint32_t dwLength) override;
    uint32_t KernelDMAReadStatus(uint32_t* pdwCardStatus, uint64_t* pqwFifo, uint64_t* pqwDma0, uint64_t* pqwDma1,
                                 uint32_t dwValue1, uint32_t dwValue2) override;
    uint32_t KernelEventInit() override;
    bool KernelEventWait() override;
    void KernelEventSignal() override;
    void KernelEventClose() override;
    void KernelDMAConfig(uint32_t dwChannel, uint32_t dwWidth) override;
    void KernelDMASetBuffer(uint32_t dwChannel, bool bRead, void* pvBuffer, uint64_t qwLength) override;
    void KernelDMAGetContBuffer(uint32_t dwChannel, void** ppvBuffer, uint64_t* pqwLength) override;
    void KernelDMAStart(uint32_t dwChannel, uint64_t qwPosition, uint64_t qwValue, uint32_t dwPage) override;
    void KernelDMAStop(uint32_t dwChannel) override;
    void KernelDMASetPos(uint32_t dwChannel, uint64_t qwPosition, uint8_t byFlag) override;
    void KernelDMAClear(uint32_t dwChannel) override;
    uint32_t KernelWriteSingle(uint32_t dwCommand, uint32_t dwOffset, uint32_t dwValue) override;
    uint32_t KernelEEPromWriteEnable(uint32_t dwOn) override;
    uint32_t KernelEEPromWriteEnable2(uint32_t dwOn) override;

    int32_t lKind() const { return m_lKind; }
    int32_t lOpenStatus() const { return m_lOpenStatus; }
    int32_t lDmaChannelOffset() const { return m_lDmaChannelOffset; }

private:
    // A request on the connection; 0 or the error code. Nothing is sent
    // without a device.
    uint32_t dwSend(uint32_t dwCode, const void* pvIn, uint32_t dwInLen, void* pvOut, uint32_t dwOutLen,
                    uint32_t* pdwReturned = nullptr);
    bool bUsable(bool bRefusedWhenLimited) const;
    int32_t hKernel() const { return m_pstKernel ? m_pstKernel->hDevice : 0; }

    int32_t m_lKind = 1;
    int32_t m_lDmaChannelOffset = 0;
    int32_t m_lOpenStatus = OPEN_NO_DEVICE;
    char m_szDevicePath[260] = {};
    KernelConnection* m_pstKernel = nullptr;
};

} // namespace vdaqctrlcenter

#endif
