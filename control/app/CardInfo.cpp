#include "control/app/CardInfo.h"

int32_t lDriverFamilyOfSeries(int32_t lSeries)
{
    if (lSeries >= 3 && lSeries <= 6)
        return 1;
    if (lSeries >= 7 && lSeries <= 10)
        return 2;
    return 0;
}
