#include "control/firmware/switching/FirmwareVariantReader.h"

#include <algorithm>

#include "control/driver/VdaqLibrary.h"

QMap<uint32_t, QString> FirmwareVariantReader::descriptions(drv_handle hCard)
{
    QMap<uint32_t, QString> oMap;
    int64_t llCount = 0;
    if (!hCard || !g_oVdaq.dwGetParam_i64 || !g_oVdaq.dwSetParam_i64 || !g_oVdaq.dwGetParam_ptr ||
        g_oVdaq.dwGetParam_i64(hCard, REG_CUSTOMFW_COUNT, &llCount) != VDAQ_ERR_OK || llCount <= 0)
        return oMap;
    llCount = std::min(llCount, kMaxVariants);
    for (int64_t j = 0; j < llCount; ++j) {
        if (g_oVdaq.dwSetParam_i64(hCard, REG_CUSTOMFW_SELECT, j) != VDAQ_ERR_OK)
            continue;
        // One byte more than the driver may fill, so the text always ends.
        char szText[kTextBytes + 1] = {};
        if (g_oVdaq.dwGetParam_ptr(hCard, REG_CUSTOMFW_TEXT, szText, kTextBytes) != VDAQ_ERR_OK)
            continue;
        oMap.insert(static_cast<uint32_t>(j),
                    QString::fromLatin1(szText, static_cast<int>(qstrnlen(szText, kTextBytes))));
    }
    return oMap;
}

uint32_t FirmwareVariantReader::dwDriverBuild(drv_handle hCard)
{
    int32_t lVersion = 0;
    if (!g_oVdaq.dwGetParam_i32 || g_oVdaq.dwGetParam_i32(hCard, VDAQ_REG_DRIVER_VERSION, &lVersion) != VDAQ_ERR_OK)
        return 0;
    return static_cast<uint32_t>(lVersion) & 0xFFFFu;
}
