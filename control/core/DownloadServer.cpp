#include "control/core/DownloadServer.h"

#include "control/core/PrivateFolder.h"
#include "control/core/ProgramSettings.h"

#include <QHostAddress>
#include <QSettings>

namespace DownloadServer {

QString sBaseAddress()
{
    QString sServer = qEnvironmentVariable(ENV_SERVER);
    if (sServer.isEmpty()) {
        QSettings oSettings(QLatin1String(ProgramSettings::ORGANISATION), QLatin1String(ProgramSettings::APPLICATION));
        sServer = oSettings.value(QLatin1String(ProgramSettings::KEY_DOWNLOAD_SERVER)).toString().trimmed();
    }
    if (sServer.isEmpty())
        sServer = QLatin1String(DEFAULT_SERVER);
    while (sServer.endsWith(QLatin1Char('/')))
        sServer.chop(1);
    return sServer;
}

QUrl oVersionListUrl()
{
    return QUrl(sBaseAddress() + QLatin1String(VERSION_LIST_PATH));
}

bool bAllowed(const QUrl& oUrl)
{
    if (!oUrl.isValid() || oUrl.host().isEmpty())
        return false;
    const QString sScheme = oUrl.scheme().toLower();
    if (sScheme == QLatin1String("https"))
        return true;
    if (sScheme != QLatin1String("http"))
        return false;
    if (oUrl.host().compare(QLatin1String("localhost"), Qt::CaseInsensitive) == 0)
        return true;
    const QHostAddress oAddress(oUrl.host());
    return !oAddress.isNull() && oAddress.isLoopback();
}

QString sDownloadTarget(const QUrl& oUrl, QString* psError)
{
    const QString sName = oUrl.fileName();
    if (sName.isEmpty() || sName == QLatin1String(".") || sName == QLatin1String("..")) {
        if (psError)
            *psError = QStringLiteral("The address %1 names no file.").arg(oUrl.toString());
        return QString();
    }
    const QString sFolder = PrivateFolder::sDownloads(psError);
    if (sFolder.isEmpty())
        return QString();
    return sFolder + QLatin1Char('/') + sName;
}

} // namespace DownloadServer
