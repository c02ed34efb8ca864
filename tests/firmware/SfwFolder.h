#ifndef SFWFOLDER_H
#define SFWFOLDER_H

#include <QDir>
#include <QFile>
#include <QString>

#include "SfwWriter.h"
#include "control/firmware/format/FirmwareFileSearch.h"
#include "control/firmware/format/FirmwareHeader.h"

// One current-series firmware file in a folder, named as the search expects;
// the header may claim another version than the name.
inline QString writeSfw(const QString& sFolder, const QString& sName, int lTypeNumber, uint32_t dwVersion,
                        uint32_t dwFirmwareType, uint32_t dwMinDriver = 0, uint32_t dwMinControl = 0,
                        int32_t lHeaderVersion = -1)
{
    QDir().mkpath(sFolder);
    SfwWriter oWriter(SfwWriter::Tagged);
    oWriter.addValue(FW_TAG_TARGET_DEVICE, 0);
    oWriter.addValue(FW_TAG_FIRMWARE_TYPE, dwFirmwareType);
    oWriter.addValue(FW_TAG_VERSION_WORD,
                     SfwWriter::currentVersionWord(lHeaderVersion < 0 ? dwVersion : uint32_t(lHeaderVersion)));
    oWriter.addValue(FW_TAG_MIN_DRIVER_VERSION, dwMinDriver);
    oWriter.addValue(FW_TAG_MIN_BASE_FIRMWARE, dwMinControl);
    const QString sPath =
        sFolder + QLatin1Char('/') + FirmwareFileSearch::currentFileName(sName, lTypeNumber, int(dwVersion));
    oWriter.writeFile(QFile::encodeName(sPath).toStdString());
    return sPath;
}

#endif
