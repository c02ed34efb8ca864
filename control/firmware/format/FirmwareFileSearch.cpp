#include "control/firmware/format/FirmwareFileSearch.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include "control/firmware/format/FirmwareError.h"
#include "control/firmware/format/FirmwareTypeTable.h"

namespace {

// The whole file as the header parser sees it: a copy in memory, not a
// mapping, so that a file cut short by another program meanwhile is a read
// error rather than a bus error.
uint32_t parseFile(const QString& sPath, FirmwareHeader& header)
{
    QFile file(sPath);
    if (!file.open(QIODevice::ReadOnly))
        return FW_ERR_FILE_NOT_FOUND;
    if (static_cast<uint64_t>(file.size()) > kMaxFirmwareFileSize)
        return FW_ERR_STRUCTURE;
    const QByteArray ba = file.readAll();
    return parseFirmwareHeader(reinterpret_cast<const unsigned char*>(ba.constData()), static_cast<size_t>(ba.size()),
                               header);
}

enum ArkFunctionType : uint32_t
{
    FUNCTION_ANALOG_IN = 1,
    FUNCTION_ANALOG_OUT = 2,
    FUNCTION_DIGITAL_OUT = 4,
    FUNCTION_DIGITAL_IN = 8,
    FUNCTION_DIGITAL_IO = 16
};

} // namespace

QString FirmwareFileMatch::messageTitle() const
{
    switch (eStatus) {
    case ReadError:
        return QStringLiteral("Error reading firmware file");
    case VersionMismatch:
        return QStringLiteral("Firmware Version Mismatch");
    default:
        return QString();
    }
}

QString FirmwareFileMatch::messageText() const
{
    switch (eStatus) {
    case ReadError:
        return QStringLiteral("Could not read firmware file\n") + QDir::toNativeSeparators(sPath) +
               QStringLiteral("\n\nError: ") + QString::fromLatin1(firmwareErrorString(dwError));
    case VersionMismatch:
        return QStringLiteral("The firmware version from the file name does not match the firmware version from "
                              "the file's header.\nFirmware Version from file name: ") +
               QString::number(dwVersion) + QStringLiteral("\nFirmware Version from header: ") +
               QString::number(dwHeaderVersion);
    default:
        return QString();
    }
}

QString FirmwareFileSearch::currentFileName(const QString& sName, int lTypeNumber, int lVersion)
{
    return QStringLiteral("%1_type%2_ver%3_cc00.sfw")
        .arg(sName)
        .arg(lTypeNumber)
        .arg(lVersion, 3, 10, QLatin1Char('0'));
}

FirmwareFileMatch FirmwareFileSearch::findCurrent(const QString& sFolder, const QString& sName, int lTypeNumber)
{
    FirmwareFileMatch match;
    for (int lVersion = kMaxCurrentVersion; lVersion >= 1; --lVersion) {
        const QString sPath = sFolder + QLatin1Char('/') + currentFileName(sName, lTypeNumber, lVersion);
        if (!QFileInfo(sPath).isFile())
            continue;
        match.sPath = sPath;
        match.dwVersion = static_cast<uint32_t>(lVersion);
        match.dwError = parseFile(sPath, match.header);
        if (match.dwError != FW_OK) {
            match.eStatus = FirmwareFileMatch::ReadError;
            return match;
        }
        match.dwHeaderVersion = firmwareVersionNumber(match.header.dwVersionWord);
        match.eStatus =
            match.dwHeaderVersion == match.dwVersion ? FirmwareFileMatch::Found : FirmwareFileMatch::VersionMismatch;
        return match;
    }
    return match;
}

QString FirmwareFileSearch::legacyFilePath(const QString& sFolder, uint32_t dwFirmwareType, uint32_t dwFunctionType,
                                           uint32_t dwVersionWord)
{
    const FirmwareTypeEntry* pEntry = FirmwareTypeTable::findByCode(dwFirmwareType);
    if (!pEntry)
        return QString();
    QString sName = QString::fromLatin1(pEntry->pszName);
    if (dwFirmwareType == kArkControlType) {
        switch (dwFunctionType) {
        case FUNCTION_ANALOG_IN:
            sName += QStringLiteral("_ad");
            break;
        case FUNCTION_ANALOG_OUT:
        case FUNCTION_DIGITAL_OUT:
        case FUNCTION_DIGITAL_IN:
        case FUNCTION_DIGITAL_IO:
            sName += QStringLiteral("_dadio");
            break;
        default:
            return QString();
        }
    }
    return QStringLiteral("%1/%2_type%3_ver%4_cc%5.sfw")
        .arg(sFolder, sName)
        .arg(legacyType(dwVersionWord), 2, 10, QLatin1Char('0'))
        .arg(legacyVersion(dwVersionWord), 2, 10, QLatin1Char('0'))
        .arg(legacyCustomerCode(dwVersionWord), 2, 10, QLatin1Char('0'));
}

LegacyFirmwareMatch FirmwareFileSearch::findLegacy(const QString& sFolder, uint32_t dwFirmwareType,
                                                   uint32_t dwFunctionType, uint32_t dwCurrentVersionWord)
{
    LegacyFirmwareMatch match;
    match.dwVersionWord = dwCurrentVersionWord;
    for (uint32_t dwVersion = kMaxLegacyVersion; dwVersion >= 1; --dwVersion) {
        const uint32_t dwProbe = (dwCurrentVersionWord & 0xFF00FFFFu) | (dwVersion << 16);
        const QString sPath = legacyFilePath(sFolder, dwFirmwareType, dwFunctionType, dwProbe);
        if (sPath.isEmpty())
            return match;
        FirmwareHeader header{};
        const uint32_t dwResult = readFirmwareHeader(QFile::encodeName(sPath).constData(), header);
        if (dwResult == FW_ERR_FILE_NOT_FOUND)
            continue;
        match.sPath = sPath;
        match.dwError = dwResult;
        // A file that does not read cleanly offers nothing to write.
        if (dwResult == FW_OK && legacyVersion(header.dwVersionWord) >= legacyVersion(dwCurrentVersionWord))
            match.dwVersionWord = header.dwVersionWord;
        return match;
    }
    return match;
}

LegacyFirmwareMatch FirmwareFileSearch::findLegacyForDevice(const QString& sFolder, uint32_t dwFirmwareType,
                                                            uint32_t dwFunctionType, uint32_t dwTargetDevice)
{
    LegacyFirmwareMatch match;
    const QString sAny = legacyFilePath(sFolder, dwFirmwareType, dwFunctionType, 0);
    if (sAny.isEmpty())
        return match;
    // "<name>_type00_ver00_cc00.sfw" names the pattern of every version.
    const QString sPrefix = QFileInfo(sAny).fileName().chopped(static_cast<int>(qstrlen("_type00_ver00_cc00.sfw")));
    const QStringList asNames =
        QDir(sFolder).entryList({sPrefix + QStringLiteral("_type??_ver??_cc??.sfw")}, QDir::Files, QDir::Name);
    bool bFound = false;
    for (const QString& sName : asNames) {
        const QString sPath = sFolder + QLatin1Char('/') + sName;
        FirmwareHeader header{};
        if (readFirmwareHeader(QFile::encodeName(sPath).constData(), header) != FW_OK ||
            header.dwFirmwareType != dwFirmwareType || header.dwTargetDevice != dwTargetDevice)
            continue;
        const bool bBetter = !bFound || legacyVersion(header.dwVersionWord) > legacyVersion(match.dwVersionWord) ||
                             (legacyVersion(header.dwVersionWord) == legacyVersion(match.dwVersionWord) &&
                              legacyCustomerCode(header.dwVersionWord) < legacyCustomerCode(match.dwVersionWord));
        if (bBetter) {
            bFound = true;
            match.dwVersionWord = header.dwVersionWord;
            match.sPath = sPath;
        }
    }
    return match;
}

QString FirmwareFileSearch::switchFilePattern(const QString& sSeries, const QString& sFamilyDigits)
{
    return sSeries + sFamilyDigits + QStringLiteral("xxCtrl_Type1_ver*.sfw");
}

QVector<FirmwareSwitchCandidate>
FirmwareFileSearch::findSwitchCandidates(const QString& sFolder, const QString& sSeries, const QString& sFamilyDigits)
{
    const QStringList asNames =
        QDir(sFolder).entryList({switchFilePattern(sSeries, sFamilyDigits)}, QDir::Files, QDir::Name);
    QVector<FirmwareSwitchCandidate> aCandidates;
    for (uint32_t dwCode = 0; dwCode <= 99; ++dwCode) {
        const QString sTag = QStringLiteral("cc%1").arg(dwCode, 2, 10, QLatin1Char('0'));
        for (auto it = asNames.crbegin(); it != asNames.crend(); ++it) {
            if (it->contains(sTag, Qt::CaseSensitive)) {
                aCandidates.append({dwCode, sFolder + QLatin1Char('/') + *it});
                break;
            }
        }
    }
    return aCandidates;
}
