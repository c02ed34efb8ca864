#ifndef FIRMWAREVERSIONINFO_H
#define FIRMWAREVERSIONINFO_H

#include <QString>
#include <cstdint>

// One row of the firmware information dialog: a component's installed
// version beside the newest one the vendor publishes.
struct FirmwareVersionInfo
{
    int lKey = 0;         // 0 Control firmware, 1 module firmware, 2 StarHub firmware
    int32_t lCurrent = 0; // installed version number
    int32_t lNew = 0;     // published version number, 0 if none newer
    int lRow = -1;        // table row
    QString sCurrent;     // installed version as shown
    QString sNew;         // published version as shown, empty if none newer
    QString sUrl;
    QString sUrlLinux;
    QString sChangelog;
};

#endif
