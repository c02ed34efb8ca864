// Loads the built driver library the way the program does (dynamic loader,
// undecorated names). Each instance loads a private copy of the file, so
// every test case starts with a freshly loaded library that reads its
// environment and store anew.
#ifndef SIMLIBRARY_H
#define SIMLIBRARY_H

#include "control/driver/vdaq_api.h"

#include <QByteArray>
#include <QString>

class SimLibrary
{
public:
    explicit SimLibrary(bool bPrivateCopy = true);
    ~SimLibrary();
    SimLibrary(const SimLibrary&) = delete;
    SimLibrary& operator=(const SimLibrary&) = delete;

    bool bLoaded() const { return m_pvHandle != nullptr; }
    QString sError() const { return m_sError; }

    // Convenience wrappers used by most cases
    int32_t lRead(drv_handle hDevice, int32_t lReg, uint32_t* pdwResult = nullptr) const;
    int64_t llRead(drv_handle hDevice, int32_t lReg, uint32_t* pdwResult = nullptr) const;
    uint32_t dwLastError(drv_handle hDevice, QByteArray* pbaText = nullptr, uint32_t* pdwReg = nullptr) const;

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

private:
    void* m_pvHandle = nullptr;
    QString m_sError;
};

#endif
