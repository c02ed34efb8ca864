#include "control/firmware/switching/FirmwareSwitchTable.h"

#include <QFile>
#include <QFileInfo>

#include "control/core/CardInfo.h"
#include "control/core/CardNameFormatter.h"
#include "control/firmware/format/FirmwareFileSearch.h"

QString FirmwareSwitchRow::sVersion() const
{
    return QString::number(firmwareVersionNumber(header.dwVersionWord));
}

QString FirmwareSwitchRow::sCustomerCode() const
{
    return QString::number((header.dwVersionWord >> 8) & 0xFFu, 16);
}

QString FirmwareSwitchTable::seriesPrefix(const CardInfo& oCard)
{
    // The formatted name never carries the "Demo " mark, so the series
    // stands first for demo cards too.
    const QString sSeries = CardNameFormatter::sCardName(oCard.lCardType).left(3);
    return sSeries == QLatin1String("Dax") ? QStringLiteral("Cyr") : sSeries;
}

QString FirmwareSwitchTable::familyDigits(int32_t lCardType)
{
    return QStringLiteral("%1").arg((static_cast<uint32_t>(lCardType) >> 8) & 0xFFu, 2, 16, QLatin1Char('0'));
}

FirmwareSwitchRow::Info FirmwareSwitchTable::decide(bool bDescribed, uint32_t dwVersionWord, uint32_t dwCardWord,
                                                    uint32_t dwDriverBuild, uint32_t dwMinDriver)
{
    if (!bDescribed)
        return FirmwareSwitchRow::Undescribed;
    if (dwVersionWord == dwCardWord)
        return FirmwareSwitchRow::CurrentlyUsed;
    if (dwDriverBuild < dwMinDriver)
        return FirmwareSwitchRow::NeedsDriver;
    return FirmwareSwitchRow::Selectable;
}

void FirmwareSwitchTable::vFinish(FirmwareSwitchRow& oRow, const CardInfo& oCard,
                                  const QMap<uint32_t, QString>& oDescriptions, uint32_t dwDriverBuild)
{
    const bool bDescribed = oDescriptions.contains(oRow.dwCustomerCode);
    oRow.sDescription = bDescribed ? oDescriptions.value(oRow.dwCustomerCode) : QStringLiteral("Unknown firmware");
    oRow.eInfo = decide(bDescribed, oRow.header.dwVersionWord, static_cast<uint32_t>(oCard.lFwCtrlActive),
                        dwDriverBuild, oRow.header.dwMinDriverVersion);
}

QVector<FirmwareSwitchRow> FirmwareSwitchTable::folderRows(const CardInfo& oCard, const QString& sFolder,
                                                           const QMap<uint32_t, QString>& oDescriptions,
                                                           uint32_t dwDriverBuild)
{
    QVector<FirmwareSwitchRow> aoRows;
    if (sFolder.isEmpty())
        return aoRows;
    const QVector<FirmwareSwitchCandidate> aCandidates =
        FirmwareFileSearch::findSwitchCandidates(sFolder, seriesPrefix(oCard), familyDigits(oCard.lCardType));
    for (const FirmwareSwitchCandidate& oCandidate : aCandidates) {
        FirmwareSwitchRow oRow;
        oRow.dwCustomerCode = oCandidate.dwCustomerCode;
        oRow.sPath = oCandidate.sPath;
        oRow.sFile = QFileInfo(oCandidate.sPath).fileName();
        // A damaged file is still listed, with version 0: the manual check
        // refuses it when it is chosen.
        if (readFirmwareHeader(QFile::encodeName(oCandidate.sPath).constData(), oRow.header) != 0)
            oRow.header = FirmwareHeader{};
        vFinish(oRow, oCard, oDescriptions, dwDriverBuild);
        aoRows.append(oRow);
    }
    return aoRows;
}

QVector<FirmwareSwitchRow> FirmwareSwitchTable::demoRows(const CardInfo& oCard,
                                                         const QMap<uint32_t, QString>& oDescriptions,
                                                         uint32_t dwDriverBuild)
{
    QVector<FirmwareSwitchRow> aoRows;
    for (auto it = oDescriptions.cbegin(); it != oDescriptions.cend(); ++it) {
        FirmwareSwitchRow oRow;
        oRow.dwCustomerCode = it.key();
        oRow.sPath = QLatin1String(kDemoPath);
        oRow.sFile = QLatin1String(kDemoPath);
        oRow.header.dwVersionWord = demoVersionWord(it.key());
        vFinish(oRow, oCard, oDescriptions, dwDriverBuild);
        aoRows.append(oRow);
    }
    return aoRows;
}
