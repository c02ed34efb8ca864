#ifndef DRIVERSETTINGS_H
#define DRIVERSETTINGS_H

#include <QByteArray>
#include <QString>
#include <QVector>
#include <cstdint>

// The driver settings store, shared with the driver library and the monitor:
// an INI file (organisation "Veltrona GmbH", application "vdaq-driver") under
// the user's configuration folder. A sub-key is a group; a sub-key name may
// hold backslashes for deeper levels. A null or empty sub-key addresses the
// base key, which always exists. Every write is synced atomically.
//
// All functions report success as a flag; nothing is shown to the user here.

// With bCreate the key is created when missing and the result is whether
// that succeeded; without it, whether the key exists.
bool DrvRegEnsureKey(const char* szSub, bool bCreate);

// Copies szDefault into szBuffer, then the stored text over it; a text longer
// than the buffer is cut and always terminated. Found: true. Missing: with
// bWriteIfMissing the default is stored and the result is that write's
// success, else false. A key that does not exist: false, buffer untouched.
bool DrvRegReadString(const char* szSub, const char* szName, const char* szDefault, char* szBuffer,
                      uint32_t dwBufferSize, bool bWriteIfMissing);

// Stores the text. bCreate: create the key when it does not exist yet;
// without it a missing key makes the write fail.
bool DrvRegWriteString(const char* szSub, const char* szName, const char* szText, bool bCreate);

// Like DrvRegReadString for 32-bit numbers: the default is stored through
// pdwValue first. A stored value that is no number reads as missing (false,
// default kept) and is never overwritten.
bool DrvRegReadDword(const char* szSub, const char* szName, uint32_t* pdwValue, uint32_t dwDefault,
                     bool bWriteIfMissing);

// For settings the user changes through the program: a stored value that is
// no number reads as its default, one trace line names key and value, and
// nothing is written, so that the user's next change replaces it. False only
// when the key is missing or a missing value cannot be written.
bool DrvRegReadSettingDword(const char* szSub, const char* szName, uint32_t* pdwValue, uint32_t dwDefault,
                            bool bWriteIfMissing);

bool DrvRegWriteDword(const char* szSub, const char* szName, uint32_t dwValue, bool bCreate);

// Removes all values of the sub-key, then the sub-key itself. False when the
// sub-key does not exist or the store cannot be written.
bool DrvRegDeleteKey(const char* szSub);

// One change of a set written by DrvRegApply.
struct DrvRegChange
{
    enum Kind
    {
        ENSURE_KEY,   // create the key when missing
        DELETE_KEY,   // the key must exist
        REMOVE_KEY,   // the key is removed when it exists
        WRITE_DWORD,  // creates the key when missing
        WRITE_STRING, // creates the key when missing
    };
    Kind eKind = ENSURE_KEY;
    QByteArray baSub;
    QByteArray baName;
    uint32_t dwValue = 0;
    QByteArray baText;
};

// Writes a set of changes, in order, as one atomic write of the store: either
// all of them are stored or none is. A failed write (or a key to delete that
// does not exist) leaves the store as it was; this process reads the old
// values afterwards too.
bool DrvRegApply(const QVector<DrvRegChange>& aoChanges);

// The file that holds the store, for telling the user where a write failed.
QString DrvRegLocation();

#endif
