#include "control/firmware/update/CyrFirmwareUpdate.h"

namespace {

struct FeatureBitRule
{
    uint32_t dwFamilyA;
    uint32_t dwFamilyB;
    uint32_t dwMinVersion;
    int lOffset;
    uint32_t dwBit;
};

constexpr FeatureBitRule kFeatureBitRules[] = {
    {0x74400, 0x84400, 31, CurrentSeriesFirmwareUpdate::kBaseFeatures32, 0x4},
    {0x76600, 0x86600, 16, CurrentSeriesFirmwareUpdate::kBaseFeatures28, 0x1000},
    {0x76600, 0x86600, 22, CurrentSeriesFirmwareUpdate::kBaseFeatures28, 0x4},
};

constexpr uint32_t kFamily96 = 96;
constexpr uint32_t kFamily66 = 66;

} // namespace

CyrFirmwareUpdate::CyrFirmwareUpdate(drv_handle* phDrv, CardInfo* pstCard, const QString& sFirmwarePath,
                                     MessageSink fnMessage)
    : CurrentSeriesFirmwareUpdate(FirmwareFamilyTable::cyr(), phDrv, pstCard, sFirmwarePath, std::move(fnMessage))
{
}

void CyrFirmwareUpdate::vSetFeatureBits(QByteArray& baBase, uint32_t dwFamily, uint32_t dwControlVersion)
{
    for (const FeatureBitRule& oRule : kFeatureBitRules) {
        if ((dwFamily == oRule.dwFamilyA || dwFamily == oRule.dwFamilyB) && dwControlVersion >= oRule.dwMinVersion)
            vPutWord(baBase, oRule.lOffset, dwWord(baBase, oRule.lOffset) | oRule.dwBit);
    }
}

void CyrFirmwareUpdate::vApplyFeatureBits(QByteArray& baBase, uint32_t dwControlVersion) const
{
    vSetFeatureBits(baBase, dwCardType() & 0xFFFF00u, dwControlVersion);
}

uint32_t CyrFirmwareUpdate::dwControlFamilyNumber(uint32_t dwCardFamilyNumber) const
{
    return dwCardFamilyNumber == kFamily96 ? kFamily66 : dwCardFamilyNumber;
}

QString CyrFirmwareUpdate::sControlFileName(const QString& sTableName) const
{
    if (((dwCardType() >> 8) & 0xFFu) == 0x96)
        return QStringLiteral("Cyr96xxCtrl");
    return sTableName;
}
