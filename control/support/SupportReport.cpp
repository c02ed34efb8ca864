#include "control/support/SupportReport.h"

#include "common/LanbayMonitor.h"
#include "common/TraceLog.h"
#include "control/core/CachedCardStore.h"
#include "control/core/CardInfo.h"
#include "control/core/CardInventory.h"
#include "control/core/CardNameFormatter.h"
#include "control/core/InventoryUi.h"
#include "control/core/ProgramSettings.h"
#include "control/core/SensorRead.h"
#include "control/core/VersionTexts.h"
#include "control/driver/DriverSettings.h"
#include "control/driver/VdaqLibrary.h"
#include "control/firmware/format/FirmwareHeader.h"
#include "control/support/SupportRules.h"
#include "control/support/SupportVerdicts.h"

#include <KZip>
#include <QBuffer>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QSaveFile>
#include <QScopedPointer>
#include <QSettings>
#include <QSysInfo>
#include <QThread>
#include <condition_variable>
#include <dlfcn.h>
#include <memory>
#include <mutex>
#include <sys/utsname.h>
#include <thread>

namespace {

// The report's scan shows nothing: no progress dialog, no warning box (the
// warnings become the cards' verdicts).
class SilentInventoryUi : public InventoryUi
{
public:
    void vShowProgress(const QString&, const QString&, int32_t, int32_t) override {}
    void vSetProgressValue(int32_t) override {}
    void vForceProgressVisible() override {}
    void vHideProgress() override {}
    void vProcessEvents() override {}
    void vShowWarning(const QString&, const QString&) override {}
};

QString sField(const char* pszField, size_t dwSize)
{
    return QString::fromLatin1(pszField, static_cast<int>(qstrnlen(pszField, static_cast<uint>(dwSize))));
}

QString sCardTitle(const CardInfo& oCard)
{
    const QString sDevice = sField(oCard.pszDeviceName, sizeof oCard.pszDeviceName);
    if (!oCard.lCardType)
        return sDevice;
    return QStringLiteral("%1 %2").arg(sDevice, CardNameFormatter::sCardName(oCard.lCardType, oCard.lSerialNumber));
}

QString sFirstLineOf(const QString& sPath, const QString& sKey)
{
    QFile oFile(sPath);
    if (!oFile.open(QIODevice::ReadOnly))
        return QString();
    // Files under /proc report a size of 0: read until the end.
    const QList<QByteArray> abaLines = oFile.read(1 << 20).split('\n');
    for (const QByteArray& baLine : abaLines) {
        const QString sLine = QString::fromUtf8(baLine).trimmed();
        if (sLine.startsWith(sKey))
            return sLine.mid(sKey.size()).trimmed();
    }
    return QString();
}

// One card's sensor pass on a worker of its own. The worker holds only what
// it was given; a pass that outlives its deadline is abandoned: the worker
// stops at its next reading and closes the card.
struct SensorPass
{
    std::mutex oMutex;
    std::condition_variable oDone;
    bool bDone = false;
    std::atomic<bool> bAbandoned{false};
    QString sText;
    QStringList asProblems;
};

// Sensor passes whose worker has not ended yet.
std::atomic<int32_t> s_lRunningPasses{0};

void vRunSensorPass(const std::shared_ptr<SensorPass>& poPass, const QByteArray& baDeviceName, const CardInfo& oCard)
{
    QString sText;
    QStringList asProblems;
    const drv_handle hCard = g_oVdaq.hOpen(baDeviceName.constData());
    if (!hCard) {
        const VdaqErrorInfo oError = oVdaqErrorInfo(0);
        asProblems << QStringLiteral("cannot be opened for the sensor reading: %1").arg(oError.sText);
    } else {
        QVector<SensorEntry> aoSensors;
        const uint32_t dwMask = SensorRead::dwCardSensors(hCard, oCard, aoSensors);
        if (dwMask != 0) {
            asProblems << QStringLiteral("sensors cannot be read: %1").arg(oVdaqErrorInfo(hCard).sText);
        } else if (aoSensors.isEmpty()) {
            sText += QStringLiteral("    (no sensors)\n");
        }
        // Lined up by group, as the sensor monitor shows them.
        QString asGroups[SensorTable::GROUP_COUNT];
        for (const SensorEntry& oSensor : aoSensors) {
            if (poPass->bAbandoned.load())
                break;
            QString& sGroup = asGroups[qBound(0, oSensor.lGroup, SensorTable::GROUP_COUNT - 1)];
            SensorReading oReading;
            const uint32_t dwRead = SensorRead::dwRead(hCard, oSensor, oReading);
            if (dwRead != 0) {
                const QString sError = oVdaqErrorInfo(hCard).sText;
                sGroup += QStringLiteral("    %1: cannot be read (%2)\n").arg(oSensor.sName, sError);
                asProblems << QStringLiteral("sensor %1 cannot be read: %2").arg(oSensor.sName, sError);
                continue;
            }
            const QString sVerdict = SupportVerdicts::sSensor(oSensor.sName, oSensor.lType, oReading.lRaw);
            sGroup += QStringLiteral("    %1: %2%3\n")
                          .arg(oSensor.sName, oReading.sValue.trimmed(),
                               sVerdict.isEmpty() ? QString() : QStringLiteral("  <- outside its range"));
            if (!sVerdict.isEmpty())
                asProblems << QStringLiteral("sensor %1").arg(sVerdict);
        }
        for (int32_t lGroup = 0; lGroup < SensorTable::GROUP_COUNT; ++lGroup)
            if (!asGroups[lGroup].isEmpty())
                sText += QStringLiteral("  %1\n").arg(SensorTable::sGroupName(lGroup)) + asGroups[lGroup];
        g_oVdaq.vClose(hCard);
    }
    std::lock_guard<std::mutex> oLock(poPass->oMutex);
    poPass->sText = sText;
    poPass->asProblems = asProblems;
    poPass->bDone = true;
    poPass->oDone.notify_all();
}

} // namespace

QString SupportReport::Device::sVerdict() const
{
    return asProblems.isEmpty() ? SupportVerdicts::sOk() : asProblems.join(QStringLiteral("; "));
}

int32_t SupportReport::lRunningCardWorkers()
{
    return s_lRunningPasses.load();
}

SupportReport::SupportReport(Sources oSources, Limits oLimits) : m_oSources(std::move(oSources)), m_oLimits(oLimits) {}

QString SupportReport::sDefaultFileName(const QString& sHost, const QDate& oDate)
{
    return QStringLiteral("vdaq-report-%1-%2.zip").arg(sHost, oDate.toString(QStringLiteral("yyyy-MM-dd")));
}

void SupportReport::vAddPart(const QString& sFileName, const QByteArray& baData)
{
    m_aoParts.append({sFileName, baData});
}

uint32_t SupportReport::dwCollect(const std::atomic<bool>& bCancel, const Progress& fnProgress)
{
    const auto vStep = [&fnProgress](int32_t lPercent, const QString& sText) {
        if (fnProgress)
            fnProgress(lPercent, sText);
    };
    m_oCreated = QDateTime::currentDateTime();
    m_aoDevices.clear();
    m_aoSystem.clear();
    m_asNotRead.clear();
    m_aoParts.clear();
    m_asNotRead << m_oSources.asNotRead;

    vStep(0, QStringLiteral("Reading versions..."));
    vCollectSystem();
    if (bCancel.load())
        return ERR_CANCELLED;
    vCollectBoxesAndCards(bCancel, fnProgress);
    if (bCancel.load())
        return ERR_CANCELLED;
    vStep(85, QStringLiteral("Reading settings and logs..."));
    vCollectFiles();
    if (bCancel.load())
        return ERR_CANCELLED;
    vStep(95, QStringLiteral("Reading firmware files..."));
    vCollectFirmware();
    vStep(100, QStringLiteral("Done"));
    return bCancel.load() ? ERR_CANCELLED : 0;
}

void SupportReport::vCollectSystem()
{
    m_aoSystem.append({QStringLiteral("Program"), VersionTexts::sProgramVersion()});
    if (!bVdaqLibraryBound()) {
        m_aoSystem.append({QStringLiteral("Driver library"), QStringLiteral("not loaded")});
        m_asNotRead << QStringLiteral("driver library not loaded: no card was read");
    } else {
        Dl_info oInfo{};
        const bool bFound = ::dladdr(reinterpret_cast<void*>(g_oVdaq.hOpen), &oInfo) != 0 && oInfo.dli_fname;
        m_aoSystem.append({QStringLiteral("Driver library"),
                           bFound ? QFileInfo(QString::fromLocal8Bit(oInfo.dli_fname)).absoluteFilePath()
                                  : QString::fromLatin1(VdaqLibraryFileName())});
        int32_t lVersion = 0;
        if (g_oVdaq.dwGetParam_i32(0, VDAQ_REG_DRIVER_VERSION, &lVersion) == 0) {
            m_lDriverVersion = lVersion;
            m_aoSystem.append({QStringLiteral("Driver build"), VersionTexts::sPackedVersion(lVersion)});
        } else {
            m_aoSystem.append(
                {QStringLiteral("Driver build"), QStringLiteral("cannot be read: %1").arg(oVdaqErrorInfo(0).sText)});
        }
        int32_t lType = 0;
        if (g_oVdaq.dwGetParam_i32(0, VDAQ_REG_DRIVER_TYPE, &lType) == 0)
            m_aoSystem.append({QStringLiteral("Driver type"), VersionTexts::sDriverType(lType)});
    }
    utsname oUname{};
    if (::uname(&oUname) == 0)
        m_aoSystem.append({QStringLiteral("Kernel"),
                           QStringLiteral("%1 %2 %3")
                               .arg(QString::fromLocal8Bit(oUname.sysname), QString::fromLocal8Bit(oUname.release),
                                    QString::fromLocal8Bit(oUname.machine))});
    m_aoSystem.append({QStringLiteral("Distribution"), QSysInfo::prettyProductName()});
    m_aoSystem.append(
        {QStringLiteral("Qt"),
         QStringLiteral("%1 (built with %2)").arg(QString::fromLatin1(qVersion()), QStringLiteral(QT_VERSION_STR))});
    QString sCpu = sFirstLineOf(QStringLiteral("/proc/cpuinfo"), QStringLiteral("model name"));
    if (sCpu.startsWith(QLatin1Char(':')))
        sCpu = sCpu.mid(1).trimmed();
    m_aoSystem.append({QStringLiteral("CPU"), QStringLiteral("%1, %2 threads")
                                                  .arg(sCpu.isEmpty() ? QSysInfo::currentCpuArchitecture() : sCpu)
                                                  .arg(QThread::idealThreadCount())});
    QString sMemory = sFirstLineOf(QStringLiteral("/proc/meminfo"), QStringLiteral("MemTotal:"));
    m_aoSystem.append({QStringLiteral("Memory"), sMemory.isEmpty() ? QStringLiteral("unknown") : sMemory});
}

QString SupportReport::sReadCardSensors(const QByteArray& baDeviceName, const CardInfo& oCard, Device& oDevice,
                                        const std::atomic<bool>& bCancel)
{
    auto poPass = std::make_shared<SensorPass>();
    const CardInfo oCopy = oCard;
    ++s_lRunningPasses;
    std::thread([poPass, baDeviceName, oCopy] {
        vRunSensorPass(poPass, baDeviceName, oCopy);
        --s_lRunningPasses;
    }).detach();
    // Waits in short slices so that a cancel ends the wait too.
    const auto oDeadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(m_oLimits.dwCardDeadlineMs);
    std::unique_lock<std::mutex> oLock(poPass->oMutex);
    while (!poPass->bDone && !bCancel.load() && std::chrono::steady_clock::now() < oDeadline)
        poPass->oDone.wait_for(oLock, std::chrono::milliseconds(50));
    if (!poPass->bDone) {
        poPass->bAbandoned.store(true);
        const QString sNoAnswer = SupportVerdicts::sNoAnswer(m_oLimits.dwCardDeadlineMs);
        oDevice.asProblems << QStringLiteral("sensor reading: %1").arg(sNoAnswer);
        return QStringLiteral("  %1\n").arg(sNoAnswer);
    }
    oDevice.asProblems << poPass->asProblems;
    return poPass->sText;
}

void SupportReport::vCollectBoxesAndCards(const std::atomic<bool>& bCancel, const Progress& fnProgress)
{
    const auto vStep = [&fnProgress](int32_t lPercent, const QString& sText) {
        if (fnProgress)
            fnProgress(lPercent, sText);
    };
    QStringList asCachedProblems;
    QList<CardInfo*> apoCached = CachedCardStore::apoLoad(&asCachedProblems);
    SilentInventoryUi oUi;
    CardInventory oInventory(oUi, true);
    oInventory.setCachedCards(apoCached);
    for (const QString& sProblem : asCachedProblems)
        m_asNotRead << QStringLiteral("cached remote cards: %1").arg(sProblem);

    // Every box the store knows, once, by its address.
    vStep(5, QStringLiteral("Asking the LAN boxes and remote servers..."));
    QStringList asAddresses;
    for (const CardInfo* poCard : oInventory.apoCachedCards()) {
        const QString sAddress = sField(poCard->pszLanbayGroup, sizeof poCard->pszLanbayGroup);
        if (!sAddress.isEmpty() && !asAddresses.contains(sAddress))
            asAddresses << sAddress;
    }
    QString sStates;
    QHash<QString, int32_t> oStateOf; // address -> LanbayMonitor state, STATE_NO_REPLY when it failed
    for (const QString& sAddress : asAddresses) {
        if (bCancel.load())
            return;
        char szName[LanbayMonitor::NAME_SIZE] = {};
        int32_t lState = LanbayMonitor::STATE_NO_REPLY;
        errno = 0;
        const uint32_t dwResult = LanbayMonitor::dwGetLanbayState(sAddress.toLatin1().constData(),
                                                                  m_oLimits.dwStateTimeoutMs, szName, &lState);
        const QString sNetwork = QString::fromLocal8Bit(LanbayMonitor::szErrorText(errno));
        const QString sVerdict = SupportVerdicts::sLanbay(dwResult, lState, m_oLimits.dwStateTimeoutMs, sNetwork);
        const bool bAnswered = dwResult == LanbayMonitor::RESULT_OK && lState != LanbayMonitor::STATE_NO_REPLY;
        oStateOf.insert(sAddress, bAnswered ? lState : LanbayMonitor::STATE_NO_REPLY);
        const QString sName = QString::fromLatin1(szName, static_cast<int>(qstrnlen(szName, sizeof szName)));
        Device oDevice{
            QStringLiteral("LAN box"), sName.isEmpty() ? sAddress : QStringLiteral("%1 (%2)").arg(sAddress, sName), {}};
        if (sVerdict != SupportVerdicts::sOk() && !sVerdict.startsWith(QLatin1String("OK (")))
            oDevice.asProblems << sVerdict;
        m_aoDevices.append(oDevice);
        sStates += QStringLiteral("%1: %2\n").arg(oDevice.sName, sVerdict);
    }
    vAddPart(QStringLiteral("lanbay-states.txt"),
             (sStates.isEmpty() ? QStringLiteral("(no LAN box or remote server in the store)\n") : sStates).toUtf8());

    if (!bVdaqLibraryBound()) {
        vAddPart(QStringLiteral("info-tree.txt"), QByteArrayLiteral("(driver library not loaded)\n"));
        return;
    }
    vStep(15, QStringLiteral("Scanning the cards..."));
    oInventory.reloadDriver();
    if (bCancel.load())
        return;
    if (m_oSources.fnTreeText)
        vAddPart(
            QStringLiteral("info-tree.txt"),
            m_oSources.fnTreeText(oInventory.apoLocalCards(), oInventory.apoRemoteCards(), oInventory.apoCachedCards())
                .toUtf8());

    // One sensor pass per card that could be opened.
    QString sSensors;
    const QList<CardInfo*>& apoLocal = oInventory.apoLocalCards();
    const QList<CardInfo*>& apoCachedCards = oInventory.apoCachedCards();
    const int32_t lTotal = apoLocal.size() + apoCachedCards.size();
    int32_t lDone = 0;
    for (const CardInfo* poCard : apoLocal) {
        if (bCancel.load())
            return;
        vStep(20 + 60 * lDone++ / qMax(1, lTotal), QStringLiteral("Reading %1...").arg(sCardTitle(*poCard)));
        Device oDevice{QStringLiteral("Card"), sCardTitle(*poCard), {}};
        const QString sOpen = SupportVerdicts::sCardOpen(*poCard);
        sSensors += oDevice.sName + QLatin1Char('\n');
        if (sOpen != SupportVerdicts::sOk()) {
            oDevice.asProblems << sOpen;
            sSensors += QStringLiteral("  not read: %1\n").arg(sOpen);
        } else if (!poCard->bStarhub) {
            sSensors += sReadCardSensors(QByteArray(poCard->pszDeviceName), *poCard, oDevice, bCancel);
        }
        if (m_oSources.fnCardFirmware)
            oDevice.asProblems << m_oSources.fnCardFirmware(*poCard);
        m_aoDevices.append(oDevice);
    }
    for (const CardInfo* poCard : apoCachedCards) {
        if (bCancel.load())
            return;
        const QString sAddress = sField(poCard->pszLanbayGroup, sizeof poCard->pszLanbayGroup);
        const QString sVisa = CachedCardStore::sCanonicalVisaName(*poCard);
        vStep(20 + 60 * lDone++ / qMax(1, lTotal), QStringLiteral("Reading %1...").arg(sVisa));
        Device oDevice{
            QStringLiteral("Cached card"),
            QStringLiteral("%1 %2").arg(sVisa, CardNameFormatter::sCardName(poCard->lCardType, poCard->lSerialNumber)),
            {}};
        const int32_t lState = oStateOf.value(sAddress, LanbayMonitor::STATE_NO_REPLY);
        const QString sVerdict = SupportVerdicts::sCachedCard(lState != LanbayMonitor::STATE_NO_REPLY, sAddress);
        sSensors += oDevice.sName + QLatin1Char('\n');
        if (sVerdict != SupportVerdicts::sOk()) {
            oDevice.asProblems << sVerdict;
            sSensors += QStringLiteral("  not read: %1\n").arg(sVerdict);
        } else if (lState == LanbayMonitor::STATE_USED_ELSEWHERE) {
            const QString sHeld = QStringLiteral("not read: its box is used by another PC (not opened)");
            oDevice.asProblems << sHeld;
            sSensors += QStringLiteral("  %1\n").arg(sHeld);
        } else {
            sSensors += sReadCardSensors(sVisa.toLatin1(), *poCard, oDevice, bCancel);
        }
        m_aoDevices.append(oDevice);
    }
    vAddPart(QStringLiteral("sensors.txt"), sSensors.toUtf8());
    if (m_oSources.fnMapping)
        m_aoDevices << m_oSources.fnMapping(apoLocal, oInventory.apoRemoteCards());
}

void SupportReport::vAddFileTail(const QString& sPartName, const QString& sPath, const QString& sWhat)
{
    QFile oFile(sPath);
    if (!oFile.exists()) {
        m_asNotRead << QStringLiteral("%1: no file at %2").arg(sWhat, sPath);
        return;
    }
    if (!oFile.open(QIODevice::ReadOnly)) {
        m_asNotRead << QStringLiteral("%1: %2 cannot be read (%3)").arg(sWhat, sPath, oFile.errorString());
        return;
    }
    const qint64 llSize = oFile.size();
    if (llSize > m_oLimits.llLogTailBytes)
        oFile.seek(llSize - m_oLimits.llLogTailBytes);
    vAddPart(sPartName, oFile.read(m_oLimits.llLogTailBytes));
}

void SupportReport::vCollectFiles()
{
    vAddFileTail(QStringLiteral("settings/vdaq-driver.conf"), DrvRegLocation(),
                 QStringLiteral("driver settings store"));
    {
        QScopedPointer<QSettings> poSettings(ProgramSettings::poOpen());
        vAddFileTail(QStringLiteral("settings/VdaqControl.conf"), poSettings->fileName(),
                     QStringLiteral("program preferences"));
    }
    const QString sTrace = QString::fromLocal8Bit(TraceFilePath());
    vAddFileTail(QStringLiteral("logs/trace-log.txt"), sTrace, QStringLiteral("trace log"));
    // The driver writes its log into the folder of "Debug/LogPath" when that
    // folder exists, else into the temporary folder.
    char szLogPath[SupportRules::MAX_LOG_PATH + 64] = {};
    QString sFolder = QDir::tempPath();
    if (DrvRegReadString(SupportRules::KEY_DEBUG, SupportRules::VALUE_LOG_PATH, "", szLogPath, sizeof szLogPath,
                         false) &&
        szLogPath[0] && QFileInfo(QString::fromLatin1(szLogPath)).isDir())
        sFolder = QString::fromLatin1(szLogPath);
    const QString sDriverLog = QDir(sFolder).filePath(QLatin1String(SupportRules::LOG_FILE_NAME));
    if (QFileInfo(sDriverLog).absoluteFilePath() != QFileInfo(sTrace).absoluteFilePath())
        vAddFileTail(QStringLiteral("logs/driver-log.txt"), sDriverLog, QStringLiteral("driver log"));
}

void SupportReport::vCollectFirmware()
{
    QScopedPointer<QSettings> poSettings(ProgramSettings::poOpen());
    const QString sFolder = poSettings->value(QLatin1String(ProgramSettings::KEY_FIRMWARE_PATH)).toString();
    QString sText;
    if (sFolder.isEmpty()) {
        sText = QStringLiteral("(no firmware folder chosen)\n");
    } else if (!QFileInfo(sFolder).isDir()) {
        sText = QStringLiteral("Firmware folder %1: not found\n").arg(sFolder);
        m_asNotRead << QStringLiteral("firmware folder %1 not found").arg(sFolder);
    } else {
        sText = QStringLiteral("Firmware folder %1\n").arg(sFolder);
        const QFileInfoList aoFiles =
            QDir(sFolder).entryInfoList({QStringLiteral("*.sfw")}, QDir::Files | QDir::NoSymLinks, QDir::Name);
        for (const QFileInfo& oFile : aoFiles) {
            FirmwareHeader oHeader{};
            const uint32_t dwResult = readFirmwareHeader(QFile::encodeName(oFile.filePath()).constData(), oHeader);
            const QString sVerdict =
                SupportVerdicts::sFirmwareFile(dwResult, oHeader.dwMinDriverVersion, m_lDriverVersion);
            sText += QStringLiteral("%1: %2\n").arg(oFile.fileName(), sVerdict);
            if (dwResult == 0)
                sText += QStringLiteral("  target device 0x%1, firmware type %2, version word 0x%3 (version %4), "
                                        "minimum driver build %5, minimum base firmware 0x%6\n")
                             .arg(oHeader.dwTargetDevice, 0, 16)
                             .arg(oHeader.dwFirmwareType)
                             .arg(oHeader.dwVersionWord, 8, 16, QLatin1Char('0'))
                             .arg(firmwareVersionNumber(oHeader.dwVersionWord))
                             .arg(oHeader.dwMinDriverVersion)
                             .arg(oHeader.dwMinBaseFirmware, 8, 16, QLatin1Char('0'));
            Device oDevice{QStringLiteral("Firmware file"), oFile.fileName(), {}};
            if (sVerdict != SupportVerdicts::sOk())
                oDevice.asProblems << sVerdict;
            m_aoDevices.append(oDevice);
        }
        if (aoFiles.isEmpty())
            sText += QStringLiteral("(no .sfw file)\n");
    }
    vAddPart(QStringLiteral("firmware-files.txt"), sText.toUtf8());
}

QString SupportReport::sSummaryText() const
{
    QString sText =
        QStringLiteral("Veltrona Control Center support report, %1\n\n").arg(m_oCreated.toString(Qt::ISODate));
    sText += QStringLiteral("Devices\n");
    if (m_aoDevices.isEmpty())
        sText += QStringLiteral("  (none found)\n");
    for (const Device& oDevice : m_aoDevices)
        sText += QStringLiteral("  %1 %2: %3\n").arg(oDevice.sKind, oDevice.sName, oDevice.sVerdict());
    if (!m_asNotRead.isEmpty()) {
        sText += QStringLiteral("\nNot read\n");
        for (const QString& sLine : m_asNotRead)
            sText += QStringLiteral("  %1\n").arg(sLine);
    }
    sText += QStringLiteral("\nSystem\n");
    for (const auto& oLine : m_aoSystem)
        sText += QStringLiteral("  %1: %2\n").arg(oLine.first, oLine.second);
    return sText;
}

QByteArray SupportReport::baSummaryJson() const
{
    QJsonArray aoDevices;
    for (const Device& oDevice : m_aoDevices)
        aoDevices.append(QJsonObject{{QStringLiteral("kind"), oDevice.sKind},
                                     {QStringLiteral("name"), oDevice.sName},
                                     {QStringLiteral("ok"), oDevice.asProblems.isEmpty()},
                                     {QStringLiteral("verdict"), oDevice.sVerdict()},
                                     {QStringLiteral("problems"), QJsonArray::fromStringList(oDevice.asProblems)}});
    QJsonObject oSystem;
    for (const auto& oLine : m_aoSystem)
        oSystem.insert(oLine.first, oLine.second);
    const QJsonObject oRoot{{QStringLiteral("version"), SUMMARY_VERSION},
                            {QStringLiteral("created"), m_oCreated.toString(Qt::ISODate)},
                            {QStringLiteral("devices"), aoDevices},
                            {QStringLiteral("notRead"), QJsonArray::fromStringList(m_asNotRead)},
                            {QStringLiteral("system"), oSystem}};
    return QJsonDocument(oRoot).toJson(QJsonDocument::Indented);
}

uint32_t SupportReport::dwWrite(const QString& sPath, const std::atomic<bool>& bCancel, QString* psError) const
{
    const auto dwFail = [psError](const QString& sReason) {
        if (psError)
            *psError = sReason;
        return ERR_WRITE;
    };
    // The archive is built in memory and reaches the disk in one save: a
    // file at sPath is always a whole report.
    QBuffer oBuffer;
    {
        KZip oZip(&oBuffer);
        if (!oZip.open(QIODevice::WriteOnly))
            return dwFail(QStringLiteral("The archive cannot be built: %1").arg(oZip.errorString()));
        oZip.setCompression(KZip::DeflateCompression);
        const auto bAdd = [&oZip](const QString& sName, const QByteArray& baData) {
            return oZip.writeFile(sName, baData, 0644);
        };
        bool bOk = bAdd(QStringLiteral("summary.txt"), sSummaryText().toUtf8()) &&
                   bAdd(QStringLiteral("summary.json"), baSummaryJson());
        for (const Part& oPart : m_aoParts) {
            if (bCancel.load())
                return ERR_CANCELLED;
            bOk = bOk && bAdd(oPart.sFileName, oPart.baData);
        }
        if (!bOk || !oZip.close())
            return dwFail(QStringLiteral("The archive cannot be built: %1").arg(oZip.errorString()));
    }
    if (bCancel.load())
        return ERR_CANCELLED;
    QSaveFile oFile(sPath);
    if (!oFile.open(QIODevice::WriteOnly))
        return dwFail(QStringLiteral("%1 cannot be written: %2").arg(sPath, oFile.errorString()));
    if (oFile.write(oBuffer.data()) != oBuffer.data().size()) {
        const QString sError = oFile.errorString();
        oFile.cancelWriting();
        return dwFail(QStringLiteral("%1 cannot be written: %2").arg(sPath, sError));
    }
    if (bCancel.load()) {
        oFile.cancelWriting();
        return ERR_CANCELLED;
    }
    if (!oFile.commit())
        return dwFail(QStringLiteral("%1 cannot be written: %2").arg(sPath, oFile.errorString()));
    return 0;
}
