#ifndef LOGSETTINGS_H
#define LOGSETTINGS_H

#include <QString>
#include <cstdint>

// The driver's log settings in the driver settings store (sub-key "Debug"),
// which the driver re-reads when told through its reload register.
struct LogSettings
{
    int32_t lLevel = 0;
    QString sPath;
    bool bAppend = false;

    // Creates the sub-key when missing and reads the three values; a missing
    // value is stored with its default. False when any read failed (a value
    // that is no number stays as it is in the store).
    bool bRead(int32_t lDefaultLevel, const QString& sDefaultPath);
    // Stores the three values (the folder as Latin-1). False when any write failed.
    bool bWrite() const;
};

#endif
