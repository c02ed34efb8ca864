#include "monitor/NM_CommandLine.h"

#include "common/IpAddressValidator.h"

namespace {
constexpr int VERSION_MAJOR = 1;
constexpr int VERSION_MINOR = 2;
constexpr int VERSION_BUILD = 24441;
} // namespace

NM_CommandLine::Result NM_CommandLine::oParse(const QStringList& asArguments)
{
    Result oResult;
    if (asArguments.size() < 2) {
        oResult.sNote = QStringLiteral("No IP address provided on command line.");
        return oResult;
    }
    const QString& sArgument = asArguments.at(1);
    if (sArgument == QLatin1String("/?") || sArgument == QLatin1String("-h") || sArgument == QLatin1String("--help")) {
        oResult.eAction = ACTION_HELP;
    } else if (sArgument == QLatin1String("-v") || sArgument == QLatin1String("--version")) {
        oResult.eAction = ACTION_VERSION;
    } else if (IpAddressValidator::isValid(sArgument)) {
        oResult.eAction = ACTION_MONITOR;
        oResult.sAddress = sArgument;
    } else {
        oResult.sNote = QStringLiteral("Provided IP address is invalid.");
    }
    return oResult;
}

QString NM_CommandLine::sVersion()
{
    return QStringLiteral("%1.%2.%3").arg(VERSION_MAJOR).arg(VERSION_MINOR).arg(VERSION_BUILD);
}

QString NM_CommandLine::sHelpText(const QString& sProgramPath)
{
    return QStringLiteral("Usage:\n") + sProgramPath + QStringLiteral(" <IP>") + QStringLiteral("\n") +
           QStringLiteral("-h, --help:    Show this help.\n") +
           QStringLiteral("-v, --version: Show version information and quit.\n");
}
