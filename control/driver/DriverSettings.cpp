#include "control/driver/DriverSettings.h"

#include "common/TraceLog.h"

#include <QMap>
#include <QSettings>
#include <QString>
#include <cstring>

namespace {

// Keeps a key that has no values of its own alive in the INI file, which
// would otherwise drop the empty group.
const QString g_sKeyMarker = QStringLiteral(".exists");

QString groupPath(const char* szSub)
{
    QString sPath = szSub ? QString::fromLatin1(szSub) : QString();
    sPath.replace(QLatin1Char('\\'), QLatin1Char('/'));
    while (sPath.endsWith(QLatin1Char('/')))
        sPath.chop(1);
    return sPath;
}

// The store object; every call opens its own, which makes calls from several
// threads safe. QSettings caches the parsed file between them.
struct Store
{
    QSettings oSettings{QSettings::NativeFormat, QSettings::UserScope, QStringLiteral("Veltrona GmbH"),
                        QStringLiteral("vdaq-driver")};

    bool keyExists(const QString& sPath)
    {
        if (sPath.isEmpty())
            return true;
        const QStringList oParts = sPath.split(QLatin1Char('/'));
        bool bFound = true;
        for (const QString& sPart : oParts) {
            if (!oSettings.childGroups().contains(sPart)) {
                bFound = false;
                break;
            }
            oSettings.beginGroup(sPart);
        }
        while (!oSettings.group().isEmpty())
            oSettings.endGroup();
        return bFound;
    }

    // Every value of the store, taken before a change so that a failed
    // write can be undone.
    QMap<QString, QVariant> snapshot()
    {
        QMap<QString, QVariant> oValues;
        for (const QString& sKey : oSettings.allKeys())
            oValues.insert(sKey, oSettings.value(sKey));
        return oValues;
    }

    // A failed sync keeps the changes pending in the settings cache that all
    // store objects of the process share: later reads would see values that
    // never reached the file, and the next successful write would store them
    // after all. So the old values are put back in the cache.
    bool commit(const QMap<QString, QVariant>& oBefore)
    {
        oSettings.sync();
        if (oSettings.status() == QSettings::NoError)
            return true;
        restore(oBefore);
        return false;
    }

    void restore(const QMap<QString, QVariant>& oBefore)
    {
        for (const QString& sKey : oSettings.allKeys()) {
            if (!oBefore.contains(sKey))
                oSettings.remove(sKey);
        }
        for (auto it = oBefore.constBegin(); it != oBefore.constEnd(); ++it) {
            if (oSettings.value(it.key()) != it.value())
                oSettings.setValue(it.key(), it.value());
        }
    }

    QString key(const QString& sPath, const char* szName) const
    {
        const QString sName = QString::fromLatin1(szName ? szName : "");
        return sPath.isEmpty() ? sName : sPath + QLatin1Char('/') + sName;
    }

    // Writes one value, creating the key when allowed.
    bool write(const char* szSub, const char* szName, const QVariant& oValue, bool bCreate)
    {
        if (!szName || !*szName)
            return false;
        const QString sPath = groupPath(szSub);
        if (!bCreate && !keyExists(sPath))
            return false;
        const QString sKey = key(sPath, szName);
        // A value stored as given stays: every write replaces the file and
        // waits for the disk, which a start or a discovery cannot afford for
        // nothing. The cache was checked against the file when the store
        // object was made.
        if (oSettings.contains(sKey) && oSettings.value(sKey).toString() == oValue.toString())
            return true;
        const QMap<QString, QVariant> oBefore = snapshot();
        oSettings.setValue(sKey, oValue);
        return commit(oBefore);
    }
};

void copyCut(char* szBuffer, uint32_t dwBufferSize, const QByteArray& oText)
{
    if (!szBuffer || dwBufferSize == 0)
        return;
    const size_t dwLen = qMin<size_t>(static_cast<size_t>(oText.size()), dwBufferSize - 1u);
    std::memcpy(szBuffer, oText.constData(), dwLen);
    szBuffer[dwLen] = '\0';
}

bool parseDword(const QVariant& oValue, uint32_t* pdwValue)
{
    bool bOk = false;
    const qlonglong llValue = oValue.toString().trimmed().toLongLong(&bOk, 0);
    // Negative numbers are stored as written by signed callers (-1 for "none").
    if (!bOk || llValue < INT32_MIN || llValue > UINT32_MAX)
        return false;
    *pdwValue = static_cast<uint32_t>(llValue);
    return true;
}

} // namespace

bool DrvRegEnsureKey(const char* szSub, bool bCreate)
{
    Store oStore;
    const QString sPath = groupPath(szSub);
    if (oStore.keyExists(sPath))
        return true;
    if (!bCreate)
        return false;
    const QMap<QString, QVariant> oBefore = oStore.snapshot();
    oStore.oSettings.setValue(sPath + QLatin1Char('/') + g_sKeyMarker, 1);
    return oStore.commit(oBefore);
}

bool DrvRegReadString(const char* szSub, const char* szName, const char* szDefault, char* szBuffer,
                      uint32_t dwBufferSize, bool bWriteIfMissing)
{
    Store oStore;
    const QString sPath = groupPath(szSub);
    if (!oStore.keyExists(sPath))
        return false;
    const QByteArray oDefault(szDefault ? szDefault : "");
    copyCut(szBuffer, dwBufferSize, oDefault);
    const QString sKey = oStore.key(sPath, szName);
    if (szName && *szName && oStore.oSettings.contains(sKey)) {
        copyCut(szBuffer, dwBufferSize, oStore.oSettings.value(sKey).toString().toLatin1());
        return true;
    }
    if (!bWriteIfMissing)
        return false;
    return oStore.write(szSub, szName, QString::fromLatin1(oDefault), false);
}

bool DrvRegWriteString(const char* szSub, const char* szName, const char* szText, bool bCreate)
{
    return Store().write(szSub, szName, QString::fromLatin1(szText ? szText : ""), bCreate);
}

bool DrvRegReadDword(const char* szSub, const char* szName, uint32_t* pdwValue, uint32_t dwDefault,
                     bool bWriteIfMissing)
{
    Store oStore;
    const QString sPath = groupPath(szSub);
    if (!oStore.keyExists(sPath))
        return false;
    if (pdwValue)
        *pdwValue = dwDefault;
    const QString sKey = oStore.key(sPath, szName);
    if (szName && *szName && oStore.oSettings.contains(sKey)) {
        uint32_t dwValue = 0;
        if (!parseDword(oStore.oSettings.value(sKey), &dwValue))
            return false;
        if (pdwValue)
            *pdwValue = dwValue;
        return true;
    }
    if (!bWriteIfMissing)
        return false;
    return oStore.write(szSub, szName, dwDefault, false);
}

bool DrvRegReadSettingDword(const char* szSub, const char* szName, uint32_t* pdwValue, uint32_t dwDefault,
                            bool bWriteIfMissing)
{
    if (DrvRegReadDword(szSub, szName, pdwValue, dwDefault, bWriteIfMissing))
        return true;
    Store oStore;
    const QString sPath = groupPath(szSub);
    const QString sKey = oStore.key(sPath, szName);
    if (!oStore.keyExists(sPath) || !szName || !*szName || !oStore.oSettings.contains(sKey))
        return false;
    if (pdwValue)
        *pdwValue = dwDefault;
    TraceLine("driver settings: %s = \"%s\" is no number, read as %u\n", qPrintable(sKey),
              qPrintable(oStore.oSettings.value(sKey).toString()), dwDefault);
    return true;
}

bool DrvRegWriteDword(const char* szSub, const char* szName, uint32_t dwValue, bool bCreate)
{
    return Store().write(szSub, szName, dwValue, bCreate);
}

bool DrvRegDeleteKey(const char* szSub)
{
    Store oStore;
    const QString sPath = groupPath(szSub);
    if (sPath.isEmpty() || !oStore.keyExists(sPath))
        return false;
    const QMap<QString, QVariant> oBefore = oStore.snapshot();
    oStore.oSettings.remove(sPath);
    return oStore.commit(oBefore);
}

bool DrvRegApply(const QVector<DrvRegChange>& aoChanges)
{
    for (const DrvRegChange& oChange : aoChanges) {
        const bool bValue = oChange.eKind == DrvRegChange::WRITE_DWORD || oChange.eKind == DrvRegChange::WRITE_STRING;
        if (bValue && oChange.baName.isEmpty())
            return false;
    }
    Store oStore;
    const QMap<QString, QVariant> oBefore = oStore.snapshot();
    for (const DrvRegChange& oChange : aoChanges) {
        const QString sPath = groupPath(oChange.baSub.constData());
        const char* szName = oChange.baName.constData();
        switch (oChange.eKind) {
        case DrvRegChange::ENSURE_KEY:
            if (!oStore.keyExists(sPath))
                oStore.oSettings.setValue(sPath + QLatin1Char('/') + g_sKeyMarker, 1);
            break;
        case DrvRegChange::DELETE_KEY:
            if (sPath.isEmpty() || !oStore.keyExists(sPath)) {
                // Nothing was written yet: undo the changes made so far.
                oStore.restore(oBefore);
                return false;
            }
            oStore.oSettings.remove(sPath);
            break;
        case DrvRegChange::REMOVE_KEY:
            // The base key is never removed.
            if (sPath.isEmpty()) {
                oStore.restore(oBefore);
                return false;
            }
            oStore.oSettings.remove(sPath);
            break;
        case DrvRegChange::WRITE_DWORD:
            oStore.oSettings.setValue(oStore.key(sPath, szName), oChange.dwValue);
            break;
        case DrvRegChange::WRITE_STRING:
            oStore.oSettings.setValue(oStore.key(sPath, szName), QString::fromLatin1(oChange.baText));
            break;
        }
    }
    return oStore.commit(oBefore);
}

QString DrvRegLocation()
{
    return Store().oSettings.fileName();
}
