#ifndef PROGRAMSETTINGS_H
#define PROGRAMSETTINGS_H

#include <QSettings>

// The program's own preferences (organisation "Veltrona GmbH", application
// "VdaqControl"). Every key the program uses is named here. All of them live
// in this one store, also "FirmwarePath": file names are case-sensitive here,
// so the application object's name "VdaQControl" would otherwise split them
// into a second file.
namespace ProgramSettings {

inline constexpr const char* ORGANISATION = "Veltrona GmbH";
inline constexpr const char* APPLICATION = "VdaqControl";
inline constexpr const char* APPLICATION_OBJECT = "VdaQControl";

inline constexpr const char* KEY_CUSTOM_STYLE = "Customstyle";
inline constexpr const char* KEY_UPDATE_DRIVER = "UpdateDriver";
inline constexpr const char* KEY_UPDATE_PATH_DRIVER = "UpdatePathDriver";
inline constexpr const char* KEY_UPDATE_CONTROL = "UpdateControl";
inline constexpr const char* KEY_UPDATE_PATH_CONTROL = "UpdatePathControl";
// Size and SHA-256 of a downloaded installer, recorded beside its path; the
// installer is started only while the file still matches them.
inline constexpr const char* KEY_UPDATE_SIZE_DRIVER = "UpdateSizeDriver";
inline constexpr const char* KEY_UPDATE_HASH_DRIVER = "UpdateHashDriver";
inline constexpr const char* KEY_UPDATE_SIZE_CONTROL = "UpdateSizeControl";
inline constexpr const char* KEY_UPDATE_HASH_CONTROL = "UpdateHashControl";
inline constexpr const char* KEY_DISABLE_CC_LOGGING = "DisableCCLogging";
inline constexpr const char* KEY_GEOMETRY = "Geometry";
inline constexpr const char* KEY_FIRMWARE_PATH = "FirmwarePath";
inline constexpr const char* KEY_CHECK_NEW_VERSIONS = "CheckNewVersions";
// Base address of the download server (see control/core/DownloadServer).
inline constexpr const char* KEY_DOWNLOAD_SERVER = "DownloadServer";

// A store object on the program's preferences.
QSettings* poOpen(QObject* poParent = nullptr);

// "Customstyle" as unsigned when present, else 0.
uint32_t dwCustomStyle(QSettings& oSettings);
// "DisableCCLogging"; true when absent.
bool bDisableCCLogging(QSettings& oSettings);

} // namespace ProgramSettings

#endif
