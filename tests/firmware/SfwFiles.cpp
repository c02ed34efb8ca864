#include "SfwFiles.h"

#include <cstring>

#include <QFile>

#include "SfwWriter.h"
#include "TestPaths.h"
#include "control/firmware/format/FirmwareImage.h"

namespace SfwFiles {

QByteArray bytes(const SfwWriter& writer)
{
    const std::vector<uint8_t> aby = writer.build();
    return QByteArray(reinterpret_cast<const char*>(aby.data()), static_cast<int>(aby.size()));
}

QString write(const QString& sName, const QByteArray& ba)
{
    const QString sPath = TestPaths::tempDir() + QLatin1Char('/') + sName;
    QFile file(sPath);
    if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate) || file.write(ba) != ba.size())
        qFatal("cannot write %s", qPrintable(sPath));
    return sPath;
}

SfwReadResult readAll(const QByteArray& ba, uint32_t dwPreset)
{
    SfwReadResult r;
    for (FirmwareHeader* p : {&r.fromRead, &r.fromParse, &r.fromLoad})
        *p = {dwPreset, dwPreset, dwPreset, dwPreset, dwPreset};
    const QByteArray baPath = QFile::encodeName(write(QStringLiteral("readers.sfw"), ba));
    r.dwRead = readFirmwareHeader(baPath.constData(), r.fromRead);
    r.dwParse = parseFirmwareHeader(reinterpret_cast<const unsigned char*>(ba.constData()),
                                    static_cast<size_t>(ba.size()), r.fromParse);
    FirmwareImage* pImage = nullptr;
    r.dwLoad = loadFirmwareImage(baPath.constData(), pImage);
    if (pImage) {
        const uint32_t adwTags[] = {FW_TAG_TARGET_DEVICE, FW_TAG_FIRMWARE_TYPE, FW_TAG_VERSION_WORD,
                                    FW_TAG_MIN_DRIVER_VERSION, FW_TAG_MIN_BASE_FIRMWARE};
        uint32_t* apdwOut[] = {&r.fromLoad.dwTargetDevice, &r.fromLoad.dwFirmwareType, &r.fromLoad.dwVersionWord,
                               &r.fromLoad.dwMinDriverVersion, &r.fromLoad.dwMinBaseFirmware};
        for (int i = 0; i < 5; ++i) {
            if (const uint32_t* pdw = findFirmwareItem(pImage, adwTags[i]))
                *apdwOut[i] = *pdw;
        }
    }
    freeFirmwareImage(pImage);
    return r;
}

bool sameHeaders(const SfwReadResult& r)
{
    return std::memcmp(&r.fromRead, &r.fromParse, sizeof(FirmwareHeader)) == 0 &&
           std::memcmp(&r.fromRead, &r.fromLoad, sizeof(FirmwareHeader)) == 0;
}

SfwWriter taggedWithRecords()
{
    SfwWriter w(SfwWriter::Tagged);
    w.addValue(FW_TAG_TARGET_DEVICE, 60);
    w.addValue(FW_TAG_FIRMWARE_TYPE, 3);
    w.addValue(FW_TAG_VERSION_WORD, SfwWriter::legacyVersionWord(3, 7, 2));
    w.addValue(FW_TAG_MIN_DRIVER_VERSION, 9100);
    w.addValue(FW_TAG_MIN_BASE_FIRMWARE, 0x50000);
    w.addSampleRecords(SfwWriter::ListA, 9);
    w.addSampleRecords(SfwWriter::ListB, 3, 100);
    return w;
}

SfwWriter fixedWithRecords()
{
    SfwWriter w(SfwWriter::Fixed);
    w.setTargetDevice(30);
    w.setFirmwareType(2);
    w.setVersionWord(SfwWriter::legacyVersionWord(2, 4, 0));
    w.addSampleRecords(SfwWriter::ListA, 10);
    w.addSampleRecords(SfwWriter::ListB, 2, 50);
    return w;
}

} // namespace SfwFiles
