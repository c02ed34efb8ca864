#ifndef VERSIONTEXTS_H
#define VERSIONTEXTS_H

#include <QString>
#include <cstdint>

// Texts of versions and driver facts as the window shows them.
namespace VersionTexts {

// Packed version word (major bits 24-31, minor 16-23, build 0-15): "7.02 Build 24000".
QString sPackedVersion(int32_t lVersion);
// The program's own version: "2.44 build 24441 (64 bit)" with the build's word size.
QString sProgramVersion();
// The banner line written into the driver's log: "2.44.24441".
QString sProgramVersionShort();
// Kernel driver version of family one (Ark/Bex) or two (Cyr/Dax/Eon/Fyn).
QString sKernelVersion(int32_t lVersion, int lFamily);
// Driver type register 1220.
QString sDriverType(int32_t lType);
// Window title from the driver version (0 = unknown), log level and host name.
QString sWindowTitle(int32_t lDriverVersion, int32_t lLogLevel, const QString& sHostName);

} // namespace VersionTexts

#endif
