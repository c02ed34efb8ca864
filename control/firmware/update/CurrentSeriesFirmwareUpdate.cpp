#include "control/firmware/update/CurrentSeriesFirmwareUpdate.h"

#include <algorithm>

#include "control/core/CardInfo.h"
#include "control/driver/VdaqLibrary.h"
#include "control/firmware/format/FirmwareTypeTable.h"

namespace {

struct WriteStep
{
    int32_t lComponent;
    uint32_t dwConfig;
    const char* pszMessage; // null: the series' module message
};

// Order of the writes: Control first, so that later images find the Control
// firmware they were checked against.
constexpr WriteStep kWriteSteps[] = {
    {FW_COMP_CONTROL, CFG_FW_CONTROL, "Updating Base Firmware..."},
    {FW_COMP_GOLDEN, CFG_FW_GOLDEN, "Updating Golden Firmware..."},
    {FW_COMP_POWER, CFG_FW_POWER, "Updating Power Firmware..."},
    {FW_COMP_STARHUB, CFG_FW_STARHUB, "Updating Extension Firmware (this will take several minutes)..."},
    {FW_COMP_MODULE_A, CFG_FW_MODULE, nullptr},
    {FW_COMP_MODULE_B, CFG_FW_MODULE_B, "Updating Module B Firmware..."},
};

} // namespace

CurrentSeriesFirmwareUpdate::CurrentSeriesFirmwareUpdate(const FirmwareSeriesTraits& oTraits, drv_handle* phDrv,
                                                         CardInfo* pstCard, const QString& sFirmwarePath,
                                                         MessageSink fnMessage)
    : FirmwareUpdateBase(phDrv, pstCard, sFirmwarePath, std::move(fnMessage)), m_oTraits(oTraits)
{
    std::vector<int32_t> alComponents = {FW_COMP_CONTROL, FW_COMP_GOLDEN, FW_COMP_STARHUB, FW_COMP_POWER,
                                         FW_COMP_MODULE_A};
    if (m_oTraits.bModuleB)
        alComponents.push_back(FW_COMP_MODULE_B);
    m_oComponents.vReset(alComponents);
    m_dwDriverBuild = m_nDriverBuild;
    m_poFamily = FirmwareFamilyTable::find(dwCardType());
    m_baBase = QByteArray(static_cast<int>(m_oTraits.dwBaseBlockBytes), '\0');
    m_baStarhub = QByteArray(static_cast<int>(kStarhubBlockBytes), '\0');
    const int lModuleBytes = m_poFamily ? static_cast<int>(m_poFamily->dwModuleBlockBytes) : 0;
    m_baModule = QByteArray(lModuleBytes, '\0');
    m_baModuleB = QByteArray(lModuleBytes, '\0');
    m_dwReadResult = dwReadBlocks();
    vSearchFiles();
}

uint32_t CurrentSeriesFirmwareUpdate::dwCardType() const
{
    return m_pstCard ? static_cast<uint32_t>(m_pstCard->lCardType) : 0;
}

uint32_t CurrentSeriesFirmwareUpdate::dwWord(const QByteArray& ba, int lOffset)
{
    if (lOffset < 0 || lOffset + 4 > ba.size())
        return 0;
    const auto* pby = reinterpret_cast<const unsigned char*>(ba.constData()) + lOffset;
    return static_cast<uint32_t>(pby[0]) | (static_cast<uint32_t>(pby[1]) << 8) |
           (static_cast<uint32_t>(pby[2]) << 16) | (static_cast<uint32_t>(pby[3]) << 24);
}

void CurrentSeriesFirmwareUpdate::vPutWord(QByteArray& ba, int lOffset, uint32_t dwValue)
{
    if (lOffset < 0 || lOffset + 4 > ba.size())
        return;
    for (int i = 0; i < 4; ++i)
        ba[lOffset + i] = static_cast<char>((dwValue >> (8 * i)) & 0xFFu);
}

uint32_t CurrentSeriesFirmwareUpdate::dwReadOptionalBlock(uint32_t dwConfig, QByteArray& baBlock, int32_t lComponent,
                                                          int lVersion, int lMinDriver, int lMinControl)
{
    ComponentInfo* poInfo = m_oComponents.poGet(lComponent);
    if (!poInfo)
        return 0;
    const uint32_t dwResult =
        g_oVdaq.dwReadConfig(*m_phDrv, dwConfig, baBlock.data(), static_cast<uint32_t>(baBlock.size()), nullptr);
    if (dwResult == FWU_DRV_ERR_NOT_FITTED) {
        poInfo->present = false;
        return 0;
    }
    if (dwResult != 0)
        return dwResult;
    m_oBlocksRead.insert(dwConfig);
    poInfo->present = true;
    poInfo->currentVersion = dwWord(baBlock, lVersion);
    poInfo->installedMinDriver = dwWord(baBlock, lMinDriver);
    poInfo->installedMinControl = dwWord(baBlock, lMinControl);
    return 0;
}

uint32_t CurrentSeriesFirmwareUpdate::dwReadBlocks()
{
    if (!g_oVdaq.dwReadConfig || !m_phDrv)
        return VDAQ_ERR_NO_DEVICE;
    uint32_t dwResult =
        g_oVdaq.dwReadConfig(*m_phDrv, CFG_BASE_INFO, m_baBase.data(), static_cast<uint32_t>(m_baBase.size()), nullptr);
    if (dwResult != 0)
        return dwResult;
    m_oBlocksRead.insert(CFG_BASE_INFO);
    const uint32_t dwMinDriver = dwWord(m_baBase, kBaseMinDriver);
    const std::pair<int32_t, int> aoBase[] = {
        {FW_COMP_CONTROL, kBaseControl}, {FW_COMP_GOLDEN, kBaseGolden}, {FW_COMP_POWER, kBasePower}};
    for (const auto& oEntry : aoBase) {
        ComponentInfo* poInfo = m_oComponents.poGet(oEntry.first);
        poInfo->currentVersion = dwWord(m_baBase, oEntry.second);
        poInfo->installedMinDriver = dwMinDriver;
    }
    dwResult = dwReadOptionalBlock(CFG_STARHUB_INFO, m_baStarhub, FW_COMP_STARHUB, kStarhubVersion, kStarhubMinDriver,
                                   kStarhubMinControl);
    if (dwResult != 0 || !m_poFamily)
        return dwResult;
    dwResult = dwReadOptionalBlock(CFG_MODULE_INFO, m_baModule, FW_COMP_MODULE_A, kModuleVersion, kModuleMinDriver,
                                   kModuleMinControl);
    if (dwResult != 0 || !m_oTraits.bModuleB || !m_poFamily->bModuleB)
        return dwResult;
    // The second module has a block of its own; a card without it answers 518.
    return dwReadOptionalBlock(CFG_MODULE_B_INFO, m_baModuleB, FW_COMP_MODULE_B, kModuleVersion, kModuleMinDriver,
                               kModuleMinControl);
}

void CurrentSeriesFirmwareUpdate::vSearchFiles()
{
    // Without a folder (firmware switching brings its one file by hand)
    // there is nothing to search; "/" is no firmware folder.
    if (m_strFirmwarePath.isEmpty())
        return;
    auto search = [this](const QString& sName, int lTypeNumber, std::initializer_list<int32_t> alComponents) {
        uint32_t dwVersion = 0;
        QString sPath;
        FirmwareHeader header{};
        if (!findFirmwareFile(sName, lTypeNumber, dwVersion, sPath, header))
            return;
        for (int32_t lComponent : alComponents)
            m_oComponents.vRegisterFile(lComponent, dwVersion, sPath, header, false);
    };
    search(QString::fromLatin1(m_oTraits.pszPowerName), 1, {FW_COMP_POWER});
    search(QString::fromLatin1(m_oTraits.pszExtensionName), 1, {FW_COMP_STARHUB});
    if (!m_poFamily)
        return;
    const QString sControl = QString::fromLatin1(m_poFamily->pszControlName);
    search(sControl, 1, {FW_COMP_CONTROL});
    search(sControl, 2, {FW_COMP_GOLDEN});
    if (m_oTraits.bModuleB && m_poFamily->bModuleB)
        search(QString::fromLatin1(m_poFamily->pszModuleName), 1, {FW_COMP_MODULE_A, FW_COMP_MODULE_B});
    else
        search(QString::fromLatin1(m_poFamily->pszModuleName), 1, {FW_COMP_MODULE_A});
}

bool CurrentSeriesFirmwareUpdate::needsUpdate() const
{
    return m_oComponents.anyNeedsUpdate();
}

QString CurrentSeriesFirmwareUpdate::statusText() const
{
    std::vector<FirmwareComponentMap::StatusLine> aoOrder = {
        {FW_COMP_CONTROL, "Control: "}, {FW_COMP_GOLDEN, "Golden:  "}, {FW_COMP_MODULE_A, m_oTraits.pszModuleLabel}};
    if (m_oTraits.bModuleB)
        aoOrder.push_back({FW_COMP_MODULE_B, "Module B:  "});
    aoOrder.push_back({FW_COMP_POWER, "Power:   "});
    aoOrder.push_back({FW_COMP_STARHUB, "Starhub: "});
    return m_oComponents.statusText(aoOrder);
}

uint32_t CurrentSeriesFirmwareUpdate::performUpdate()
{
    m_nCurrentStep = 0;
    m_nSteps = 0;
    // Every check before the first write: a refused image leaves the card as it was.
    for (const WriteStep& oStep : kWriteSteps) {
        if (!m_oComponents.componentNeedsUpdate(oStep.lComponent))
            continue;
        ++m_nSteps;
        uint32_t dwResult = m_oComponents.checkMinDriver(oStep.lComponent, m_dwDriverBuild);
        if (dwResult == 0 && FirmwareComponentMap::bOptional(oStep.lComponent))
            dwResult = m_oComponents.checkMinControl(oStep.lComponent);
        if (dwResult != 0)
            return dwResult;
    }
    m_oComponents.vClearWritten();
    for (const WriteStep& oStep : kWriteSteps) {
        if (!m_oComponents.componentNeedsUpdate(oStep.lComponent))
            continue;
        ComponentInfo* poInfo = m_oComponents.poGet(oStep.lComponent);
        vPrint(QString::fromLatin1(oStep.pszMessage ? oStep.pszMessage : m_oTraits.pszModuleMessage));
        ++m_nCurrentStep;
        const uint32_t dwResult = writeFirmwareFile(oStep.dwConfig, poInfo->path, poInfo->header);
        if (dwResult != 0)
            return dwResult;
        poInfo->written = true;
    }
    m_oComponents.vClearManual();
    const uint32_t dwResult = dwWriteBlocks();
    if (dwResult == 0) {
        // The card holds the written versions now: a second run writes nothing.
        for (const WriteStep& oStep : kWriteSteps) {
            ComponentInfo* poInfo = m_oComponents.poGet(oStep.lComponent);
            if (poInfo && poInfo->written)
                poInfo->currentVersion = poInfo->newVersion;
        }
    }
    return dwResult;
}

uint32_t CurrentSeriesFirmwareUpdate::dwWriteBlock(uint32_t dwConfig, QByteArray& baBlock)
{
    // A block that could not be read holds zeros where the card's own values
    // belong: it is left on the card as it is rather than overwritten.
    if (!m_oBlocksRead.contains(dwConfig)) {
        vPrint(QStringLiteral("<font color=red>The firmware information block %1 could not be read before the update "
                              "and is left as it is; the card may show the old version.</font>")
                   .arg(dwConfig));
        return 0;
    }
    return g_oVdaq.dwWriteConfig(*m_phDrv, dwConfig, baBlock.data(), static_cast<uint32_t>(baBlock.size()), nullptr);
}

uint32_t CurrentSeriesFirmwareUpdate::dwWriteBlocks()
{
    const ComponentInfo* poControl = m_oComponents.poGet(FW_COMP_CONTROL);
    const std::pair<int32_t, int> aoBase[] = {
        {FW_COMP_CONTROL, kBaseControl}, {FW_COMP_GOLDEN, kBaseGolden}, {FW_COMP_POWER, kBasePower}};
    bool bBaseWritten = false;
    uint32_t dwMinDriver = 0;
    for (const auto& oEntry : aoBase) {
        const ComponentInfo* poInfo = m_oComponents.poGet(oEntry.first);
        if (!poInfo->written)
            continue;
        bBaseWritten = true;
        vPutWord(m_baBase, oEntry.second, poInfo->newVersion);
        dwMinDriver = std::max(dwMinDriver, poInfo->header.dwMinDriverVersion);
    }
    if (bBaseWritten) {
        vPutWord(m_baBase, kBaseMinDriver, dwMinDriver);
        // The feature bits follow Control's new version.
        vApplyFeatureBits(m_baBase, poControl->newVersion);
        vPutWord(m_baBase, kBaseMarker, m_oTraits.dwBaseMarker);
        const uint32_t dwResult = dwWriteBlock(CFG_BASE_INFO, m_baBase);
        if (dwResult != 0)
            return dwResult;
    }
    const ComponentInfo* poStarhub = m_oComponents.poGet(FW_COMP_STARHUB);
    if (poStarhub->written) {
        vPutWord(m_baStarhub, kStarhubMarker, m_oTraits.dwStarhubMarker);
        vPutWord(m_baStarhub, kStarhubVersion, poStarhub->newVersion);
        vPutWord(m_baStarhub, kStarhubMinDriver, poStarhub->header.dwMinDriverVersion);
        vPutWord(m_baStarhub, kStarhubMinControl, poStarhub->header.dwMinBaseFirmware);
        const uint32_t dwResult = dwWriteBlock(CFG_STARHUB_INFO, m_baStarhub);
        if (dwResult != 0)
            return dwResult;
    }
    auto writeModule = [this](const ComponentInfo& oInfo, QByteArray& baBlock, uint32_t dwMarker, uint32_t dwConfig) {
        vPutWord(baBlock, kModuleMarker, dwMarker);
        vPutWord(baBlock, kModuleVersion, oInfo.newVersion);
        vPutWord(baBlock, kModuleMinDriver, oInfo.header.dwMinDriverVersion);
        vPutWord(baBlock, kModuleMinControl, oInfo.header.dwMinBaseFirmware);
        return dwWriteBlock(dwConfig, baBlock);
    };
    const ComponentInfo* poModule = m_oComponents.poGet(FW_COMP_MODULE_A);
    if (poModule->written && m_poFamily) {
        const uint32_t dwResult = writeModule(*poModule, m_baModule, m_poFamily->dwModuleMarker, CFG_MODULE_INFO);
        if (dwResult != 0)
            return dwResult;
    }
    const ComponentInfo* poModuleB = m_oComponents.poGet(FW_COMP_MODULE_B);
    if (poModuleB && poModuleB->written && m_poFamily && m_poFamily->bModuleB)
        return writeModule(*poModuleB, m_baModuleB, kModuleBMarker, CFG_MODULE_B_INFO);
    return 0;
}

void CurrentSeriesFirmwareUpdate::vApplyFeatureBits(QByteArray& /*baBase*/, uint32_t /*dwControlVersion*/) const {}

uint32_t CurrentSeriesFirmwareUpdate::dwControlFamilyNumber(uint32_t dwCardFamilyNumber) const
{
    return dwCardFamilyNumber;
}

QString CurrentSeriesFirmwareUpdate::sControlFileName(const QString& sTableName) const
{
    return sTableName;
}

uint32_t CurrentSeriesFirmwareUpdate::checkManualFile(const QString& sPath, uint32_t dwTargetDevice,
                                                      uint32_t dwFirmwareType, uint32_t dwVersionWord,
                                                      uint32_t dwMinDriverVersion, uint32_t dwMinBaseFirmware,
                                                      QString& sDescription)
{
    sDescription.clear();
    const uint32_t dwVersion = firmwareVersionNumber(dwVersionWord);
    uint32_t dwSeries = 0;
    QString sName;
    if (!lookupFirmwareType(dwFirmwareType, dwSeries, sName) || dwSeries != m_oTraits.dwTypeTableSeries ||
        sName.isEmpty())
        return FW_MANUAL_UNKNOWN;
    const uint32_t dwFamily = FirmwareFamilyTable::familyNumber(dwCardType());
    const QString sModulePrefix = QString::fromLatin1(m_oTraits.pszModulePrefix);
    std::vector<int32_t> alComponents;
    if (sName.endsWith(QLatin1String("xxCtrl"))) {
        bool bOk = false;
        const uint32_t dwDigits = sName.mid(3, 2).toUInt(&bOk);
        if (!bOk || dwDigits != dwControlFamilyNumber(dwFamily))
            return FW_MANUAL_FAMILY;
        sName = sControlFileName(sName);
        alComponents = {FW_COMP_CONTROL};
    } else if (sName == QLatin1String(m_oTraits.pszGoldenName)) {
        alComponents = {FW_COMP_GOLDEN};
    } else if (sName == QLatin1String(m_oTraits.pszPowerName)) {
        alComponents = {FW_COMP_POWER};
    } else if (sName == QLatin1String(m_oTraits.pszExtensionName)) {
        alComponents = {FW_COMP_STARHUB};
    } else if (sName.startsWith(sModulePrefix)) {
        bool bOk = false;
        const uint32_t dwDigits = sName.mid(sModulePrefix.size()).toUInt(&bOk);
        if (!bOk || dwDigits != dwFamily)
            return FW_MANUAL_FAMILY;
        alComponents = {FW_COMP_MODULE_A};
        if (m_oTraits.bModuleB)
            alComponents.push_back(FW_COMP_MODULE_B);
    } else {
        return FW_MANUAL_UNKNOWN;
    }
    // A part the card does not have is no target, whatever the file says.
    const bool bAnyPresent = std::any_of(alComponents.begin(), alComponents.end(), [this](int32_t lComponent) {
        const ComponentInfo* poInfo = m_oComponents.poGet(lComponent);
        return poInfo && poInfo->present;
    });
    if (!bAnyPresent)
        return FW_MANUAL_UNKNOWN;
    if (m_nDriverBuild < dwMinDriverVersion)
        return FW_MANUAL_MIN_DRIVER;
    const ComponentInfo* poControl = m_oComponents.poGet(FW_COMP_CONTROL);
    if (poControl && poControl->currentVersion < dwMinBaseFirmware)
        return FW_MANUAL_MIN_CONTROL;
    FirmwareHeader header{};
    header.dwTargetDevice = dwTargetDevice;
    header.dwFirmwareType = dwFirmwareType;
    header.dwVersionWord = dwVersionWord;
    header.dwMinDriverVersion = dwMinDriverVersion;
    header.dwMinBaseFirmware = dwMinBaseFirmware;
    for (int32_t lComponent : alComponents)
        m_oComponents.vRegisterFile(lComponent, dwVersion, sPath, header, true);
    sDescription =
        QLatin1Char('"') + sName + QStringLiteral("\" (Version ") + QString::number(dwVersion) + QLatin1Char(')');
    return FW_MANUAL_OK;
}
