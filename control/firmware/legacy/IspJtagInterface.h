#ifndef ISPJTAGINTERFACE_H
#define ISPJTAGINTERFACE_H

#include <cstdint>

#include "control/driver/KernelRegisterBatch.h"

class JtagSequence;
namespace vdaqctrlcenter {
class CKernelHandleBase;
}

// The JTAG probe of an older card: the card's JTAG register pair, reached
// with the kernel channel. Type 2 (first generation) clocks 4 bits per write
// of register 512 with the count in bits 14..12; type 3 clocks 8 bits per
// write, a shorter last step announced in register 516.
class IspJtagInterface
{
public:
    static constexpr uint32_t REG_ISP_JTAG = 512;
    static constexpr uint32_t REG_ISP_BITCOUNT = 516;
    enum Type : int32_t
    {
        TYPE_1ST_GENERATION = 2,
        TYPE_2ND_GENERATION = 3
    };

    IspJtagInterface(vdaqctrlcenter::CKernelHandleBase* poKernel, int32_t lType);

    int32_t lType() const { return m_lType; }
    // TCK period in nanoseconds: 500 for type 2, 125 for type 3.
    uint32_t dwTckPeriodNs() const { return m_lType == TYPE_2ND_GENERATION ? 125 : 500; }

    // Plays the whole sequence in one batch; with capture the TDO bits go
    // into the sequence. 0 or the channel's error code.
    uint32_t dwExecute(JtagSequence& oSequence, bool bCapture);

private:
    vdaqctrlcenter::CKernelHandleBase* m_poKernel;
    int32_t m_lType;
    vdaqctrlcenter::KernelRegisterBatch m_oBatch;
};

#endif
