#ifndef COMMANDLINE_H
#define COMMANDLINE_H

#include "control/core/StartOptions.h"

#include <cstdint>
#include <string>
#include <vector>

// Parses the program's arguments (argv[1] on) into oOptions. Every argument is
// examined by itself; a later one overrides an earlier one; anything not
// understood is ignored. Always succeeds. Long options start with two
// dashes: "--result FILE" (or "--result=FILE") names the result file of an
// automatic run; the next argument is its value, never an option.
bool parseCommandLine(int argc, const char* const* argv, StartOptions& oOptions);

// Leading decimal number of szText as the C library reads it (spaces, sign,
// digits; 0 when none), saturated to the 32-bit range instead of overflowing.
int32_t lLeadingNumber(const char* szText);

// "--support-report FILE" or "--support-report=FILE": the support report is
// written to FILE and the program ends. True when asked; *psPath receives
// FILE (empty when it is missing). parseCommandLine passes over the option
// and its value: a file name is never read as a single-letter option.
bool bSupportReportOption(int argc, const char* const* argv, std::string* psPath);

// One option of the command line as the usage, the manual page and the
// README describe it: the usage text is made from this table and a test holds
// the manual page and the README to it.
struct CommandLineOption
{
    const char* szName;     // "t:" (takes a value), "v", "--result"
    const char* szArgument; // "m|sp|sf|sh", "FILE" or ""
    const char* szText;     // what it does
};
const std::vector<CommandLineOption>& aoCommandLineOptions();

// The tests that "t:" chooses, by their letters.
struct CommandLineTest
{
    const char* szLetters; // "m", "sp", "sf", "sh"
    const char* szText;    // "memory test", ...
};
const std::vector<CommandLineTest>& aoCommandLineTests();

// "--help": how to call the program, made from the tables above.
std::string sUsageText();
// "--version": "vdaqcontrol 2.44.24441".
std::string sVersionText();

#endif
