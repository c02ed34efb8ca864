#include "SfwFolderWriter.h"

#include <QDir>
#include <QFile>

#include "SfwWriter.h"
#include "control/firmware/format/FirmwareFileSearch.h"
#include "control/firmware/format/FirmwareHeader.h"
#include "control/firmware/format/FirmwareTypeTable.h"

namespace {

// Device codes of the ISP chain that each legacy component is programmed into.
constexpr uint32_t kDeviceConfigMemory = 60;
constexpr uint32_t kDeviceClockCpld = 30;
constexpr uint32_t kDeviceModule = 11;
constexpr uint32_t kDeviceExtension = 31;

// Card function types for the two Ark Control images.
constexpr uint32_t kFunctionAnalogIn = 1;
constexpr uint32_t kFunctionAnalogOut = 2;

uint32_t typeCodeOf(const QString& sName)
{
    const FirmwareTypeEntry* pEntry = FirmwareTypeTable::findByName(sName.toLatin1().constData());
    return pEntry ? pEntry->dwCode : 0;
}

bool writeOne(const SfwWriter& writer, const QString& sPath, QStringList& asWritten, QString& sError)
{
    std::string sWhy;
    if (!writer.writeFile(QFile::encodeName(sPath).toStdString(), &sWhy)) {
        sError = QString::fromStdString(sWhy);
        return false;
    }
    asWritten << sPath;
    return true;
}

} // namespace

QStringList SfwFolderWriter::write(const Options& options, QString& sError)
{
    const QString sFamily = options.sFamily;
    if (sFamily.size() != 5) {
        sError = QStringLiteral("family must be a series and two digits, e.g. Eon59 or Ark30");
        return {};
    }
    const QString sSeries = sFamily.left(3);
    const QString sDigits = sFamily.mid(3);
    const bool bCurrent =
        sSeries == QLatin1String("Eon") || sSeries == QLatin1String("Cyr") || sSeries == QLatin1String("Fyn");
    const bool bLegacy = sSeries == QLatin1String("Ark") || sSeries == QLatin1String("Bex");
    if (!bCurrent && !bLegacy) {
        sError = QStringLiteral("unknown series ") + sSeries;
        return {};
    }
    if (!QDir().mkpath(options.sFolder)) {
        sError = QStringLiteral("cannot create folder ") + options.sFolder;
        return {};
    }
    return bCurrent ? writeCurrent(options, sSeries, sDigits, sError) : writeLegacy(options, sSeries, sDigits, sError);
}

QStringList SfwFolderWriter::writeCurrent(const Options& options, const QString& sSeries, const QString& sDigits,
                                          QString& sError)
{
    const QString sControl = sSeries + sDigits + QStringLiteral("xxCtrl");
    const QString sExtension =
        sSeries == QLatin1String("Cyr") ? QStringLiteral("CyrExtSH8_EXTM") : sSeries + QStringLiteral("ExtSH");
    struct File
    {
        QString sName;
        int lTypeNumber;
        uint32_t dwFirmwareType;
    };
    const File aFiles[] = {
        {sControl, 1, typeCodeOf(sControl)},
        {sControl, 2, typeCodeOf(sSeries + QStringLiteral("GoldCtrl"))},
        {sSeries + QStringLiteral("Power"), 1, typeCodeOf(sSeries + QStringLiteral("Power"))},
        {sExtension, 1, typeCodeOf(sExtension)},
        {sSeries + QStringLiteral("Mod") + sDigits, 1, typeCodeOf(sSeries + QStringLiteral("Mod") + sDigits)},
    };
    QStringList asWritten;
    for (const File& f : aFiles) {
        SfwWriter writer(SfwWriter::Tagged);
        writer.addValue(FW_TAG_TARGET_DEVICE, 0);
        writer.addValue(FW_TAG_FIRMWARE_TYPE, f.dwFirmwareType);
        writer.addValue(FW_TAG_VERSION_WORD, SfwWriter::currentVersionWord(options.dwVersion, options.dwCustomerCode));
        writer.addValue(FW_TAG_MIN_DRIVER_VERSION, options.dwMinDriver);
        writer.addValue(FW_TAG_MIN_BASE_FIRMWARE, options.dwMinControl);
        const QString sPath =
            options.sFolder + QLatin1Char('/') +
            FirmwareFileSearch::currentFileName(f.sName, f.lTypeNumber, static_cast<int>(options.dwVersion));
        if (!writeOne(writer, sPath, asWritten, sError))
            return {};
    }
    return asWritten;
}

QStringList SfwFolderWriter::writeLegacy(const Options& options, const QString& sSeries, const QString& sDigits,
                                         QString& sError)
{
    const bool bArk = sSeries == QLatin1String("Ark");
    bool bOk = false;
    const uint32_t dwModuleCode = 200 + sDigits.toUInt(&bOk);
    if (!bOk || !FirmwareTypeTable::findByCode(dwModuleCode)) {
        sError = QStringLiteral("no module firmware for family ") + sSeries + sDigits;
        return {};
    }
    struct File
    {
        uint32_t dwCode;
        uint32_t dwFunctionType;
        uint32_t dwTargetDevice;
    };
    const File aFiles[] = {
        {bArk ? 3u : 13u, kFunctionAnalogIn, kDeviceConfigMemory},
        {bArk ? 3u : 13u, kFunctionAnalogOut, kDeviceConfigMemory}, // Ark: the "_dadio" image
        {2, 0, kDeviceClockCpld},
        {dwModuleCode, 0, kDeviceModule},
        {bArk ? 100u : 110u, 0, kDeviceExtension},
        {bArk ? 101u : 111u, 0, kDeviceExtension},
    };
    QStringList asWritten;
    for (const File& f : aFiles) {
        // The type number of the version word has eight bits.
        const uint32_t dwWord =
            SfwWriter::legacyVersionWord(f.dwCode & 0xFFu, options.dwVersion, options.dwCustomerCode);
        const QString sPath = FirmwareFileSearch::legacyFilePath(options.sFolder, f.dwCode, f.dwFunctionType, dwWord);
        if (sPath.isEmpty() || asWritten.contains(sPath))
            continue;
        SfwWriter writer(SfwWriter::Fixed);
        writer.setTargetDevice(f.dwTargetDevice);
        writer.setFirmwareType(f.dwCode);
        writer.setVersionWord(dwWord);
        writer.addSampleRecords(SfwWriter::ListA, options.dwRecords);
        if (!writeOne(writer, sPath, asWritten, sError))
            return {};
    }
    return asWritten;
}
