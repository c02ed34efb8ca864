#ifndef VDAQLIBRARY_H
#define VDAQLIBRARY_H

#include "control/driver/vdaq_api.h"

#include <QString>
#include <cstdint>

// The process-wide table of the driver library's 17 functions. Nothing else in
// the program knows how the library was loaded.
struct VdaqFunctions
{
    decltype(&vdaq_hOpen) hOpen = nullptr;
    decltype(&vdaq_vClose) vClose = nullptr;
    decltype(&vdaq_dwSetParam_i32) dwSetParam_i32 = nullptr;
    decltype(&vdaq_dwSetParam_i64) dwSetParam_i64 = nullptr;
    decltype(&vdaq_dwSetParam_ptr) dwSetParam_ptr = nullptr;
    decltype(&vdaq_dwGetParam_i32) dwGetParam_i32 = nullptr;
    decltype(&vdaq_dwGetParam_i64) dwGetParam_i64 = nullptr;
    decltype(&vdaq_dwGetParam_ptr) dwGetParam_ptr = nullptr;
    decltype(&vdaq_dwDefTransfer_i64) dwDefTransfer_i64 = nullptr;
    decltype(&vdaq_dwInvalidateBuf) dwInvalidateBuf = nullptr;
    decltype(&vdaq_dwGetErrorInfo_i32) dwGetErrorInfo_i32 = nullptr;
    decltype(&vdaq_dwCalibration) dwCalibration = nullptr;
    decltype(&vdaq_dwGetContBuf_i64) dwGetContBuf_i64 = nullptr;
    decltype(&vdaq_dwDiscovery) dwDiscovery = nullptr;
    decltype(&vdaq_dwSendIDNRequest) dwSendIDNRequest = nullptr;
    decltype(&vdaq_dwReadConfig) dwReadConfig = nullptr;
    decltype(&vdaq_dwWriteConfig) dwWriteConfig = nullptr;
};

// Fills oTable from a loaded library (a dlopen handle); false when any of
// the 17 functions is missing, all of them being mandatory.
bool bResolveVdaqFunctions(void* pvLibrary, VdaqFunctions& oTable);

// The bound functions; all null until dwBindVdaqLibrary succeeded.
extern VdaqFunctions g_oVdaq;

enum VdaqBindResult : uint32_t
{
    VDAQ_BIND_OK = 0,
    VDAQ_BIND_NOT_LOADABLE = 3,    // the library file could not be loaded
    VDAQ_BIND_FUNCTION_MISSING = 4 // one of the 17 functions is missing; the library is unloaded
};

// File name of the driver library.
const char* VdaqLibraryFileName();

// Binds the driver library: VDAQ_DRIVER_LIBRARY when set (a full path),
// else the program's own folder first, then the dynamic loader's search.
// With bDisableCCLogging the library is told (VDAQ_LOG_LEVEL=0) not to log
// this program's calls.
uint32_t dwBindVdaqLibrary(bool bDisableCCLogging);
// Binds the library at the given path (or file name for the loader's search).
uint32_t dwBindVdaqLibraryFile(const QString& sPath, bool bDisableCCLogging);
void vUnbindVdaqLibrary();
// A thread that could not be waited for at the program's end still calls
// the library: unbinding then leaves library and table as they are, for the
// process's end to take.
void vKeepVdaqLibraryLoaded();
bool bVdaqLibraryBound();

// Error information of the last failure on hDevice (0 = the library itself).
struct VdaqErrorInfo
{
    uint32_t dwCode = 0;
    uint32_t dwRegister = 0;
    int32_t lValue = 0;
    QString sText;

    // After a failed open of "/dev/vdaq<n>": the local list ends here. Only
    // "no further device" ends it; a failure without a code cannot name a
    // card either (a driver that gave no reason would be asked for ever).
    // Every other failure is a card that did not open.
    bool bEndOfLocalCards() const { return dwCode == VDAQ_ERR_NO_DEVICE || dwCode == VDAQ_ERR_OK; }
};
VdaqErrorInfo oVdaqErrorInfo(drv_handle hDevice);

#endif
