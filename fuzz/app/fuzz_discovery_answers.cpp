// Feeds arbitrary discovery results to the evaluation: the input is split at
// '\n' into pairs of lines, a resource name and its identification answer,
// copied into the driver's fixed buffers exactly as the driver fills them
// (cut at the buffer's length, possibly without an end).
#include "control/app/DiscoveryBuffers.h"
#include "control/app/DiscoveryEvaluation.h"

#include <cstddef>
#include <cstdint>
#include <cstring>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    DiscoveryBuffers oVisa(DiscoveryEvaluation::MAX_DEVICES, DiscoveryEvaluation::VISA_LEN);
    DiscoveryBuffers oIdn(DiscoveryEvaluation::MAX_DEVICES, DiscoveryEvaluation::IDN_LEN);
    uint32_t dwLine = 0;
    size_t iStart = 0;
    for (size_t i = 0; i <= size && dwLine < 2 * DiscoveryEvaluation::MAX_DEVICES; ++i) {
        if (i < size && data[i] != '\n')
            continue;
        DiscoveryBuffers& oTarget = dwLine % 2 ? oIdn : oVisa;
        const size_t iLen = std::min<size_t>(i - iStart, oTarget.dwLength());
        std::memcpy(oTarget.ppszBuffers()[dwLine / 2], data + iStart, iLen);
        ++dwLine;
        iStart = i + 1;
    }
    const DiscoveryEvaluation::Result oResult = DiscoveryEvaluation::oEvaluate(oVisa, oIdn);
    if (oResult.asFound.size() + oResult.asNonWorking.size() > static_cast<int>(DiscoveryEvaluation::MAX_DEVICES))
        __builtin_trap();
    for (const QString& sName : oResult.asFound) {
        // Only whole, printable resource names are opened, each once.
        if (!sName.startsWith(QLatin1String("TCPIP")) ||
            sName.size() >= static_cast<int>(DiscoveryEvaluation::VISA_LEN) || oResult.asFound.count(sName) != 1)
            __builtin_trap();
    }
    // An address is shown as text, never as markup: one element per address
    // and the closing line, whatever the addresses hold.
    const QString sText = DiscoveryEvaluation::sNonWorkingText(oResult.asNonWorking);
    if (sText.count(QLatin1Char('<')) != 2 * oResult.asNonWorking.size() + 3)
        __builtin_trap();
    return 0;
}
