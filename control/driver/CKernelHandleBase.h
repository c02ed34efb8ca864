#ifndef CKERNELHANDLEBASE_H
#define CKERNELHANDLEBASE_H

#include <cstdint>

namespace vdaqctrlcenter {

// A connection to the kernel driver: the device (a descriptor on Linux), an
// event (0 when none) and whether it is limited. A limited connection refuses
// DMA, event, status and transfer-test operations without a request.
struct KernelConnection
{
    int32_t hDevice = -1;
    int32_t hEvent = 0;
    uint8_t bLimited = 0;
};

// The direct channel to the kernel driver of a card of the older generations,
// past the driver library. Operations return 0 or the system's error code
// where they return a code; a channel without a connection does nothing.
class CKernelHandleBase
{
public:
    virtual ~CKernelHandleBase();
    virtual KernelConnection* GetKernelConnection();
    virtual bool KernelOpen(const char* szDeviceName, const char* szMessageName, int32_t lGeneration,
                            bool bLimited) = 0;
    virtual void KernelClose() = 0;
    virtual int32_t GetBoardCount(int32_t lGeneration) = 0;
    virtual void KernelGetDeviceProperties(uint32_t* pdwBus, uint32_t* pdwSlot, uint32_t* pdwDevice,
                                           uint32_t* pdwFunction) = 0;
    virtual uint32_t KernelGetVersion(uint32_t* pdwInterfaceVersion, uint32_t* pdw64Bit) = 0;
    virtual uint32_t dwKernelGetMaxDMABuffers() = 0;
    virtual uint32_t KernelRegistryRead(int32_t lSetting, uint32_t* pdwValue) = 0;
    virtual uint32_t KernelRegistryWrite(int32_t lSetting, uint32_t dwValue) = 0;
    virtual const char* GetDevicePath();
    // A register read: 0 and the value, or the error code (the value is then
    // 0 and must not be used).
    virtual uint32_t KernelReadSingle(uint32_t dwCommand, uint32_t dwOffset, uint32_t& dwValue) = 0;
    virtual uint32_t KernelReadWriteList(const uint32_t* pdwCommands, const uint32_t* pdwOffsets, uint32_t* pdwData,
                                         uint32_t dwLength, uint32_t dwCount) = 0;
    virtual uint32_t KernelTransferTest(void* pvData, uint32_t dwDirection, uint32_t dwLength) = 0;
    virtual uint32_t KernelDMAReadStatus(uint32_t* pdwCardStatus, uint64_t* pqwFifo, uint64_t* pqwDma0,
                                         uint64_t* pqwDma1, uint32_t dwValue1, uint32_t dwValue2) = 0;
    virtual uint32_t KernelEventInit() = 0;
    // Waits for the connection's event, at most the channel's reply time-out;
    // false when it did not come.
    virtual bool KernelEventWait() = 0;
    virtual void KernelEventSignal() = 0;
    virtual void KernelEventClose() = 0;
    virtual void KernelDMAConfig(uint32_t dwChannel, uint32_t dwWidth) = 0;
    virtual void KernelDMASetBuffer(uint32_t dwChannel, bool bRead, void* pvBuffer, uint64_t qwLength) = 0;
    virtual void KernelDMAGetContBuffer(uint32_t dwChannel, void** ppvBuffer, uint64_t* pqwLength) = 0;
    virtual void KernelDMAStart(uint32_t dwChannel, uint64_t qwPosition, uint64_t qwValue, uint32_t dwPage) = 0;
    virtual void KernelDMAStop(uint32_t dwChannel) = 0;
    virtual void KernelDMASetPos(uint32_t dwChannel, uint64_t qwPosition, uint8_t byFlag) = 0;
    virtual void KernelDMAClear(uint32_t dwChannel) = 0;
    virtual uint32_t KernelWriteSingle(uint32_t dwCommand, uint32_t dwOffset, uint32_t dwValue) = 0;
    // Write enable of the bridge EEPROM (1 before a write, 0 after): the first
    // for cards whose JTAG interface has signature 0, the second for 64.
    virtual uint32_t KernelEEPromWriteEnable(uint32_t dwOn) = 0;
    virtual uint32_t KernelEEPromWriteEnable2(uint32_t dwOn) = 0;
};

} // namespace vdaqctrlcenter

#endif
