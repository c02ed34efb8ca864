#ifndef FIRMWAREFILESEARCH_H
#define FIRMWAREFILESEARCH_H

#include <cstdint>

#include <QString>
#include <QVector>

#include "control/firmware/format/FirmwareHeader.h"

// Outcome of the folder search of the current series. Everything the update
// dialog needs for its messages is here; the search itself shows nothing.
struct FirmwareFileMatch
{
    enum Status
    {
        NotFound,       // no version 999..1 exists: fail silently
        Found,          // sPath, dwVersion and header are valid
        ReadError,      // the newest file is bad: dwError, sPath
        VersionMismatch // the newest file's header disagrees with its name
    };

    Status eStatus = NotFound;
    uint32_t dwVersion = 0;       // version in the file name
    uint32_t dwHeaderVersion = 0; // version in the file's header
    uint32_t dwError = 0;         // reader result for ReadError
    QString sPath;
    FirmwareHeader header{};

    bool found() const { return eStatus == Found; }
    // Title and text of the critical message box for ReadError and
    // VersionMismatch; empty for the other outcomes.
    QString messageTitle() const;
    QString messageText() const;
};

// Outcome of the legacy search: the version word to offer and the file that
// decided it.
struct LegacyFirmwareMatch
{
    uint32_t dwVersionWord = 0; // the card's word when nothing newer exists
    QString sPath;              // empty when no file exists
    uint32_t dwError = 0;       // header error of that file (its word is then not used)
};

// A Control image that firmware switching can offer: the file of one
// customer code.
struct FirmwareSwitchCandidate
{
    uint32_t dwCustomerCode;
    QString sPath;
};

// File names in a firmware folder and the searches for the newest file.
class FirmwareFileSearch
{
public:
    static constexpr int kMaxCurrentVersion = 999;
    static constexpr int kMaxLegacyVersion = 99;
    static constexpr uint32_t kArkControlType = 3;

    // name + "_type" + n + "_ver" + three digits + "_cc00.sfw"
    static QString currentFileName(const QString& sName, int lTypeNumber, int lVersion);

    // The newest file of a component of the current series: versions 999
    // down to 1, the first regular file decides; an older file is never
    // taken instead of a bad newer one.
    static FirmwareFileMatch findCurrent(const QString& sFolder, const QString& sName, int lTypeNumber);

    // Full path of a legacy file for a firmware type code and a legacy
    // version word; empty when no name can be formed (unknown type code, or
    // an Ark Control image for a card function without one).
    static QString legacyFilePath(const QString& sFolder, uint32_t dwFirmwareType, uint32_t dwFunctionType,
                                  uint32_t dwVersionWord);

    // Newest legacy file with the type and customer code of the card's
    // current word: versions 99 down to 1, the first file that opens decides;
    // never a downgrade.
    static LegacyFirmwareMatch findLegacy(const QString& sFolder, uint32_t dwFirmwareType, uint32_t dwFunctionType,
                                          uint32_t dwCurrentVersionWord);

    // For a device that holds no firmware (nothing tells its type byte or
    // customer code): of the legacy files of that firmware type code, the
    // newest whose header names this firmware type and this target device;
    // of equal versions the lowest customer code. Empty sPath when none fits.
    static LegacyFirmwareMatch findLegacyForDevice(const QString& sFolder, uint32_t dwFirmwareType,
                                                   uint32_t dwFunctionType, uint32_t dwTargetDevice);
    // Name filter of the Control images of one family for firmware switching,
    // e.g. "Eon59xxCtrl_Type1_ver*.sfw".
    static QString switchFilePattern(const QString& sSeries, const QString& sFamilyDigits);

    // The Control images of one family for firmware switching, one per
    // customer code 0..99 in code order: of the regular files that match the
    // pattern (without regard to case), in name order, the last whose name
    // holds "cc" and the code in two digits.
    static QVector<FirmwareSwitchCandidate> findSwitchCandidates(const QString& sFolder, const QString& sSeries,
                                                                 const QString& sFamilyDigits);

    // Parts of a legacy version word.
    static constexpr uint32_t legacyType(uint32_t dw) { return dw >> 24; }
    static constexpr uint32_t legacyVersion(uint32_t dw) { return (dw >> 16) & 0xFFu; }
    static constexpr uint32_t legacyCustomerCode(uint32_t dw) { return (dw >> 8) & 0xFFu; }
};

#endif
