#ifndef DOWNLOADEDINSTALLER_H
#define DOWNLOADEDINSTALLER_H

#include <QByteArray>
#include <QString>

// Installers as a download leaves them, for the tests of the hand-over at
// the next start.
namespace DownloadedInstaller {

// The private download folder under this run's cache folder (XDG_CACHE_HOME).
QString folder();
// Writes an installer into that folder (created with mode 0700, as the
// program creates it), readable, writable and runnable by its owner only;
// returns its path.
QString plant(const QString& sName, const QByteArray& baContent);
// Writes a file that only its owner may read, change and run (an installer
// anywhere, or new content over one); returns sPath.
QString write(const QString& sPath, const QByteArray& baContent);

} // namespace DownloadedInstaller

#endif
