#include "control/firmware/update/FirmwareCommand.h"

#include "control/core/CardInfo.h"
#include "control/core/RemoteResourceName.h"

FirmwareCommand::Decision FirmwareCommand::decide(const CardInfo* pstCard, const QString& sStoredFolder)
{
    Decision oDecision;
    if (!pstCard)
        return oDecision;
    if (pstCard->bRemote) {
        oDecision.eAction = OpenWebPage;
        oDecision.oUrl = remoteFirmwarePage(*pstCard);
        return oDecision;
    }
    oDecision.sFolder = sStoredFolder;
    oDecision.eAction = ShowFirmwareInfo;
    return oDecision;
}

QUrl FirmwareCommand::remoteFirmwarePage(const CardInfo& oCard)
{
    QString sHost = QString::fromLatin1(oCard.pszLanbayGroup,
                                        static_cast<int>(qstrnlen(oCard.pszLanbayGroup, sizeof oCard.pszLanbayGroup)));
    // The host of the resource string when the record carries no address.
    if (sHost.isEmpty())
        sHost = QString::fromLatin1(RemoteResourceName::oSplit(QString::fromLatin1(oCard.pszVISA)).baHost);
    return QUrl(QStringLiteral("http://") + sHost + QStringLiteral("/firmware_update.php"));
}
