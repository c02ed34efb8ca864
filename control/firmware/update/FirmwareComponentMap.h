#ifndef FIRMWARECOMPONENTMAP_H
#define FIRMWARECOMPONENTMAP_H

#include <cstdint>
#include <map>
#include <vector>

#include <QString>

#include "control/firmware/update/FirmwareComponent.h"

// The components of one card and the decisions made on them: which to write,
// whether the driver and the Control firmware are new enough for an image,
// and the status lines. Plain data and rules, no driver and no widgets.
class FirmwareComponentMap
{
public:
    struct StatusLine
    {
        int32_t lComponent;
        const char* pszLabel;
    };

    // Adds the components with zeroed values; Control, Golden and Power are
    // always fitted, the others only when the card says so.
    void vReset(const std::vector<int32_t>& alComponents);

    bool bHas(int32_t lComponent) const { return m_oMap.count(lComponent) != 0; }
    ComponentInfo* poGet(int32_t lComponent);
    const ComponentInfo* poGet(int32_t lComponent) const;

    // Registers a file for a component found in the folder or chosen by hand.
    void vRegisterFile(int32_t lComponent, uint32_t dwVersion, const QString& sPath, const FirmwareHeader& header,
                       bool bManual);

    bool componentNeedsUpdate(int32_t lComponent) const;
    bool anyNeedsUpdate() const;
    // 0 or FWU_ERR_MIN_DRIVER.
    uint32_t checkMinDriver(int32_t lComponent, uint32_t dwDriverBuild) const;
    // 0 or FWU_ERR_MIN_CONTROL, against the Control version that will be in
    // place when the image is written.
    uint32_t checkMinControl(int32_t lComponent) const;
    // The Control version the card runs after this run's Control write.
    uint32_t dwControlAfterRun() const;

    // "Firmware version Status:\n" and one line per component with a file.
    QString statusText(const std::vector<StatusLine>& aoOrder) const;
    static QString statusLine(const char* pszLabel, const ComponentInfo& oInfo);

    void vClearWritten();
    void vClearManual();

    static bool bOptional(int32_t lComponent)
    {
        return lComponent == FW_COMP_STARHUB || lComponent == FW_COMP_MODULE_A || lComponent == FW_COMP_MODULE_B;
    }

private:
    std::map<int32_t, ComponentInfo> m_oMap;
};

#endif
