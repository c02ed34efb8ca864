#include "SimLibrary.h"

#include "TestPaths.h"

#include <QAtomicInt>
#include <QCoreApplication>
#include <QFile>

#include <dlfcn.h>

namespace {
QAtomicInt g_iCopy;
} // namespace

SimLibrary::SimLibrary(bool bPrivateCopy)
{
    const QString sBuilt = TestPaths::binDir() + QStringLiteral("/libvdaq_linux.so");
    QString sPath = sBuilt;
    if (bPrivateCopy) {
        sPath = TestPaths::tempDir() + QStringLiteral("/libvdaq_copy_%1_%2.so")
                                           .arg(QCoreApplication::applicationPid())
                                           .arg(g_iCopy.fetchAndAddRelaxed(1));
        QFile::remove(sPath);
        if (!QFile::copy(sBuilt, sPath)) {
            m_sError = QStringLiteral("cannot copy %1 to %2").arg(sBuilt, sPath);
            return;
        }
    }
    m_pvHandle = dlopen(QFile::encodeName(sPath).constData(), RTLD_NOW | RTLD_LOCAL);
    if (!m_pvHandle) {
        m_sError = QString::fromLocal8Bit(dlerror());
        return;
    }
    const bool bAll = bResolveVdaqFunctions(m_pvHandle, *this);
    if (!bAll) {
        m_sError = QStringLiteral("a function is missing: %1").arg(QString::fromLocal8Bit(dlerror()));
        dlclose(m_pvHandle);
        m_pvHandle = nullptr;
    }
}

SimLibrary::~SimLibrary()
{
    // The library stays mapped: handles of worker threads may still be in
    // use by thread-local state, and a test process is short-lived.
}

int32_t SimLibrary::lRead(drv_handle hDevice, int32_t lReg, uint32_t* pdwResult) const
{
    int32_t lValue = -12345;
    const uint32_t dwResult = dwGetParam_i32(hDevice, lReg, &lValue);
    if (pdwResult)
        *pdwResult = dwResult;
    return lValue;
}

int64_t SimLibrary::llRead(drv_handle hDevice, int32_t lReg, uint32_t* pdwResult) const
{
    int64_t llValue = -12345;
    const uint32_t dwResult = dwGetParam_i64(hDevice, lReg, &llValue);
    if (pdwResult)
        *pdwResult = dwResult;
    return llValue;
}

uint32_t SimLibrary::dwLastError(drv_handle hDevice, QByteArray* pbaText, uint32_t* pdwReg) const
{
    char acText[VDAQ_ERRORTEXT_LEN + 16];
    memset(acText, 'x', sizeof acText);
    uint32_t dwReg = 0;
    int32_t lValue = 0;
    const uint32_t dwCode = dwGetErrorInfo_i32(hDevice, &dwReg, &lValue, acText);
    if (pbaText)
        *pbaText = QByteArray(acText, static_cast<int>(qstrnlen(acText, sizeof acText)));
    if (pdwReg)
        *pdwReg = dwReg;
    return dwCode;
}
