// Shared set-up of the legacy firmware tests: a scenario of older cards on
// the simulated driver and programming files for the simulated devices.
#ifndef LEGACYFIXTURE_H
#define LEGACYFIXTURE_H

#include "SfwIspProgram.h"
#include "SfwWriter.h"
#include "TestPaths.h"

#include <QByteArray>
#include <QDir>
#include <QFile>
#include <QString>
#include <cstdint>

namespace LegacyFixture {

// Device numbers of the scenario's cards.
enum Card
{
    ARK = 0,         // Control 3.12, Clock 2.05, Module A 1.03 (M4A256)
    ARK_CLOCK_FAILS, // the clock CPLD keeps a bit of every row flipped
    ARK_EMPTY_CHAIN,
    ARK_BROKEN_CHAIN,
    ARK_UNKNOWN_DEVICE,
    ARK_REVISED_CLOCK, // the clock CPLD answers with another revision nibble
    ARK_BAD_SIGNATURE,
    ARK_SILENT_EEPROM,
    BEX_INTERFACE_3, // second-generation JTAG register, two module devices
    ARK_NO_RECORD,   // EEPROM record not valid yet
    EON,
    ARK_MAIN_WINDOW, // as ARK, updated from the main window
    ARK_LFXP_MODULE,
    ARK_BLANK_CLOCK,           // the clock CPLD was left erased: user code all ones
    ARK_EMPTY_CONTROL,         // Control FPGA and its configuration memory erased
    ARK_TYPE_CHECK,            // as ARK, offered a module file of another firmware type
    ARK_EEPROM_READ_FAILS,     // the data read of EEPROM word 5 fails
    ARK_BAD_CHECKSUM,          // EEPROM with a valid record and a wrong checksum
    ARK_CHANNEL_CLOSES,        // the kernel device end closes at the first request
    ARK_CLOSES_AFTER_ONE,      // ... after answering one request
    ARK_STALLS_AFTER_ONE,      // ... stops answering after one
    ARK_OVER_ANSWERS_AFTER_ONE // ... answers every request after the first twice
};

// The checksum byte as a boot loader checks it: 0x5A, XOR of every other
// byte shifted right by one.
inline unsigned char eepromChecksum(const QByteArray& baImage)
{
    unsigned char by = 0x5A;
    for (int i = 0; i < baImage.size(); ++i) {
        if (i != 127)
            by ^= static_cast<unsigned char>(static_cast<unsigned char>(baImage[i]) >> 1);
    }
    return by;
}

// An EEPROM image as hex: bridge words, then all ones; with bRecord a valid
// record of Control 3.12, Clock 2.05 and Module A 1.03; the checksum right
// or, with bBadChecksum, one off.
inline QByteArray eepromHex(bool bRecord, bool bBadChecksum)
{
    QByteArray ba(512, '\xFF');
    for (int i = 0; i < 92; ++i)
        ba[i] = static_cast<char>(0x21 + i);
    ba[100] = 0;
    if (bRecord) {
        const int aiPlaces[][2] = {{92, 12}, {93, 5}, {95, 3}, {98, 3}, {99, 2}, {100, 1}, {101, 1}};
        for (const auto& ai : aiPlaces)
            ba[ai[0]] = static_cast<char>(ai[1]);
    }
    ba[127] = static_cast<char>(eepromChecksum(ba) ^ (bBadChecksum ? 1 : 0));
    return ba.toHex();
}

inline QByteArray scenario()
{
    return QByteArray(R"({"cards": [
  {"type": "0x032011", "serial": 3101, "memoryMB": 64},
  {"type": "0x032011", "serial": 3102, "memoryMB": 64,
   "isp": {"chain": [{"device": 20}, {"device": 60}, {"device": 30, "failVerify": true}, {"device": 11}]}},
  {"type": "0x032011", "serial": 3103, "memoryMB": 64, "isp": {"chain": []}},
  {"type": "0x032011", "serial": 3104, "memoryMB": 64, "isp": {"brokenChain": true}},
  {"type": "0x032011", "serial": 3105, "memoryMB": 64,
   "isp": {"chain": [{"device": 20}, {"device": 11, "idcode": "0x0ABCDEF1"}]}},
  {"type": "0x032011", "serial": 3106, "memoryMB": 64,
   "isp": {"chain": [{"device": 20}, {"device": 30, "idcode": "0x81809043"}]}},
  {"type": "0x032011", "serial": 3107, "memoryMB": 64, "isp": {"signature": 5}},
  {"type": "0x032011", "serial": 3108, "memoryMB": 64, "isp": {"eepromSilent": true}},
  {"type": "0x052111", "serial": 5101, "memoryMB": 64, "isp": {"interface": 3}},
  {"type": "0x032011", "serial": 3109, "memoryMB": 64,
   "isp": {"eeprom": "hex:)") +
           eepromHex(false, false) + QByteArray(R"("}},
  {"type": "0x094451", "serial": 9101, "memoryMB": 64},
  {"type": "0x032011", "serial": 3110, "memoryMB": 64},
  {"type": "0x032011", "serial": 3111, "memoryMB": 64,
   "isp": {"chain": [{"device": 20}, {"device": 60}, {"device": 90}]}},
  {"type": "0x032011", "serial": 3112, "memoryMB": 64,
   "isp": {"chain": [{"device": 20}, {"device": 60}, {"device": 30, "blank": true}, {"device": 11}]}},
  {"type": "0x032011", "serial": 3113, "memoryMB": 64,
   "isp": {"chain": [{"device": 20, "blank": true}, {"device": 60, "blank": true}, {"device": 30}, {"device": 11}]}},
  {"type": "0x032011", "serial": 3114, "memoryMB": 64},
  {"type": "0x032011", "serial": 3115, "memoryMB": 64, "isp": {"eepromReadError": 5}},
  {"type": "0x032011", "serial": 3116, "memoryMB": 64, "isp": {"eeprom": "hex:)") +
           eepromHex(true, true) + QByteArray(R"("}},
  {"type": "0x032011", "serial": 3117, "memoryMB": 64, "isp": {"kernelFault": {"kind": "close"}}},
  {"type": "0x032011", "serial": 3118, "memoryMB": 64, "isp": {"kernelFault": {"kind": "close", "after": 1}}},
  {"type": "0x032011", "serial": 3119, "memoryMB": 64, "isp": {"kernelFault": {"kind": "stall", "after": 1}}},
  {"type": "0x032011", "serial": 3120, "memoryMB": 64, "isp": {"kernelFault": {"kind": "overAnswer", "after": 1}}}
]})");
}

inline uint32_t word(uint32_t dwType, uint32_t dwVersion)
{
    return (dwType << 24) | (dwVersion << 16);
}

// Writes a fixed-format programming file for a simulated device.
inline bool writeProgram(const QString& sPath, uint32_t dwDevice, uint32_t dwIrLength, uint32_t dwFirmwareType,
                         uint32_t dwVersionWord, uint32_t dwRows = 16, uint32_t dwSeed = 7)
{
    SfwWriter oWriter(SfwWriter::Fixed);
    oWriter.setTargetDevice(dwDevice);
    oWriter.setFirmwareType(dwFirmwareType);
    oWriter.setVersionWord(dwVersionWord);
    SfwIsp::Options oOptions;
    oOptions.dwIrLength = dwIrLength;
    oOptions.dwRows = dwRows;
    oOptions.dwVersionWord = dwVersionWord;
    oOptions.dwSeed = dwSeed;
    for (const SfwRecord& oRecord : SfwIsp::programRecords(oOptions))
        oWriter.addRecord(SfwWriter::ListA, oRecord);
    return oWriter.writeFile(QFile::encodeName(sPath).toStdString());
}

// A firmware folder with newer Control (3.13), Clock (2.06) and module
// (1.04) files for the Ark cards of the scenario.
inline QString writeArkFolder(const QString& sFolder)
{
    QDir().mkpath(sFolder);
    writeProgram(sFolder + "/ArkCtrl_ad_type03_ver13_cc00.sfw", 60, 8, 3, word(3, 13));
    writeProgram(sFolder + "/ArkClk_type02_ver06_cc00.sfw", 30, 8, 2, word(2, 6));
    writeProgram(sFolder + "/ArkMod20_type01_ver04_cc00.sfw", 11, 6, 220, word(1, 4));
    return sFolder;
}

// A newer Control (13.13) for the Bex card.
inline QString writeBexFolder(const QString& sFolder)
{
    QDir().mkpath(sFolder);
    writeProgram(sFolder + "/BexCtrl_type13_ver13_cc00.sfw", 60, 8, 13, word(13, 13));
    return sFolder;
}

} // namespace LegacyFixture

#endif
