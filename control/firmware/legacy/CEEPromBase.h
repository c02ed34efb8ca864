#ifndef CEEPROMBASE_H
#define CEEPROMBASE_H

#include <QString>
#include <cstdint>

#include "control/driver/KernelRegisterBatch.h"

namespace vdaqctrlcenter {

class CKernelHandleBase;

// A serial EEPROM on a card of the older series, reached with the kernel
// channel. Images are arrays of 32-bit words.
class CEEPromBase
{
public:
    CEEPromBase(CKernelHandleBase* poKernel, uint32_t dwSizeBits, uint32_t dwChecksumIndex);
    virtual ~CEEPromBase();
    virtual bool Read(uint32_t* pdwBuffer);
    virtual bool Write(uint32_t* pdwBuffer);

    uint32_t dwSizeBits() const { return m_dwSizeBits; }
    uint32_t dwChecksumIndex() const { return m_dwChecksumIndex; }
    // Why the last Read or Write failed (empty after success).
    const QString& sError() const { return m_sError; }

protected:
    CKernelHandleBase* m_poKernel;
    uint32_t m_dwSizeBits;
    uint32_t m_dwChecksumIndex;
    KernelRegisterBatch m_oBatch;
    QString m_sError;
};

} // namespace vdaqctrlcenter

#endif
