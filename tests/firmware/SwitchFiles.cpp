#include "SwitchFiles.h"

#include <QDir>
#include <QFile>

#include "SfwWriter.h"
#include "control/firmware/format/FirmwareHeader.h"

namespace SwitchFiles {

namespace {

QString fileName(const QString& sFolder, const QString& sPrefix, uint32_t dwVersion, uint32_t dwCode)
{
    return QStringLiteral("%1/%2xxCtrl_Type1_ver%3_cc%4.sfw")
        .arg(sFolder, sPrefix)
        .arg(dwVersion, 3, 10, QLatin1Char('0'))
        .arg(dwCode, 2, 10, QLatin1Char('0'));
}

SfwWriter writer(uint32_t dwFirmwareType, uint32_t dwVersionWord, uint32_t dwMinDriver)
{
    SfwWriter oWriter(SfwWriter::Tagged);
    oWriter.addValue(FW_TAG_TARGET_DEVICE, 0);
    oWriter.addValue(FW_TAG_FIRMWARE_TYPE, dwFirmwareType);
    oWriter.addValue(FW_TAG_VERSION_WORD, dwVersionWord);
    oWriter.addValue(FW_TAG_MIN_DRIVER_VERSION, dwMinDriver);
    oWriter.addValue(FW_TAG_MIN_BASE_FIRMWARE, 0);
    return oWriter;
}

} // namespace

QString write(const QString& sFolder, const QString& sPrefix, uint32_t dwFirmwareType, uint32_t dwVersion,
              uint32_t dwCode, uint32_t dwMinDriver, uint32_t dwVersionWord)
{
    QDir().mkpath(sFolder);
    const QString sPath = fileName(sFolder, sPrefix, dwVersion, dwCode);
    writer(dwFirmwareType, dwVersionWord ? dwVersionWord : versionWord(dwVersion, dwCode), dwMinDriver)
        .writeFile(QFile::encodeName(sPath).toStdString());
    return sPath;
}

QString writeDamaged(const QString& sFolder, const QString& sPrefix, uint32_t dwVersion, uint32_t dwCode)
{
    QDir().mkpath(sFolder);
    const QString sPath = fileName(sFolder, sPrefix, dwVersion, dwCode);
    const SfwWriter oWriter = writer(32, versionWord(dwVersion, dwCode), 0);
    std::vector<uint8_t> aby = oWriter.build();
    aby[oWriter.headerChecksumOffset()] ^= 0x5Au;
    QFile oFile(sPath);
    if (oFile.open(QIODevice::WriteOnly))
        oFile.write(reinterpret_cast<const char*>(aby.data()), static_cast<qint64>(aby.size()));
    return sPath;
}

} // namespace SwitchFiles
