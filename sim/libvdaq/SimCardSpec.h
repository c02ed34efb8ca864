// Everything that describes one simulated device before it is built: what a
// demo card entry of the driver settings store or a card of a scenario file
// says. SimCardBuilder turns it into a SimCard with its register map.
#ifndef SIMCARDSPEC_H
#define SIMCARDSPEC_H

#include "SimFaults.h"
#include "SimMemoryFaults.h"
#include "SimSensorSpec.h"

#include <QByteArray>
#include <QMap>
#include <QString>
#include <QStringList>
#include <QVector>
#include <array>
#include <cstdint>

struct SimLanbayInfo
{
    uint32_t dwType = 0; // 0: the card is not in a LAN box
    uint32_t dwSerial = 0;
    uint32_t dwProductionDate = 0; // week << 16 | year
    uint32_t dwHwVersion = 0;
    uint32_t dwFwVersion = 0;
    uint32_t dwFeatures = 0;
    uint32_t dwCustom = 0;
    uint32_t dwAddress = 0; // IPv4, host byte order
    int64_t llMac = 0;

    // The box's words in register order, as the driver reads them and the
    // protocol carries them.
    std::array<int64_t, 9> allWords() const
    {
        return {static_cast<int32_t>(dwType),
                static_cast<int32_t>(dwSerial),
                static_cast<int32_t>(dwProductionDate),
                static_cast<int32_t>(dwHwVersion),
                static_cast<int32_t>(dwFwVersion),
                static_cast<int32_t>(dwFeatures),
                static_cast<int32_t>(dwCustom),
                static_cast<int32_t>(dwAddress),
                llMac};
    }

    bool operator==(const SimLanbayInfo& o) const
    {
        return dwType == o.dwType && dwSerial == o.dwSerial && dwProductionDate == o.dwProductionDate &&
               dwHwVersion == o.dwHwVersion && dwFwVersion == o.dwFwVersion && dwFeatures == o.dwFeatures &&
               dwCustom == o.dwCustom && dwAddress == o.dwAddress && llMac == o.llMac;
    }
};

// One analog input path with its ranges (mV) and offsets (%).
struct SimPath
{
    int32_t lFeatures = 0;
    QVector<int32_t> alRangeMin;
    QVector<int32_t> alRangeMax;
    QVector<int32_t> alOffsetMin;
    QVector<int32_t> alOffsetMax;

    bool operator==(const SimPath& o) const
    {
        return lFeatures == o.lFeatures && alRangeMin == o.alRangeMin && alRangeMax == o.alRangeMax &&
               alOffsetMin == o.alOffsetMin && alOffsetMax == o.alOffsetMax;
    }
};

// A star-hub carried by a card: which cards of the local list hang on it.
struct SimStarhubSpec
{
    QVector<int32_t> alMembers;    // list indices (local device numbers)
    QVector<int32_t> alConnectors; // connector of each member
    uint32_t dwOpenError = 0;      // the sync device fails to open with this code
    QString sOpenErrorText;

    bool operator==(const SimStarhubSpec& o) const
    {
        return alMembers == o.alMembers && alConnectors == o.alConnectors && dwOpenError == o.dwOpenError &&
               sOpenErrorText == o.sOpenErrorText;
    }
};

// The in-system-programming side of a card of the older series: its JTAG
// chain, bridge EEPROM and their faults (scenario key "isp").
struct SimIspDeviceSpec
{
    uint32_t dwCode = 0;
    uint32_t dwIdcode = 0;   // 0: the part's own
    int64_t llUsercode = -1; // -1: the card's default for that position
    bool bFailVerify = false;
    bool bBlank = false; // erased: no rows, user code all ones

    bool operator==(const SimIspDeviceSpec& o) const
    {
        return dwCode == o.dwCode && dwIdcode == o.dwIdcode && llUsercode == o.llUsercode &&
               bFailVerify == o.bFailVerify && bBlank == o.bBlank;
    }
};

struct SimIspSpec
{
    int32_t lInterface = 2;  // JTAG register generation: 2 or 3
    int32_t lSignature = -1; // -1: the interface's own (0 or 1)
    bool bChainGiven = false;
    QVector<SimIspDeviceSpec> aoChain; // from TDI to TDO
    bool bBrokenChain = false;
    QByteArray baEeprom; // 512 bytes, empty: built from the chain's versions
    bool bEepromSilent = false;
    int64_t llBoardRevision = -1; // register 210020, -1: default
    // Fault of the device end of every kernel connection, from the request
    // after lKernelFaultAfter answered ones on.
    enum KernelFault
    {
        KERNEL_OK,
        KERNEL_CLOSE,
        KERNEL_STALL,
        KERNEL_OVER_ANSWER
    };
    KernelFault eKernelFault = KERNEL_OK;
    int32_t lKernelFaultAfter = 0;
    int32_t lEepromReadError = -1; // word index whose VPD data read fails, -1: none

    bool operator==(const SimIspSpec& o) const
    {
        return lInterface == o.lInterface && lSignature == o.lSignature && bChainGiven == o.bChainGiven &&
               aoChain == o.aoChain && bBrokenChain == o.bBrokenChain && baEeprom == o.baEeprom &&
               bEepromSilent == o.bEepromSilent && llBoardRevision == o.llBoardRevision &&
               eKernelFault == o.eKernelFault && lKernelFaultAfter == o.lKernelFaultAfter &&
               lEepromReadError == o.lEepromReadError;
    }
};

struct SimCardSpec
{
    enum Kind
    {
        CARD,
        SYNC
    };

    Kind eKind = CARD;
    QString sOrigin; // where it was described, for messages ("Demo Card # 03", "demo.json cards[2]")
    QString sKey;    // identity across reloads: a card with the same key and spec keeps its state

    uint32_t dwType = 0;
    int32_t lSerial = 0;
    int64_t llMemBytes = 0;
    uint32_t dwFeatures = 0;
    uint32_t dwExtFeatures = 0;
    int32_t lQuartz2 = 0;
    QString sModification;
    int32_t lSyncGroup = -1; // demo cards: star-hub group, -1 none
    uint32_t dwFwCustomCode = 0;
    bool bDemo = false;
    int32_t lDemoNumber = 1; // what a demo card answers in 1175: its store slot
    int32_t lMappingState = 0;

    // Open fails with this code (0: opens).
    uint32_t dwOpenError = 0;
    QString sOpenErrorText;
    QString sHeldBy; // remote cards: address of the PC that holds the card

    SimLanbayInfo oLanbay;
    QVector<SimPath> aoPaths; // empty: default paths by function type
    bool bPathsGiven = false;
    QString sCustomText;               // text behind the custom firmware code
    QStringList asFwVariants;          // described firmware variants, index = customer code; empty: defaults
    QMap<int32_t, int64_t> oRegisters; // explicit register values, win over defaults
    QVector<int32_t> alAbsent;         // registers the card does not have
    QMap<uint32_t, QByteArray> oConfigBlocks;
    QVector<uint32_t> adwFailingConfigWrites; // fault: writing these blocks fails
    uint64_t qwContBufBytes = 0;
    uint32_t dwDriverVersion = 0; // what register 1200 answers on the card's handle; 0: not there

    // Faults of the on-board memory and of transfers
    QVector<SimMemoryError> aoMemoryErrors;
    QVector<SimMemoryRangeFault> aoMemoryFaults;
    SimTransferFaults oTransferFaults;

    SimIspSpec oIsp; // series 3-6 only

    // Speed of the data path: bytes per second (0: as fast as the host
    // copies) and the time a transfer needs to start.
    uint64_t qwTransferRate = 0;
    uint32_t dwTransferLatencyUs = 0;

    // Health sensors and calibration
    SimSensorSpec oSensors;
    SimCalibrationSpec oCalibration;

    bool bHasStarhub = false;
    SimStarhubSpec oStarhub; // explicit members; empty with bHasStarhub: by demo sync group

    // Sync devices only
    QVector<int32_t> alSyncMembers;
    QVector<int32_t> alSyncConnectors;

    bool operator==(const SimCardSpec& o) const
    {
        return eKind == o.eKind && sKey == o.sKey && dwType == o.dwType && lSerial == o.lSerial &&
               llMemBytes == o.llMemBytes && dwFeatures == o.dwFeatures && dwExtFeatures == o.dwExtFeatures &&
               lQuartz2 == o.lQuartz2 && sModification == o.sModification && lSyncGroup == o.lSyncGroup &&
               dwFwCustomCode == o.dwFwCustomCode && bDemo == o.bDemo && lDemoNumber == o.lDemoNumber &&
               asFwVariants == o.asFwVariants && lMappingState == o.lMappingState && dwOpenError == o.dwOpenError &&
               sOpenErrorText == o.sOpenErrorText && sHeldBy == o.sHeldBy && oLanbay == o.oLanbay &&
               aoPaths == o.aoPaths && bPathsGiven == o.bPathsGiven && sCustomText == o.sCustomText &&
               oRegisters == o.oRegisters && alAbsent == o.alAbsent && oConfigBlocks == o.oConfigBlocks &&
               adwFailingConfigWrites == o.adwFailingConfigWrites && qwContBufBytes == o.qwContBufBytes &&
               dwDriverVersion == o.dwDriverVersion && aoMemoryErrors == o.aoMemoryErrors &&
               aoMemoryFaults == o.aoMemoryFaults && oTransferFaults == o.oTransferFaults && oIsp == o.oIsp &&
               qwTransferRate == o.qwTransferRate && dwTransferLatencyUs == o.dwTransferLatencyUs &&
               bHasStarhub == o.bHasStarhub && oStarhub == o.oStarhub && alSyncMembers == o.alSyncMembers &&
               alSyncConnectors == o.alSyncConnectors && oSensors == o.oSensors && oCalibration == o.oCalibration;
    }
    bool operator!=(const SimCardSpec& o) const { return !(*this == o); }

    int32_t lSeries() const { return static_cast<int32_t>((dwType >> 16) & 0xFF); }
};

#endif
