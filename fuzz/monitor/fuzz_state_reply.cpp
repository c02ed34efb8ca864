// Feeds arbitrary datagrams to the state-reply rules. The first byte picks
// how many adapters this PC has; the rest is the reply.
#include "common/LanbayMonitor.h"

#include <cstddef>
#include <cstdint>
#include <cstring>

namespace {

class FuzzLocal : public LanbayMonitor::LocalAddresses
{
public:
    explicit FuzzLocal(int lAdapters) : m_lAdapters(lAdapters) {}
    int lAdapterCount() const override { return m_lAdapters; }
    bool bAddress(int lIndex, char (&szAddress)[LanbayMonitor::ADDRESS_SIZE]) const override
    {
        static const char* const s_aszAddresses[] = {"192.168.1.7", "10.0.0.1", "255.255.255.255"};
        if (lIndex < 0 || lIndex >= 3)
            return false;
        std::strncpy(szAddress, s_aszAddresses[lIndex], sizeof szAddress);
        return true;
    }

private:
    int m_lAdapters;
};

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size == 0)
        return 0;
    const FuzzLocal oLocal(data[0] % 5);
    const char* pcReply = reinterpret_cast<const char*>(data + 1);
    const size_t dwLength = size - 1;

    // The name buffer as the monitor hands it over, with guard bytes after it.
    char acName[LanbayMonitor::NAME_SIZE + 8];
    std::memset(acName, 0, LanbayMonitor::NAME_SIZE);
    std::memset(acName + LanbayMonitor::NAME_SIZE, 'G', 8);
    int32_t lState = -1;
    const uint32_t dwResult = LanbayMonitor::dwEvaluateReply(pcReply, dwLength, acName, &lState, oLocal);

    // What the rules promise: the text is what comes before a zero byte within 128 bytes.
    const size_t dwLooked = dwLength < LanbayMonitor::REPLY_SIZE ? dwLength : LanbayMonitor::REPLY_SIZE;
    const void* pvZero = std::memchr(pcReply, 0, dwLooked);
    const size_t dwText = pvZero ? static_cast<size_t>(static_cast<const char*>(pvZero) - pcReply) : dwLooked;
    const void* pvHash = std::memchr(pcReply, '#', dwText);
    for (size_t i = LanbayMonitor::NAME_SIZE; i < sizeof acName; ++i) {
        if (acName[i] != 'G')
            __builtin_trap();
    }
    if (!pvHash) {
        if (dwResult != LanbayMonitor::RESULT_NO_SEPARATOR || lState != -1 || acName[0] != 0)
            __builtin_trap();
        return 0;
    }
    const size_t dwName = static_cast<size_t>(static_cast<const char*>(pvHash) - pcReply);
    if (dwResult != LanbayMonitor::RESULT_OK || lState < 1 || lState > 3)
        __builtin_trap();
    if (dwName >= LanbayMonitor::NAME_SIZE || std::memcmp(acName, pcReply, dwName) != 0 || acName[dwName] != 0)
        __builtin_trap();
    if (lState == LanbayMonitor::STATE_USED_HERE && oLocal.lAdapterCount() == 0)
        __builtin_trap();
    return 0;
}
