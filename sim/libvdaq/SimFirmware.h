// Firmware of the simulated cards of the current series (7-10): the
// information blocks the firmware updater reads and writes back, and the
// firmware images written through vdaq_dwWriteConfig. An image is taken only
// when it is a sound .sfw file of the right component for the card; its
// version then shows in the card's firmware version registers (210000 ...),
// so that a rescan reports it. Parts a card does not have answer 518.
#ifndef SIMFIRMWARE_H
#define SIMFIRMWARE_H

#include <QByteArray>
#include <QString>
#include <cstdint>

class SimCard;

namespace SimFirmware {

constexpr uint32_t ERR_NOT_FITTED = 518;

constexpr uint32_t CFG_BASE_INFO = 901200;
constexpr uint32_t CFG_MODULE_INFO = 901201;
constexpr uint32_t CFG_STARHUB_INFO = 901202;
constexpr uint32_t CFG_MODULE_B_INFO = 901215;
constexpr uint32_t CFG_FW_CONTROL = 901210;
constexpr uint32_t CFG_FW_GOLDEN = 901211;
constexpr uint32_t CFG_FW_MODULE = 901212;
constexpr uint32_t CFG_FW_STARHUB = 901213;
constexpr uint32_t CFG_FW_POWER = 901214;
constexpr uint32_t CFG_FW_MODULE_B = 901217;

// What the card reads from an image's header.
struct ImageHeader
{
    uint32_t dwFirmwareType = 0;
    uint32_t dwVersionWord = 0;
};

// Checks an .sfw image whole (identifier, header, records, both checksums);
// false with the reason when it is not sound.
bool bParseImage(const QByteArray& baImage, ImageHeader& oHeader, QString& sError);

// Firmware type code a card expects in an image for a block; 0 for a
// component whose name has no code (the file then carries 0). False when the
// block is no image block of the card's series.
bool bExpectedType(uint32_t dwCardType, uint32_t dwBlock, uint32_t& dwType);

// Process-wide image check (SimCard::vSetConfigWriteCheck).
void vInstall();
// Information blocks and image hooks of a card of the current series.
void vOnCardBuilt(SimCard& oCard);

} // namespace SimFirmware

#endif
