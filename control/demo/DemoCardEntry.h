#ifndef DEMOCARDENTRY_H
#define DEMOCARDENTRY_H

#include <QString>
#include <cstdint>
#include <optional>

// The values of one demo card entry of the driver settings store.
struct DemoCardEntry
{
    static constexpr int32_t SINGLE_CARD = -1; // "DemoSyncGroup": not connected to a star-hub
    static constexpr int32_t MODIFICATION_MAX = 15;

    uint32_t dwType = 0;
    uint32_t dwMemoryMB = 0;
    uint32_t dwFeatures = 0;
    uint32_t dwExtFeatures = 0;
    uint32_t dwQuartz2 = 0; // Hz; 0 = none
    QString sModification;
    int32_t lSyncGroup = SINGLE_CARD;
    uint32_t dwLanbayType = 0; // written only when not 0 (head of a demo LAN box)
    // The firmware variant ("FWCustomCode") as stored: firmware switching
    // changes it. Empty for a new entry, which takes it from the type code.
    std::optional<uint32_t> oStoredFwCustomCode;

    // The stored variant; for a new entry 1 for the customer firmware family
    // 0x96, else 0.
    uint32_t dwFwCustomCode() const
    {
        return oStoredFwCustomCode ? *oStoredFwCustomCode : ((dwType >> 8) & 0xFF) == 0x96 ? 1u : 0u;
    }
    bool bStarhub() const { return (dwFeatures & 0x60) != 0; }
    bool operator==(const DemoCardEntry& o) const
    {
        return dwType == o.dwType && dwMemoryMB == o.dwMemoryMB && dwFeatures == o.dwFeatures &&
               dwExtFeatures == o.dwExtFeatures && dwQuartz2 == o.dwQuartz2 && sModification == o.sModification &&
               lSyncGroup == o.lSyncGroup && dwLanbayType == o.dwLanbayType && dwFwCustomCode() == o.dwFwCustomCode();
    }
};

#endif
