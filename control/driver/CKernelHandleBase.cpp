/*
 * Default bodies for the channel's two non-pure methods: a channel of this base type has no
 * connection and no device path.
 */
#include "control/driver/CKernelHandleBase.h"

namespace vdaqctrlcenter {

CKernelHandleBase::~CKernelHandleBase() = default;

KernelConnection* CKernelHandleBase::GetKernelConnection()
{
    return nullptr;
}

const char* CKernelHandleBase::GetDevicePath()
{
    return nullptr;
}

} // namespace vdaqctrlcenter
