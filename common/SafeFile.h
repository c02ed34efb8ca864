#ifndef SAFEFILE_H
#define SAFEFILE_H

#include <QByteArray>
#include <QString>
#include <functional>
#include <memory>

class QIODevice;

// Files at paths that a user, a setting or a shared folder names. Every
// program writes and reads such files only through these functions; no
// caller checks a path on its own.
//
// Writing: the final path must be a regular file or nothing. A symbolic link
// (to a file or dangling), a folder, a FIFO, a device or a socket there is
// refused with a message that names the path, and nothing is written. The
// data goes to a temporary file in the same folder, created exclusively
// (O_EXCL | O_NOFOLLOW) with mode 0600, is synced, gets its final mode and is
// renamed onto the literal path: a link planted there after the check is
// replaced itself, never followed. A failure leaves no temporary file.
//
// Reading: the file is opened without following a link and without ever
// opening anything but a regular file (no FIFO or device is opened, so a read
// never stalls), and at most a given number of bytes is read. In a folder
// that others can write (sticky or world-writable, such as the temporary
// folder) only a file of this user is read.
namespace SafeFile {

// A new file gets 0666 less the process's umask, a replaced file keeps the
// permission bits of the file it replaces.
constexpr int MODE_DEFAULT = -1;

// Writes baData to sPath as described above. psError receives a message
// naming the path when it fails.
bool bWriteFile(const QString& sPath, const QByteArray& baData, QString* psError, int lMode = MODE_DEFAULT);

// As bWriteFile, for writers that need a device (an image encoder, an
// archive writer): fnWrite writes into the open temporary file (seekable)
// and returns false on a failure, which leaves nothing at sPath. psError then
// names the path and, when fnWrite set it, the device's error string.
bool bWriteWith(const QString& sPath, const std::function<bool(QIODevice& oDevice)>& fnWrite, QString* psError,
                int lMode = MODE_DEFAULT);

// The same in steps, for a writer that fills the file over time:
//   SafeFile::Writer oWriter(sPath);
//   if (!oWriter.bOpen(&sError)) ...;  oWriter.poDevice()->write(...);
//   if (!oWriter.bCommit(&sError)) ...;
// Destroying an uncommitted writer removes its temporary file.
class Writer
{
public:
    explicit Writer(const QString& sPath, int lMode = MODE_DEFAULT);
    ~Writer();
    Writer(const Writer&) = delete;
    Writer& operator=(const Writer&) = delete;

    // Checks the final path and creates the temporary file.
    bool bOpen(QString* psError);
    // The open temporary file (null before bOpen or after commit/cancel).
    QIODevice* poDevice() const;
    // Syncs, checks the final path again and renames onto it.
    bool bCommit(QString* psError);
    // Removes the temporary file; sPath stays as it was.
    void vCancel();

private:
    struct Private;
    std::unique_ptr<Private> m_poD;
};

// Whether sPath may be written: nothing there or a regular file. psError
// gets the refusal naming the path. For an early word in a dialog only; the
// write itself checks again.
bool bCheckWritable(const QString& sPath, QString* psError);

// Why a read did not deliver the file.
enum class ReadStatus
{
    Read,    // read (possibly cut at the bound, see pbTruncated)
    Missing, // nothing at the path
    Refused, // a link, not a regular file, or another user's file in a shared folder
    Failed,  // an error of the system (permission, I/O)
};

enum ReadFlag
{
    READ_HEAD = 0, // the first llMaxBytes of a longer file
    READ_TAIL = 1, // the last llMaxBytes of a longer file (logs)
};

// Reads at most llMaxBytes of the regular file at sPath. On false psError
// gets the reason in words with the path ("... is a FIFO, not a regular
// file: not read"). peStatus and pbTruncated are optional.
bool bReadFile(const QString& sPath, qint64 llMaxBytes, QByteArray* pbaData, QString* psError,
               ReadStatus* peStatus = nullptr, int lFlags = READ_HEAD, bool* pbTruncated = nullptr);

// Opens szPath for appending a log line of this program in a folder that
// others may write: creates the file with mode 0600 when it is missing, never
// follows a link, never opens anything but a regular file, and in a shared
// folder never a file that another user owns. Returns the descriptor
// (O_CLOEXEC) or -1. Plain POSIX, safe without a Qt application.
int lOpenOwnForAppend(const char* szPath);

// What a path names, in words for the messages above ("a symbolic link", "a
// folder", "a FIFO", "a device", "a socket", "a regular file").
QString sKindOf(unsigned int dwStatMode);

} // namespace SafeFile

#endif
