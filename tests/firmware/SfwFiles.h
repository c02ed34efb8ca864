#ifndef SFWFILES_H
#define SFWFILES_H

#include <cstdint>
#include <vector>

#include <QByteArray>
#include <QString>

#include "control/firmware/format/FirmwareHeader.h"

class SfwWriter;

// What the three readers make of one file.
struct SfwReadResult
{
    uint32_t dwRead = 0;  // readFirmwareHeader
    uint32_t dwParse = 0; // parseFirmwareHeader
    uint32_t dwLoad = 0;  // loadFirmwareImage
    FirmwareHeader fromRead{};
    FirmwareHeader fromParse{};
    FirmwareHeader fromLoad{}; // through findFirmwareItem
};

// Files for the firmware tests, written into the test's private folder.
namespace SfwFiles {

QByteArray bytes(const SfwWriter& writer);
QString write(const QString& sName, const QByteArray& ba);
// All three readers on the bytes; header records preset to dwPreset.
SfwReadResult readAll(const QByteArray& ba, uint32_t dwPreset = 0);
// The same words and bytes in all three header records.
bool sameHeaders(const SfwReadResult& r);

// A tagged file with every value tag and records in both lists.
SfwWriter taggedWithRecords();
// A fixed-format file with records in both lists.
SfwWriter fixedWithRecords();

} // namespace SfwFiles

#endif
