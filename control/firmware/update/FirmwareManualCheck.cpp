#include "control/firmware/update/FirmwareManualCheck.h"

#include <QFile>
#include <QMessageBox>

#include "control/firmware/format/FirmwareError.h"
#include "control/firmware/format/FirmwareHeader.h"
#include "control/firmware/update/FirmwareUpdateBase.h"

bool FirmwareManualCheck::bConfirm(QWidget* poParent, FirmwareUpdateBase& oUpdater, const QString& sPath)
{
    FirmwareHeader header{};
    // The check sees what the reader found, whatever the reader's code, so
    // the reason shown is the true one.
    const uint32_t dwReadResult = readFirmwareHeader(QFile::encodeName(sPath).constData(), header);
    QString sDescription;
    const uint32_t dwReason =
        oUpdater.checkManualFile(sPath, header.dwTargetDevice, header.dwFirmwareType, header.dwVersionWord,
                                 header.dwMinDriverVersion, header.dwMinBaseFirmware, sDescription);
    // A file that passes the check but does not read cleanly is damaged and
    // is never written.
    if (dwReason != 0 || dwReadResult != 0) {
        const QString sReason = dwReason != 0 ? FirmwareUpdateBase::manualReasonText(dwReason)
                                              : QString::fromLatin1(firmwareErrorString(dwReadResult));
        QMessageBox::critical(poParent, QStringLiteral("Invalid Firmware"),
                              QStringLiteral("Selected firmware can not be written:\n=> ") + sReason);
        return false;
    }
    return QMessageBox::question(poParent, QStringLiteral("Write Firmware"),
                                 QStringLiteral("Write firmware ") + sDescription + QStringLiteral(" to device ?"),
                                 QMessageBox::Yes | QMessageBox::No) == QMessageBox::Yes;
}
