#include "control/app/InfoTreeText.h"

#include "control/app/InfoRow.h"
#include "control/app/InfoTreeLayout.h"
#include "control/app/InfoTreeRows.h"
#include "control/core/CardInfo.h"

namespace InfoTreeText {

void vAppendRow(const InfoRow& oRow, int32_t lDepth, QString& sText)
{
    sText += QString(lDepth * 2, QLatin1Char(' ')) + oRow.sCaption;
    if (!oRow.sValue.isEmpty())
        sText += QLatin1String("    ") + oRow.sValue;
    sText += QLatin1Char('\n');
    for (const InfoRow& oChild : oRow.aoChildren)
        vAppendRow(oChild, lDepth + 1, sText);
}

QString sText(const QList<CardInfo*>& apoLocal, const QList<CardInfo*>& apoRemote, const QList<CardInfo*>& apoCached)
{
    const InfoRow oLocal = InfoTreeLayout::oLocalRoot(apoLocal);
    InfoRow oRemote = InfoTreeLayout::oRemoteRoot(apoRemote);
    // The cached cards below "Remote", grouped by their host as the window
    // groups them.
    for (const CardInfo* poCard : apoCached) {
        const QString sAddress = QString::fromLatin1(poCard->pszLanbayGroup,
                                                     qstrnlen(poCard->pszLanbayGroup, sizeof poCard->pszLanbayGroup));
        InfoRow* poHost = nullptr;
        for (InfoRow& oChild : oRemote.aoChildren)
            if (oChild.lItemType == ITEM_LANBAY && oChild.oData.toString() == sAddress)
                poHost = &oChild;
        if (!poHost) {
            InfoRow oHost(sAddress, QString(), ITEM_LANBAY);
            oHost.oData = sAddress;
            poHost = &oRemote.oAdd(std::move(oHost));
        }
        if (poCard->lLanbayType) {
            poHost->sCaption = InfoTreeRows::sLanbayModel(poCard->lLanbayType);
            poHost->sValue = InfoTreeRows::sLanbaySerial(*poCard);
        }
        poHost->oAdd(InfoTreeRows::sCachedCardText(*poCard), InfoTreeRows::sCachedCardSerial(*poCard));
    }
    QString sResult;
    for (const InfoRow* poRoot : {&oLocal, static_cast<const InfoRow*>(&oRemote)})
        if (!poRoot->aoChildren.empty())
            vAppendRow(*poRoot, 0, sResult);
    if (sResult.isEmpty())
        sResult = QStringLiteral("(no card)\n");
    return sResult;
}

} // namespace InfoTreeText
