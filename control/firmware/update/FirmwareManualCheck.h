#ifndef FIRMWAREMANUALCHECK_H
#define FIRMWAREMANUALCHECK_H

#include <QString>

class FirmwareUpdateBase;
class QWidget;

// The check of a file chosen by hand before it is written: its header goes
// to the updater's checkManualFile; a refusal shows "Invalid Firmware", an
// accepted file asks "Write Firmware".
class FirmwareManualCheck
{
public:
    // True when the updater took the file and the user wants it written.
    static bool bConfirm(QWidget* poParent, FirmwareUpdateBase& oUpdater, const QString& sPath);
};

#endif
