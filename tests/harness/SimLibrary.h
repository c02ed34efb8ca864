// Loads the built driver library the way the program does (dynamic loader,
// undecorated names). Each instance loads a private copy of the file, so
// every test case starts with a freshly loaded library that reads its
// environment and store anew.
#ifndef SIMLIBRARY_H
#define SIMLIBRARY_H

#include "control/driver/VdaqLibrary.h"

#include <QByteArray>
#include <QString>

// The 17 functions of the loaded copy are the members of VdaqFunctions.
class SimLibrary : public VdaqFunctions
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

private:
    void* m_pvHandle = nullptr;
    QString m_sError;
};

#endif
