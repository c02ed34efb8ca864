// Feeds arbitrary bytes to the version-list parser. A list that is refused
// must say why and leave the caller's list untouched; one that is read must
// compare without trouble.
#include "control/support/VersionList.h"
#include "control/support/VersionListParser.h"

#include <QByteArray>
#include <cstddef>
#include <cstdint>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    const QByteArray baXml(reinterpret_cast<const char*>(data), static_cast<int>(size));
    VersionList oList;
    oList.oApplications[VersionList::APP_CONTROL][QStringLiteral("version")] = QStringLiteral("sentinel");
    QString sError;
    if (!VersionListParser::bParse(baXml, &oList, &sError)) {
        if (sError.isEmpty() || oList.sValue(VersionList::APP_CONTROL, "version") != QLatin1String("sentinel"))
            __builtin_trap();
        return 0;
    }
    if (!sError.isEmpty())
        __builtin_trap();
    (void)oList.bControlOutdated();
    (void)oList.bDriverOutdated(0x07020000);
    for (auto it = oList.oFirmware.cbegin(); it != oList.oFirmware.cend(); ++it)
        (void)VersionList::bNewer(it.value().value(QStringLiteral("version")), 1, 0);
    return 0;
}
