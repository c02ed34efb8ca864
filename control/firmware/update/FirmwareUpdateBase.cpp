#include "control/firmware/update/FirmwareUpdateBase.h"

#include <QDir>
#include <QFile>

#include "control/driver/VdaqLibrary.h"
#include "control/firmware/format/FirmwareFile.h"
#include "control/firmware/format/FirmwareFileSearch.h"
#include "control/firmware/update/FirmwareComponent.h"
#include "control/firmware/update/FirmwareUpdateThread.h"

FirmwareUpdateBase::FirmwareUpdateBase(drv_handle* phDrv, CardInfo* pstCard, const QString& sFirmwarePath,
                                       MessageSink fnMessage)
    : QObject(nullptr), m_phDrv(phDrv), m_pstCard(pstCard), m_strFirmwarePath(sFirmwarePath),
      m_fnMessage(std::move(fnMessage))
{
    int32_t lVersion = 0;
    if (g_oVdaq.dwGetParam_i32 && g_oVdaq.dwGetParam_i32(0, VDAQ_REG_DRIVER_VERSION, &lVersion) == 0)
        m_nDriverBuild = static_cast<uint32_t>(lVersion) & 0xFFFFu;
}

FirmwareUpdateBase::~FirmwareUpdateBase() = default;

int32_t FirmwareUpdateBase::lOverallProgress(int32_t lStep, int32_t lSteps, int32_t lPercent)
{
    if (lSteps <= 0 || lStep <= 0)
        return 0;
    const double dProgress = (static_cast<double>(lStep - 1) * 100.0 + lPercent) / lSteps + 0.5;
    return static_cast<int32_t>(dProgress);
}

QString FirmwareUpdateBase::manualReasonText(uint32_t dwReason)
{
    switch (dwReason) {
    case FW_MANUAL_UNKNOWN:
        return QStringLiteral("Unknown firmware for this device");
    case FW_MANUAL_MIN_DRIVER:
        return QStringLiteral("Minimum driver error");
    case FW_MANUAL_MIN_CONTROL:
        return QStringLiteral("Minimum base firmware error");
    case FW_MANUAL_FAMILY:
        return QStringLiteral("Family mismatch error");
    default:
        return QStringLiteral("Unknown error");
    }
}

QString FirmwareUpdateBase::minimumCheckText(uint32_t dwResult)
{
    switch (dwResult) {
    case FWU_ERR_MIN_DRIVER:
        return QStringLiteral("<b><font color=red>Minimum driver version check failed. Please update the "
                              "driver first. Firmware update aborted.</font></b>");
    case FWU_ERR_MIN_CONTROL:
        return QStringLiteral("<b><font color=red>Minimum Ctrl firmware version check failed. Firmware "
                              "update aborted.</font></b>");
    default:
        return QString();
    }
}

bool FirmwareUpdateBase::findFirmwareFile(const QString& sName, int lTypeNumber, uint32_t& dwVersion, QString& sPath,
                                          FirmwareHeader& header)
{
    dwVersion = 0;
    sPath.clear();
    const FirmwareFileMatch oMatch = FirmwareFileSearch::findCurrent(m_strFirmwarePath, sName, lTypeNumber);
    if (!oMatch.found()) {
        if (oMatch.eStatus != FirmwareFileMatch::NotFound && m_fnMessage)
            m_fnMessage(oMatch.messageTitle(), oMatch.messageText());
        return false;
    }
    dwVersion = oMatch.dwVersion;
    sPath = oMatch.sPath;
    header = oMatch.header;
    return true;
}

uint32_t FirmwareUpdateBase::writeFirmwareFile(uint32_t dwConfig, const QString& sPath, const FirmwareHeader& checked)
{
    const QString sNative = QDir::toNativeSeparators(sPath);
    FirmwareFile oFile;
    if (!oFile.open(QFile::encodeName(sPath).constData())) {
        vPrint(QStringLiteral("<font color=red>Firmware file %1 cannot be opened. Nothing was written.</font>")
                   .arg(sNative));
        return FWU_ERR_FILE_OPEN;
    }
    const uint64_t qwSize = oFile.size();
    if (qwSize == 0 || qwSize > kMaxFirmwareFileSize) {
        vPrint(QStringLiteral("<font color=red>Firmware file %1 has an invalid size (%2 bytes). Nothing was "
                              "written.</font>")
                   .arg(sNative)
                   .arg(qwSize));
        return FWU_ERR_FILE_READ;
    }
    QByteArray baData(static_cast<int>(qwSize), Qt::Uninitialized);
    const size_t dwRead = oFile.read(baData.data(), static_cast<size_t>(qwSize));
    if (dwRead != qwSize) {
        vPrint(QStringLiteral("<font color=red>Firmware file %1 could not be read completely (%2 of %3 bytes). "
                              "Nothing was written.</font>")
                   .arg(sNative)
                   .arg(dwRead)
                   .arg(qwSize));
        return FWU_ERR_FILE_READ;
    }
    // The minimum checks were made on the header found by the search: a file
    // replaced or damaged since then must not reach the card.
    FirmwareHeader now{};
    const uint32_t dwParse =
        parseFirmwareHeader(reinterpret_cast<const unsigned char*>(baData.constData()), dwRead, now);
    if (dwParse != 0 || now.dwTargetDevice != checked.dwTargetDevice || now.dwFirmwareType != checked.dwFirmwareType ||
        now.dwVersionWord != checked.dwVersionWord || now.dwMinDriverVersion != checked.dwMinDriverVersion ||
        now.dwMinBaseFirmware != checked.dwMinBaseFirmware) {
        vPrint(QStringLiteral("<font color=red>Firmware file %1 changed after it was checked. Nothing was "
                              "written.</font>")
                   .arg(sNative));
        return FWU_ERR_FILE_CHANGED;
    }
    if (!g_oVdaq.dwWriteConfig || !m_phDrv)
        return VDAQ_ERR_NO_DEVICE;
    return g_oVdaq.dwWriteConfig(*m_phDrv, dwConfig, baData.data(), static_cast<uint32_t>(qwSize),
                                 &FirmwareUpdateThread::ProgressCallback);
}

void FirmwareUpdateBase::vPrint(const QString& sText) const
{
    if (m_fnPrint)
        m_fnPrint(sText);
}
