// A simulated card (or star-hub sync device): a register map plus hooks.
// Most registers are plain values set up by SimCardBuilder; registers whose
// answer depends on another register (analog paths, custom firmware text) are
// banks keyed by a selector register; anything with behaviour (memory,
// transfers, calibration, firmware writes) hangs on as a hook, so that new
// behaviour is added next to the card, not into a switch in the library.
#ifndef SIMCARD_H
#define SIMCARD_H

#include "SimCardSpec.h"
#include "SimDevice.h"

#include <QByteArray>
#include <QHash>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <unordered_map>

class SimCard;
class SimTransfer;

struct SimRegister
{
    int64_t llValue = 0;
    bool bWritable = false;
};

// Behaviour of one register. Hooks run with the card locked: use the card's
// raw accessors (llRaw, vSetRaw), not its public calls.
struct SimRegisterHook
{
    std::function<uint32_t(SimCard&, int64_t& llValue, SimError& oError)> fnRead;
    std::function<uint32_t(SimCard&, int64_t llValue, SimError& oError)> fnWrite;
};

// Behaviour of one configuration block. Hooks run with the card locked.
struct SimConfigHook
{
    // Before every read and write of the block: non-zero refuses it.
    std::function<uint32_t(SimCard&, uint32_t dwBlock, SimError& oError)> fnAccess;
    // After a write of the block was stored.
    std::function<void(SimCard&, uint32_t dwBlock, const QByteArray& baData)> fnWritten;
};

// A register whose value is picked from a table by the value of a selector.
struct SimRegisterBank
{
    int32_t lSelector = 0;
    QVector<int64_t> allValues;
};

// A buffer register (read with vdaq_dwGetParam_ptr), optionally selected.
struct SimBufferRegister
{
    int32_t lSelector = 0; // 0: no selector, key 0
    QHash<int64_t, QByteArray> oTexts;
};

class SimCard : public SimDevice
{
public:
    // Checks a configuration block before it is stored (firmware images).
    // Returns 0 to accept or an error code with sError set.
    using ConfigWriteCheck =
        std::function<uint32_t(SimCard&, uint32_t dwBlock, const QByteArray& baData, QString& sError)>;
    // The card's calibration (set up by SimCalibration). It runs unlocked, so
    // that its progress callbacks may take their time; it locks through vLocked.
    using CalibrationModel = std::function<uint32_t(SimCard&, uint32_t dwCode, uint32_t dwMode,
                                                    VDAQ_PROGRESS_CB pfnProgress, SimError& oError)>;

    explicit SimCard(const SimCardSpec& oSpec);
    ~SimCard() override;

    const SimCardSpec& oSpec() const { return m_oSpec; }

    // Set-up (before the card is shared; not locked)
    void vDefine(int32_t lReg, int64_t llValue, bool bWritable = false);
    void vRemove(int32_t lReg);
    void vSetHook(int32_t lReg, SimRegisterHook oHook);
    void vSetBank(int32_t lReg, SimRegisterBank oBank);
    void vSetBuffer(int32_t lReg, SimBufferRegister oBuffer);
    void vSetConfigBlock(uint32_t dwBlock, const QByteArray& baData);
    void vSetConfigHook(uint32_t dwBlock, SimConfigHook oHook);

    // Raw access for hooks (card already locked)
    bool bHasRaw(int32_t lReg) const;
    int64_t llRaw(int32_t lReg) const;
    void vSetRaw(int32_t lReg, int64_t llValue);

    // The one process-wide check for configuration writes (default: accept).
    static void vSetConfigWriteCheck(ConfigWriteCheck fnCheck);

    uint32_t dwGetParam(int32_t lReg, int64_t& llValue, SimError& oError) override;
    uint32_t dwSetParam(int32_t lReg, int64_t llValue, SimError& oError) override;
    uint32_t dwGetParamPtr(int32_t lReg, void* pvBuffer, uint64_t qwLen, SimError& oError) override;
    uint32_t dwReadConfig(uint32_t dwBlock, void* pvBuffer, uint32_t dwLen, SimError& oError) override;
    uint32_t dwWriteConfig(uint32_t dwBlock, const void* pvBuffer, uint32_t dwLen, VDAQ_PROGRESS_CB pfnProgress,
                           SimError& oError) override;
    uint32_t dwGetContBuf(uint32_t dwBufType, void** ppvBuffer, uint64_t* pqwLen, SimError& oError) override;
    uint32_t dwDefTransfer(uint32_t dwBufType, uint32_t dwDirection, uint32_t dwNotifySize, void* pvBuffer,
                           uint64_t qwBrdOffs, uint64_t qwLen, SimError& oError) override;

    // On-board memory and transfers (set up by SimTransfer::vInstall); none: transfers are not supported.
    void vSetTransfer(std::unique_ptr<SimTransfer> poTransfer);
    SimTransfer* poTransfer() const { return m_poTransfer.get(); }

    void vSetCalibration(CalibrationModel fnCalibration);
    uint32_t dwCalibration(uint32_t dwCode, uint32_t dwValue, uint32_t dwMode, int32_t lArg4, int32_t lArg5,
                           uint32_t dwArg6, VDAQ_PROGRESS_CB pfnProgress, SimError& oError) override;
    // Runs fn with the card locked (for models that work outside a hook).
    void vLocked(const std::function<void(SimCard&)>& fn);

    // Snapshot of all plain registers (for the remote server's answers and tests).
    std::map<int32_t, int64_t> oRegisterSnapshot() const;

private:
    uint32_t dwMissing(int32_t lReg, SimError& oError) const;

    const SimCardSpec m_oSpec;
    mutable std::mutex m_oMutex;
    std::unordered_map<int32_t, SimRegister> m_oRegisters;
    std::unordered_map<int32_t, SimRegisterHook> m_oHooks;
    std::unordered_map<int32_t, SimRegisterBank> m_oBanks;
    std::unordered_map<int32_t, SimBufferRegister> m_oBuffers;
    std::map<uint32_t, QByteArray> m_oConfigBlocks;
    std::unordered_map<uint32_t, SimConfigHook> m_oConfigHooks;
    void* m_pvContBuf = nullptr;
    std::unique_ptr<SimTransfer> m_poTransfer;
    CalibrationModel m_fnCalibration;
};

#endif
