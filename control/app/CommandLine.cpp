#include "control/app/CommandLine.h"

#include <cctype>
#include <cstdint>
#include <cstring>
#include <sstream>

namespace {

constexpr const char* RESULT_OPTION = "result";

char lower(char c)
{
    return static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
}

int32_t saturated(int64_t llValue)
{
    if (llValue > INT32_MAX)
        return INT32_MAX;
    if (llValue < INT32_MIN)
        return INT32_MIN;
    return static_cast<int32_t>(llValue);
}

void parseArgument(const char* szArg, StartOptions& o)
{
    if (*szArg == '-' || *szArg == '/')
        ++szArg;
    const char cOption = lower(*szArg);
    if (cOption == '\0')
        return;
    const char* szValue = szArg + 1;
    if (*szValue == ':')
        ++szValue;
    if ((cOption == 'l' || cOption == 'w' || cOption == 'y') && *szValue == ':')
        ++szValue;

    switch (cOption) {
    case 'd':
        if (lower(*szValue) == 'r')
            o.bRead = true;
        else if (lower(*szValue) == 'w')
            o.bWrite = true;
        break;
    case 'l':
        o.lLoops = lLeadingNumber(szValue);
        break;
    case 'n':
        o.lSerialNumber = lLeadingNumber(szValue);
        break;
    case 's':
        o.lSizeA = o.lSizeB = lLeadingNumber(szValue);
        break;
    case 't':
        if (lower(szValue[0]) == 'm') {
            o.lTest = TEST_MEMORY;
        } else if (lower(szValue[0]) == 's') {
            switch (lower(szValue[1])) {
            case 'p':
                o.lTest = TEST_SPEED;
                break;
            case 'f':
                o.lTest = TEST_SPEED_FIFO;
                break;
            case 'h':
                o.lTest = TEST_SPEED_FIFO_DISK;
                break;
            default:
                break;
            }
        }
        break;
    case 'v':
        o.lProbeExitCode = VDAQCONTROL_VERSION_PACKED;
        break;
    case 'w':
        o.lExitDelayMs = saturated(static_cast<int64_t>(lLeadingNumber(szValue)) * 1000);
        break;
    case 'y':
        if (lower(*szValue) == 'i')
            o.bMinimized = true;
        break;
    default:
        break;
    }
}

constexpr const char* SUPPORT_REPORT_OPTION = "--support-report";

// Arguments taken by the long option at argv[i]: 0 when it is none.
int supportReportArguments(int argc, const char* const* argv, int i)
{
    const size_t dwLength = std::strlen(SUPPORT_REPORT_OPTION);
    if (std::strncmp(argv[i], SUPPORT_REPORT_OPTION, dwLength) != 0)
        return 0;
    if (argv[i][dwLength] == '=')
        return 1;
    if (argv[i][dwLength] != '\0')
        return 0;
    return i + 1 < argc && argv[i + 1] ? 2 : 1;
}

} // namespace

const std::vector<CommandLineOption>& aoCommandLineOptions()
{
    static const std::vector<CommandLineOption> s_aoOptions{
        {"t:", "m|sp|sf|sh", "run one test in automatic mode (see the tests below) and end with its result"},
        {"n:", "serial", "serial number of the card to test (local cards first; without a match the first card)"},
        {"l:", "loops", "number of test loops (default 1)"},
        {"d:", "r|w", "speed test direction: r card to PC, w PC to card"},
        {"s:", "size", "memory test: the card's memory in kiB; speed test: the transfer size in kiB"},
        {"w:", "seconds", "wait this long after the test before the end; negative keeps the program open"},
        {"y:", "i", "open the test dialogs minimised"},
        {"v", "", "version probe for harnesses: end at once with the packed version as exit code (also printed)"},
        {"--result", "FILE", "automatic mode: write the run's result to FILE (JSON, or JUnit XML for *.xml)"},
        {"--support-report", "FILE", "write the support report (a zip) to FILE and end, without a window"},
        {"--help", "", "print this help and end"},
        {"--version", "", "print the program's version and end"},
    };
    return s_aoOptions;
}

const std::vector<CommandLineTest>& aoCommandLineTests()
{
    static const std::vector<CommandLineTest> s_aoTests{
        {"m", "memory test"},
        {"sp", "standard transfer speed test"},
        {"sf", "FIFO speed test"},
        {"sh", "hard disk speed test (no card needed)"},
    };
    return s_aoTests;
}

std::string sUsageText()
{
    std::ostringstream oText;
    oText << "Usage: vdaqcontrol                      open the Control Center\n"
             "       vdaqcontrol -t:TEST -n:SERIAL [options]\n"
             "                                        run one test without asking, the result is the exit code\n"
             "       vdaqcontrol --support-report FILE\n"
             "       vdaqcontrol --help | --version | -v\n"
             "\n"
             "Options (the prefix - or / and the colon are optional, letters in any case):\n";
    for (const CommandLineOption& o : aoCommandLineOptions()) {
        const bool bLong = o.szName[0] == '-';
        std::string sLeft = std::string(bLong ? "  " : "  -") + o.szName;
        if (*o.szArgument)
            sLeft += std::string(bLong ? " " : "") + o.szArgument;
        if (sLeft.size() < 24)
            sLeft.resize(24, ' ');
        else
            sLeft += ' ';
        oText << sLeft << o.szText << '\n';
    }
    oText << "\nTests:\n";
    for (const CommandLineTest& o : aoCommandLineTests()) {
        std::string sLeft = std::string("  -t:") + o.szLetters;
        sLeft.resize(24, ' ');
        oText << sLeft << o.szText << '\n';
    }
    oText << "\nExit codes of an automatic run: 1 memory test passed, -n n memory errors or minus the\n"
             "rate in MiB/s, 2 failed, 3 aborted, 4 no card. A code outside 0..255 is also printed as\n"
             "the last line on standard output. See vdaqcontrol(1).\n";
    return oText.str();
}

std::string sVersionText()
{
    std::ostringstream oText;
    oText << "vdaqcontrol " << VDAQCONTROL_VERSION_MAJOR << '.' << VDAQCONTROL_VERSION_MINOR << '.'
          << VDAQCONTROL_VERSION_BUILD << '\n';
    return oText.str();
}

bool bSupportReportOption(int argc, const char* const* argv, std::string* psPath)
{
    bool bAsked = false;
    for (int i = 1; i < argc && argv; ++i) {
        if (!argv[i])
            continue;
        const int lTaken = supportReportArguments(argc, argv, i);
        if (lTaken == 0)
            continue;
        bAsked = true;
        const char* szValue = lTaken == 2 ? argv[i + 1] : std::strchr(argv[i], '=');
        if (szValue && lTaken == 1)
            ++szValue;
        if (psPath)
            *psPath = szValue ? szValue : "";
        i += lTaken - 1;
    }
    return bAsked;
}

int32_t lLeadingNumber(const char* szText)
{
    if (!szText)
        return 0;
    while (std::isspace(static_cast<unsigned char>(*szText)))
        ++szText;
    bool bNegative = false;
    if (*szText == '+' || *szText == '-')
        bNegative = *szText++ == '-';
    int64_t llValue = 0;
    while (std::isdigit(static_cast<unsigned char>(*szText))) {
        if (llValue <= INT32_MAX)
            llValue = llValue * 10 + (*szText - '0');
        ++szText;
    }
    return saturated(bNegative ? -llValue : llValue);
}

bool parseCommandLine(int argc, const char* const* argv, StartOptions& oOptions)
{
    for (int i = 1; i < argc && argv; ++i) {
        if (!argv[i])
            continue;
        // Two dashes start a long option. The short options never read one:
        // "--x" was the ignored option letter "-".
        if (std::strncmp(argv[i], "--", 2) == 0) {
            const char* szLong = argv[i] + 2;
            if (const int lTaken = supportReportArguments(argc, argv, i)) {
                i += lTaken - 1;
            } else if (std::strcmp(szLong, "help") == 0) {
                oOptions.bHelp = true;
            } else if (std::strcmp(szLong, "version") == 0) {
                oOptions.bVersion = true;
            } else if (std::strcmp(szLong, RESULT_OPTION) == 0) {
                if (i + 1 < argc && argv[i + 1])
                    oOptions.sResultFile = argv[++i];
            } else if (std::strncmp(szLong, RESULT_OPTION, std::strlen(RESULT_OPTION)) == 0 &&
                       szLong[std::strlen(RESULT_OPTION)] == '=') {
                oOptions.sResultFile = szLong + std::strlen(RESULT_OPTION) + 1;
            }
            continue;
        }
        parseArgument(argv[i], oOptions);
    }
    if (oOptions.lTest != TEST_NONE) {
        oOptions.bAutoMode = true;
        if (oOptions.lLoops == 0)
            oOptions.lLoops = 1;
    }
    return true;
}
