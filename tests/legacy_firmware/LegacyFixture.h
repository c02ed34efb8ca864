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
#include <string>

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
    ARK_MAIN_WINDOW // as ARK, updated from the main window
};

inline QByteArray scenario()
{
    std::string sEeprom(1024, 'F');
    sEeprom.replace(200, 2, "00"); // byte 100: no valid record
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
           QByteArray::fromStdString(sEeprom) + QByteArray(R"("}},
  {"type": "0x094451", "serial": 9101, "memoryMB": 64},
  {"type": "0x032011", "serial": 3110, "memoryMB": 64},
  {"type": "0x032011", "serial": 3111, "memoryMB": 64,
   "isp": {"chain": [{"device": 20}, {"device": 60}, {"device": 90}]}}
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
