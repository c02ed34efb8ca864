#ifndef SFWFOLDERWRITER_H
#define SFWFOLDERWRITER_H

#include <cstdint>

#include <QString>
#include <QStringList>

// Fills a firmware folder with the files that the update engines look for on
// one card family: "Eon59", "Cyr44", "Fyn63" (current series, tagged files
// named by component, type number and three-digit version) or "Ark30",
// "Bex41" (legacy series, fixed-format files with programming records named
// by type, two-digit version and customer code).
class SfwFolderWriter
{
public:
    struct Options
    {
        QString sFolder;
        QString sFamily;
        uint32_t dwVersion = 1;
        uint32_t dwCustomerCode = 0;
        uint32_t dwMinDriver = 0;
        uint32_t dwMinControl = 0;
        uint32_t dwRecords = 16; // legacy files only
    };

    // The paths written, or an empty list with the reason in sError.
    static QStringList write(const Options& options, QString& sError);

private:
    static QStringList writeCurrent(const Options& options, const QString& sSeries, const QString& sDigits,
                                    QString& sError);
    static QStringList writeLegacy(const Options& options, const QString& sSeries, const QString& sDigits,
                                   QString& sError);
};

#endif
