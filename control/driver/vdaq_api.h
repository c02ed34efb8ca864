// The C interface of the driver library (libvdaq_linux.so).
// The program reaches it only through the function table of VdaqLibrary;
// the simulated driver in sim/ exports exactly these 17 functions.
#ifndef VDAQ_API_H
#define VDAQ_API_H

#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

typedef uint32_t drv_handle; /* 0 is the null handle: the library itself */

/* Progress report of long driver operations (calibration, configuration writes).
   lProgress: percentage or step; szText: optional text (may be null).
   Returns non-zero to ask the driver to stop. */
typedef int32_t (*VDAQ_PROGRESS_CB)(int32_t lProgress, const char* szText);

#define VDAQ_ERRORTEXT_LEN 200 /* callers pass text buffers of at least this size */

drv_handle vdaq_hOpen(const char* szDeviceName);
void vdaq_vClose(drv_handle hDevice);
uint32_t vdaq_dwSetParam_i32(drv_handle hDevice, int32_t lRegister, int32_t lValue);
uint32_t vdaq_dwSetParam_i64(drv_handle hDevice, int32_t lRegister, int64_t llValue);
uint32_t vdaq_dwSetParam_ptr(drv_handle hDevice, int32_t lRegister, void* pvBuffer, uint64_t qwLen);
uint32_t vdaq_dwGetParam_i32(drv_handle hDevice, int32_t lRegister, int32_t* plValue);
uint32_t vdaq_dwGetParam_i64(drv_handle hDevice, int32_t lRegister, int64_t* pllValue);
uint32_t vdaq_dwGetParam_ptr(drv_handle hDevice, int32_t lRegister, void* pvBuffer, uint64_t qwLen);
uint32_t vdaq_dwDefTransfer_i64(drv_handle hDevice, uint32_t dwBufType, uint32_t dwDirection, uint32_t dwNotifySize,
                                void* pvDataBuffer, uint64_t qwBrdOffs, uint64_t qwTransferLen);
uint32_t vdaq_dwInvalidateBuf(drv_handle hDevice, uint32_t dwBufType);
uint32_t vdaq_dwGetErrorInfo_i32(drv_handle hDevice, uint32_t* pdwErrorReg, int32_t* plErrorValue,
                                 char* pszErrorTextBuffer);
uint32_t vdaq_dwCalibration(drv_handle hDevice, uint32_t dwCode, uint32_t dwValue, uint32_t dwMode, int32_t lArg4,
                            int32_t lArg5, uint32_t dwArg6, VDAQ_PROGRESS_CB pfnProgress);
uint32_t vdaq_dwGetContBuf_i64(drv_handle hDevice, uint32_t dwBufType, void** ppvDataBuffer, uint64_t* pqwContBufLen);
uint32_t vdaq_dwDiscovery(char** pszVisaString, uint32_t dwMaxNumRemoteCards, uint32_t dwMaxVisaStringLen,
                          uint32_t dwTimeout_ms);
uint32_t vdaq_dwSendIDNRequest(char** pszIdnString, uint32_t dwIdnStringCount, uint32_t dwMaxIdnStringLen);
uint32_t vdaq_dwReadConfig(drv_handle hDevice, uint32_t dwConfig, void* pvBuffer, uint32_t dwLen,
                           VDAQ_PROGRESS_CB pfnProgress);
uint32_t vdaq_dwWriteConfig(drv_handle hDevice, uint32_t dwConfig, void* pvBuffer, uint32_t dwLen,
                            VDAQ_PROGRESS_CB pfnProgress);

/* Registers of the library itself (null handle) and of every card. */
#define VDAQ_REG_DEMO_FLAG 1175
#define VDAQ_REG_DRIVER_VERSION 1200
#define VDAQ_REG_KERNEL_VERSION 1210
#define VDAQ_REG_DRIVER_TYPE 1220
#define VDAQ_REG_CARD_TYPE 2000
#define VDAQ_REG_SERIAL_NUMBER 2030
#define VDAQ_REG_FEATURES 2120
#define VDAQ_REG_DRIVER_LOG_LEVEL 299999

/* vdaq_dwDefTransfer_i64 on the null handle with this buffer type writes the
   C string in pvDataBuffer as one line into the driver's log. */
#define VDAQ_BUFTYPE_LOGLINE 4000

/* First argument of vdaq_dwCalibration: the calibration entry of this
   interface version; the library refuses any other value. */
#define VDAQ_CALIBRATION_CODE 0x43414C02u

/* Error codes callers classify. */
#define VDAQ_ERR_OK 0
#define VDAQ_ERR_NO_DEVICE 10
#define VDAQ_ERR_USED_BY_OTHER 11
#define VDAQ_ERR_POWER_CYCLE 66
#define VDAQ_ERR_NETWORK_TIMEOUT 67
#define VDAQ_ERR_ACCESS_RESTRICTED 69

#ifdef __cplusplus
}
#endif

#endif
