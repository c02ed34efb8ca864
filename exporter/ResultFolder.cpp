#include "exporter/ResultFolder.h"

#include "common/SafeFile.h"

#include <QDateTime>
#include <QDir>
#include <QHash>
#include <QJsonDocument>
#include <QJsonObject>
#include <QJsonValue>
#include <algorithm>
#include <cmath>

namespace {

const QString s_asTests[] = {QStringLiteral("memory"), QStringLiteral("standard"), QStringLiteral("fifo"),
                             QStringLiteral("disk")};

bool bFail(QString* psReason, const QString& sText)
{
    if (psReason)
        *psReason = sText;
    return false;
}

// A JSON number that is a whole number in the range of a 64-bit integer.
bool bInteger(const QJsonValue& oValue, int64_t& llOut)
{
    if (!oValue.isDouble())
        return false;
    const double d = oValue.toDouble();
    if (!std::isfinite(d) || d != std::floor(d) || std::fabs(d) > 9.0e15)
        return false;
    llOut = static_cast<int64_t>(d);
    return true;
}

} // namespace

bool ResultFolder::bParseEnd(const QString& sText, int64_t& llMs)
{
    // Only the UTC form with milliseconds that the tests write.
    if (sText.size() != 24 || !sText.endsWith(QLatin1Char('Z')))
        return false;
    QDateTime oTime = QDateTime::fromString(sText.left(23), QStringLiteral("yyyy-MM-ddTHH:mm:ss.zzz"));
    if (!oTime.isValid())
        return false;
    oTime.setTimeSpec(Qt::UTC);
    llMs = oTime.toMSecsSinceEpoch();
    return true;
}

bool ResultFolder::bParse(const QByteArray& baJson, StoredResult& oResult, QString* psReason)
{
    QJsonParseError oError;
    const QJsonDocument oDocument = QJsonDocument::fromJson(baJson, &oError);
    if (oError.error != QJsonParseError::NoError)
        return bFail(psReason, QStringLiteral("no JSON: ") + oError.errorString());
    if (!oDocument.isObject())
        return bFail(psReason, QStringLiteral("no JSON object"));
    const QJsonObject oTop = oDocument.object();
    if (oTop.value(QStringLiteral("format")).toString() != QLatin1String("vdaq-result"))
        return bFail(psReason, QStringLiteral("\"format\" is not \"vdaq-result\""));
    int64_t llVersion = 0;
    // Another version may mean other things by the same keys.
    if (!bInteger(oTop.value(QStringLiteral("formatVersion")), llVersion) || llVersion != 1)
        return bFail(psReason, QStringLiteral("\"formatVersion\" is not 1"));

    StoredResult oRead;
    oRead.sTest = oTop.value(QStringLiteral("test")).toString();
    if (std::find(std::begin(s_asTests), std::end(s_asTests), oRead.sTest) == std::end(s_asTests))
        return bFail(psReason, QStringLiteral("unknown \"test\""));

    const QJsonValue oCard = oTop.value(QStringLiteral("card"));
    if (oCard.isObject()) {
        const QJsonObject oCardObject = oCard.toObject();
        if (!bInteger(oCardObject.value(QStringLiteral("serial")), oRead.llSerial))
            return bFail(psReason, QStringLiteral("\"card\" has no integer \"serial\""));
        oRead.sDevice = oCardObject.value(QStringLiteral("deviceName")).toString();
        oRead.bHasCard = true;
    } else if (!oCard.isNull() || oRead.sTest != QLatin1String("disk")) {
        // Only the disk test runs without a card.
        return bFail(psReason, QStringLiteral("\"card\" is missing"));
    }

    if (!bParseEnd(oTop.value(QStringLiteral("end")).toString(), oRead.llEndMs))
        return bFail(psReason, QStringLiteral("\"end\" is no UTC time with milliseconds"));
    if (!bInteger(oTop.value(QStringLiteral("exitCode")), oRead.llExitCode))
        return bFail(psReason, QStringLiteral("\"exitCode\" is no integer"));
    const QJsonValue oPassed = oTop.value(QStringLiteral("passed"));
    if (!oPassed.isBool())
        return bFail(psReason, QStringLiteral("\"passed\" is no boolean"));
    oRead.bPassed = oPassed.toBool();
    if (!bInteger(oTop.value(QStringLiteral("errorCount")), oRead.llErrorCount))
        return bFail(psReason, QStringLiteral("\"errorCount\" is no integer"));
    const QJsonValue oRate = oTop.value(QStringLiteral("rateMiBps"));
    if (!oRate.isUndefined() && !oRate.isNull()) {
        if (!oRate.isDouble() || !std::isfinite(oRate.toDouble()))
            return bFail(psReason, QStringLiteral("\"rateMiBps\" is no number"));
        oRead.bHasRate = true;
        oRead.dRateMiBps = oRate.toDouble();
    }
    oResult = oRead;
    return true;
}

ResultFolder::Scan ResultFolder::oScan(const QString& sFolder)
{
    Scan oScan;
    if (sFolder.isEmpty())
        return oScan;
    const QDir oDir(sFolder);
    QHash<QString, StoredResult> oNewest;
    // Every entry by its name, links and special files included: each is
    // read without following a link and only when it is a regular file, so
    // a link to a FIFO or a device neither blocks the scan nor is read.
    const QStringList asNames =
        oDir.entryList({QStringLiteral("*.json")}, QDir::Files | QDir::System | QDir::Hidden, QDir::Name);
    for (const QString& sName : asNames) {
        QByteArray baJson;
        bool bCut = false;
        StoredResult oResult;
        // A larger file is no result file; it is read only that far.
        if (!SafeFile::bReadFile(oDir.filePath(sName), MAX_FILE_BYTES, &baJson, nullptr, nullptr, SafeFile::READ_HEAD,
                                 &bCut) ||
            bCut || !bParse(baJson, oResult)) {
            ++oScan.lIgnored;
            continue;
        }
        oResult.sFile = sName;
        const QString sKey =
            oResult.sTest + QLatin1Char('/') + (oResult.bHasCard ? QString::number(oResult.llSerial) : QString());
        auto it = oNewest.find(sKey);
        // The later end wins; at the same end the later file name, so the
        // choice does not depend on the order the folder lists them in.
        if (it == oNewest.end() || oResult.llEndMs > it->llEndMs ||
            (oResult.llEndMs == it->llEndMs && oResult.sFile > it->sFile))
            oNewest.insert(sKey, oResult);
    }
    oScan.aoResults = oNewest.values().toVector();
    std::sort(oScan.aoResults.begin(), oScan.aoResults.end(), [](const StoredResult& a, const StoredResult& b) {
        if (a.sTest != b.sTest)
            return a.sTest < b.sTest;
        return a.llSerial < b.llSerial;
    });
    return oScan;
}
