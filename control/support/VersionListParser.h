#ifndef VERSIONLISTPARSER_H
#define VERSIONLISTPARSER_H

#include "control/support/VersionList.h"

#include <QByteArray>
#include <QString>

class QIODevice;

// Reads the vendor's version list ("/dl/app_download_infos.xml"). The file
// comes from the network, so it is read defensively: no document type
// declarations (no entity tricks), a nesting limit, and a size limit checked
// by the caller while it arrives.
class VersionListParser
{
public:
    // Largest version list accepted; the real one is a few kilobytes.
    static constexpr qint64 MAX_BYTES = 1024 * 1024;
    static constexpr int MAX_DEPTH = 32;

    // Element names of the list.
    enum State
    {
        OUTSIDE = 0,
        CONTROL = VersionList::APP_CONTROL,
        DRIVER = VersionList::APP_DRIVER,
        FIRMWARE = 3,
    };
    static State eStateOf(const QString& sElement);

    // true: read; otherwise the list is unusable and sError says why.
    static bool bParse(const QByteArray& baXml, VersionList* poList, QString* psError);
    static bool bParse(QIODevice* poDevice, VersionList* poList, QString* psError);
};

#endif
