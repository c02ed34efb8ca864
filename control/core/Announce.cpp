#include "control/core/Announce.h"

#include <QAccessible>
#include <QWidget>

namespace Announce {

void vChanged(QWidget* poWidget)
{
    if (!poWidget || !QAccessible::isActive())
        return;
    QAccessibleEvent oName(poWidget, QAccessible::NameChanged);
    QAccessible::updateAccessibility(&oName);
    QAccessibleEvent oAlert(poWidget, QAccessible::Alert);
    QAccessible::updateAccessibility(&oAlert);
}

} // namespace Announce
