/*
 * Gathers a support report and packs it into a zip archive. dwCollect runs the stages in order:
 * system versions, the state of each LAN box in the cached-card store, a sensor pass per card,
 * tails of the settings and log files, and the headers of the firmware files. Each stage adds
 * devices with their problems, lines that could not be read, system name-value pairs or text
 * parts. Box queries and sensor passes run on detached threads under shared deadlines and can be
 * cancelled or abandoned. dwWrite then builds summary.txt, summary.json and the parts in memory
 * and saves the archive in one step.
 */
#include "control/support/SupportReport.h"

#include "common/LanbayMonitor.h"
#include "common/SafeFile.h"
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
#include <QRegularExpression>
#include <QScopedPointer>
#include <QSettings>
#include <QSysInfo>
#include <QThread>
#include <cerrno>
#include <condition_variable>
#include <cstring>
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
    // Every callback does nothing, so a scan driven through this interface neither shows nor waits
    // for anything.
    void vShowProgress(const QString&, const QString&, int32_t, int32_t) override {}
    void vSetProgressValue(int32_t) override {}
    void vForceProgressVisible() override {}
    void vHideProgress() override {}
    void vProcessEvents() override {}
    void vShowWarning(const QString&, const QString&) override {}
};

// Card fields are fixed-size char arrays that need not end in a NUL. qstrnlen stops at the first
// NUL or at dwSize, whichever comes first.
QString sField(const char* pszField, size_t dwSize)
{
    return QString::fromLatin1(pszField, static_cast<int>(qstrnlen(pszField, static_cast<uint>(dwSize))));
}

// A card of type 0 is shown by its device name alone. Otherwise the formatted type and serial
// number follow the device name.
QString sCardTitle(const CardInfo& oCard)
{
    const QString sDevice = sField(oCard.pszDeviceName, sizeof oCard.pszDeviceName);
    if (!oCard.lCardType)
        return sDevice;
    return QStringLiteral("%1 %2").arg(sDevice, CardNameFormatter::sCardName(oCard.lCardType, oCard.lSerialNumber));
}

// Returns the trimmed rest of the first line that starts with sKey. The result is empty when the
// file cannot be opened or no line matches. At most 1 MiB is read.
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

// A piece of the collection on a worker of its own (a box's state query, a
// card's sensor pass). The worker holds only what it was given; one that
// outlives its deadline is abandoned and ends on its own.
struct Worker
{
    // Guards bDone and the result fields that the worker fills in.
    std::mutex oMutex;
    std::condition_variable oDone;
    bool bDone = false;
    // Atomic, because the worker polls it without taking the mutex.
    std::atomic<bool> bAbandoned{false};
};

// Workers that have not ended yet.
std::atomic<int32_t> s_lRunningPasses{0};

// The counter rises before the thread exists, so lRunningCardWorkers already counts it on return.
// The lambda holds its own shared_ptr, so the task lives until the thread ends even when the
// waiter has given it up. bDone is set under the lock before the notify, so a waiter cannot miss
// it. The thread is detached and never joined.
template <class Task, class Function> void vStartWorker(const std::shared_ptr<Task>& poTask, Function fnRun)
{
    ++s_lRunningPasses;
    std::thread([poTask, fnRun] {
        fnRun(poTask);
        {
            std::lock_guard<std::mutex> oLock(poTask->oMutex);
            poTask->bDone = true;
        }
        poTask->oDone.notify_all();
        --s_lRunningPasses;
    }).detach();
}

// Waits for one worker until the shared deadline, in short slices so that a
// cancel ends the wait too; true when it ended.
bool bWaitForWorker(Worker& oWorker, std::chrono::steady_clock::time_point oDeadline, const std::atomic<bool>& bCancel)
{
    // The 50 ms slices let a cancel or the deadline end the wait even when no notify comes. A
    // worker not done by then is marked abandoned, so a sensor pass stops at its next reading.
    std::unique_lock<std::mutex> oLock(oWorker.oMutex);
    while (!oWorker.bDone && !bCancel.load() && std::chrono::steady_clock::now() < oDeadline)
        oWorker.oDone.wait_for(oLock, std::chrono::milliseconds(50));
    if (!oWorker.bDone)
        oWorker.bAbandoned.store(true);
    return oWorker.bDone;
}

// One box's state query.
struct StateQuery : Worker
{
    QByteArray baAddress;
    // The defaults describe a network failure with no reply, in case the query never fills them
    // in.
    uint32_t dwResult = LanbayMonitor::RESULT_NETWORK;
    int32_t lState = LanbayMonitor::STATE_NO_REPLY;
    int lErrno = 0;
    // Zero-filled. Readers still bound it with qstrnlen, because the copied name may fill the
    // whole array.
    char szName[LanbayMonitor::NAME_SIZE] = {};
};

// One card's sensor pass: a pass that outlives its deadline stops at its
// next reading and closes the card.
struct SensorPass : Worker
{
    QString sText;
    QStringList asProblems;
};

// Works on local copies and publishes text and problems under the lock only at the end, so the
// waiting thread sees either none or all of them. A card that was opened is closed, even when the
// pass is abandoned partway.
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
        // A nonzero mask is a failed sensor listing. The loop below still reads whatever entries
        // the list holds.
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
            // A group number outside the table is clamped, so it lands in the first or the last
            // group.
            QString& sGroup = asGroups[qBound(0, oSensor.lGroup, SensorTable::GROUP_COUNT - 1)];
            SensorReading oReading;
            const uint32_t dwRead = SensorRead::dwRead(hCard, oSensor, oReading);
            if (dwRead != 0) {
                const QString sError = oVdaqErrorInfo(hCard).sText;
                sGroup += QStringLiteral("    %1: cannot be read (%2)\n").arg(oSensor.sName, sError);
                asProblems << QStringLiteral("sensor %1 cannot be read: %2").arg(oSensor.sName, sError);
                continue;
            }
            // An empty verdict means the reading lies inside its range.
            const QString sVerdict = SupportVerdicts::sSensor(oSensor.sName, oSensor.lType, oReading.lRaw);
            sGroup += QStringLiteral("    %1: %2%3\n")
                          .arg(oSensor.sName, oReading.sValue.trimmed(),
                               sVerdict.isEmpty() ? QString() : QStringLiteral("  <- outside its range"));
            if (!sVerdict.isEmpty())
                asProblems << QStringLiteral("sensor %1").arg(sVerdict);
        }
        // Groups are printed in index order, and empty groups leave no heading.
        for (int32_t lGroup = 0; lGroup < SensorTable::GROUP_COUNT; ++lGroup)
            if (!asGroups[lGroup].isEmpty())
                sText += QStringLiteral("  %1\n").arg(SensorTable::sGroupName(lGroup)) + asGroups[lGroup];
        g_oVdaq.vClose(hCard);
    }
    std::lock_guard<std::mutex> oLock(poPass->oMutex);
    poPass->sText = sText;
    poPass->asProblems = asProblems;
}

} // namespace

QString SupportReport::Device::sVerdict() const
{
    // With problems 'a' and 'b' the verdict reads "a; b". With none it is the common OK text.
    return asProblems.isEmpty() ? SupportVerdicts::sOk() : asProblems.join(QStringLiteral("; "));
}

int32_t SupportReport::lRunningCardWorkers()
{
    // Counts each thread started by vStartWorker that has not ended yet, box state queries
    // included.
    return s_lRunningPasses.load();
}

SupportReport::SupportReport(Sources oSources, Limits oLimits) : m_oSources(std::move(oSources)), m_oLimits(oLimits) {}

QString SupportReport::sDefaultFileName(const QString& sHost, const QDate& oDate)
{
    // The host name and the date in yyyy-MM-dd form go into the archive's default name.
    return QStringLiteral("vdaq-report-%1-%2.zip").arg(sHost, oDate.toString(QStringLiteral("yyyy-MM-dd")));
}

QByteArray SupportReport::baMaskSecrets(const QByteArray& baData)
{
    // The password runs to the last '@' of the address's authority part, so
    // a password with an unencoded '@' is masked whole. Bytes stay bytes:
    // logs need not be UTF-8.
    static const QRegularExpression oCredentials(
        QStringLiteral("\\b([A-Za-z][A-Za-z0-9+.-]*://[^\\s/?#@:]*):[^\\s/?#]*@"));
    QString sText = QString::fromLatin1(baData);
    sText.replace(oCredentials, QStringLiteral("\\1:***@"));
    return sText.toLatin1();
}

void SupportReport::vAddPart(const QString& sFileName, const QByteArray& baData)
{
    // Every part is masked as it is added, so no stage needs to mask on its own.
    m_aoParts.append({sFileName, SupportReport::baMaskSecrets(baData)});
}

// Results of an earlier collection are dropped first, so collecting twice never mixes two reports.
// A cancel is checked between stages, and the result is ERR_CANCELLED even when it came during the
// last stage. The progress runs 0, 5 to 80 for boxes and cards, then 85, 95 and 100.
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
    // Lines the caller could not read come before those of the stages.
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
        // dladdr on the address of hOpen finds the file the library was actually loaded from. When
        // it fails, the configured library file name is shown.
        const bool bFound = ::dladdr(reinterpret_cast<void*>(g_oVdaq.hOpen), &oInfo) != 0 && oInfo.dli_fname;
        m_aoSystem.append({QStringLiteral("Driver library"),
                           bFound ? QFileInfo(QString::fromLocal8Bit(oInfo.dli_fname)).absoluteFilePath()
                                  : QString::fromLatin1(VdaqLibraryFileName())});
        int32_t lVersion = 0;
        if (g_oVdaq.dwGetParam_i32(0, VDAQ_REG_DRIVER_VERSION, &lVersion) == 0) {
            // Set only on success. vCollectFirmware compares each file's minimum driver build
            // against it, so that stage must run after this one.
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
    // A cpuinfo line "model name\t: X" leaves ": X" after the key, and the colon is stripped here
    // to give "X".
    if (sCpu.startsWith(QLatin1Char(':')))
        sCpu = sCpu.mid(1).trimmed();
    // Without a model line, the CPU architecture name stands in for the model.
    m_aoSystem.append({QStringLiteral("CPU"), QStringLiteral("%1, %2 threads")
                                                  .arg(sCpu.isEmpty() ? QSysInfo::currentCpuArchitecture() : sCpu)
                                                  .arg(QThread::idealThreadCount())});
    QString sMemory = sFirstLineOf(QStringLiteral("/proc/meminfo"), QStringLiteral("MemTotal:"));
    m_aoSystem.append({QStringLiteral("Memory"), sMemory.isEmpty() ? QStringLiteral("unknown") : sMemory});
}

void SupportReport::vCollectBoxesAndCards(const std::atomic<bool>& bCancel, const Progress& fnProgress)
{
    const auto vStep = [&fnProgress](int32_t lPercent, const QString& sText) {
        if (fnProgress)
            fnProgress(lPercent, sText);
    };
    QStringList asCachedProblems;
    // Problems with the cached-card store become not-read lines, and the cards that did load are
    // still used.
    QList<CardInfo*> apoCached = CachedCardStore::apoLoad(&asCachedProblems);
    SilentInventoryUi oUi;
    CardInventory oInventory(oUi, true);
    oInventory.setCachedCards(apoCached);
    for (const QString& sProblem : asCachedProblems)
        m_asNotRead << QStringLiteral("cached remote cards: %1").arg(sProblem);

    // Every box the store knows, once, by its address; all asked side by
    // side, so that the whole part takes one state time-out.
    vStep(5, QStringLiteral("Asking the LAN boxes and remote servers..."));
    QStringList asAddresses;
    // Each address is asked once, in the order the cached cards first name it. Cards without an
    // address add none.
    for (const CardInfo* poCard : oInventory.apoCachedCards()) {
        const QString sAddress = sField(poCard->pszLanbayGroup, sizeof poCard->pszLanbayGroup);
        if (!sAddress.isEmpty() && !asAddresses.contains(sAddress))
            asAddresses << sAddress;
    }
    QList<std::shared_ptr<StateQuery>> apoQueries;
    const uint32_t dwStateTimeoutMs = m_oLimits.dwStateTimeoutMs;
    for (const QString& sAddress : asAddresses) {
        auto poQuery = std::make_shared<StateQuery>();
        poQuery->baAddress = sAddress.toLatin1();
        vStartWorker(poQuery, [dwStateTimeoutMs](const std::shared_ptr<StateQuery>& poTask) {
            char szName[LanbayMonitor::NAME_SIZE] = {};
            int32_t lState = LanbayMonitor::STATE_NO_REPLY;
            // errno is per thread: it is cleared before the call and taken right after it, before
            // anything else can change it.
            errno = 0;
            const uint32_t dwResult =
                LanbayMonitor::dwGetLanbayState(poTask->baAddress.constData(), dwStateTimeoutMs, szName, &lState);
            const int lErrno = errno;
            std::lock_guard<std::mutex> oLock(poTask->oMutex);
            poTask->dwResult = dwResult;
            poTask->lState = lState;
            poTask->lErrno = lErrno;
            std::memcpy(poTask->szName, szName, sizeof szName);
        });
        apoQueries << poQuery;
    }
    // The query ends at its own time-out; the margin covers the start of
    // the workers and the resolution of a name.
    const auto oStateDeadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(dwStateTimeoutMs + 1000);
    QString sStates;
    QHash<QString, int32_t> oStateOf; // address -> LanbayMonitor state, STATE_NO_REPLY when it failed
    QHash<QString, LanbayMonitor::CardAccess> oAccessOf;
    // The waits run in list order against one deadline, so later queries only get the time that is
    // left.
    for (int32_t i = 0; i < asAddresses.size(); ++i) {
        const QString& sAddress = asAddresses[i];
        StateQuery& oQuery = *apoQueries[i];
        const bool bEnded = bWaitForWorker(oQuery, oStateDeadline, bCancel);
        // A cancel returns before any part is added. Queries still running end on their own, as
        // abandoned workers.
        if (bCancel.load())
            return;
        std::lock_guard<std::mutex> oLock(oQuery.oMutex);
        // A query that did not end is taken as an answer without a state, so its verdict speaks of
        // silence rather than of a network error.
        const uint32_t dwResult = bEnded ? oQuery.dwResult : LanbayMonitor::RESULT_OK;
        const int32_t lState = bEnded ? oQuery.lState : LanbayMonitor::STATE_NO_REPLY;
        // Refused only when the query ended, reported no state, and the connection was refused.
        const bool bRefused = bEnded && dwResult == LanbayMonitor::RESULT_OK &&
                              lState == LanbayMonitor::STATE_NO_REPLY && oQuery.lErrno == ECONNREFUSED;
        const QString sNetwork = QString::fromLocal8Bit(LanbayMonitor::szErrorText(oQuery.lErrno));
        const QString sVerdict = SupportVerdicts::sLanbay(dwResult, lState, dwStateTimeoutMs, sNetwork, bRefused);
        const LanbayMonitor::CardAccess eAccess = LanbayMonitor::eCardAccess(dwResult, lState);
        // An unreachable box is stored as giving no reply, so sBoxBusy never sees a state from a
        // failed query.
        oStateOf.insert(sAddress,
                        eAccess == LanbayMonitor::CardAccess::UNREACHABLE ? LanbayMonitor::STATE_NO_REPLY : lState);
        oAccessOf.insert(sAddress, eAccess);
        const QString sName =
            bEnded ? QString::fromLatin1(oQuery.szName, static_cast<int>(qstrnlen(oQuery.szName, sizeof oQuery.szName)))
                   : QString();
        Device oDevice{
            QStringLiteral("LAN box"), sName.isEmpty() ? sAddress : QStringLiteral("%1 (%2)").arg(sAddress, sName), {}};
        // An OK verdict, or one that starts with "OK (", is not a problem, yet it still appears in
        // lanbay-states.txt.
        if (sVerdict != SupportVerdicts::sOk() && !sVerdict.startsWith(QLatin1String("OK (")))
            oDevice.asProblems << sVerdict;
        m_aoDevices.append(oDevice);
        sStates += QStringLiteral("%1: %2\n").arg(oDevice.sName, sVerdict);
    }
    vAddPart(QStringLiteral("lanbay-states.txt"),
             (sStates.isEmpty() ? QStringLiteral("(no LAN box or remote server in the store)\n") : sStates).toUtf8());

    // Without the library there are no card rows and no sensors.txt, only a placeholder tree part.
    if (!bVdaqLibraryBound()) {
        vAddPart(QStringLiteral("info-tree.txt"), QByteArrayLiteral("(driver library not loaded)\n"));
        return;
    }
    vStep(15, QStringLiteral("Scanning the cards..."));
    oInventory.reloadDriver();
    if (bCancel.load())
        return;
    // The tree text is added only when the caller supplied a function for it.
    if (m_oSources.fnTreeText)
        vAddPart(
            QStringLiteral("info-tree.txt"),
            m_oSources.fnTreeText(oInventory.apoLocalCards(), oInventory.apoRemoteCards(), oInventory.apoCachedCards())
                .toUtf8());

    // One sensor pass per card that may be opened, all side by side under
    // one deadline: N hung cards take one deadline, not N.
    struct CardRow
    {
        Device oDevice;
        // Points into oInventory and stays valid only while this method runs.
        const CardInfo* poCard = nullptr;
        QString sText;                      // lines under the card's name
        std::shared_ptr<SensorPass> poPass; // null: not opened
    };
    QList<CardRow> aoRows;
    // The pass gets a copy of the card and of the device name, because the detached thread may
    // outlive oInventory, which goes away when this method returns.
    const auto vStartPass = [](CardRow& oRow, const QByteArray& baDeviceName) {
        oRow.poPass = std::make_shared<SensorPass>();
        const CardInfo oCopy = *oRow.poCard;
        vStartWorker(oRow.poPass, [baDeviceName, oCopy](const std::shared_ptr<SensorPass>& poPass) {
            vRunSensorPass(poPass, baDeviceName, oCopy);
        });
    };
    const QList<CardInfo*>& apoLocal = oInventory.apoLocalCards();
    const QList<CardInfo*>& apoCachedCards = oInventory.apoCachedCards();
    vStep(20, QStringLiteral("Reading %1 cards...").arg(apoLocal.size() + apoCachedCards.size()));
    for (const CardInfo* poCard : apoLocal) {
        CardRow oRow{{QStringLiteral("Card"), sCardTitle(*poCard), {}}, poCard, QString(), nullptr};
        const QString sOpen = SupportVerdicts::sCardOpen(*poCard);
        // A card that fails the open check is described and never opened. Cards with bStarhub set
        // get no pass and so no sensor lines.
        if (sOpen != SupportVerdicts::sOk()) {
            oRow.oDevice.asProblems << sOpen;
            oRow.sText = QStringLiteral("  not read: %1\n").arg(sOpen);
        } else if (!poCard->bStarhub) {
            vStartPass(oRow, QByteArray(poCard->pszDeviceName));
        }
        aoRows << oRow;
    }
    for (const CardInfo* poCard : apoCachedCards) {
        const QString sAddress = sField(poCard->pszLanbayGroup, sizeof poCard->pszLanbayGroup);
        const QString sVisa = CachedCardStore::sCanonicalVisaName(*poCard);
        CardRow oRow{
            {QStringLiteral("Cached card"),
             QStringLiteral("%1 %2").arg(sVisa, CardNameFormatter::sCardName(poCard->lCardType, poCard->lSerialNumber)),
             {}},
            poCard,
            QString(),
            nullptr};
        // A card whose box address was never queried counts as unreachable.
        const LanbayMonitor::CardAccess eAccess = oAccessOf.value(sAddress, LanbayMonitor::CardAccess::UNREACHABLE);
        const QString sVerdict =
            SupportVerdicts::sCachedCard(eAccess != LanbayMonitor::CardAccess::UNREACHABLE, sAddress);
        if (sVerdict != SupportVerdicts::sOk()) {
            oRow.oDevice.asProblems << sVerdict;
            oRow.sText = QStringLiteral("  not read: %1\n").arg(sVerdict);
        } else if (eAccess == LanbayMonitor::CardAccess::BUSY) {
            // A program of this PC or of another one works with the box:
            // the card is not opened, so no test loses it.
            const QString sHeld = SupportVerdicts::sBoxBusy(oStateOf.value(sAddress));
            oRow.oDevice.asProblems << sHeld;
            oRow.sText = QStringLiteral("  %1\n").arg(sHeld);
        } else {
            // Cached cards are opened by their canonical VISA name.
            vStartPass(oRow, sVisa.toLatin1());
        }
        aoRows << oRow;
    }
    // The card deadline starts only after every pass has started, and all passes share it.
    const auto oDeadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(m_oLimits.dwCardDeadlineMs);
    QString sSensors;
    const int32_t lTotal = aoRows.size();
    int32_t lDone = 0;
    for (CardRow& oRow : aoRows) {
        if (oRow.poPass) {
            // With 4 rows and 2 done the progress is 20 + 60 * 2 / 4 = 50. qMax keeps the division
            // defined.
            vStep(20 + 60 * lDone / qMax(1, lTotal), QStringLiteral("Reading %1...").arg(oRow.oDevice.sName));
            const bool bEnded = bWaitForWorker(*oRow.poPass, oDeadline, bCancel);
            // On a cancel every pass is marked abandoned, not only this one, and no card row is
            // added.
            if (bCancel.load()) {
                // The remaining passes stop at their next reading.
                for (const CardRow& oOther : aoRows)
                    if (oOther.poPass)
                        oOther.poPass->bAbandoned.store(true);
                return;
            }
            if (bEnded) {
                std::lock_guard<std::mutex> oLock(oRow.poPass->oMutex);
                oRow.oDevice.asProblems << oRow.poPass->asProblems;
                oRow.sText = oRow.poPass->sText;
            } else {
                const QString sNoAnswer = SupportVerdicts::sNoAnswer(m_oLimits.dwCardDeadlineMs);
                oRow.oDevice.asProblems << QStringLiteral("sensor reading: %1").arg(sNoAnswer);
                oRow.sText = QStringLiteral("  %1\n").arg(sNoAnswer);
            }
        }
        // Rows without a pass are counted too, so the progress reaches 80 exactly when all rows
        // are done.
        ++lDone;
        // Firmware problems are asked only for local cards, whose kind is "Card".
        if (oRow.oDevice.sKind == QLatin1String("Card") && m_oSources.fnCardFirmware)
            oRow.oDevice.asProblems << m_oSources.fnCardFirmware(*oRow.poCard);
        sSensors += oRow.oDevice.sName + QLatin1Char('\n') + oRow.sText;
        // Devices follow the boxes in row order: local cards, then cached cards, then the devices
        // from fnMapping.
        m_aoDevices.append(oRow.oDevice);
    }
    vAddPart(QStringLiteral("sensors.txt"), sSensors.toUtf8());
    if (m_oSources.fnMapping)
        m_aoDevices << m_oSources.fnMapping(apoLocal, oInventory.apoRemoteCards());
}

// Reads at most llLogTailBytes from the end of the file. A failed read becomes a not-read line
// named by sWhat and adds no part. A successful read is masked through vAddPart.
void SupportReport::vAddFileTail(const QString& sPartName, const QString& sPath, const QString& sWhat, int lFlags)
{
    // Logs lie in folders that others can fill: a link, a FIFO, a device or
    // another user's file there is named, never opened or waited for.
    QByteArray baData;
    QString sError;
    SafeFile::ReadStatus eStatus = SafeFile::ReadStatus::Failed;
    if (!SafeFile::bReadFile(sPath, m_oLimits.llLogTailBytes, &baData, &sError, &eStatus,
                             SafeFile::READ_TAIL | lFlags)) {
        m_asNotRead << QStringLiteral("%1: %2").arg(sWhat, sError);
        return;
    }
    vAddPart(sPartName, baData);
}

void SupportReport::vCollectFiles()
{
    // The settings lie in the user's own folder, where a link is the
    // user's own (a dotfile manager's).
    vAddFileTail(QStringLiteral("settings/vdaq-driver.conf"), DrvRegLocation(), QStringLiteral("driver settings store"),
                 SafeFile::READ_FOLLOW_PRIVATE_LINK);
    {
        // The scoped pointer frees the settings object once its file name has been taken.
        QScopedPointer<QSettings> poSettings(ProgramSettings::poOpen());
        vAddFileTail(QStringLiteral("settings/VdaqControl.conf"), poSettings->fileName(),
                     QStringLiteral("program preferences"), SafeFile::READ_FOLLOW_PRIVATE_LINK);
    }
    const QString sTrace = QString::fromLocal8Bit(TraceFilePath());
    vAddFileTail(QStringLiteral("logs/trace-log.txt"), sTrace, QStringLiteral("trace log"));
    // The driver writes its log into the folder of "Debug/LogPath" when that
    // folder exists, else into the temporary folder.
    char szLogPath[SupportRules::MAX_LOG_PATH + 64] = {};
    QString sFolder = QDir::tempPath();
    // The configured folder is used only when the read succeeded, the value is not empty, and it
    // names an existing folder. In every other case the temporary folder stays.
    if (DrvRegReadString(SupportRules::KEY_DEBUG, SupportRules::VALUE_LOG_PATH, "", szLogPath, sizeof szLogPath,
                         false) &&
        szLogPath[0] && QFileInfo(QString::fromLatin1(szLogPath)).isDir())
        sFolder = QString::fromLatin1(szLogPath);
    const QString sDriverLog = QDir(sFolder).filePath(QLatin1String(SupportRules::LOG_FILE_NAME));
    // When the driver log and the trace log are the same file, it is added only once.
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
            // The verdict depends on m_lDriverVersion from vCollectSystem.
            const QString sVerdict =
                SupportVerdicts::sFirmwareFile(dwResult, oHeader.dwMinDriverVersion, m_lDriverVersion);
            sText += QStringLiteral("%1: %2\n").arg(oFile.fileName(), sVerdict);
            // The header details follow only a successful read. A version word of 0x1234 prints as
            // 0x00001234, because the width of 8 is padded with '0'.
            if (dwResult == 0)
                sText += QStringLiteral("  target device 0x%1, firmware type %2, version word 0x%3 (version %4), "
                                        "minimum driver build %5, minimum base firmware 0x%6\n")
                             .arg(oHeader.dwTargetDevice, 0, 16)
                             .arg(oHeader.dwFirmwareType)
                             .arg(oHeader.dwVersionWord, 8, 16, QLatin1Char('0'))
                             .arg(firmwareVersionNumber(oHeader.dwVersionWord))
                             .arg(oHeader.dwMinDriverVersion)
                             .arg(oHeader.dwMinBaseFirmware, 8, 16, QLatin1Char('0'));
            // Each firmware file becomes a device, whether its header could be read or not.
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
    // The summary is masked the same way as the parts. sSummaryTextAsRead keeps the text unmasked.
    return QString::fromUtf8(SupportReport::baMaskSecrets(sSummaryTextAsRead().toUtf8()));
}

QString SupportReport::sSummaryTextAsRead() const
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
    // QJsonObject::insert replaces an earlier entry, so of two system lines with the same name
    // only the last one is kept.
    const QJsonObject oRoot{{QStringLiteral("version"), SUMMARY_VERSION},
                            {QStringLiteral("created"), m_oCreated.toString(Qt::ISODate)},
                            {QStringLiteral("devices"), aoDevices},
                            {QStringLiteral("notRead"), QJsonArray::fromStringList(m_asNotRead)},
                            {QStringLiteral("system"), oSystem}};
    return SupportReport::baMaskSecrets(QJsonDocument(oRoot).toJson(QJsonDocument::Indented));
}

uint32_t SupportReport::dwWrite(const QString& sPath, const std::atomic<bool>& bCancel, QString* psError) const
{
    // Stores the reason when psError is given and always yields ERR_WRITE.
    const auto dwFail = [psError](const QString& sReason) {
        if (psError)
            *psError = sReason;
        return ERR_WRITE;
    };
    // The archive is built in memory and reaches the disk in one save: a
    // file at sPath is always a whole report.
    QBuffer oBuffer;
    {
        // The zip lives in this block so that it is closed and gone before the buffer's bytes are
        // saved.
        KZip oZip(&oBuffer);
        if (!oZip.open(QIODevice::WriteOnly))
            return dwFail(QStringLiteral("The archive cannot be built: %1").arg(oZip.errorString()));
        oZip.setCompression(KZip::DeflateCompression);
        const auto bAdd = [&oZip](const QString& sName, const QByteArray& baData) {
            return oZip.writeFile(sName, baData, 0644);
        };
        // The summaries come first, then the parts in the order they were collected. Once bOk is
        // false, the && skips every later write.
        bool bOk = bAdd(QStringLiteral("summary.txt"), sSummaryText().toUtf8()) &&
                   bAdd(QStringLiteral("summary.json"), baSummaryJson());
        for (const Part& oPart : m_aoParts) {
            // A cancel before a part returns without writing anything to sPath.
            if (bCancel.load())
                return ERR_CANCELLED;
            bOk = bOk && bAdd(oPart.sFileName, oPart.baData);
        }
        // The archive's directory is written on close, so a failed close is a failed archive as
        // well.
        if (!bOk || !oZip.close())
            return dwFail(QStringLiteral("The archive cannot be built: %1").arg(oZip.errorString()));
    }
    if (bCancel.load())
        return ERR_CANCELLED;
    // A link or anything but a file at the path is refused, the zip reaches
    // the disk through a private temporary file renamed onto the path.
    QString sError;
    // Returns 0 only after the whole archive has been saved.
    if (!SafeFile::bWriteFile(sPath, oBuffer.data(), &sError))
        return dwFail(sError);
    return 0;
}
