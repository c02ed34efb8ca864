#ifndef DOWNLOADSERVER_H
#define DOWNLOADSERVER_H

#include <QString>
#include <QUrl>

// Where the version list, installers, firmware packages and the web download
// pages come from, and which addresses the program may fetch at all.
namespace DownloadServer {

// Environment variable that overrides the preference "DownloadServer".
inline constexpr const char* ENV_SERVER = "VDAQ_DOWNLOAD_SERVER";
inline constexpr const char* DEFAULT_SERVER = "https://www.veltrona.example";
inline constexpr const char* VERSION_LIST_PATH = "/dl/app_download_infos.xml";

// Base address without a trailing "/": the environment variable, else the
// preference, else the default.
QString sBaseAddress();
QUrl oVersionListUrl();

// HTTPS anywhere; plain HTTP only to this machine (the local test server).
// Nothing is ever fetched from another address, and HTTPS is never traded
// for HTTP.
bool bAllowed(const QUrl& oUrl);

// The local file a download of oUrl goes to: the user's private download
// folder (PrivateFolder::sDownloads) + "/" + the file name of the address.
// Empty when the address names no file or the folder is not private (the
// reason in *psError).
QString sDownloadTarget(const QUrl& oUrl, QString* psError = nullptr);

} // namespace DownloadServer

#endif
