/*
 * Loads and saves the three speed-test set-ups as named numbers and one folder string in the
 * driver settings store. Reads pass each name's default from one table, so the store creates a
 * missing value with that default. Saving writes every value even after a failure and reports
 * whether all writes succeeded. The folder goes through a fixed buffer and Latin-1 both ways.
 */
#include "control/diagnostics/SpeedTestStore.h"

#include "control/driver/DriverSettings.h"

#include <QDir>

namespace {

struct NumberKey
{
    const char* szName;
    uint32_t dwDefault;
};

// Every number of the key with its default.
constexpr NumberKey g_aNumbers[] = {
    {"StandardMin", 16}, {"StandardMax", 4096}, {"StandardRead", 1}, {"StandardWrite", 1}, {"StandardRun", 1},
    {"FifoMin", 4},      {"FifoMax", 4096},     {"FifoRead", 1},     {"FifoRun", 1},       {"HdTestfilesize", 4096},
    {"HdMin", 4},        {"HdMax", 4096},       {"HdWriteOnly", 0},  {"HdRun", 1},
};

// A folder path is read whole: a short buffer would cut it into another folder.
constexpr uint32_t DIR_BUFFER = 4096;

// Linear search by name; a name not in the table defaults to 0.
uint32_t dwDefaultOf(const char* szName)
{
    for (const NumberKey& o : g_aNumbers) {
        if (qstrcmp(o.szName, szName) == 0)
            return o.dwDefault;
    }
    return 0;
}

} // namespace

QString SpeedTestStore::sDefaultDir()
{
    return QDir::toNativeSeparators(QDir::tempPath());
}

bool SpeedTestStore::bLoad(SpeedStandardSetup& oStd, SpeedFifoSetup& oFifo, SpeedHdSetup& oHd)
{
    // The key must exist before any value is read; otherwise nothing is loaded and the records
    // stay as they were.
    if (!DrvRegEnsureKey(KEY, true))
        return false;
    auto read = [](const char* szName) {
        uint32_t dw = 0;
        DrvRegReadDword(KEY, szName, &dw, dwDefaultOf(szName), true);
        return dw;
    };
    oStd.dwMinKiB = read("StandardMin");
    oStd.dwMaxKiB = read("StandardMax");
    oStd.bRead = read("StandardRead") != 0;
    oStd.bWrite = read("StandardWrite") != 0;
    oStd.bRun = read("StandardRun") != 0;
    oFifo.dwMinKiB = read("FifoMin");
    oFifo.dwMaxKiB = read("FifoMax");
    // Read only so the value is created in the store; the result is dropped and the FIFO
    // directions are left untouched.
    read("FifoRead"); // kept for other versions; the card decides the direction
    oFifo.bRun = read("FifoRun") != 0;
    oHd.dwFileSizeMiB = read("HdTestfilesize");
    oHd.dwMinKiB = read("HdMin");
    oHd.dwMaxKiB = read("HdMax");
    oHd.bWriteOnly = read("HdWriteOnly") != 0;
    oHd.bRun = read("HdRun") != 0;
    // The buffer starts zero-filled, so the text read back ends at the first zero.
    QByteArray baDir(DIR_BUFFER, '\0');
    // The default folder goes in as Latin-1 text.
    const QByteArray baDefault = sDefaultDir().toLatin1();
    DrvRegReadString(KEY, "HdDir", baDefault.constData(), baDir.data(), DIR_BUFFER, true);
    oHd.strDir = QString::fromLatin1(baDir.constData());
    return true;
}

bool SpeedTestStore::bSave(const SpeedStandardSetup& oStd, const SpeedFifoSetup& oFifo, const SpeedHdSetup& oHd)
{
    bool bOk = true;
    auto write = [&bOk](const char* szName, uint32_t dwValue) {
        // The write comes before the && so each value is written even after an earlier failure;
        // bOk stays false once any write failed.
        bOk = DrvRegWriteDword(KEY, szName, dwValue, true) && bOk;
    };
    write("StandardMin", oStd.dwMinKiB);
    write("StandardMax", oStd.dwMaxKiB);
    write("StandardRead", oStd.bRead ? 1 : 0);
    write("StandardWrite", oStd.bWrite ? 1 : 0);
    write("StandardRun", oStd.bRun ? 1 : 0);
    write("FifoMin", oFifo.dwMinKiB);
    write("FifoMax", oFifo.dwMaxKiB);
    write("FifoRun", oFifo.bRun ? 1 : 0);
    write("HdTestfilesize", oHd.dwFileSizeMiB);
    write("HdMin", oHd.dwMinKiB);
    write("HdMax", oHd.dwMaxKiB);
    write("HdWriteOnly", oHd.bWriteOnly ? 1 : 0);
    write("HdRun", oHd.bRun ? 1 : 0);
    // The folder is stored as Latin-1, the same encoding bLoad reads it with.
    bOk = DrvRegWriteString(KEY, "HdDir", oHd.strDir.toLatin1().constData(), true) && bOk;
    return bOk;
}
