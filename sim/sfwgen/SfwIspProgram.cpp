#include "SfwIspProgram.h"

namespace SfwIsp {

namespace {

SfwRecord irScan(uint32_t dwIrLength, uint32_t dwInstruction)
{
    SfwRecord record;
    record.dwCommand = 2;
    record.dwBitLength = dwIrLength;
    record.bDataOut = true;
    record.adwDataOut = {dwInstruction};
    return record;
}

SfwRecord drScan(uint32_t dwBits, std::vector<uint32_t> adwData)
{
    SfwRecord record;
    record.dwCommand = 3;
    record.dwBitLength = dwBits;
    record.bDataOut = true;
    record.adwDataOut = std::move(adwData);
    return record;
}

SfwRecord wait(uint32_t dwClocks, uint32_t dwMs)
{
    SfwRecord record;
    record.dwCommand = 1;
    record.dwWaitCount = dwClocks;
    record.dwWaitCount2 = dwMs;
    return record;
}

} // namespace

std::vector<uint32_t> rowData(uint32_t dwSeed, uint32_t dwRow)
{
    std::vector<uint32_t> adw(kRowBits / 32);
    uint32_t x = dwSeed * 0x9E3779B9u + dwRow * 0x85EBCA6Bu + 1;
    for (uint32_t& dw : adw) {
        x ^= x << 13;
        x ^= x >> 17;
        x ^= x << 5;
        dw = x;
    }
    return adw;
}

std::vector<SfwRecord> programRecords(const Options& options)
{
    std::vector<SfwRecord> aRecords;
    aRecords.push_back(SfwRecord{}); // reset
    aRecords.push_back(irScan(options.dwIrLength, kErase));
    aRecords.push_back(wait(options.dwEraseWaitClocks, options.dwEraseWaitMs));
    aRecords.push_back(irScan(options.dwIrLength, kAddress));
    aRecords.push_back(drScan(32, {0}));
    aRecords.push_back(irScan(options.dwIrLength, kProgram));
    for (uint32_t r = 0; r < options.dwRows; ++r) {
        aRecords.push_back(drScan(kRowBits, rowData(options.dwSeed, r)));
        aRecords.push_back(wait(20, 0));
    }
    aRecords.push_back(irScan(options.dwIrLength, kAddress));
    aRecords.push_back(drScan(32, {0}));
    aRecords.push_back(irScan(options.dwIrLength, kRead));
    for (uint32_t r = 0; r < options.dwRows; ++r) {
        SfwRecord check = drScan(kRowBits, std::vector<uint32_t>(kRowBits / 32, 0));
        check.bExpected = true;
        check.adwExpected = rowData(options.dwSeed, r);
        if (options.bMasks) {
            check.bMask = true;
            check.adwMask = std::vector<uint32_t>(kRowBits / 32, 0xFFFFFFFFu);
        }
        aRecords.push_back(check);
    }
    aRecords.push_back(irScan(options.dwIrLength, kProgramUsercode));
    aRecords.push_back(drScan(32, {options.dwVersionWord}));
    aRecords.push_back(wait(100, 0));
    aRecords.push_back(SfwRecord{});
    return aRecords;
}

} // namespace SfwIsp
