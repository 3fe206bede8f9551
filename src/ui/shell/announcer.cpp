/*
 * Raises an accessibility alert for an item, and does nothing when accessibility is inactive.
 */
#include "ui/shell/announcer.h"

#include <QAccessible>
#include <QQuickItem>

void Announcer::announce(QQuickItem *item)
{
    if (!item || !QAccessible::isActive())
        return;
    QAccessibleEvent event(item, QAccessible::Alert);
    QAccessible::updateAccessibility(&event);
}
