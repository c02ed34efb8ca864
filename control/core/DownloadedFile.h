#ifndef DOWNLOADEDFILE_H
#define DOWNLOADEDFILE_H

#include <QByteArray>
#include <QString>

// Checks on a downloaded file before it is run: it must still be the file
// that arrived (size and SHA-256 recorded at download time), lie in the
// user's private download folder, be a regular file (no link) of this user
// that nobody else can change, and be a program this Linux edition can run.
namespace DownloadedFile {

struct Fingerprint
{
    qint64 llSize = -1;
    QByteArray baSha256; // lower-case hex
    bool bValid() const { return llSize >= 0 && baSha256.size() == 64; }
};

// Size and SHA-256 of a regular file (a link is not followed); false with
// the reason in *psError.
bool bFingerprint(const QString& sPath, Fingerprint* poPrint, QString* psError = nullptr);

// Empty when the file may be run: its folder is sFolder and private, the
// file is a regular file of this user, closed to group and others, and has
// the recorded size and hash. Otherwise the reason, for the user.
QString sWhyNotTrusted(const QString& sPath, const QString& sFolder, const Fingerprint& oRecorded);

// Empty when the file starts like a program this edition can run: a script
// ("#!") or an ELF executable. Otherwise the reason (for example a Windows
// program).
QString sWhyNotRunnableHere(const QString& sPath);

} // namespace DownloadedFile

#endif
