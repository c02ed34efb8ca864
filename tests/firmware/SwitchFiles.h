#ifndef SWITCHFILES_H
#define SWITCHFILES_H

#include <QString>
#include <cstdint>

// Control images of the firmware switching tests, named as the switching
// search lists them: <series><family>xxCtrl_Type1_ver<version>_cc<code>.sfw.
namespace SwitchFiles {

// Major number 1 in bits 28-31, as the cards report their running word.
constexpr uint32_t versionWord(uint32_t dwVersion, uint32_t dwCode)
{
    return (1u << 28) | ((dwVersion & 0xFFFu) << 16) | ((dwCode & 0xFFu) << 8);
}

// Writes a sound tagged file; returns its path.
QString write(const QString& sFolder, const QString& sPrefix, uint32_t dwFirmwareType, uint32_t dwVersion,
              uint32_t dwCode, uint32_t dwMinDriver = 0, uint32_t dwVersionWord = 0);
// Writes a file of that name whose header checksum is broken.
QString writeDamaged(const QString& sFolder, const QString& sPrefix, uint32_t dwVersion, uint32_t dwCode);

} // namespace SwitchFiles

#endif
