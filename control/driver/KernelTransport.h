#ifndef KERNELTRANSPORT_H
#define KERNELTRANSPORT_H

#include <QString>
#include <cstdint>
#include <sys/uio.h>

namespace vdaqctrlcenter {

// Control codes of the kernel driver of the older card generations (device
// type 0xB200). The two write-enable codes at the end open the bridge EEPROM
// for writing, one per JTAG interface generation of the card.
namespace KernelCode {
constexpr uint32_t GET_VERSION = 0xB2002C00;
constexpr uint32_t OPEN_CONNECTION = 0xB2002C04;
constexpr uint32_t CLOSE_CONNECTION = 0xB2002C08;
constexpr uint32_t READ_1 = 0xB2002C0C;
constexpr uint32_t WRITE_2 = 0xB2002C10;
constexpr uint32_t READ_3 = 0xB2002C14;
constexpr uint32_t WRITE_4 = 0xB2002C18;
constexpr uint32_t READ_5 = 0xB2002C1C;
constexpr uint32_t WRITE_6 = 0xB2002C20;
constexpr uint32_t READ_WRITE_LIST_GEN2 = 0xB2002C24;
constexpr uint32_t GET_MAX_DMA_BUFFERS = 0xB2002C28;
constexpr uint32_t TRANSFER_TEST_TO_CARD = 0xB2002C2D;
constexpr uint32_t TRANSFER_TEST_FROM_CARD = 0xB2002C32;
constexpr uint32_t GET_DEVICE_PROPERTIES = 0xB2002C34;
constexpr uint32_t EVENT_INIT = 0xB2002C40;
constexpr uint32_t DMA_CONFIG = 0xB2002C44;
constexpr uint32_t DMA_STOP = 0xB2002C50;
constexpr uint32_t DMA_CLEAR = 0xB2002C5C;
constexpr uint32_t READ_WRITE_LIST_GEN1 = 0xB2002C64;
constexpr uint32_t DMA_SET_BUFFER = 0xB2002C68;
constexpr uint32_t DMA_GET_CONT_BUFFER = 0xB2002C6C;
constexpr uint32_t REGISTRY_READ = 0xB2002C70;
constexpr uint32_t REGISTRY_WRITE = 0xB2002C74;
constexpr uint32_t DMA_READ_STATUS = 0xB2002C78;
constexpr uint32_t DMA_SET_POS = 0xB2002C7C;
constexpr uint32_t DMA_START = 0xB2002C80;
constexpr uint32_t EEPROM_WRITE_ENABLE_1 = 0xB2002C84;
constexpr uint32_t EEPROM_WRITE_ENABLE_2 = 0xB2002C88;
} // namespace KernelCode

// Word 0 of the open and close requests of a normal connection.
constexpr uint32_t kKernelConnectionMagic = 0x4B445631;

constexpr uint32_t kKernelRecordShort = 20;
constexpr uint32_t kKernelRecordLong = 40;

// The way requests reach a kernel device on Linux: one stream socket per
// connection. A request is a header (magic "VKRQ", control code, input
// length, output length, request number) and the input bytes; the answer a
// header (magic "VKRP", status: 0 or an errno value, output length, the
// request's number) and at most the asked output bytes. The number ties each
// answer to its request: an answer sent twice can never pass for the next. Records that carry addresses in the Windows
// driver's interface (the register list of generation 1) send the lists themselves after the record, as a driver would
// copy them in. Tests run it unprivileged and in parallel: the device sockets live under the runtime folder.
class KernelTransport
{
public:
    static constexpr uint32_t kRequestMagic = 0x51524B56;
    static constexpr uint32_t kReplyMagic = 0x50524B56;
    static constexpr uint32_t kMaxPayload = 256u << 20;

    // Folder of the device sockets of an interface class:
    // $XDG_RUNTIME_DIR/vdaq-kernel/<class>, the class in braces.
    static QString sDeviceFolder(int32_t lGeneration);
    static const char* szInterfaceClass(int32_t lGeneration);

    // Time a request may take from its first byte sent to the last byte of
    // the answer: 10 s unless VDAQ_KERNEL_TIMEOUT_MS or the setter says
    // otherwise (a value <= 0 restores the default).
    static int lReplyTimeoutMs();
    static void vSetReplyTimeoutMs(int lMs);

    // Connects to a device socket; -1 with the errno value in lError.
    static int lConnect(const char* szPath, int& lError);

    // One request; returns 0 or an errno value: EPROTO for an answer of the
    // wrong length or form, ETIMEDOUT when the device does not answer within
    // the reply time-out, EPIPE when its end closed. After any of these the
    // connection is shut down: no later answer can be taken from a broken
    // exchange. Without pdwReturned a granted request's answer must have
    // exactly dwOutLen bytes; with it, or for a refused request, at most that
    // many (their count goes to pdwReturned).
    // No send raises SIGPIPE.
    static int lRequest(int lFd, uint32_t dwCode, const iovec* pstIn, int lInCount, void* pvOut, uint32_t dwOutLen,
                        uint32_t* pdwReturned);
};

} // namespace vdaqctrlcenter

#endif
