#ifndef FIRMWAREPACKAGERUN_H
#define FIRMWAREPACKAGERUN_H

#include <QString>

class QWidget;

// Runs a downloaded firmware package: it is moved into a fresh private
// folder made for this run (PrivateFolder::sMakeRunFolder), started there
// with "-silent" and unpacks its files into "<folder>/Firmware Update".
// While it runs a busy dialog with Cancel keeps the window alive; a time
// limit ends a package that hangs. Everything but a clean exit that left a
// firmware file behind is a failure with its cause.
class FirmwarePackageRun
{
public:
    enum Outcome
    {
        Unpacked,  // sFirmwareFolder holds at least one firmware file
        Failed,    // sError says why
        Cancelled, // the user pressed Cancel
    };

    struct Result
    {
        Outcome eOutcome = Failed;
        QString sFirmwareFolder;
        QString sError;
    };

    static constexpr const char* BUSY_DIALOG_NAME = "DlgFirmwarePackage";
    static constexpr const char* UNPACK_FOLDER_NAME = "Firmware Update";
    static constexpr const char* RUN_FOLDER_PREFIX = "firmware";
    // Unpacking takes seconds; ten minutes leave room for a slow disk.
    static constexpr int DEFAULT_TIME_LIMIT_MS = 10 * 60 * 1000;

    static void vSetTimeLimitMs(int lMs);
    static int lTimeLimitMs();

    // Moves the package at sPackage into a fresh run folder (earlier run
    // folders are removed first) and runs it there.
    static Result run(const QString& sPackage, QWidget* poParent);
};

#endif
