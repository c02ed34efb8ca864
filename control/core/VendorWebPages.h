#ifndef VENDORWEBPAGES_H
#define VENDORWEBPAGES_H

#include <QString>
#include <cstdint>

// The vendor's web pages that the program opens or names. The download server
// of the version check (DownloadServer) hosts them as well.
namespace VendorWebPages {

// Base address of the web site, without a trailing "/".
QString sWebSite();
QString sKnowledgebaseUrl();
QString sDownloadsUrl();
// The page that helps when a discovery finds no LAN box.
QString sDiscoveryHelpUrl();
// The download page of a card's series and family on the web site, opened on
// the given tab (0 Documents, 1 Windows, 2 Linux, 3 Firmware, 4 Notes).
// Empty for no card (type 0).
QString sDownloadPageUrl(int32_t lCardType, int lTab);

} // namespace VendorWebPages

#endif
