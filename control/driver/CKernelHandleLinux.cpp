/*
 * Implements the kernel channel on Linux by sending records of 32-bit words over a device
 * descriptor through KernelTransport, with one control code per operation. KernelOpen, or
 * poForOpenCard (which takes over the descriptor the driver library already holds), creates the
 * KernelConnection that every driver request needs; bUsable gates each request and refuses DMA,
 * event, status and transfer-test calls on a limited connection. Records are 5 or 10 words, with
 * 64-bit values split low word first, and replies are read back into a record of the same layout.
 * The channel offset chosen by KernelDMASetBuffer is added to the channel of later status, start,
 * stop, set-position and clear calls, so the buffer has to be set before them. The event is an
 * eventfd that KernelEventInit hands to the driver, KernelEventWait polls with a time-out, and
 * KernelEventSignal can wake.
 */
#include "control/driver/CKernelHandleLinux.h"

#include <QDir>
#include <QFile>
#include <cerrno>
#include <cstring>
#include <poll.h>
#include <sys/eventfd.h>
#include <unistd.h>

#include "common/TraceLog.h"
#include "control/driver/KernelTransport.h"
#include "control/driver/VdaqLibrary.h"

namespace vdaqctrlcenter {

namespace {

// Single accesses: command n maps to its control code; 0 for a command the
// driver does not know.
constexpr uint32_t g_adwReadCodes[] = {0, KernelCode::READ_1, 0, KernelCode::READ_3, 0, KernelCode::READ_5, 0};
// Write codes sit only at commands 2, 4 and 6, and read codes only at 1, 3 and 5, so no command
// number is both a read and a write.
constexpr uint32_t g_adwWriteCodes[] = {0, 0, KernelCode::WRITE_2, 0, KernelCode::WRITE_4, 0, KernelCode::WRITE_6};

// Setting 299000 selects 0x100 and 299001 selects 0x200; any other setting is not refused but is
// sent with selector 0.
constexpr uint32_t dwRegistrySelector(int32_t lSetting)
{
    return lSetting == 299000 ? 0x100 : lSetting == 299001 ? 0x200 : 0;
}

// Splits a 64-bit value low word first: for example 0x100000002 puts 2 in word lWord and 1 in word
// lWord + 1; qwGet64 joins the two words back in the same order.
void vPut64(uint32_t* pdwRecord, int lWord, uint64_t qwValue)
{
    pdwRecord[lWord] = static_cast<uint32_t>(qwValue);
    pdwRecord[lWord + 1] = static_cast<uint32_t>(qwValue >> 32);
}

uint64_t qwGet64(const uint32_t* pdwRecord, int lWord)
{
    return pdwRecord[lWord] | (static_cast<uint64_t>(pdwRecord[lWord + 1]) << 32);
}

} // namespace

// The event is closed before the connection because KernelEventClose finds the event through
// m_pstKernel, which KernelClose deletes and sets to null; in the reverse order the event
// descriptor would stay open.
CKernelHandleLinux::~CKernelHandleLinux()
{
    KernelEventClose();
    KernelClose();
}

// Reads the first run of decimal digits in the name and skips everything before it: "card12x"
// gives 12, while a null name or one without digits gives 0.
int32_t CKernelHandleLinux::lBoardNumber(const char* szDeviceName)
{
    if (!szDeviceName)
        return 0;
    const char* pc = szDeviceName;
    while (*pc && (*pc < '0' || *pc > '9'))
        ++pc;
    int64_t llNumber = 0;
    for (; *pc >= '0' && *pc <= '9'; ++pc) {
        llNumber = llNumber * 10 + (*pc - '0');
        // The value is checked after each digit, so it stops at INT32_MAX (for example, for
        // "99999999999") before the 64-bit sum could grow further.
        if (llNumber > INT32_MAX)
            return INT32_MAX;
    }
    return static_cast<int32_t>(llNumber);
}

// Wraps a card that the driver library already has open. The kernel descriptor is requested with
// REG_KERNEL_HANDLE and is kept only when the query succeeds and returns a value from 1 to
// INT32_MAX. Otherwise the handle is still returned, and its connection keeps hDevice -1, so
// bUsable refuses every request and m_lOpenStatus is not set. The connection is never limited, and
// the caller owns the returned object.
CKernelHandleLinux* CKernelHandleLinux::poForOpenCard(drv_handle hDrv, int32_t lGeneration)
{
    auto* poHandle = new CKernelHandleLinux;
    poHandle->m_lKind = lGeneration;
    poHandle->m_pstKernel = new KernelConnection;
    int64_t llKernel = 0;
    if (g_oVdaq.dwGetParam_i64 && hDrv && g_oVdaq.dwGetParam_i64(hDrv, REG_KERNEL_HANDLE, &llKernel) == 0 &&
        llKernel > 0 && llKernel <= INT32_MAX) {
        poHandle->m_pstKernel->hDevice = static_cast<int32_t>(llKernel);
        poHandle->m_lOpenStatus = OPEN_OK;
    } else if (TraceEnabled(TRACE_ERROR)) {
        TraceLine("KernelOpen: no kernel handle for the card (%u)\n", static_cast<unsigned>(hDrv));
    }
    return poHandle;
}

// Null after KernelClose or after a failed KernelOpen, until the next successful open.
KernelConnection* CKernelHandleLinux::GetKernelConnection()
{
    return m_pstKernel;
}

// Holds whatever the last KernelOpen copied in once its path checks passed; KernelClose does not
// clear it.
const char* CKernelHandleLinux::GetDevicePath()
{
    return m_szDevicePath;
}

// A descriptor of 0 or below counts as no connection, which matches the -1 default and the check
// in dwSend. Passing true also refuses a limited connection.
bool CKernelHandleLinux::bUsable(bool bRefusedWhenLimited) const
{
    if (!m_pstKernel || m_pstKernel->hDevice <= 0)
        return false;
    return !(bRefusedWhenLimited && m_pstKernel->bLimited);
}

// Sends one request with a single input piece; a null pvIn sends no input bytes, whatever dwInLen
// says. Without a descriptor the result is EBADF; otherwise the result of
// KernelTransport::lRequest is returned as the code.
uint32_t CKernelHandleLinux::dwSend(uint32_t dwCode, const void* pvIn, uint32_t dwInLen, void* pvOut, uint32_t dwOutLen,
                                    uint32_t* pdwReturned)
{
    if (!m_pstKernel || m_pstKernel->hDevice <= 0)
        return EBADF;
    const iovec stIn{const_cast<void*>(pvIn), pvIn ? dwInLen : 0};
    return static_cast<uint32_t>(
        KernelTransport::lRequest(m_pstKernel->hDevice, dwCode, &stIn, 1, pvOut, dwOutLen, pdwReturned));
}

// Counts the entries in the generation's device folder whose names read as integers, so "0" and
// "3" count and other names do not. QDir::System includes device nodes as well as plain files. A
// missing folder lists nothing and gives 0, and no connection is needed.
int32_t CKernelHandleLinux::GetBoardCount(int32_t lGeneration)
{
    const QDir oFolder(KernelTransport::sDeviceFolder(lGeneration));
    int32_t lCount = 0;
    for (const QString& sEntry : oFolder.entryList(QDir::System | QDir::Files)) {
        bool bNumber = false;
        sEntry.toInt(&bNumber);
        lCount += bNumber ? 1 : 0;
    }
    return lCount;
}

bool CKernelHandleLinux::KernelOpen(const char* szDeviceName, const char* szMessageName, int32_t lGeneration,
                                    bool bLimited)
{
    // Any earlier connection is dropped first, so the same handle can be opened again, even for
    // another board or generation.
    KernelClose();
    m_lKind = lGeneration;
    const int32_t lBoard = lBoardNumber(szDeviceName);
    if (TraceEnabled(TRACE_OPERATION))
        TraceLine("Opening board number %d\n", lBoard);

    // The interface with the board's index in the generation's class.
    const QString sFolder = KernelTransport::sDeviceFolder(lGeneration);
    // A missing class folder and a missing board entry both end with OPEN_NO_DEVICE, which lets a
    // caller tell a card that is absent from one that is busy.
    if (!QFileInfo(sFolder).isDir()) {
        if (TraceEnabled(TRACE_ERROR))
            TraceLine("SetupDiGetClassDevs failed: %x\n", static_cast<unsigned>(ENOENT));
        m_lOpenStatus = OPEN_NO_DEVICE;
        return false;
    }
    // For example, board 3 gives "<folder>/3" in the file system's encoding; decoding it again for
    // the existence check tests the same bytes that will be opened.
    const QByteArray baPath = QFile::encodeName(sFolder + QLatin1Char('/') + QString::number(lBoard));
    if (!QFileInfo::exists(QFile::decodeName(baPath))) {
        if (TraceEnabled(TRACE_DETAIL))
            TraceLine("SetupDiEnumDeviceInterfaces failed: %x\n", static_cast<unsigned>(ENOENT));
        m_lOpenStatus = OPEN_NO_DEVICE;
        return false;
    }
    // The path is copied together with its terminating zero into the fixed m_szDevicePath, so a
    // path as long as the buffer or longer is refused rather than cut short.
    if (static_cast<size_t>(baPath.size()) >= sizeof(m_szDevicePath)) {
        if (TraceEnabled(TRACE_ERROR))
            TraceLine("Couldn't allocate %d bytes for device interface details.\n", baPath.size() + 1);
        m_lOpenStatus = OPEN_NO_DEVICE;
        return false;
    }
    std::memcpy(m_szDevicePath, baPath.constData(), static_cast<size_t>(baPath.size()) + 1);
    if (TraceEnabled(TRACE_OPERATION))
        TraceLine("  interface id: %s\n", m_szDevicePath);

    // Used only in trace lines: the message name, else the device name, else an empty string.
    const char* szName = szMessageName ? szMessageName : (szDeviceName ? szDeviceName : "");
    int lError = 0;
    const int lFd = KernelTransport::lConnect(m_szDevicePath, lError);
    if (lFd < 0) {
        if (TraceEnabled(TRACE_ERROR))
            TraceLine("KernelOpen %s: CreateFile failed (%u: %s)\n", szName, static_cast<unsigned>(lError),
                      std::strerror(lError));
        // ENOENT is taken as no device, EBUSY and ECONNREFUSED as a device in use, and every other
        // error as OPEN_FAILED.
        m_lOpenStatus = lError == ENOENT                              ? OPEN_NO_DEVICE
                        : (lError == EBUSY || lError == ECONNREFUSED) ? OPEN_IN_USE
                                                                      : OPEN_FAILED;
        return false;
    }

    // The first word is kKernelConnectionMagic for a full connection and 0 for a limited one, and
    // KernelClose sends the same first word. The reply is read back into this record.
    uint32_t adwRecord[5] = {bLimited ? 0u : kKernelConnectionMagic, 0, 0, 0, 0};
    const iovec stIn{adwRecord, sizeof(adwRecord)};
    const int lResult =
        KernelTransport::lRequest(lFd, KernelCode::OPEN_CONNECTION, &stIn, 1, adwRecord, sizeof(adwRecord), nullptr);
    // Every refusal of the open request is reported as OPEN_IN_USE. A close request is still sent
    // and the descriptor closed, so a failed open keeps no descriptor.
    if (lResult != 0) {
        if (TraceEnabled(TRACE_ERROR))
            TraceLine("KernelOpen %s: OpenDriver failed (%u: %s)\n", szName, static_cast<unsigned>(lResult),
                      std::strerror(lResult));
        m_lOpenStatus = OPEN_IN_USE;
        const uint32_t adwZero[5] = {};
        const iovec stZero{const_cast<uint32_t*>(adwZero), sizeof(adwZero)};
        KernelTransport::lRequest(lFd, KernelCode::CLOSE_CONNECTION, &stZero, 1, nullptr, 0, nullptr);
        ::close(lFd);
        return false;
    }
    // m_pstKernel is null here because of the KernelClose above, so nothing is replaced; the
    // handle owns the new connection until KernelClose deletes it.
    m_pstKernel = new KernelConnection;
    m_pstKernel->hDevice = lFd;
    m_pstKernel->bLimited = bLimited ? 1 : 0;
    m_lOpenStatus = OPEN_OK;
    if (TraceEnabled(TRACE_OPERATION))
        TraceLine("KernelOpen %x\n", static_cast<unsigned>(lFd));
    return true;
}

// The close request is sent and the descriptor closed only when one was opened; the connection is
// freed either way. A second call returns at once because m_pstKernel is then null. The event
// descriptor is not touched here.
void CKernelHandleLinux::KernelClose()
{
    if (!m_pstKernel)
        return;
    if (TraceEnabled(TRACE_OPERATION))
        TraceLine("Kernel Close %x\n", static_cast<unsigned>(hKernel()));
    if (m_pstKernel->hDevice > 0) {
        const uint32_t adwRecord[5] = {m_pstKernel->bLimited ? 0u : kKernelConnectionMagic, 0, 0, 0, 0};
        dwSend(KernelCode::CLOSE_CONNECTION, adwRecord, sizeof(adwRecord), nullptr, 0);
        ::close(m_pstKernel->hDevice);
    }
    delete m_pstKernel;
    m_pstKernel = nullptr;
}

// Also works on a limited connection. The reply must carry at least four words (16 bytes). On a
// short reply, a failed request or no connection, every output is left untouched, and a null
// output is skipped.
void CKernelHandleLinux::KernelGetDeviceProperties(uint32_t* pdwBus, uint32_t* pdwSlot, uint32_t* pdwDevice,
                                                   uint32_t* pdwFunction)
{
    if (!bUsable(false))
        return;
    uint32_t adwRecord[5] = {};
    uint32_t dwReturned = 0;
    const uint32_t dwResult =
        dwSend(KernelCode::GET_DEVICE_PROPERTIES, nullptr, 0, adwRecord, sizeof(adwRecord), &dwReturned);
    if (dwResult != 0 || dwReturned < 16) {
        if (TraceEnabled(TRACE_ERROR))
            TraceLine("GetDeviceProperties %x failed\n", static_cast<unsigned>(hKernel()));
        return;
    }
    if (pdwBus)
        *pdwBus = adwRecord[0];
    if (pdwSlot)
        *pdwSlot = adwRecord[1];
    if (pdwDevice)
        *pdwDevice = adwRecord[2];
    if (pdwFunction)
        *pdwFunction = adwRecord[3];
    if (TraceEnabled(TRACE_OPERATION))
        TraceLine("KernelGetDeviceProperties (hKernel:%x) -> %u/%u/%u/%u\n", static_cast<unsigned>(hKernel()),
                  adwRecord[0], adwRecord[1], adwRecord[2], adwRecord[3]);
}

// Returns reply word 0, puts the interface version from word 1 and the 64-bit flag from word 2
// into the outputs, and skips null outputs. A failure or no connection returns 0 and leaves the
// outputs untouched, so 0 also means unknown.
uint32_t CKernelHandleLinux::KernelGetVersion(uint32_t* pdwInterfaceVersion, uint32_t* pdw64Bit)
{
    if (!bUsable(false))
        return 0;
    uint32_t adwRecord[5] = {};
    const uint32_t dwResult = dwSend(KernelCode::GET_VERSION, nullptr, 0, adwRecord, sizeof(adwRecord));
    if (dwResult != 0) {
        if (TraceEnabled(TRACE_ERROR))
            TraceLine("KernelGetVersion (hKernel:%x) failed (%u)\n", static_cast<unsigned>(hKernel()), dwResult);
        return 0;
    }
    if (pdwInterfaceVersion)
        *pdwInterfaceVersion = adwRecord[1];
    if (pdw64Bit)
        *pdw64Bit = adwRecord[2];
    if (TraceEnabled(TRACE_OPERATION))
        TraceLine("KernelGetVersion (hKernel:%x) -> %x\n", static_cast<unsigned>(hKernel()), adwRecord[0]);
    return adwRecord[0];
}

// Returns 0 both when the request fails and when the driver reports none; a failed request is
// traced at error level.
uint32_t CKernelHandleLinux::dwKernelGetMaxDMABuffers()
{
    if (!bUsable(false))
        return 0;
    uint32_t adwRecord[5] = {};
    const uint32_t dwResult = dwSend(KernelCode::GET_MAX_DMA_BUFFERS, nullptr, 0, adwRecord, sizeof(adwRecord));
    if (TraceEnabled(dwResult ? TRACE_ERROR : TRACE_OPERATION))
        TraceLine("dwKernelGetMaxDMABuffers (hKernel:%x) -> %u\n", static_cast<unsigned>(hKernel()), adwRecord[0]);
    return dwResult ? 0 : adwRecord[0];
}

// Word 0 carries the selector and the value comes back in word 1. *pdwValue is written only on
// success and may be null; without a connection the result is EBADF.
uint32_t CKernelHandleLinux::KernelRegistryRead(int32_t lSetting, uint32_t* pdwValue)
{
    if (!bUsable(false))
        return EBADF;
    uint32_t adwRecord[5] = {dwRegistrySelector(lSetting), 0, 0, 0, 0};
    const uint32_t dwResult =
        dwSend(KernelCode::REGISTRY_READ, adwRecord, sizeof(adwRecord), adwRecord, sizeof(adwRecord));
    if (dwResult == 0 && pdwValue)
        *pdwValue = adwRecord[1];
    if (TraceEnabled(dwResult ? TRACE_ERROR : TRACE_OPERATION))
        TraceLine("KernelRegistryRead (hKernel:%x, Setting:%d) -> %d\n", static_cast<unsigned>(hKernel()), lSetting,
                  static_cast<int>(dwResult));
    return dwResult;
}

// The selector goes in word 0 and the value in word 1; the reply overwrites the record but is not
// read.
uint32_t CKernelHandleLinux::KernelRegistryWrite(int32_t lSetting, uint32_t dwValue)
{
    if (!bUsable(false))
        return EBADF;
    uint32_t adwRecord[5] = {dwRegistrySelector(lSetting), dwValue, 0, 0, 0};
    const uint32_t dwResult =
        dwSend(KernelCode::REGISTRY_WRITE, adwRecord, sizeof(adwRecord), adwRecord, sizeof(adwRecord));
    if (TraceEnabled(dwResult ? TRACE_ERROR : TRACE_OPERATION))
        TraceLine("KernelRegistryWrite (hKernel:%x, Setting:%d, Value:%u) -> %d\n", static_cast<unsigned>(hKernel()),
                  lSetting, dwValue, static_cast<int>(dwResult));
    return dwResult;
}

uint32_t CKernelHandleLinux::KernelReadSingle(uint32_t dwCommand, uint32_t dwOffset, uint32_t& dwValue)
{
    // Cleared first, so that every failure path, including EBADF and EINVAL, hands back 0.
    dwValue = 0;
    if (!bUsable(false))
        return EBADF;
    // Command 3 sends READ_3, while command 2, command 0 or any number from 7 up has no code and
    // gives EINVAL without a request.
    const uint32_t dwCode = dwCommand < 7 ? g_adwReadCodes[dwCommand] : 0;
    if (!dwCode) {
        if (TraceEnabled(TRACE_ERROR))
            TraceLine("KernelReadSingle %x: invalid command code %u\n", static_cast<unsigned>(hKernel()), dwCommand);
        return EINVAL;
    }
    // The offset goes in word 0, and the value read comes back in that same word.
    uint32_t adwRecord[5] = {dwOffset, 0, 0, 0, 0};
    const uint32_t dwResult = dwSend(dwCode, adwRecord, sizeof(adwRecord), adwRecord, sizeof(adwRecord));
    if (TraceEnabled(dwResult ? TRACE_ERROR : TRACE_OPERATION))
        TraceLine("KernelReadSingle (hKernel:%x, Cmd:%u, Offs:%x) -> %x (%d)\n", static_cast<unsigned>(hKernel()),
                  dwCommand, dwOffset, adwRecord[0], static_cast<int>(dwResult));
    if (dwResult == 0)
        dwValue = adwRecord[0];
    return dwResult;
}

uint32_t CKernelHandleLinux::KernelWriteSingle(uint32_t dwCommand, uint32_t dwOffset, uint32_t dwValue)
{
    if (!bUsable(false))
        return EBADF;
    // Any command without a write code, including the read commands 1, 3 and 5, gives EINVAL
    // without a request.
    const uint32_t dwCode = dwCommand < 7 ? g_adwWriteCodes[dwCommand] : 0;
    if (!dwCode) {
        if (TraceEnabled(TRACE_ERROR))
            TraceLine("KernelWriteSingle %x: invalid command code %u\n", static_cast<unsigned>(hKernel()), dwCommand);
        return EINVAL;
    }
    // The offset goes in word 0 and the value in word 1; no reply is asked for.
    const uint32_t adwRecord[5] = {dwOffset, dwValue, 0, 0, 0};
    const uint32_t dwResult = dwSend(dwCode, adwRecord, sizeof(adwRecord), nullptr, 0);
    if (TraceEnabled(dwResult ? TRACE_ERROR : TRACE_OPERATION))
        TraceLine("KernelWriteSingle (hKernel:%x, Cmd:%u, Offs:%x, Value:%x) -> %d\n", static_cast<unsigned>(hKernel()),
                  dwCommand, dwOffset, dwValue, static_cast<int>(dwResult));
    return dwResult;
}

uint32_t CKernelHandleLinux::KernelReadWriteList(const uint32_t* pdwCommands, const uint32_t* pdwOffsets,
                                                 uint32_t* pdwData, uint32_t dwLength, uint32_t dwCount)
{
    if (!bUsable(false))
        return EBADF;
    // A count of 0 means that dwLength is the number of entries: (dwLength 8, dwCount 0) moves 8
    // entries, and (8, 3) moves 3.
    const uint32_t dwEntries = dwCount ? dwCount : dwLength;
    // Null lists or no entries end with 0 and send nothing.
    if (!pdwCommands || !pdwOffsets || !pdwData || dwEntries == 0)
        return 0;
    // At most kMaxPayload / 16 entries are accepted; a longer list gives EINVAL without a request.
    if (dwEntries > KernelTransport::kMaxPayload / 16)
        return EINVAL;
    // The record as the driver's interface has it; the lists travel behind it.
    uint32_t adwRecord[10] = {};
    // Words 0-1, 2-3 and 4-5 hold the three list addresses and word 6 holds the count. The lists
    // follow as three more input pieces of 4 bytes per entry each, so 3 entries send 40 + 3 × 12 =
    // 76 bytes.
    vPut64(adwRecord, 0, reinterpret_cast<uintptr_t>(pdwCommands));
    vPut64(adwRecord, 2, reinterpret_cast<uintptr_t>(pdwOffsets));
    vPut64(adwRecord, 4, reinterpret_cast<uintptr_t>(pdwData));
    adwRecord[6] = dwEntries;
    const size_t uBytes = static_cast<size_t>(dwEntries) * 4;
    const iovec astIn[4] = {{adwRecord, sizeof(adwRecord)},
                            {const_cast<uint32_t*>(pdwCommands), uBytes},
                            {const_cast<uint32_t*>(pdwOffsets), uBytes},
                            {pdwData, uBytes}};
    // Generation 2 has its own code, and every other generation uses the generation-1 code. The
    // reply, up to one word per entry, is read into pdwData. This call also works on a limited
    // connection.
    const uint32_t dwCode = m_lKind == 2 ? KernelCode::READ_WRITE_LIST_GEN2 : KernelCode::READ_WRITE_LIST_GEN1;
    const uint32_t dwResult = static_cast<uint32_t>(KernelTransport::lRequest(
        m_pstKernel->hDevice, dwCode, astIn, 4, pdwData, static_cast<uint32_t>(uBytes), nullptr));
    if (TraceEnabled(dwResult ? TRACE_ERROR : TRACE_OPERATION))
        TraceLine("KernelReadWriteList (hKernel:%x, Len:%u) -> %d\n", static_cast<unsigned>(hKernel()), dwEntries,
                  static_cast<int>(dwResult));
    return dwResult;
}

uint32_t CKernelHandleLinux::KernelTransferTest(void* pvData, uint32_t dwDirection, uint32_t dwLength)
{
    // On a limited connection or without a connection this returns 0 with no transfer.
    if (!bUsable(true))
        return 0;
    // A length above kMaxTransferTest returns 8 without a request.
    if (dwLength > kMaxTransferTest)
        return 8;
    if (TraceEnabled(TRACE_OPERATION))
        TraceLine("KernelTransferTest (hKernel:%x, Data:%x, Dir:%d, Len:%d)\n", static_cast<unsigned>(hKernel()),
                  static_cast<unsigned>(reinterpret_cast<uintptr_t>(pvData)), static_cast<int>(dwDirection),
                  static_cast<int>(dwLength));
    // A non-zero direction reads from the card into pvData, and dwReturned is the number of bytes
    // received. Direction 0 sends pvData and takes the count done from reply word 0 (0 on
    // failure). The count is only traced, and the caller gets just the result code.
    const uint32_t dwCode = dwDirection ? KernelCode::TRANSFER_TEST_FROM_CARD : KernelCode::TRANSFER_TEST_TO_CARD;
    uint32_t dwReturned = 0;
    uint32_t dwResult = 0;
    if (dwDirection) {
        dwResult = dwSend(dwCode, nullptr, 0, pvData, dwLength, &dwReturned);
    } else {
        uint32_t adwDone[5] = {};
        dwResult = dwSend(dwCode, pvData, dwLength, adwDone, sizeof(adwDone));
        dwReturned = dwResult ? 0 : adwDone[0];
    }
    if (TraceEnabled(dwResult ? TRACE_ERROR : TRACE_OPERATION))
        TraceLine("KernelTransferTest (hKernel:%x, Data:%x, Dir:%d, Len:%d) %d transferred\n",
                  static_cast<unsigned>(hKernel()), static_cast<unsigned>(reinterpret_cast<uintptr_t>(pvData)),
                  static_cast<int>(dwDirection), static_cast<int>(dwLength), static_cast<int>(dwReturned));
    return dwResult;
}

uint32_t CKernelHandleLinux::KernelDMAReadStatus(uint32_t* pdwCardStatus, uint64_t* pqwFifo, uint64_t* pqwDma0,
                                                 uint64_t* pqwDma1, uint32_t dwValue1, uint32_t dwValue2)
{
    // On a limited connection or without a connection this returns 0 and leaves the outputs
    // untouched; a null output gives EINVAL.
    if (!bUsable(true))
        return 0;
    if (!pdwCardStatus || !pqwFifo || !pqwDma0 || !pqwDma1) {
        if (TraceEnabled(TRACE_ERROR))
            TraceLine("KernelDMAReadStatus Error: pdwXXX==NULL");
        return EINVAL;
    }
    // Word 0 is the channel offset set by the last KernelDMASetBuffer, and words 1 and 2 are the
    // two given values; the 10-word reply overwrites the record.
    uint32_t adwRecord[10] = {static_cast<uint32_t>(m_lDmaChannelOffset), dwValue1, dwValue2};
    const uint32_t dwResult =
        dwSend(KernelCode::DMA_READ_STATUS, adwRecord, sizeof(adwRecord), adwRecord, sizeof(adwRecord));
    // Outputs are written only on success. In generation 2 the FIFO is in words 0-1, the two DMA
    // values in 2-3 and 4-5, and the status in 6; otherwise the status is in word 0, followed by
    // the 64-bit values in 1-2, 3-4 and 5-6.
    if (dwResult == 0) {
        // Generation 1 puts the status first, generation 2 last.
        if (m_lKind == 2) {
            *pqwFifo = qwGet64(adwRecord, 0);
            *pqwDma0 = qwGet64(adwRecord, 2);
            *pqwDma1 = qwGet64(adwRecord, 4);
            *pdwCardStatus = adwRecord[6];
        } else {
            *pdwCardStatus = adwRecord[0];
            *pqwFifo = qwGet64(adwRecord, 1);
            *pqwDma0 = qwGet64(adwRecord, 3);
            *pqwDma1 = qwGet64(adwRecord, 5);
        }
    }
    if (TraceEnabled(dwResult ? TRACE_ERROR : TRACE_OPERATION))
        TraceLine("KernelDMAReadStatus (hKernel:%x) -> %d\n", static_cast<unsigned>(hKernel()),
                  static_cast<int>(dwResult));
    return dwResult;
}

uint32_t CKernelHandleLinux::KernelEventInit()
{
    if (!bUsable(true))
        return 0;
    // An eventfd with a count of 0 that is closed on exec; if it cannot be created, errno is
    // returned.
    const int lEvent = ::eventfd(0, EFD_CLOEXEC);
    if (lEvent < 0) {
        if (TraceEnabled(TRACE_ERROR))
            TraceLine("wKernelEventInit Error: 0x%x\n", static_cast<unsigned>(errno));
        return static_cast<uint32_t>(errno);
    }
    uint32_t adwRecord[10] = {};
    // The descriptor is handed to the driver in all three 64-bit slots, which are words 0 to 5.
    for (int i = 0; i < 3; ++i)
        vPut64(adwRecord, i * 2, static_cast<uint64_t>(lEvent));
    const uint32_t dwResult =
        dwSend(KernelCode::EVENT_INIT, adwRecord, sizeof(adwRecord), adwRecord, sizeof(adwRecord));
    // The new event replaces the old one only when the request succeeds and reply word 9 is 0.
    // Otherwise the new descriptor is closed and any earlier event stays in place.
    if (dwResult != 0 || adwRecord[9] != 0) {
        ::close(lEvent);
    } else {
        KernelEventClose();
        m_pstKernel->hEvent = lEvent;
    }
    if (TraceEnabled(dwResult ? TRACE_ERROR : TRACE_OPERATION))
        TraceLine("KernelEventInit (hKernel:%x) -> %d\n", static_cast<unsigned>(hKernel()), static_cast<int>(dwResult));
    return dwResult;
}

bool CKernelHandleLinux::KernelEventWait()
{
    // False without a connection, on a limited connection, or when KernelEventInit has not stored
    // an event.
    if (!bUsable(true) || m_pstKernel->hEvent <= 0)
        return false;
    // No wait without a bound: an event that never comes ends the wait after
    // the time a device answer may take.
    pollfd oPoll{m_pstKernel->hEvent, POLLIN, 0};
    int lReady;
    // poll is restarted after a signal interrupts it, each time with the full time-out.
    do {
        lReady = ::poll(&oPoll, 1, KernelTransport::lReplyTimeoutMs());
    } while (lReady < 0 && errno == EINTR);
    uint64_t qwCount = 0;
    // Reading the 8-byte counter resets it to 0, so several signals before one wait count as one
    // event. The result is true only when poll reported data and the whole counter was read.
    const bool bSet = lReady > 0 && ::read(m_pstKernel->hEvent, &qwCount, sizeof(qwCount)) == sizeof(qwCount);
    if (TraceEnabled(bSet ? TRACE_OPERATION : TRACE_ERROR))
        TraceLine(bSet ? "KernelEventWait (hKernel:%x)\n"
                       : "KernelEventWait (hKernel:%x): no event within the time-out\n",
                  static_cast<unsigned>(hKernel()));
    return bSet;
}

// Adds 1 to the eventfd counter, which wakes a KernelEventWait in progress or lets the next one
// return at once; a failed write is only traced.
void CKernelHandleLinux::KernelEventSignal()
{
    if (!bUsable(true) || m_pstKernel->hEvent <= 0)
        return;
    const uint64_t qwOne = 1;
    if (::write(m_pstKernel->hEvent, &qwOne, sizeof(qwOne)) < 0 && TraceEnabled(TRACE_ERROR))
        TraceLine("KernelEventSignal (hKernel:%x) failed (%d)\n", static_cast<unsigned>(hKernel()), errno);
}

void CKernelHandleLinux::KernelEventClose()
{
    if (!m_pstKernel || m_pstKernel->hEvent <= 0)
        return;
    ::close(m_pstKernel->hEvent);
    // Reset to 0 so that later calls see no event and a second close does nothing.
    m_pstKernel->hEvent = 0;
}

void CKernelHandleLinux::KernelDMAConfig(uint32_t dwChannel, uint32_t dwWidth)
{
    if (!bUsable(true))
        return;
    // The width goes in word 0, 1 in word 1, and the channel as given in word 2; the result is
    // only traced.
    const uint32_t adwRecord[5] = {dwWidth, 1, dwChannel, 0, 0};
    const uint32_t dwResult = dwSend(KernelCode::DMA_CONFIG, adwRecord, sizeof(adwRecord), nullptr, 0);
    if (TraceEnabled(dwResult ? TRACE_ERROR : TRACE_OPERATION))
        TraceLine("KernelDMAConfig (hKernel:%x, Ch:%u, Width:%u) -> %d\n", static_cast<unsigned>(hKernel()), dwChannel,
                  dwWidth, static_cast<int>(dwResult));
}

void CKernelHandleLinux::KernelDMASetBuffer(uint32_t dwChannel, bool bRead, void* pvBuffer, uint64_t qwLength)
{
    if (!bUsable(true))
        return;
    // For an empty or null buffer nothing is sent, and the channel offset keeps its earlier value.
    if (qwLength == 0 || !pvBuffer) {
        if (TraceEnabled(TRACE_ERROR))
            TraceLine("KernelDMASetBuffer Error: BufLen==0 || pvBuffer==NULL\n");
        return;
    }
    // A write buffer moves a generation-2 device's channels up by four.
    m_lDmaChannelOffset = (!bRead && m_lKind == 2) ? 4 : 0;
    // The address goes in words 0-1, the length in 2-3, word 4 is 1 for a write buffer and 0 for a
    // read buffer, and word 6 is the channel plus the offset. For example, a generation-2 write
    // buffer on channel 1 goes to channel 5.
    uint32_t adwRecord[10] = {};
    vPut64(adwRecord, 0, reinterpret_cast<uintptr_t>(pvBuffer));
    vPut64(adwRecord, 2, qwLength);
    adwRecord[4] = bRead ? 0 : 1;
    adwRecord[6] = dwChannel + static_cast<uint32_t>(m_lDmaChannelOffset);
    const uint32_t dwResult = dwSend(KernelCode::DMA_SET_BUFFER, adwRecord, sizeof(adwRecord), nullptr, 0);
    if (TraceEnabled(dwResult ? TRACE_ERROR : TRACE_OPERATION))
        TraceLine("KernelDMASetBuffer (hKernel:%x, Ch:%u, Len:%llu) -> %d\n", static_cast<unsigned>(hKernel()),
                  adwRecord[6], static_cast<unsigned long long>(qwLength), static_cast<int>(dwResult));
}

void CKernelHandleLinux::KernelDMAGetContBuffer(uint32_t dwChannel, void** ppvBuffer, uint64_t* pqwLength)
{
    if (!bUsable(true))
        return;
    // Only channel 0 is asked for a contiguous buffer; any other channel is refused before a
    // request.
    if (dwChannel != 0) {
        if (TraceEnabled(TRACE_ERROR))
            TraceLine("KernelDMAGetContBuffer Error: DMAChannel != 0\n");
        return;
    }
    uint32_t adwRecord[10] = {};
    const uint32_t dwResult =
        dwSend(KernelCode::DMA_GET_CONT_BUFFER, adwRecord, sizeof(adwRecord), adwRecord, sizeof(adwRecord));
    // On success the address is taken from reply word 0 and the length from words 2-3. A null
    // output is skipped, and on failure nothing is written.
    if (dwResult == 0) {
        if (ppvBuffer)
            *ppvBuffer = reinterpret_cast<void*>(static_cast<uintptr_t>(adwRecord[0]));
        if (pqwLength)
            *pqwLength = qwGet64(adwRecord, 2);
    }
    if (TraceEnabled(dwResult ? TRACE_ERROR : TRACE_OPERATION))
        TraceLine("KernelDMAGetContBuffer (hKernel:%x) -> %d\n", static_cast<unsigned>(hKernel()),
                  static_cast<int>(dwResult));
}

void CKernelHandleLinux::KernelDMAStart(uint32_t dwChannel, uint64_t qwPosition, uint64_t qwValue, uint32_t dwPage)
{
    if (!bUsable(true))
        return;
    // The channel plus the offset goes in word 0, the position in words 2-3, the value in 4-5 and
    // the page in 6.
    uint32_t adwRecord[10] = {dwChannel + static_cast<uint32_t>(m_lDmaChannelOffset), 0};
    vPut64(adwRecord, 2, qwPosition);
    vPut64(adwRecord, 4, qwValue);
    adwRecord[6] = dwPage;
    const uint32_t dwResult = dwSend(KernelCode::DMA_START, adwRecord, sizeof(adwRecord), nullptr, 0);
    if (TraceEnabled(dwResult ? TRACE_ERROR : TRACE_OPERATION))
        TraceLine("KernelDMAStart (hKernel:%x, Ch:%u, Buf:%llu, Page:%d) -> %d\n", static_cast<unsigned>(hKernel()),
                  adwRecord[0], static_cast<unsigned long long>(qwPosition), static_cast<int>(dwPage),
                  static_cast<int>(dwResult));
}

void CKernelHandleLinux::KernelDMAStop(uint32_t dwChannel)
{
    if (!bUsable(true))
        return;
    // Only word 0, the channel plus the offset, is filled.
    const uint32_t adwRecord[5] = {dwChannel + static_cast<uint32_t>(m_lDmaChannelOffset)};
    const uint32_t dwResult = dwSend(KernelCode::DMA_STOP, adwRecord, sizeof(adwRecord), nullptr, 0);
    if (TraceEnabled(dwResult ? TRACE_ERROR : TRACE_OPERATION))
        TraceLine("KernelDMAStop (hKernel:%x, Ch:%u) -> %d\n", static_cast<unsigned>(hKernel()), adwRecord[0],
                  static_cast<int>(dwResult));
}

void CKernelHandleLinux::KernelDMASetPos(uint32_t dwChannel, uint64_t qwPosition, uint8_t byFlag)
{
    if (!bUsable(true))
        return;
    // The position goes in words 0-1, the channel plus the offset in word 2, and the flag in word
    // 4.
    uint32_t adwRecord[10] = {};
    vPut64(adwRecord, 0, qwPosition);
    adwRecord[2] = dwChannel + static_cast<uint32_t>(m_lDmaChannelOffset);
    adwRecord[4] = byFlag;
    const uint32_t dwResult = dwSend(KernelCode::DMA_SET_POS, adwRecord, sizeof(adwRecord), nullptr, 0);
    if (TraceEnabled(dwResult ? TRACE_ERROR : TRACE_OPERATION))
        TraceLine("KernelDMASetPos (hKernel:%x, Ch:%u, Pos:%llu) -> %d\n", static_cast<unsigned>(hKernel()),
                  adwRecord[2], static_cast<unsigned long long>(qwPosition), static_cast<int>(dwResult));
}

void CKernelHandleLinux::KernelDMAClear(uint32_t dwChannel)
{
    if (!bUsable(true))
        return;
    // As for KernelDMAStop, only word 0 carries the channel plus the offset.
    const uint32_t adwRecord[5] = {dwChannel + static_cast<uint32_t>(m_lDmaChannelOffset)};
    const uint32_t dwResult = dwSend(KernelCode::DMA_CLEAR, adwRecord, sizeof(adwRecord), nullptr, 0);
    if (TraceEnabled(dwResult ? TRACE_ERROR : TRACE_OPERATION))
        TraceLine("KernelDMAClear (hKernel:%x, Ch:%u) -> %d\n", static_cast<unsigned>(hKernel()), adwRecord[0],
                  static_cast<int>(dwResult));
}

uint32_t CKernelHandleLinux::KernelEEPromWriteEnable(uint32_t dwOn)
{
    if (!bUsable(false))
        return EBADF;
    // Any non-zero dwOn is sent as 1. This works on a limited connection and returns EBADF without
    // a connection.
    const uint32_t adwRecord[5] = {dwOn ? 1u : 0u};
    const uint32_t dwResult = dwSend(KernelCode::EEPROM_WRITE_ENABLE_1, adwRecord, sizeof(adwRecord), nullptr, 0);
    if (TraceEnabled(dwResult ? TRACE_ERROR : TRACE_OPERATION))
        TraceLine("KernelEEPromWriteEnable (hKernel:%x, On:%u) -> %d\n", static_cast<unsigned>(hKernel()), dwOn,
                  static_cast<int>(dwResult));
    return dwResult;
}

uint32_t CKernelHandleLinux::KernelEEPromWriteEnable2(uint32_t dwOn)
{
    if (!bUsable(false))
        return EBADF;
    // The same record as KernelEEPromWriteEnable, sent under the second control code.
    const uint32_t adwRecord[5] = {dwOn ? 1u : 0u};
    const uint32_t dwResult = dwSend(KernelCode::EEPROM_WRITE_ENABLE_2, adwRecord, sizeof(adwRecord), nullptr, 0);
    if (TraceEnabled(dwResult ? TRACE_ERROR : TRACE_OPERATION))
        TraceLine("KernelEEPromWriteEnable2 (hKernel:%x, On:%u) -> %d\n", static_cast<unsigned>(hKernel()), dwOn,
                  static_cast<int>(dwResult));
    return dwResult;
}

} // namespace vdaqctrlcenter
