#ifndef FIRMWARECOMPONENT_H
#define FIRMWARECOMPONENT_H

#include <cstdint>

#include <QString>

#include "control/firmware/format/FirmwareHeader.h"

// The separately written parts of a card's firmware. The numbers are the same
// in every series; they key the component map of an updater.
enum FirmwareComponentId : int32_t
{
    FW_COMP_CONTROL = 1,
    FW_COMP_GOLDEN = 2,
    FW_COMP_STARHUB = 3,
    FW_COMP_POWER = 4,
    FW_COMP_MODULE_A = 5,
    FW_COMP_MODULE_B = 6
};

// One component of one card as the updater knows it.
struct ComponentInfo
{
    uint32_t currentVersion = 0;     // installed on the card
    uint32_t newVersion = 0;         // of the file found or chosen; 0 = none
    uint32_t installedMinDriver = 0; // recorded on the card with the installed image
    uint32_t installedMinControl = 0;
    bool present = false;    // fitted on this card
    bool written = false;    // written in the current run
    bool manual = false;     // the file was chosen by hand
    QString path;            // file to write
    FirmwareHeader header{}; // of that file
};

// Driver configuration numbers of the information blocks and firmware images.
enum FirmwareConfig : uint32_t
{
    CFG_BASE_INFO = 901200,
    CFG_MODULE_INFO = 901201,
    CFG_STARHUB_INFO = 901202,
    CFG_MODULE_B_INFO = 901215,
    CFG_FW_CONTROL = 901210,
    CFG_FW_GOLDEN = 901211,
    CFG_FW_MODULE = 901212,
    CFG_FW_STARHUB = 901213,
    CFG_FW_POWER = 901214,
    CFG_FW_MODULE_B = 901217
};

// Results of an update run besides the driver's own codes. The file codes
// cover a file that was found and checked but cannot be written as checked:
// writing nothing and saying so is the only safe answer.
constexpr uint32_t FWU_ERR_MIN_DRIVER = 0xFFFF0010u;
constexpr uint32_t FWU_ERR_MIN_CONTROL = 0xFFFF0020u;
constexpr uint32_t FWU_ERR_FILE_OPEN = 0xFFFF0030u;    // cannot be opened at write time
constexpr uint32_t FWU_ERR_FILE_READ = 0xFFFF0031u;    // empty, too large or not read completely
constexpr uint32_t FWU_ERR_FILE_CHANGED = 0xFFFF0032u; // header differs from the one checked

// The driver's answer for an information block of a part that is not fitted.
constexpr uint32_t FWU_DRV_ERR_NOT_FITTED = 518;

// Reason codes of checkManualFile.
enum ManualFileReason : uint32_t
{
    FW_MANUAL_OK = 0,
    FW_MANUAL_UNKNOWN = 1,
    FW_MANUAL_MIN_DRIVER = 2,
    FW_MANUAL_MIN_CONTROL = 4,
    FW_MANUAL_FAMILY = 8
};

#endif
