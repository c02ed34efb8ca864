#include "control/firmware/update/FirmwareComponentMap.h"

void FirmwareComponentMap::vReset(const std::vector<int32_t>& alComponents)
{
    m_oMap.clear();
    for (int32_t lComponent : alComponents) {
        ComponentInfo oInfo;
        oInfo.present = !bOptional(lComponent);
        m_oMap[lComponent] = oInfo;
    }
}

ComponentInfo* FirmwareComponentMap::poGet(int32_t lComponent)
{
    const auto it = m_oMap.find(lComponent);
    return it == m_oMap.end() ? nullptr : &it->second;
}

const ComponentInfo* FirmwareComponentMap::poGet(int32_t lComponent) const
{
    const auto it = m_oMap.find(lComponent);
    return it == m_oMap.end() ? nullptr : &it->second;
}

void FirmwareComponentMap::vRegisterFile(int32_t lComponent, uint32_t dwVersion, const QString& sPath,
                                         const FirmwareHeader& header, bool bManual)
{
    ComponentInfo* poInfo = poGet(lComponent);
    if (!poInfo)
        return;
    poInfo->newVersion = dwVersion;
    poInfo->path = sPath;
    poInfo->header = header;
    poInfo->manual = bManual;
}

bool FirmwareComponentMap::componentNeedsUpdate(int32_t lComponent) const
{
    const ComponentInfo* poInfo = poGet(lComponent);
    if (!poInfo || poInfo->path.isEmpty())
        return false;
    if (bOptional(lComponent) && !poInfo->present)
        return false;
    // A file chosen by hand is written whatever its version.
    return poInfo->manual || poInfo->currentVersion < poInfo->newVersion;
}

bool FirmwareComponentMap::anyNeedsUpdate() const
{
    for (const auto& oEntry : m_oMap) {
        if (componentNeedsUpdate(oEntry.first))
            return true;
    }
    return false;
}

uint32_t FirmwareComponentMap::checkMinDriver(int32_t lComponent, uint32_t dwDriverBuild) const
{
    const ComponentInfo* poInfo = poGet(lComponent);
    if (poInfo && dwDriverBuild < poInfo->header.dwMinDriverVersion)
        return FWU_ERR_MIN_DRIVER;
    return 0;
}

uint32_t FirmwareComponentMap::dwControlAfterRun() const
{
    const ComponentInfo* poControl = poGet(FW_COMP_CONTROL);
    if (!poControl)
        return 0;
    return componentNeedsUpdate(FW_COMP_CONTROL) ? poControl->newVersion : poControl->currentVersion;
}

uint32_t FirmwareComponentMap::checkMinControl(int32_t lComponent) const
{
    const ComponentInfo* poInfo = poGet(lComponent);
    if (!poInfo || !bHas(FW_COMP_CONTROL))
        return 0;
    return dwControlAfterRun() < poInfo->header.dwMinBaseFirmware ? FWU_ERR_MIN_CONTROL : 0;
}

QString FirmwareComponentMap::statusLine(const char* pszLabel, const ComponentInfo& oInfo)
{
    QString sLine = QString::fromLatin1(pszLabel) + QStringLiteral("[current %1.%2-%3]  [new %4.%5-%6]")
                                                        .arg(1)
                                                        .arg(oInfo.currentVersion, 3, 10, QLatin1Char('0'))
                                                        .arg(0, 2, 10, QLatin1Char('0'))
                                                        .arg(1)
                                                        .arg(oInfo.newVersion, 3, 10, QLatin1Char('0'))
                                                        .arg(0, 2, 10, QLatin1Char('0'));
    if (oInfo.currentVersion < oInfo.newVersion)
        sLine += QStringLiteral(" -> Update available");
    return sLine + QLatin1Char('\n');
}

QString FirmwareComponentMap::statusText(const std::vector<StatusLine>& aoOrder) const
{
    QString sText = QStringLiteral("Firmware version Status:\n");
    for (const StatusLine& oLine : aoOrder) {
        const ComponentInfo* poInfo = poGet(oLine.lComponent);
        if (!poInfo || poInfo->newVersion == 0)
            continue;
        if (bOptional(oLine.lComponent) && !poInfo->present)
            continue;
        sText += statusLine(oLine.pszLabel, *poInfo);
    }
    return sText;
}

void FirmwareComponentMap::vClearWritten()
{
    for (auto& oEntry : m_oMap)
        oEntry.second.written = false;
}

void FirmwareComponentMap::vClearManual()
{
    for (auto& oEntry : m_oMap)
        oEntry.second.manual = false;
}
