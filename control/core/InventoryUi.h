#ifndef INVENTORYUI_H
#define INVENTORYUI_H

#include <QString>
#include <cstdint>

// What the scans and the tree build need from the user interface: one modal
// progress dialog at a time, event processing, and warning boxes. The
// window uses WidgetInventoryUi; the tests record what would be shown.
class InventoryUi
{
public:
    virtual ~InventoryUi() = default;

    // lMaximum 0 shows a busy indicator. The dialog appears only when the
    // work lasts longer than lMinimumDurationMs.
    virtual void vShowProgress(const QString& sTitle, const QString& sLabel, int32_t lMaximum,
                               int32_t lMinimumDurationMs) = 0;
    virtual void vSetProgressValue(int32_t lValue) = 0;
    // Shows the dialog at once, before a warning box appears above it.
    virtual void vForceProgressVisible() = 0;
    virtual void vHideProgress() = 0;
    virtual void vProcessEvents() = 0;
    virtual void vShowWarning(const QString& sTitle, const QString& sText) = 0;
};

#endif
