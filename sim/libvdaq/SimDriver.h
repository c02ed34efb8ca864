// The simulated driver library: its devices (installed cards from the
// scenario, demo cards from the driver settings store, star-hub sync devices,
// remote cards behind vdaq-simbox), its open handles and the library's own
// registers on the null handle. One process-wide instance; every exported
// function forwards to it.
#ifndef SIMDRIVER_H
#define SIMDRIVER_H

#include "SimCard.h"
#include "SimDemoStore.h"
#include "SimDriverLog.h"
#include "SimScenario.h"

#include <QStringList>
#include <atomic>
#include <memory>
#include <shared_mutex>
#include <sys/stat.h>
#include <unordered_map>
#include <vector>

class SimDriver
{
public:
    static SimDriver& oInstance();

    // Environment captured when the library was loaded.
    static void vCaptureLoadEnvironment();

    drv_handle hOpen(const char* szName);
    void vClose(drv_handle hDevice);
    uint32_t dwGetParam(drv_handle hDevice, int32_t lReg, int64_t& llValue);
    uint32_t dwSetParam(drv_handle hDevice, int32_t lReg, int64_t llValue);
    uint32_t dwGetParamPtr(drv_handle hDevice, int32_t lReg, void* pvBuffer, uint64_t qwLen);
    uint32_t dwSetParamPtr(drv_handle hDevice, int32_t lReg, const void* pvBuffer, uint64_t qwLen);
    uint32_t dwDefTransfer(drv_handle hDevice, uint32_t dwBufType, uint32_t dwDirection, uint32_t dwNotifySize,
                           void* pvBuffer, uint64_t qwBrdOffs, uint64_t qwLen);
    uint32_t dwInvalidateBuf(drv_handle hDevice, uint32_t dwBufType);
    uint32_t dwGetErrorInfo(drv_handle hDevice, uint32_t* pdwReg, int32_t* plValue, char* pszText);
    uint32_t dwCalibration(drv_handle hDevice, uint32_t dwCode, uint32_t dwValue, uint32_t dwMode, int32_t lArg4,
                           int32_t lArg5, uint32_t dwArg6, VDAQ_PROGRESS_CB pfnProgress);
    uint32_t dwGetContBuf(drv_handle hDevice, uint32_t dwBufType, void** ppvBuffer, uint64_t* pqwLen);
    uint32_t dwReadConfig(drv_handle hDevice, uint32_t dwBlock, void* pvBuffer, uint32_t dwLen);
    uint32_t dwWriteConfig(drv_handle hDevice, uint32_t dwBlock, const void* pvBuffer, uint32_t dwLen,
                           VDAQ_PROGRESS_CB pfnProgress);
    uint32_t dwDiscovery(char** pszVisa, uint32_t dwMaxEntries, uint32_t dwMaxLen, uint32_t dwTimeoutMs);
    uint32_t dwSendIdnRequest(char** pszIdn, uint32_t dwCount, uint32_t dwMaxLen);

    SimDriverLog& oLog() { return m_oLog; }

private:
    struct Handle
    {
        std::shared_ptr<SimDevice> poDevice;
        std::mutex oErrorMutex;
        SimError oError;
    };
    struct FileStamp
    {
        QString sPath;
        bool bExists = false;
        struct timespec oMtime
        {
        };
        off_t llSize = 0;
        ino_t llInode = 0;
        bool operator==(const FileStamp& o) const;
    };

    SimDriver();
    void vInit();
    void vReload(bool bForce);
    void vReloadLog(const SimStoreContent& oStore);
    static FileStamp oStamp(const QString& sPath);
    void vReport(const QStringList& asErrors);

    std::shared_ptr<Handle> poHandle(drv_handle hDevice);
    drv_handle hRegister(std::shared_ptr<SimDevice> poDevice);
    uint32_t dwOpenFailed(uint32_t dwCode, const QString& sText, const SimCardSpec* poCard);
    uint32_t dwFail(drv_handle hDevice, const SimError& oError);
    uint32_t dwNullGet(int32_t lReg, int64_t& llValue);
    uint32_t dwNullSet(int32_t lReg, int64_t llValue);
    drv_handle hOpenRemote(const QString& sName);
    // Where discovery and wake-on-LAN look: VDAQ_SIM_DISCOVERY, the scenario, the default range.
    QStringList asDiscoveryAddresses(QStringList& asErrors);

    SimDriverLog m_oLog;

    // Devices: replaced as a whole on reload; open handles keep their device.
    std::shared_mutex m_oDeviceLock;
    std::vector<std::shared_ptr<SimCard>> m_aoLocal;
    std::vector<std::shared_ptr<SimCard>> m_aoSync;
    // /dev/vdaq<N>: the installed cards, then the mapped remote cards
    // (resource names), then the demo cards.
    int32_t m_lInstalled = 0;
    QStringList m_asRemoteMap;
    SimScenario m_oScenario;
    FileStamp m_oStoreStamp;
    FileStamp m_oScenarioStamp;
    SimStoreContent m_oStore;
    std::mutex m_oReloadMutex;

    std::shared_mutex m_oHandleLock;
    std::unordered_map<drv_handle, std::shared_ptr<Handle>> m_oHandles;
    drv_handle m_hNext = 1;

    std::atomic<uint32_t> m_dwVersion{SimDriverInfo::DEFAULT_VERSION};
    std::atomic<int32_t> m_lType{0};
    std::atomic<int32_t> m_lContMemSize{SimDriverInfo::NOT_AVAILABLE};
    std::atomic<int32_t> m_lMemoryUsage{1000};
    std::atomic<int64_t> m_llLastWakeMac{0};

    // Remote cards in the order the program lists them since the last scan
    // preparation (every open attempt but "no device"), for the list
    // indices of remote star-hub members.
    struct RemoteListEntry
    {
        QString sHost;
        uint32_t dwInstance = 0;
        std::weak_ptr<SimDevice> poDevice; // alive while its handle is open
        // Whether the card carries a star-hub is asked only when a sync
        // device is opened, not at every open of a remote card.
        enum class Starhub
        {
            NOT_ASKED,
            NONE,
            CARRIED,
        };
        Starhub eStarhub = Starhub::NOT_ASKED;
    };
    std::mutex m_oRemoteListMutex;
    std::vector<RemoteListEntry> m_aoRemoteList;
    std::shared_ptr<SimDevice> poOpenRemoteSync(int32_t lIndex, bool& bRemoteActive);

    std::mutex m_oDiscoveryMutex;
    QStringList m_asDiscovered; // resource names of the last discovery
};

#endif
