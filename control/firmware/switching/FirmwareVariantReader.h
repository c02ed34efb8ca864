#ifndef FIRMWAREVARIANTREADER_H
#define FIRMWAREVARIANTREADER_H

#include <cstdint>

#include <QMap>
#include <QString>

#include "control/driver/vdaq_api.h"

// What the driver says about the Control firmware variants of an opened
// card: the customer codes it describes and their texts, and its own build.
class FirmwareVariantReader
{
public:
    static constexpr int32_t REG_CUSTOMFW_COUNT = 210100;  // read (64-bit): variants described
    static constexpr int32_t REG_CUSTOMFW_SELECT = 210101; // write (64-bit): variant to describe
    static constexpr int32_t REG_CUSTOMFW_TEXT = 210102;   // 100-byte text of the selected variant
    static constexpr uint32_t kTextBytes = 100;
    // Customer codes are one byte of the version word: a larger count from
    // the driver can describe nothing more.
    static constexpr int64_t kMaxVariants = 256;

    // Customer code -> description; entry j describes code j. A text the
    // driver does not give leaves its code undescribed.
    static QMap<uint32_t, QString> descriptions(drv_handle hCard);
    // Low 16 bits of the driver version register; 0 when it cannot be read.
    static uint32_t dwDriverBuild(drv_handle hCard);
};

#endif
