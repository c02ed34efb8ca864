#include "control/support/VersionListParser.h"

#include <QBuffer>
#include <QXmlStreamReader>

VersionListParser::State VersionListParser::eStateOf(const QString& sElement)
{
    if (sElement == QLatin1String("APP_VDAQCTRL"))
        return CONTROL;
    if (sElement == QLatin1String("APP_VDAQDRVWIN"))
        return DRIVER;
    if (sElement.startsWith(QLatin1String("FW_")))
        return FIRMWARE;
    // "APP_VDAQCTRLWIN64" (the other build of this program) and anything else.
    return OUTSIDE;
}

bool VersionListParser::bParse(const QByteArray& baXml, VersionList* poList, QString* psError)
{
    QBuffer oBuffer;
    oBuffer.setData(baXml);
    oBuffer.open(QIODevice::ReadOnly);
    return bParse(&oBuffer, poList, psError);
}

bool VersionListParser::bParse(QIODevice* poDevice, VersionList* poList, QString* psError)
{
    VersionList oList;
    QXmlStreamReader oReader(poDevice);
    State eState = OUTSIDE;
    QString sFirmwareKey;
    int lDepth = 0;
    QString sError;

    while (!oReader.atEnd() && sError.isEmpty()) {
        const QXmlStreamReader::TokenType eToken = oReader.readNext();
        if (eToken == QXmlStreamReader::DTD) {
            sError = QStringLiteral("The version list contains a document type declaration.");
        } else if (eToken == QXmlStreamReader::StartElement) {
            if (eState == OUTSIDE) {
                if (++lDepth > MAX_DEPTH) {
                    sError = QStringLiteral("The version list is nested too deeply.");
                    break;
                }
                eState = eStateOf(oReader.name().toString());
                continue;
            }
            // A child of a recognised element: one value, its name and text.
            const QString sName = oReader.name().toString();
            const QString sText = oReader.readElementText().simplified();
            if (oReader.hasError())
                break;
            if (eState == FIRMWARE) {
                // "name" comes first; children before it belong to the previous name.
                if (sName == QLatin1String("name"))
                    sFirmwareKey = sText;
                oList.oFirmware[sFirmwareKey].insert(sName, sText);
            } else {
                oList.oApplications[eState].insert(sName, sText);
            }
        } else if (eToken == QXmlStreamReader::EndElement) {
            // The children were read whole, so this ends the recognised element.
            eState = OUTSIDE;
            --lDepth;
        }
    }
    if (sError.isEmpty() && oReader.hasError())
        sError = oReader.errorString();
    if (!sError.isEmpty()) {
        if (psError)
            *psError = sError;
        return false;
    }
    if (poList)
        *poList = oList;
    if (psError)
        psError->clear();
    return true;
}
