#ifndef CURRENTSERIESFIRMWAREUPDATE_H
#define CURRENTSERIESFIRMWAREUPDATE_H

#include <QByteArray>
#include <QSet>

#include "control/firmware/update/FirmwareComponentMap.h"
#include "control/firmware/update/FirmwareFamilyTable.h"
#include "control/firmware/update/FirmwareUpdateBase.h"

// The updater shared by the three current series: reads the card's
// information blocks, finds the files, writes images and blocks. The series
// classes give their names, block layouts and markers as traits and override
// the few rules of their own.
class CurrentSeriesFirmwareUpdate : public FirmwareUpdateBase
{
    Q_OBJECT

public:
    // Byte offsets in the information blocks.
    static constexpr int kBaseMarker = 0;
    static constexpr int kBaseMinDriver = 16;
    static constexpr int kBaseFeatures28 = 28;
    static constexpr int kBaseFeatures32 = 32;
    static constexpr int kBaseControl = 56;
    static constexpr int kBaseGolden = 60;
    static constexpr int kBasePower = 76;
    static constexpr int kStarhubVersion = 16;
    static constexpr int kStarhubMarker = 20;
    static constexpr int kStarhubMinDriver = 24;
    static constexpr int kStarhubMinControl = 28;
    static constexpr uint32_t kStarhubBlockBytes = 36;
    static constexpr int kModuleMarker = 0;
    static constexpr int kModuleMinDriver = 4;
    static constexpr int kModuleMinControl = 8;
    static constexpr int kModuleVersion = 32;
    static constexpr uint32_t kModuleBMarker = 1;

    uint32_t performUpdate() override;
    QString statusText() const override;
    bool needsUpdate() const override;
    uint32_t checkManualFile(const QString& sPath, uint32_t dwTargetDevice, uint32_t dwFirmwareType,
                             uint32_t dwVersionWord, uint32_t dwMinDriverVersion, uint32_t dwMinBaseFirmware,
                             QString& sDescription) override;

    const FirmwareComponentMap& components() const { return m_oComponents; }
    // 0 or the driver's error of reading the information blocks.
    uint32_t dwReadResult() const { return m_dwReadResult; }
    const FirmwareFamily* poFamily() const { return m_poFamily; }

    static uint32_t dwWord(const QByteArray& ba, int lOffset);
    static void vPutWord(QByteArray& ba, int lOffset, uint32_t dwValue);

protected:
    CurrentSeriesFirmwareUpdate(const FirmwareSeriesTraits& oTraits, drv_handle* phDrv, CardInfo* pstCard,
                                const QString& sFirmwarePath, MessageSink fnMessage);
    // Series rules: feature bits of the base block by the Control version the
    // card will run; the family number a Control file must carry; the name a
    // Control file is registered under.
    virtual void vApplyFeatureBits(QByteArray& baBase, uint32_t dwControlVersion) const;
    virtual uint32_t dwControlFamilyNumber(uint32_t dwCardFamilyNumber) const;
    virtual QString sControlFileName(const QString& sTableName) const;

    uint32_t dwCardType() const;

private:
    uint32_t dwReadBlocks();
    uint32_t dwReadOptionalBlock(uint32_t dwConfig, QByteArray& baBlock, int32_t lComponent, int lVersion,
                                 int lMinDriver, int lMinControl);
    uint32_t dwWriteBlocks();
    uint32_t dwWriteBlock(uint32_t dwConfig, QByteArray& baBlock);
    void vSearchFiles();

    const FirmwareSeriesTraits& m_oTraits;
    const FirmwareFamily* m_poFamily = nullptr;
    uint32_t m_dwReadResult = 0;
    // The information blocks read from the card (configuration numbers).
    QSet<uint32_t> m_oBlocksRead;
    uint32_t m_dwDriverBuild = 0;
    FirmwareComponentMap m_oComponents;
    QByteArray m_baBase;
    QByteArray m_baStarhub;
    QByteArray m_baModule;
    QByteArray m_baModuleB;
};

#endif
