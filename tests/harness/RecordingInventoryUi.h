#ifndef RECORDINGINVENTORYUI_H
#define RECORDINGINVENTORYUI_H

#include "control/core/InventoryUi.h"

#include <QStringList>

// Records what a scan or tree build would have shown, without widgets: the
// tests' stand-in for the window's progress dialogs and boxes.
class RecordingInventoryUi : public InventoryUi
{
public:
    struct Warning
    {
        QString sTitle;
        QString sText;
    };
    struct Progress
    {
        QString sTitle;
        QString sLabel;
        int32_t lMaximum = 0;
        int32_t lMinimumDurationMs = 0;
    };

    void vShowProgress(const QString& sTitle, const QString& sLabel, int32_t lMaximum,
                       int32_t lMinimumDurationMs) override;
    void vSetProgressValue(int32_t lValue) override;
    void vForceProgressVisible() override;
    void vHideProgress() override;
    void vProcessEvents() override;
    void vShowWarning(const QString& sTitle, const QString& sText) override;

    QList<Progress> aoProgress; // every dialog shown, in order
    QList<Warning> aoWarnings;
    QStringList asEvents; // "show <label>", "force", "hide", "warning <title>"
    int32_t lLastValue = -1;
    int32_t lProcessEventsCalls = 0;
    bool bProgressOpen = false;
};

#endif
