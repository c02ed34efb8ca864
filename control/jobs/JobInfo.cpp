/*
 * Releases a report: its payload first, then the record; null is ignored.
 */
#include "control/jobs/JobInfo.h"

#include <cstdlib>

void vFreeJobInfo(JOBINFO* pstJobInfo)
{
    if (!pstJobInfo)
        return;
    std::free(pstJobInfo->pData);
    delete pstJobInfo;
}
