#include "RecordingInventoryUi.h"

void RecordingInventoryUi::vShowProgress(const QString& sTitle, const QString& sLabel, int32_t lMaximum,
                                         int32_t lMinimumDurationMs)
{
    aoProgress.append(Progress{sTitle, sLabel, lMaximum, lMinimumDurationMs});
    asEvents << QStringLiteral("show ") + sLabel;
    bProgressOpen = true;
    lLastValue = 0;
}

void RecordingInventoryUi::vSetProgressValue(int32_t lValue)
{
    lLastValue = lValue;
}

void RecordingInventoryUi::vForceProgressVisible()
{
    asEvents << QStringLiteral("force");
}

void RecordingInventoryUi::vHideProgress()
{
    if (bProgressOpen)
        asEvents << QStringLiteral("hide");
    bProgressOpen = false;
}

void RecordingInventoryUi::vProcessEvents()
{
    ++lProcessEventsCalls;
}

void RecordingInventoryUi::vShowWarning(const QString& sTitle, const QString& sText)
{
    aoWarnings.append(Warning{sTitle, sText});
    asEvents << QStringLiteral("warning ") + sTitle;
}
