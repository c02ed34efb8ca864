#ifndef SFWISPPROGRAM_H
#define SFWISPPROGRAM_H

#include <cstdint>
#include <vector>

#include "SfwWriter.h"

// The in-system-programming instructions that the simulated devices of the
// older cards understand, and the programming records that use them. One
// set for every simulated device: the real parts each have their own, which
// only their vendors' files know.
namespace SfwIsp {

constexpr uint32_t kErase = 0x04;           // on Update-IR: rows erased, user code all ones
constexpr uint32_t kAddress = 0x05;         // 32-bit data register: the row address
constexpr uint32_t kProgram = 0x06;         // row register: writes the row, address + 1
constexpr uint32_t kRead = 0x07;            // row register: captures the row, address + 1
constexpr uint32_t kProgramUsercode = 0x0C; // 32-bit data register: the user code
constexpr uint32_t kRowBits = 128;

struct Options
{
    uint32_t dwIrLength = 8;
    uint32_t dwRows = 16;
    uint32_t dwVersionWord = 0;
    uint32_t dwSeed = 1;
    uint32_t dwEraseWaitClocks = 1000;
    uint32_t dwEraseWaitMs = 0; // second wait value of the erase (device 90: milliseconds)
    bool bMasks = true;         // verification with mask vectors
};

// Data of row r of a programme with this seed.
std::vector<uint32_t> rowData(uint32_t dwSeed, uint32_t dwRow);

// Records that erase the device, program the rows, read them back against the
// expected data and program the user code.
std::vector<SfwRecord> programRecords(const Options& options);

} // namespace SfwIsp

#endif
