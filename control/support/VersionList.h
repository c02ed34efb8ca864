#ifndef VERSIONLIST_H
#define VERSIONLIST_H

#include "control/core/VersionListService.h"

#include <QMap>
#include <QString>
#include <cstdint>

// What the version list publishes, and how it compares with what is installed.
struct VersionList
{
    // Keys of the application map.
    static constexpr int APP_CONTROL = 1; // this program
    static constexpr int APP_DRIVER = 2;  // the driver package

    // This program's own version, the one the published one is held against.
    static constexpr int OWN_MAJOR = 2;
    static constexpr int OWN_MINOR = 44;

    QMap<int, VersionValues> oApplications;
    // Keyed by the element's "name" child.
    QMap<QString, VersionValues> oFirmware;

    QString sValue(int lApplication, const char* szName) const;
    VersionValues firmwareValues(const QString& sName) const;

    // A published version of this program above 2.44.
    bool bControlOutdated() const;
    // A published driver above the installed packed version (major bits
    // 24-31, minor 16-23).
    bool bDriverOutdated(int32_t lInstalledVersion) const;

    // "major.minor" above the given pair. Anything that is not exactly two
    // parts counts as not newer ("2.44.1", "x.y", "").
    static bool bNewer(const QString& sPublished, int lMajor, int lMinor);
};

#endif
