#include "control/diagnostics/CCalibThread.h"

#include "control/driver/VdaqLibrary.h"

uint32_t CCalibThread::DoJob()
{
    if (!g_oVdaq.dwCalibration)
        return 1;
    const uint32_t dwResult = g_oVdaq.dwCalibration(m_hDrv, VDAQ_CALIBRATION_CODE, CALIB_VALUE, CALIB_MODE, -1, -1, 0,
                                                    &CJobThread::ProgressCallback);
    if (dwResult == 0 && g_oVdaq.dwSetParam_i32)
        g_oVdaq.dwSetParam_i32(m_hDrv, REG_CALIB_DONE, 0);
    return dwResult;
}
