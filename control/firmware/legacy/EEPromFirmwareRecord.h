#ifndef EEPROMFIRMWARERECORD_H
#define EEPROMFIRMWARERECORD_H

#include <cstdint>

class LegacyFirmwareUpgrade;
struct CardInfo;

// The record of installed firmware versions in the bridge EEPROM image of an
// older card, which the driver reports to the program.
class EEPromFirmwareRecord
{
public:
    static constexpr uint32_t kImageBytes = 512;
    static constexpr uint32_t kValidByte = 100;
    static constexpr uint32_t kChecksumByte = 127;

    // Version and type byte of each component (LegacyFirmwareUpgrade order).
    static uint32_t dwVersionByte(int lComponent);
    static uint32_t dwTypeByte(int lComponent);
    // Driver register that reports each component.
    static int32_t lDriverRegister(int lComponent);

    // The record is valid and holds the current version and type of every
    // present component (0 for one that is not verified).
    static bool bMatches(const uint8_t* pbyImage, const LegacyFirmwareUpgrade& oUpgrade);
    // Writes the current versions of the present components, marks the record
    // valid and sets the checksum. A component that is blank or did not
    // verify gets type and version 0: the record never claims a version that
    // is not on the card.
    static void vPut(uint8_t* pbyImage, const LegacyFirmwareUpgrade& oUpgrade);
    // The driver reports the current versions of every present component and
    // a configuration value with bits 23..16 set: nothing to rewrite.
    static bool bDriverUpToDate(const CardInfo& oCard, const LegacyFirmwareUpgrade& oUpgrade);
};

#endif
