/*
 * Loads the driver library with dlopen and resolves its functions into a local table. Only when
 * every function resolves are the handle and the table published in g_oVdaq. Binding first unbinds
 * any earlier library. Once vKeepVdaqLibraryLoaded has been called, unbinding leaves library and
 * table in place. oVdaqErrorInfo reads the last failure through the bound table and gives zero
 * codes and an empty text when nothing is bound.
 */
#include "control/driver/VdaqLibrary.h"

#include "common/TraceLog.h"

#include <QCoreApplication>
#include <QFileInfo>
#include <atomic>
#include <cstdlib>
#include <cstring>
#include <dlfcn.h>

VdaqFunctions g_oVdaq;

namespace {

void* g_pvLibrary = nullptr;
// A thread left running inside the library at the program's end.
std::atomic<bool> g_bKeepLoaded{false};

template <typename T> bool resolve(void* pvLib, const char* szName, T& pfn)
{
    // dlsym gives null for a missing symbol, so the table entry is then null as well.
    pfn = reinterpret_cast<T>(dlsym(pvLib, szName));
    return pfn != nullptr;
}

} // namespace

bool bResolveVdaqFunctions(void* pvLib, VdaqFunctions& o)
{
    // All 17 are mandatory, also those the program never calls.
    bool bOk = true;
    // &= rather than && so every name is still looked up after one is missing.
    bOk &= resolve(pvLib, "vdaq_hOpen", o.hOpen);
    bOk &= resolve(pvLib, "vdaq_vClose", o.vClose);
    bOk &= resolve(pvLib, "vdaq_dwSetParam_i32", o.dwSetParam_i32);
    bOk &= resolve(pvLib, "vdaq_dwSetParam_i64", o.dwSetParam_i64);
    bOk &= resolve(pvLib, "vdaq_dwSetParam_ptr", o.dwSetParam_ptr);
    bOk &= resolve(pvLib, "vdaq_dwGetParam_i32", o.dwGetParam_i32);
    bOk &= resolve(pvLib, "vdaq_dwGetParam_i64", o.dwGetParam_i64);
    bOk &= resolve(pvLib, "vdaq_dwGetParam_ptr", o.dwGetParam_ptr);
    bOk &= resolve(pvLib, "vdaq_dwDefTransfer_i64", o.dwDefTransfer_i64);
    bOk &= resolve(pvLib, "vdaq_dwInvalidateBuf", o.dwInvalidateBuf);
    bOk &= resolve(pvLib, "vdaq_dwGetErrorInfo_i32", o.dwGetErrorInfo_i32);
    bOk &= resolve(pvLib, "vdaq_dwCalibration", o.dwCalibration);
    bOk &= resolve(pvLib, "vdaq_dwGetContBuf_i64", o.dwGetContBuf_i64);
    bOk &= resolve(pvLib, "vdaq_dwDiscovery", o.dwDiscovery);
    bOk &= resolve(pvLib, "vdaq_dwSendIDNRequest", o.dwSendIDNRequest);
    bOk &= resolve(pvLib, "vdaq_dwReadConfig", o.dwReadConfig);
    bOk &= resolve(pvLib, "vdaq_dwWriteConfig", o.dwWriteConfig);
    return bOk;
}

const char* VdaqLibraryFileName()
{
    return "libvdaq_linux.so";
}

uint32_t dwBindVdaqLibraryFile(const QString& sPath, bool bDisableCCLogging)
{
    vUnbindVdaqLibrary();
    // Set before the library is loaded; any value already in the environment is overwritten.
    if (bDisableCCLogging)
        setenv("VDAQ_LOG_LEVEL", "0", 1);

    // RTLD_NOW resolves all of the library's symbols at load time, so an unresolvable dependency
    // fails here and not at a later call; RTLD_LOCAL keeps its symbols out of the global
    // namespace.
    void* pvLib = dlopen(QFile::encodeName(sPath).constData(), RTLD_NOW | RTLD_LOCAL);
    if (!pvLib) {
        if (TraceEnabled(TRACE_ERROR))
            TraceLine("driver library %s could not be loaded: %s\n", qPrintable(sPath), dlerror());
        return VDAQ_BIND_NOT_LOADABLE;
    }
    // A local table is filled first, so a failed resolve leaves g_oVdaq as the unbind left it.
    VdaqFunctions oTable;
    if (!bResolveVdaqFunctions(pvLib, oTable)) {
        if (TraceEnabled(TRACE_ERROR))
            TraceLine("driver library %s lacks a function\n", qPrintable(sPath));
        dlclose(pvLib);
        return VDAQ_BIND_FUNCTION_MISSING;
    }
    g_pvLibrary = pvLib;
    g_oVdaq = oTable;
    return VDAQ_BIND_OK;
}

uint32_t dwBindVdaqLibrary(bool bDisableCCLogging)
{
    const QString sOverride = qEnvironmentVariable("VDAQ_DRIVER_LIBRARY");
    if (!sOverride.isEmpty())
        return dwBindVdaqLibraryFile(sOverride, bDisableCCLogging);

    // The program's own folder first, then the loader's search path.
    const QString sOwn =
        QCoreApplication::applicationDirPath() + QLatin1Char('/') + QLatin1String(VdaqLibraryFileName());
    if (QFileInfo::exists(sOwn))
        return dwBindVdaqLibraryFile(sOwn, bDisableCCLogging);
    // A bare file name makes dlopen use the loader's search path.
    return dwBindVdaqLibraryFile(QLatin1String(VdaqLibraryFileName()), bDisableCCLogging);
}

void vKeepVdaqLibraryLoaded()
{
    g_bKeepLoaded = true;
}

void vUnbindVdaqLibrary()
{
    // Its code and the table stay under a thread that still calls it.
    if (g_bKeepLoaded)
        return;
    // The table is cleared before the library is closed, so it keeps no pointer into unloaded
    // code.
    g_oVdaq = VdaqFunctions();
    if (g_pvLibrary) {
        dlclose(g_pvLibrary);
        g_pvLibrary = nullptr;
    }
}

bool bVdaqLibraryBound()
{
    return g_pvLibrary != nullptr;
}

VdaqErrorInfo oVdaqErrorInfo(drv_handle hDevice)
{
    VdaqErrorInfo oInfo;
    if (!g_oVdaq.dwGetErrorInfo_i32)
        return oInfo;
    // One byte more than the library may use, zeroed, so the text always ends.
    char szText[VDAQ_ERRORTEXT_LEN + 1] = {};
    oInfo.dwCode = g_oVdaq.dwGetErrorInfo_i32(hDevice, &oInfo.dwRegister, &oInfo.lValue, szText);
    szText[VDAQ_ERRORTEXT_LEN] = '\0';
    // Read as Latin-1, so each byte becomes exactly one character, whatever its value.
    oInfo.sText = QString::fromLatin1(szText);
    return oInfo;
}
