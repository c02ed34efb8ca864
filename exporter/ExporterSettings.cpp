#include "exporter/ExporterSettings.h"

#include "common/IpAddressValidator.h"

#include <QByteArray>
#include <QSettings>
#include <QStandardPaths>

const char* const ExporterSettings::KEY_LISTEN = "Listen";
const char* const ExporterSettings::KEY_MIN_INTERVAL = "MinIntervalSeconds";
const char* const ExporterSettings::KEY_TIME_LIMIT = "ScrapeTimeLimitSeconds";
const char* const ExporterSettings::KEY_BOX_TIMEOUT = "BoxTimeoutMs";
const char* const ExporterSettings::KEY_RESULT_FOLDER = "ResultFolder";

namespace {

// A whole number within [llMin, llMax]; the default when missing.
int64_t llRead(QSettings& oSettings, const char* pszKey, int64_t llDefault, int64_t llMin, int64_t llMax,
               QString* psProblems)
{
    const QVariant oValue = oSettings.value(QLatin1String(pszKey));
    if (!oValue.isValid())
        return llDefault;
    bool bOk = false;
    const qlonglong llValue = oValue.toString().trimmed().toLongLong(&bOk);
    if (bOk && llValue >= llMin && llValue <= llMax)
        return llValue;
    if (psProblems)
        *psProblems += QStringLiteral("Setting \"%1\" = \"%2\" is not a number from %3 to %4; %5 is used.\n")
                           .arg(QLatin1String(pszKey), oValue.toString())
                           .arg(llMin)
                           .arg(llMax)
                           .arg(llDefault);
    return llDefault;
}

} // namespace

QString ExporterSettings::sDefaultResultFolder()
{
    return QStandardPaths::writableLocation(QStandardPaths::GenericDataLocation) +
           QStringLiteral("/vdaqcontrol/results");
}

bool ExporterSettings::bSetListen(const QString& sText, QString* psError)
{
    const int iColon = sText.lastIndexOf(QLatin1Char(':'));
    const QString sAddress = sText.left(iColon);
    bool bOk = false;
    const uint32_t dwPort = sText.mid(iColon + 1).toUInt(&bOk, 10);
    if (iColon < 0 || !IpAddressValidator::isValid(sAddress) || !bOk || dwPort > 65535) {
        if (psError)
            *psError = QStringLiteral("\"%1\" is no listen address: ADDRESS:PORT with an IPv4 address of four "
                                      "decimal numbers 0 to 255 and a port 0 to 65535 is expected.")
                           .arg(sText);
        return false;
    }
    sListenAddress = sAddress;
    wPort = static_cast<uint16_t>(dwPort);
    return true;
}

ExporterSettings ExporterSettings::oLoad(QString* psProblems)
{
    ExporterSettings oSettings;
    QSettings oFile(QSettings::NativeFormat, QSettings::UserScope, QStringLiteral("Veltrona GmbH"),
                    QStringLiteral("vdaq-exporter"));
    const QString sListen = oFile.value(QLatin1String(KEY_LISTEN)).toString();
    QString sError;
    if (!sListen.isEmpty() && !oSettings.bSetListen(sListen, &sError) && psProblems)
        *psProblems += QStringLiteral("Setting \"%1\": %2\n").arg(QLatin1String(KEY_LISTEN), sError);
    oSettings.llMinIntervalMs = llRead(oFile, KEY_MIN_INTERVAL, 5, 0, 3600, psProblems) * 1000;
    oSettings.llScrapeTimeLimitMs = llRead(oFile, KEY_TIME_LIMIT, 8, 1, 600, psProblems) * 1000;
    oSettings.dwBoxTimeoutMs = static_cast<uint32_t>(llRead(oFile, KEY_BOX_TIMEOUT, 1000, 10, 60000, psProblems));
    oSettings.sResultFolder = oFile.value(QLatin1String(KEY_RESULT_FOLDER), sDefaultResultFolder()).toString();
    return oSettings;
}

int64_t ExporterSettings::llScrapeLimitMs(const char* pszClientTimeout) const
{
    if (!pszClientTimeout)
        return llScrapeTimeLimitMs;
    bool bOk = false;
    const double dSeconds = QByteArray(pszClientTimeout).trimmed().toDouble(&bOk);
    if (!bOk || !(dSeconds > 0) || dSeconds > 86400)
        return llScrapeTimeLimitMs;
    const int64_t llClientMs = static_cast<int64_t>(dSeconds * 1000.0) - ANSWER_MARGIN_MS;
    return qBound(MIN_SCRAPE_LIMIT_MS, llClientMs, llScrapeTimeLimitMs);
}
