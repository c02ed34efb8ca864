#include "SimDriver.h"

#include "SimKernelDevice.h"
#include "SimKernelServer.h"

#include "SimDemoStore.h"
#include "SimDeviceTable.h"
#include "SimExtensions.h"
#include "SimMappedDevice.h"
#include "SimRegisters.h"
#include "SimRemote.h"

#include <QByteArray>
#include <QFile>

#include <cstdio>
#include <cstring>
#include <mutex>
#include <type_traits>
#include <unistd.h>

namespace {

bool g_bLoadEnvCaptured = false;
bool g_bCallsSuppressedAtLoad = false;

// What a failed open left behind for the null-handle registers, per thread:
// the program reads them on the thread that opened.
struct FailedCard
{
    bool bValid = false;
    int64_t llType = 0;
    int64_t llSerial = 0;
    int64_t llDemo = 0;
    int64_t llFeatures = 0;
    int64_t allLanbay[SimReg::LANBAY_LAST - SimReg::LANBAY_FIRST + 1] = {};
};

thread_local SimError t_oNullError;
thread_local FailedCard t_oFailedCard;

constexpr size_t ERROR_TEXT_MAX = VDAQ_ERRORTEXT_LEN - 1;

bool bParseIndex(const QByteArray& baText, int32_t& lIndex)
{
    if (baText.isEmpty() || baText.size() > 6)
        return false;
    for (char c : baText) {
        if (c < '0' || c > '9')
            return false;
    }
    lIndex = baText.toInt();
    return true;
}

} // namespace

bool SimDriver::FileStamp::operator==(const FileStamp& o) const
{
    return sPath == o.sPath && bExists == o.bExists && oMtime.tv_sec == o.oMtime.tv_sec &&
           oMtime.tv_nsec == o.oMtime.tv_nsec && llSize == o.llSize && llInode == o.llInode;
}

void SimDriver::vCaptureLoadEnvironment()
{
    if (g_bLoadEnvCaptured)
        return;
    g_bLoadEnvCaptured = true;
    const char* szLevel = std::getenv("VDAQ_LOG_LEVEL");
    g_bCallsSuppressedAtLoad = szLevel && std::strcmp(szLevel, "0") == 0;
}

SimDriver& SimDriver::oInstance()
{
    static SimDriver* s_poDriver = [] {
        auto* poDriver = new SimDriver(); // lives until the process ends; handles may outlive statics
        poDriver->vInit();
        return poDriver;
    }();
    return *s_poDriver;
}

SimDriver::SimDriver() = default;

void SimDriver::vInit()
{
    vCaptureLoadEnvironment();
    SimExtensions::vInstall();
    m_oLog.vSetCallsSuppressed(g_bCallsSuppressedAtLoad);
    vReload(true);
    m_oLog.vLine(
        QStringLiteral("vdaq_linux simulated driver %1.%2 build %3 loaded (pid %4)%5")
            .arg(m_dwVersion >> 24)
            .arg((m_dwVersion >> 16) & 0xFF)
            .arg(m_dwVersion & 0xFFFF)
            .arg(static_cast<qint64>(::getpid()))
            .arg(g_bCallsSuppressedAtLoad ? QStringLiteral(", calls of this program are not logged") : QString()));
}

SimDriver::FileStamp SimDriver::oStamp(const QString& sPath)
{
    FileStamp oStamp;
    oStamp.sPath = sPath;
    struct stat oStat
    {
    };
    if (!sPath.isEmpty() && ::stat(QFile::encodeName(sPath).constData(), &oStat) == 0) {
        oStamp.bExists = true;
        oStamp.oMtime = oStat.st_mtim;
        oStamp.llSize = oStat.st_size;
        oStamp.llInode = oStat.st_ino;
    }
    return oStamp;
}

void SimDriver::vReport(const QStringList& asErrors)
{
    for (const QString& sError : asErrors) {
        std::fprintf(stderr, "vdaq_linux: %s\n", sError.toLocal8Bit().constData());
        m_oLog.vLine(QStringLiteral("ERROR ") + sError);
    }
}

void SimDriver::vReloadLog(const SimStoreContent& oStore)
{
    const QString sEnvPath = qEnvironmentVariable("VDAQ_SIM_LOG");
    m_oLog.vOpen(sEnvPath, oStore.sLogPath, oStore.bLogAppend);
    m_oLog.vSetLevel(oStore.lLogLevel);
}

void SimDriver::vReload(bool bForce)
{
    std::lock_guard<std::mutex> oReloadLock(m_oReloadMutex);
    QStringList asErrors;
    bool bChanged = bForce;

    const FileStamp oStoreStamp = oStamp(SimDemoStore::sStoreFileName());
    if (bForce || !(oStoreStamp == m_oStoreStamp)) {
        m_oStore = SimDemoStore::oReadStore(asErrors);
        m_oStoreStamp = oStoreStamp;
        vReloadLog(m_oStore);
        bChanged = true;
    }

    const FileStamp oScenarioStamp = oStamp(qEnvironmentVariable("VDAQ_SIM_SCENARIO"));
    if (bForce || !(oScenarioStamp == m_oScenarioStamp)) {
        SimScenario oScenario;
        if (!oScenarioStamp.sPath.isEmpty())
            SimScenarioParser::bLoadFile(oScenarioStamp.sPath, oScenario, asErrors);
        m_oScenario = oScenario;
        m_oScenarioStamp = oScenarioStamp;
        m_dwVersion = oScenario.oDriver.dwVersion;
        m_lType = oScenario.oDriver.lType;
        m_lContMemSize = oScenario.oDriver.lContMemSize;
        m_lMemoryUsage = oScenario.oDriver.lMemoryUsage;
        bChanged = true;
    }
    if (!bChanged) {
        vReport(asErrors);
        return;
    }

    SimDeviceTable oTable = SimDeviceTable::oPlan(m_oScenario, m_oStore, asErrors);
    vReport(asErrors);
    std::vector<std::shared_ptr<SimCard>> aoOld;
    {
        std::shared_lock<std::shared_mutex> oLock(m_oDeviceLock);
        aoOld = m_aoLocal;
    }
    oTable.vBuild(aoOld);

    // The kernel devices of the older-series cards, by device number.
    std::vector<std::shared_ptr<SimKernelDevice>> aoKernel;
    for (const auto& poCard : oTable.aoLocal)
        aoKernel.push_back(SimKernelServer::poDeviceOf(poCard.get()));
    SimKernelServer::vPublish(aoKernel);

    std::unique_lock<std::shared_mutex> oLock(m_oDeviceLock);
    m_aoLocal.swap(oTable.aoLocal);
    m_aoSync.swap(oTable.aoSync);
    m_lInstalled = oTable.lInstalled;
    m_asRemoteMap = oTable.asRemoteMap;
}

std::shared_ptr<SimDriver::Handle> SimDriver::poHandle(drv_handle hDevice)
{
    std::shared_lock<std::shared_mutex> oLock(m_oHandleLock);
    const auto it = m_oHandles.find(hDevice);
    return it == m_oHandles.end() ? nullptr : it->second;
}

drv_handle SimDriver::hRegister(std::shared_ptr<SimDevice> poDevice)
{
    auto poHandle = std::make_shared<Handle>();
    poHandle->poDevice = std::move(poDevice);
    std::unique_lock<std::shared_mutex> oLock(m_oHandleLock);
    while (m_hNext == 0 || m_oHandles.count(m_hNext))
        ++m_hNext;
    const drv_handle hNew = m_hNext++;
    m_oHandles.emplace(hNew, std::move(poHandle));
    return hNew;
}

uint32_t SimDriver::dwOpenFailed(uint32_t dwCode, const QString& sText, const SimCardSpec* poCard)
{
    t_oNullError.dwSet(dwCode, 0, 0, sText);
    FailedCard oFailed;
    if (poCard) {
        oFailed.bValid = true;
        oFailed.llType = static_cast<int32_t>(poCard->dwType);
        oFailed.llSerial = poCard->lSerial;
        oFailed.llDemo = poCard->bDemo ? poCard->lDemoNumber : 0;
        oFailed.llFeatures = static_cast<int32_t>(poCard->dwFeatures);
        const auto allBox = poCard->oLanbay.allWords();
        static_assert(allBox.size() == std::extent<decltype(oFailed.allLanbay)>::value,
                      "one word per LAN box register");
        std::copy(allBox.begin(), allBox.end(), std::begin(oFailed.allLanbay));
    }
    t_oFailedCard = oFailed;
    return dwCode;
}

drv_handle SimDriver::hOpen(const char* szName)
{
    if (!szName)
        return dwOpenFailed(SimErr::INVALID_ARGUMENT, QStringLiteral("Open: no device name given"), nullptr), 0;
    const QByteArray baName(szName);
    int32_t lIndex = -1;
    std::shared_ptr<SimCard> poCard;
    const bool bLocal = baName.startsWith("/dev/vdaq") && bParseIndex(baName.mid(9), lIndex);
    const bool bSync = !bLocal && baName.startsWith("sync") && bParseIndex(baName.mid(4), lIndex);
    if (bSync) {
        // While remote star-hub cards are open, the sync devices are theirs.
        bool bRemoteActive = false;
        if (auto poRemoteSync = poOpenRemoteSync(lIndex, bRemoteActive))
            return hRegister(std::move(poRemoteSync));
        if (bRemoteActive) {
            dwOpenFailed(SimErr::NO_DEVICE, QStringLiteral("Open: no device %1").arg(QString::fromLatin1(baName)),
                         nullptr);
            return 0;
        }
    }
    if (bLocal || bSync) {
        QString sMappedRemote;
        {
            std::shared_lock<std::shared_mutex> oLock(m_oDeviceLock);
            if (bSync) {
                if (static_cast<size_t>(lIndex) < m_aoSync.size())
                    poCard = m_aoSync[static_cast<size_t>(lIndex)];
            } else if (lIndex < m_lInstalled) {
                poCard = m_aoLocal[static_cast<size_t>(lIndex)];
            } else if (lIndex < m_lInstalled + m_asRemoteMap.size()) {
                sMappedRemote = m_asRemoteMap.at(lIndex - m_lInstalled);
            } else if (static_cast<size_t>(lIndex - m_asRemoteMap.size()) < m_aoLocal.size()) {
                poCard = m_aoLocal[static_cast<size_t>(lIndex - m_asRemoteMap.size())];
            }
        }
        if (!sMappedRemote.isEmpty()) {
            // A remote card behind a local name of the device mapping.
            SimRemoteOpenResult oResult = SimRemote::oOpen(sMappedRemote);
            if (oResult.poDevice)
                return hRegister(std::make_shared<SimMappedDevice>(std::move(oResult.poDevice)));
            dwOpenFailed(oResult.oError.dwCode, oResult.oError.sText, oResult.bCardKnown ? &oResult.oCard : nullptr);
            return 0;
        }
    } else if (baName.startsWith("TCPIP")) {
        return hOpenRemote(QString::fromLatin1(baName));
    } else {
        dwOpenFailed(SimErr::NO_DEVICE,
                     QStringLiteral("Open: device name \"%1\" is not known to the driver")
                         .arg(QString::fromLatin1(baName.left(64))),
                     nullptr);
        return 0;
    }
    if (!poCard) {
        dwOpenFailed(SimErr::NO_DEVICE, QStringLiteral("Open: no device %1").arg(QString::fromLatin1(baName)), nullptr);
        return 0;
    }
    const SimCardSpec& oSpec = poCard->oSpec();
    if (oSpec.dwOpenError) {
        QString sText = oSpec.sOpenErrorText;
        if (sText.isEmpty()) {
            switch (oSpec.dwOpenError) {
            case SimErr::USED_BY_OTHER:
                sText = QStringLiteral("Card is already in use by another application");
                break;
            case SimErr::POWER_CYCLE:
                sText = QStringLiteral("Card needs a power cycle: firmware was changed");
                break;
            default:
                sText = QStringLiteral("Open of %1 failed with error %2")
                            .arg(QString::fromLatin1(baName))
                            .arg(oSpec.dwOpenError);
                break;
            }
        }
        dwOpenFailed(oSpec.dwOpenError, sText, oSpec.eKind == SimCardSpec::CARD ? &oSpec : nullptr);
        return 0;
    }
    return hRegister(std::move(poCard));
}

std::shared_ptr<SimDevice> SimDriver::poOpenRemoteSync(int32_t lIndex, bool& bRemoteActive)
{
    bRemoteActive = false;
    using Starhub = RemoteListEntry::Starhub;
    // The open cards not asked yet are asked now, outside the list's lock
    // (each answer is a request to its box).
    std::vector<std::shared_ptr<SimDevice>> apoNotAsked;
    {
        std::lock_guard<std::mutex> oLock(m_oRemoteListMutex);
        for (const RemoteListEntry& oEntry : m_aoRemoteList) {
            if (oEntry.eStarhub == Starhub::NOT_ASKED)
                if (auto poDevice = oEntry.poDevice.lock())
                    apoNotAsked.push_back(std::move(poDevice));
        }
    }
    std::vector<Starhub> aeAnswers;
    for (const auto& poDevice : apoNotAsked) {
        int64_t llFeatures = 0;
        SimError oIgnored;
        aeAnswers.push_back(poDevice->dwGetParam(SimReg::FEATURES, llFeatures, oIgnored) == 0 &&
                                    (llFeatures & SimReg::FEAT_STARHUB_MASK) != 0
                                ? Starhub::CARRIED
                                : Starhub::NONE);
    }
    std::lock_guard<std::mutex> oLock(m_oRemoteListMutex);
    for (RemoteListEntry& oEntry : m_aoRemoteList) {
        if (oEntry.eStarhub != Starhub::NOT_ASKED)
            continue;
        const auto poDevice = oEntry.poDevice.lock();
        for (size_t i = 0; poDevice && i < apoNotAsked.size(); ++i)
            if (apoNotAsked[i] == poDevice)
                oEntry.eStarhub = aeAnswers[i];
    }
    std::vector<std::shared_ptr<SimDevice>> apoCarriers;
    for (const RemoteListEntry& oEntry : m_aoRemoteList) {
        if (auto poDevice = oEntry.poDevice.lock()) {
            if (oEntry.eStarhub == Starhub::CARRIED)
                apoCarriers.push_back(std::move(poDevice));
        }
    }
    if (apoCarriers.empty())
        return nullptr;
    if (static_cast<size_t>(lIndex) >= apoCarriers.size()) {
        bRemoteActive = true;
        return nullptr;
    }
    // The members of a remote star-hub are cards of the same host.
    QString sHost;
    for (const RemoteListEntry& oEntry : m_aoRemoteList) {
        if (oEntry.poDevice.lock() == apoCarriers[static_cast<size_t>(lIndex)])
            sHost = oEntry.sHost;
    }
    return SimRemote::poRemoteSync(apoCarriers[static_cast<size_t>(lIndex)], [this, sHost](uint32_t dwInstance) {
        std::lock_guard<std::mutex> oListLock(m_oRemoteListMutex);
        for (size_t i = 0; i < m_aoRemoteList.size(); ++i) {
            if (m_aoRemoteList[i].sHost == sHost && m_aoRemoteList[i].dwInstance == dwInstance)
                return static_cast<int32_t>(i);
        }
        return -1;
    });
}

drv_handle SimDriver::hOpenRemote(const QString& sName)
{
    SimRemoteOpenResult oResult = SimRemote::oOpen(sName);
    if (oResult.poDevice || oResult.oError.dwCode != SimErr::NO_DEVICE) {
        std::lock_guard<std::mutex> oLock(m_oRemoteListMutex);
        m_aoRemoteList.push_back(
            RemoteListEntry{oResult.sHost, oResult.dwInstance, oResult.poDevice, RemoteListEntry::Starhub::NOT_ASKED});
    }
    if (oResult.poDevice)
        return hRegister(std::move(oResult.poDevice));
    dwOpenFailed(oResult.oError.dwCode, oResult.oError.sText, oResult.bCardKnown ? &oResult.oCard : nullptr);
    return 0;
}

void SimDriver::vClose(drv_handle hDevice)
{
    std::shared_ptr<Handle> poClosed;
    {
        std::unique_lock<std::shared_mutex> oLock(m_oHandleLock);
        const auto it = m_oHandles.find(hDevice);
        if (it == m_oHandles.end())
            return;
        poClosed = std::move(it->second);
        m_oHandles.erase(it);
    }
    poClosed->poDevice->vClose();
}

uint32_t SimDriver::dwFail(drv_handle hDevice, const SimError& oError)
{
    if (hDevice == 0) {
        t_oNullError = oError;
        return oError.dwCode;
    }
    if (auto poH = poHandle(hDevice)) {
        std::lock_guard<std::mutex> oLock(poH->oErrorMutex);
        poH->oError = oError;
    }
    return oError.dwCode;
}

#define SIM_WITH_HANDLE(hDevice, poH)                                                                                  \
    const std::shared_ptr<Handle> poH = poHandle(hDevice);                                                             \
    if (!poH) {                                                                                                        \
        SimError oInvalid;                                                                                             \
        oInvalid.dwSet(SimErr::INVALID_HANDLE, 0, static_cast<int32_t>(hDevice),                                       \
                       QStringLiteral("Handle %1 is not an open device").arg(hDevice));                                \
        t_oNullError = oInvalid;                                                                                       \
        return SimErr::INVALID_HANDLE;                                                                                 \
    }

uint32_t SimDriver::dwGetParam(drv_handle hDevice, int32_t lReg, int64_t& llValue)
{
    if (hDevice == 0)
        return dwNullGet(lReg, llValue);
    SIM_WITH_HANDLE(hDevice, poH);
    SimError oError;
    const uint32_t dwResult = poH->poDevice->dwGetParam(lReg, llValue, oError);
    return dwResult ? dwFail(hDevice, oError) : 0;
}

uint32_t SimDriver::dwSetParam(drv_handle hDevice, int32_t lReg, int64_t llValue)
{
    if (hDevice == 0)
        return dwNullSet(lReg, llValue);
    SIM_WITH_HANDLE(hDevice, poH);
    SimError oError;
    const uint32_t dwResult = poH->poDevice->dwSetParam(lReg, llValue, oError);
    return dwResult ? dwFail(hDevice, oError) : 0;
}

uint32_t SimDriver::dwNullGet(int32_t lReg, int64_t& llValue)
{
    const FailedCard& oFailed = t_oFailedCard;
    switch (lReg) {
    case SimReg::DRIVER_VERSION:
        llValue = static_cast<int32_t>(m_dwVersion.load());
        return 0;
    case SimReg::DRIVER_TYPE:
        llValue = m_lType;
        return 0;
    case SimReg::KERNEL_VERSION:
        llValue = (7 << 24) | (2 << 16) | 24000;
        return 0;
    case SimReg::DRIVER_LOG_LEVEL:
        llValue = m_oLog.lLevel();
        return 0;
    case SimReg::MEMORY_USAGE:
        llValue = m_lMemoryUsage;
        return 0;
    case SimReg::CONT_MEM_SIZE:
        if (m_lContMemSize == SimDriverInfo::NOT_AVAILABLE)
            break;
        llValue = m_lContMemSize;
        return 0;
    case SimReg::CARD_TYPE:
        llValue = oFailed.llType;
        return 0;
    case SimReg::SERIAL_NUMBER:
        llValue = oFailed.llSerial;
        return 0;
    case SimReg::DEMO_FLAG:
        llValue = oFailed.llDemo;
        return 0;
    case SimReg::FEATURES:
        llValue = oFailed.llFeatures;
        return 0;
    default:
        if (lReg >= SimReg::LANBAY_FIRST && lReg <= SimReg::LANBAY_LAST) {
            llValue = oFailed.allLanbay[lReg - SimReg::LANBAY_FIRST];
            return 0;
        }
        break;
    }
    SimError oError;
    oError.dwSet(SimErr::INVALID_REGISTER, lReg, 0,
                 QStringLiteral("Register %1 cannot be read from the driver library (null handle)").arg(lReg));
    return dwFail(0, oError);
}

uint32_t SimDriver::dwNullSet(int32_t lReg, int64_t llValue)
{
    switch (lReg) {
    case SimReg::DRIVER_LOG_LEVEL:
        m_oLog.vSetLevel(static_cast<int32_t>(llValue));
        return 0;
    case SimReg::SCAN_PREPARE: {
        vReload(false);
        std::lock_guard<std::mutex> oLock(m_oRemoteListMutex);
        m_aoRemoteList.clear();
        return 0;
    }
    case SimReg::LOG_RELOAD: {
        QStringList asErrors;
        const SimStoreContent oStore = SimDemoStore::oReadStore(asErrors);
        vReport(asErrors);
        vReloadLog(oStore);
        return 0;
    }
    case SimReg::CONT_MEM_SIZE:
        if (m_lContMemSize == SimDriverInfo::NOT_AVAILABLE)
            break;
        m_lContMemSize = static_cast<int32_t>(llValue);
        return 0;
    case SimReg::MEMORY_USAGE:
        m_lMemoryUsage = static_cast<int32_t>(llValue);
        return 0;
    case SimReg::WAKE_ON_LAN: {
        // The magic packet goes to the simulated boxes only, never off this machine.
        m_llLastWakeMac = llValue;
        m_oLog.vLine(QStringLiteral("wake-on-LAN for %1 sent to the simulated boxes")
                         .arg(static_cast<qulonglong>(llValue) & 0xFFFFFFFFFFFFull, 12, 16, QLatin1Char('0')));
        QStringList asErrors;
        SimRemote::vWake(asDiscoveryAddresses(asErrors), llValue);
        if (!m_oScenario.sWakeAddress.isEmpty() &&
            !SimRemote::bSendWakePacket(m_oScenario.sWakeAddress, m_oScenario.wWakePort, llValue))
            asErrors.append(QStringLiteral("wake-on-LAN packet to %1:%2 could not be sent")
                                .arg(m_oScenario.sWakeAddress)
                                .arg(m_oScenario.wWakePort));
        vReport(asErrors);
        return 0;
    }
    default:
        break;
    }
    SimError oError;
    oError.dwSet(SimErr::INVALID_REGISTER, lReg, static_cast<int32_t>(llValue),
                 QStringLiteral("Register %1 cannot be written to the driver library (null handle)").arg(lReg));
    return dwFail(0, oError);
}

uint32_t SimDriver::dwGetParamPtr(drv_handle hDevice, int32_t lReg, void* pvBuffer, uint64_t qwLen)
{
    if (hDevice == 0) {
        SimError oError;
        oError.dwSet(SimErr::INVALID_REGISTER, lReg, 0,
                     QStringLiteral("Register %1 cannot be read as a buffer from the driver library").arg(lReg));
        return dwFail(0, oError);
    }
    SIM_WITH_HANDLE(hDevice, poH);
    SimError oError;
    const uint32_t dwResult = poH->poDevice->dwGetParamPtr(lReg, pvBuffer, qwLen, oError);
    return dwResult ? dwFail(hDevice, oError) : 0;
}

uint32_t SimDriver::dwSetParamPtr(drv_handle hDevice, int32_t lReg, const void* pvBuffer, uint64_t qwLen)
{
    if (hDevice == 0) {
        SimError oError;
        oError.dwSet(SimErr::INVALID_REGISTER, lReg, 0,
                     QStringLiteral("Register %1 cannot be written as a buffer to the driver library").arg(lReg));
        return dwFail(0, oError);
    }
    SIM_WITH_HANDLE(hDevice, poH);
    SimError oError;
    const uint32_t dwResult = poH->poDevice->dwSetParamPtr(lReg, pvBuffer, qwLen, oError);
    return dwResult ? dwFail(hDevice, oError) : 0;
}

uint32_t SimDriver::dwDefTransfer(drv_handle hDevice, uint32_t dwBufType, uint32_t dwDirection, uint32_t dwNotifySize,
                                  void* pvBuffer, uint64_t qwBrdOffs, uint64_t qwLen)
{
    if (hDevice == 0) {
        if (dwBufType == SimReg::BUF_LOGLINE) {
            m_oLog.vLine(pvBuffer ? static_cast<const char*>(pvBuffer) : "");
            return 0;
        }
        SimError oError;
        oError.dwSet(SimErr::INVALID_ARGUMENT, 0, static_cast<int32_t>(dwBufType),
                     QStringLiteral("Buffer type %1 cannot be used with the driver library itself").arg(dwBufType));
        return dwFail(0, oError);
    }
    SIM_WITH_HANDLE(hDevice, poH);
    SimError oError;
    const uint32_t dwResult =
        poH->poDevice->dwDefTransfer(dwBufType, dwDirection, dwNotifySize, pvBuffer, qwBrdOffs, qwLen, oError);
    return dwResult ? dwFail(hDevice, oError) : 0;
}

uint32_t SimDriver::dwInvalidateBuf(drv_handle hDevice, uint32_t dwBufType)
{
    if (hDevice == 0)
        return 0;
    SIM_WITH_HANDLE(hDevice, poH);
    SimError oError;
    const uint32_t dwResult = poH->poDevice->dwInvalidateBuf(dwBufType, oError);
    return dwResult ? dwFail(hDevice, oError) : 0;
}

uint32_t SimDriver::dwGetErrorInfo(drv_handle hDevice, uint32_t* pdwReg, int32_t* plValue, char* pszText)
{
    SimError oError;
    if (hDevice == 0) {
        oError = t_oNullError;
    } else if (auto poH = poHandle(hDevice)) {
        std::lock_guard<std::mutex> oLock(poH->oErrorMutex);
        oError = poH->oError;
    } else {
        oError.dwSet(SimErr::INVALID_HANDLE, 0, static_cast<int32_t>(hDevice),
                     QStringLiteral("Handle %1 is not an open device").arg(hDevice));
    }
    if (pdwReg)
        *pdwReg = static_cast<uint32_t>(oError.lRegister);
    if (plValue)
        *plValue = oError.lValue;
    if (pszText) {
        const QByteArray baText = oError.sText.toUtf8();
        size_t uLen = std::min<size_t>(static_cast<size_t>(baText.size()), ERROR_TEXT_MAX);
        // Never cut a character in two.
        while (uLen > 0 && uLen < static_cast<size_t>(baText.size()) &&
               (static_cast<unsigned char>(baText.at(static_cast<int>(uLen))) & 0xC0) == 0x80)
            --uLen;
        std::memcpy(pszText, baText.constData(), uLen);
        pszText[uLen] = '\0';
    }
    return oError.dwCode;
}

uint32_t SimDriver::dwCalibration(drv_handle hDevice, uint32_t dwCode, uint32_t dwValue, uint32_t dwMode, int32_t lArg4,
                                  int32_t lArg5, uint32_t dwArg6, VDAQ_PROGRESS_CB pfnProgress)
{
    SIM_WITH_HANDLE(hDevice, poH);
    SimError oError;
    const uint32_t dwResult =
        poH->poDevice->dwCalibration(dwCode, dwValue, dwMode, lArg4, lArg5, dwArg6, pfnProgress, oError);
    return dwResult ? dwFail(hDevice, oError) : 0;
}

uint32_t SimDriver::dwGetContBuf(drv_handle hDevice, uint32_t dwBufType, void** ppvBuffer, uint64_t* pqwLen)
{
    SIM_WITH_HANDLE(hDevice, poH);
    SimError oError;
    const uint32_t dwResult = poH->poDevice->dwGetContBuf(dwBufType, ppvBuffer, pqwLen, oError);
    return dwResult ? dwFail(hDevice, oError) : 0;
}

uint32_t SimDriver::dwReadConfig(drv_handle hDevice, uint32_t dwBlock, void* pvBuffer, uint32_t dwLen)
{
    SIM_WITH_HANDLE(hDevice, poH);
    SimError oError;
    const uint32_t dwResult = poH->poDevice->dwReadConfig(dwBlock, pvBuffer, dwLen, oError);
    return dwResult ? dwFail(hDevice, oError) : 0;
}

uint32_t SimDriver::dwWriteConfig(drv_handle hDevice, uint32_t dwBlock, const void* pvBuffer, uint32_t dwLen,
                                  VDAQ_PROGRESS_CB pfnProgress)
{
    SIM_WITH_HANDLE(hDevice, poH);
    SimError oError;
    const uint32_t dwResult = poH->poDevice->dwWriteConfig(dwBlock, pvBuffer, dwLen, pfnProgress, oError);
    return dwResult ? dwFail(hDevice, oError) : 0;
}

QStringList SimDriver::asDiscoveryAddresses(QStringList& asErrors)
{
    const QString sEnvList = qEnvironmentVariable("VDAQ_SIM_DISCOVERY");
    if (!sEnvList.isEmpty())
        return SimRemote::asParseAddressList(sEnvList, asErrors);
    QStringList asAddresses;
    {
        std::lock_guard<std::mutex> oReloadLock(m_oReloadMutex);
        asAddresses = m_oScenario.asDiscoveryAddresses;
    }
    return asAddresses.isEmpty() ? SimRemote::asDefaultDiscoveryAddresses() : asAddresses;
}

uint32_t SimDriver::dwDiscovery(char** pszVisa, uint32_t dwMaxEntries, uint32_t dwMaxLen, uint32_t dwTimeoutMs)
{
    QStringList asErrors;
    const QStringList asAddresses = asDiscoveryAddresses(asErrors);
    vReport(asErrors);
    const QStringList asFound = SimRemote::asDiscover(asAddresses, dwTimeoutMs);
    std::lock_guard<std::mutex> oLock(m_oDiscoveryMutex);
    m_asDiscovered.clear();
    for (uint32_t i = 0; pszVisa && i < dwMaxEntries && i < static_cast<uint32_t>(asFound.size()); ++i) {
        const QByteArray baName = asFound.at(static_cast<int>(i)).toLatin1();
        if (!pszVisa[i] || dwMaxLen == 0 || static_cast<uint32_t>(baName.size()) >= dwMaxLen)
            continue;
        std::memcpy(pszVisa[i], baName.constData(), static_cast<size_t>(baName.size()) + 1);
        m_asDiscovered.append(asFound.at(static_cast<int>(i)));
    }
    return 0;
}

uint32_t SimDriver::dwSendIdnRequest(char** pszIdn, uint32_t dwCount, uint32_t dwMaxLen)
{
    QStringList asNames;
    {
        std::lock_guard<std::mutex> oLock(m_oDiscoveryMutex);
        asNames = m_asDiscovered;
    }
    if (static_cast<uint32_t>(asNames.size()) > dwCount)
        asNames = asNames.mid(0, static_cast<int>(dwCount));
    const QStringList asAnswers = SimRemote::asIdentify(asNames);
    for (uint32_t i = 0; pszIdn && i < static_cast<uint32_t>(asAnswers.size()); ++i) {
        if (!pszIdn[i] || dwMaxLen == 0)
            continue;
        const QByteArray baAnswer = asAnswers.at(static_cast<int>(i)).toLatin1();
        const size_t uLen = std::min<size_t>(static_cast<size_t>(baAnswer.size()), dwMaxLen - 1);
        std::memcpy(pszIdn[i], baAnswer.constData(), uLen);
        pszIdn[i][uLen] = '\0';
    }
    return 0;
}
