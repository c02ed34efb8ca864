#ifndef COMMANDLINE_H
#define COMMANDLINE_H

#include "control/core/StartOptions.h"

#include <cstdint>
#include <string>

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

#endif
