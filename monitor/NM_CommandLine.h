// The monitor's command line: one argument is looked at.
#ifndef NM_COMMANDLINE_H
#define NM_COMMANDLINE_H

#include <QString>
#include <QStringList>

class NM_CommandLine
{
public:
    enum ACTION
    {
        ACTION_ASK_ADDRESS, // the address dialog with sNote
        ACTION_HELP,
        ACTION_VERSION,
        ACTION_MONITOR, // sAddress is valid
    };

    struct Result
    {
        ACTION eAction = ACTION_ASK_ADDRESS;
        QString sAddress;
        QString sNote;
    };

    // asArguments as the program received them, the program path first.
    static Result oParse(const QStringList& asArguments);

    static QString sVersion();
    static QString sHelpText(const QString& sProgramPath);
};

#endif
