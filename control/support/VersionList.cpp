#include "control/support/VersionList.h"

#include <QStringList>

QString VersionList::sValue(int lApplication, const char* szName) const
{
    return oApplications.value(lApplication).value(QLatin1String(szName));
}

VersionValues VersionList::firmwareValues(const QString& sName) const
{
    return oFirmware.value(sName);
}

bool VersionList::bControlOutdated() const
{
    return bNewer(sValue(APP_CONTROL, "version"), OWN_MAJOR, OWN_MINOR);
}

bool VersionList::bDriverOutdated(int32_t lInstalledVersion) const
{
    const auto dwInstalled = static_cast<uint32_t>(lInstalledVersion);
    return bNewer(sValue(APP_DRIVER, "version"), static_cast<int>(dwInstalled >> 24),
                  static_cast<int>((dwInstalled >> 16) & 0xFF));
}

bool VersionList::bNewer(const QString& sPublished, int lMajor, int lMinor)
{
    const QStringList asParts = sPublished.split(QLatin1Char('.'));
    if (asParts.size() != 2)
        return false;
    const int lPublishedMajor = asParts.at(0).toInt();
    const int lPublishedMinor = asParts.at(1).toInt();
    return lPublishedMajor > lMajor || (lPublishedMajor == lMajor && lPublishedMinor > lMinor);
}
