#ifndef ISPCHAIN_H
#define ISPCHAIN_H

#include <cstdint>
#include <memory>

#include "control/firmware/legacy/IspDeviceTable.h"
#include "control/firmware/legacy/IspJtagInterface.h"
#include "control/firmware/legacy/JtagSequence.h"

// Where a device sits on the card.
enum IspPosition : int32_t
{
    ISP_POS_NONE = -1,
    ISP_POS_CLOCK_CHIP = 0,
    ISP_POS_EXTENSION = 1,
    ISP_POS_CONTROL = 2,
    ISP_POS_CONFIG_MEMORY = 3,
    ISP_POS_CLOCK = 4,
    ISP_POS_MODULE_A = 5,
    ISP_POS_MODULE_B = 6
};

struct IspChainMember
{
    const IspDeviceRow* poRow = nullptr; // null for an unknown device
    uint32_t dwCode = 0;                 // 0 for an unknown device
    uint32_t dwIdcode = 0;
    int32_t lPosition = ISP_POS_NONE;
};

// The devices on one card's JTAG chain, in chain order (from TDI), with the
// probe that reaches them.
class IspChain
{
public:
    static constexpr int32_t kMaxDevices = 10;
    static constexpr uint32_t kNoVersion = 0xFFFFFFFFu;

    IspChain(vdaqctrlcenter::CKernelHandleBase* poKernel, int32_t lInterfaceType, int32_t lBoardRevision);

    // Reads the identification codes of up to lMax devices; returns the count.
    int32_t lScan(int32_t lMax = kMaxDevices);
    bool bUnknownDevice() const { return m_bUnknown; }
    // Error of the kernel channel in the last scan or version read (0: the
    // channel worked, whatever the chain answered).
    uint32_t dwChannelError() const { return m_dwChannelError; }

    int32_t lCount() const { return m_lCount; }
    IspChainMember& oMember(int32_t lIndex) { return m_aoMembers[lIndex]; }
    const IspChainMember& oMember(int32_t lIndex) const { return m_aoMembers[lIndex]; }
    // Chain index of the member at a position; -1 when none.
    int32_t lIndexOf(int32_t lPosition) const;

    // User code of the device at a position; kNoVersion when there is none
    // or it cannot be read.
    uint32_t dwReadDeviceVersion(int32_t lPosition);

    int32_t lInterfaceType() const { return m_oProbe.lType(); }
    int32_t lBoardRevision() const { return m_lBoardRevision; }
    uint32_t dwTckPeriodNs() const { return m_oProbe.dwTckPeriodNs(); }
    IspJtagInterface& oProbe() { return m_oProbe; }
    JtagSequence& oSequence() { return *m_poSequence; }

    // Instruction registers of all members from the last to the first: the
    // member at lTarget gets the data, the others BYPASS; the first member
    // leaves Shift-IR.
    void vShiftInstructions(int32_t lTarget, const uint32_t* pdwData, uint32_t dwTargetBits);

private:
    IspJtagInterface m_oProbe;
    int32_t m_lBoardRevision;
    std::unique_ptr<JtagSequence> m_poSequence;
    IspChainMember m_aoMembers[kMaxDevices];
    int32_t m_lCount = 0;
    bool m_bUnknown = false;
    uint32_t m_dwChannelError = 0;
};

#endif
