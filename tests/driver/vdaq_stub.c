/* A stand-in driver library for the binding and start-up tests. The null
   handle answers the driver version from VDAQ_STUB_DRIVER_VERSION and
   the driver type 7; log lines go to VDAQ_STUB_LOG; loading touches
   VDAQ_STUB_LOADED. */
#include "control/driver/vdaq_api.h"

#include <stdio.h>
#include <stdlib.h>
#include <string.h>

/* Runs when the library is loaded. If VDAQ_STUB_LOADED names a file, that file is created or
   emptied, so a test can tell the library was loaded; an unset or empty variable does nothing. */
__attribute__((constructor)) static void stubLoaded(void)
{
    const char* szMarker = getenv("VDAQ_STUB_LOADED");
    if (szMarker && *szMarker) {
        FILE* f = fopen(szMarker, "w");
        if (f)
            fclose(f);
    }
}

drv_handle vdaq_hOpen(const char* szDeviceName)
{
    (void)szDeviceName;
    /* Every open yields handle 0, the only handle vdaq_dwGetParam_i32 answers for. */
    return 0;
}
void vdaq_vClose(drv_handle h)
{
    (void)h;
}
uint32_t vdaq_dwSetParam_i32(drv_handle h, int32_t r, int32_t v)
{
    (void)h;
    (void)r;
    (void)v;
    return 0;
}
uint32_t vdaq_dwSetParam_i64(drv_handle h, int32_t r, int64_t v)
{
    (void)h;
    (void)r;
    (void)v;
    return 0;
}
uint32_t vdaq_dwSetParam_ptr(drv_handle h, int32_t r, void* p, uint64_t n)
{
    (void)h;
    (void)r;
    (void)p;
    (void)n;
    return 0;
}
uint32_t vdaq_dwGetParam_i32(drv_handle h, int32_t r, int32_t* p)
{
    /* Another handle or a null out pointer gets 3, the same code as an unknown register. */
    if (h != 0 || !p)
        return 3;
    if (r == VDAQ_REG_DRIVER_VERSION) {
        /* strtoul with base 0 reads the text as hex after 0x, octal after a leading 0, or decimal
           otherwise; without the variable the built-in text is read the same way. */
        const char* sz = getenv("VDAQ_STUB_DRIVER_VERSION");
        *p = (int32_t)strtoul(sz ? sz : "0x07025DC0", NULL, 0);
        return 0;
    }
    if (r == VDAQ_REG_DRIVER_TYPE) {
        *p = 7;
        return 0;
    }
    return 3;
}
uint32_t vdaq_dwGetParam_i64(drv_handle h, int32_t r, int64_t* p)
{
    (void)h;
    (void)r;
    (void)p;
    return 3;
}
uint32_t vdaq_dwGetParam_ptr(drv_handle h, int32_t r, void* p, uint64_t n)
{
    (void)h;
    (void)r;
    (void)p;
    (void)n;
    return 3;
}
uint32_t vdaq_dwDefTransfer_i64(drv_handle h, uint32_t t, uint32_t d, uint32_t n, void* p, uint64_t o, uint64_t l)
{
    (void)d;
    (void)n;
    (void)o;
    (void)l;
    /* Only log lines for handle 0 with a buffer are written. The buffer is taken as NUL-terminated
       text and appended as one line to the file named by VDAQ_STUB_LOG; without that variable
       nothing is written, and the call returns 0 either way. */
    if (h == 0 && t == VDAQ_BUFTYPE_LOGLINE && p) {
        const char* szLog = getenv("VDAQ_STUB_LOG");
        FILE* f = szLog ? fopen(szLog, "a") : NULL;
        if (f) {
            fprintf(f, "%s\n", (const char*)p);
            fclose(f);
        }
    }
    return 0;
}
#ifndef VDAQ_STUB_WITHOUT_INVALIDATEBUF
/* Building with VDAQ_STUB_WITHOUT_INVALIDATEBUF leaves this function out, which gives a library
   that lacks exactly this one function. */
uint32_t vdaq_dwInvalidateBuf(drv_handle h, uint32_t t)
{
    (void)h;
    (void)t;
    return 0;
}
#endif
/* Fills only the out pointers that are given and returns 10 as the error code; the binding test
   expects register 2000, value -1 and code 10. */
uint32_t vdaq_dwGetErrorInfo_i32(drv_handle h, uint32_t* pr, int32_t* pv, char* sz)
{
    (void)h;
    if (pr)
        *pr = 2000;
    if (pv)
        *pv = -1;
    /* A full-length text without a terminator: callers must not run past it. */
    if (sz)
        memset(sz, 'E', VDAQ_ERRORTEXT_LEN);
    return 10;
}
uint32_t vdaq_dwCalibration(drv_handle h, uint32_t a, uint32_t b, uint32_t c, int32_t d, int32_t e, uint32_t f,
                            VDAQ_PROGRESS_CB cb)
{
    (void)h;
    (void)a;
    (void)b;
    (void)c;
    (void)d;
    (void)e;
    (void)f;
    (void)cb;
    return 0;
}
uint32_t vdaq_dwGetContBuf_i64(drv_handle h, uint32_t t, void** pp, uint64_t* pl)
{
    (void)h;
    (void)t;
    (void)pp;
    (void)pl;
    return 3;
}
uint32_t vdaq_dwDiscovery(char** p, uint32_t n, uint32_t l, uint32_t t)
{
    (void)p;
    (void)n;
    (void)l;
    (void)t;
    return 0;
}
uint32_t vdaq_dwSendIDNRequest(char** p, uint32_t n, uint32_t l)
{
    (void)p;
    (void)n;
    (void)l;
    return 0;
}
uint32_t vdaq_dwReadConfig(drv_handle h, uint32_t c, void* p, uint32_t l, VDAQ_PROGRESS_CB cb)
{
    (void)h;
    (void)c;
    (void)p;
    (void)l;
    (void)cb;
    return 3;
}
uint32_t vdaq_dwWriteConfig(drv_handle h, uint32_t c, void* p, uint32_t l, VDAQ_PROGRESS_CB cb)
{
    (void)h;
    (void)c;
    (void)p;
    (void)l;
    (void)cb;
    return 3;
}
