// Feeds arbitrary argument vectors (NUL-separated) to the command-line parser.
#include "control/app/CommandLine.h"

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    std::vector<std::string> oArgs{"vdaqcontrol"};
    std::string sCurrent;
    for (size_t i = 0; i < size; ++i) {
        if (data[i] == 0) {
            oArgs.push_back(sCurrent);
            sCurrent.clear();
        } else {
            sCurrent.push_back(static_cast<char>(data[i]));
        }
    }
    oArgs.push_back(sCurrent);
    std::vector<const char*> oArgv;
    for (const std::string& s : oArgs)
        oArgv.push_back(s.c_str());
    StartOptions oOptions;
    if (!parseCommandLine(static_cast<int>(oArgv.size()), oArgv.data(), oOptions))
        __builtin_trap();
    // A test request always ends in automatic mode with at least one loop.
    if (oOptions.lTest != 0 && (!oOptions.bAutoMode || oOptions.lLoops == 0))
        __builtin_trap();
    return 0;
}
