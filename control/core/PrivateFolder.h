#ifndef PRIVATEFOLDER_H
#define PRIVATEFOLDER_H

#include <QString>

// The user's own folders for files the program will run: downloaded
// installers and firmware packages with what they unpack. They live under
// $XDG_CACHE_HOME/vdaqcontrol (mode 0700), never in the temporary folder
// that every account can write to. Every use checks that a folder is a real
// folder (no link), owned by this user and closed to group and others.
namespace PrivateFolder {

// Name of the program's folder below the cache folder.
inline constexpr const char* ROOT_NAME = "vdaqcontrol";
inline constexpr const char* DOWNLOADS_NAME = "downloads";

// $XDG_CACHE_HOME/vdaqcontrol/downloads, created (0700) when missing; empty
// with the reason in *psError when it is not a private folder of this user.
QString sDownloads(QString* psError = nullptr);

// A new, empty folder "<prefix>-XXXXXX" (0700) below
// $XDG_CACHE_HOME/vdaqcontrol, made for one run; empty on failure.
QString sMakeRunFolder(const QString& sPrefix, QString* psError = nullptr);

// Empty when sPath is a folder (no link) owned by this user that neither
// group nor others can write to; else the reason.
QString sWhyNotPrivate(const QString& sPath);

} // namespace PrivateFolder

#endif
