#ifndef WIDGETINVENTORYUI_H
#define WIDGETINVENTORYUI_H

#include "control/core/InventoryUi.h"

#include <QPointer>

class QProgressDialog;
class QWidget;

// Progress dialog and message boxes over the main window.
class WidgetInventoryUi : public InventoryUi
{
public:
    explicit WidgetInventoryUi(QWidget* poParent = nullptr);
    ~WidgetInventoryUi() override;

    void vShowProgress(const QString& sTitle, const QString& sLabel, int32_t lMaximum,
                       int32_t lMinimumDurationMs) override;
    void vSetProgressValue(int32_t lValue) override;
    void vForceProgressVisible() override;
    void vHideProgress() override;
    void vProcessEvents() override;
    void vShowWarning(const QString& sTitle, const QString& sText) override;

private:
    QWidget* m_poParent;
    QPointer<QProgressDialog> m_poProgress;
};

#endif
