/*
 * Paints a controller's latest frame, stretched to the item's bounds over black, and repaints
 * whenever the controller announces a new one.
 */
#include "player/engines/pluginvideoitem.h"

#include <QPainter>

PluginVideoItem::PluginVideoItem(QQuickItem *parent)
    : QQuickPaintedItem(parent)
{
    setFillColor(Qt::black);
}

void PluginVideoItem::setController(KVideoController *controller)
{
    if (controller == m_controller)
        return;
    // Otherwise the previous controller would go on triggering repaints.
    disconnect(m_connection);
    m_controller = controller;
    if (controller)
        m_connection = connect(controller, &KVideoController::frameChanged, this, [this] { update(); });
    update();
}

void PluginVideoItem::paint(QPainter *painter)
{
    if (!m_controller)
        return;
    const QImage frame = m_controller->currentFrame();
    if (!frame.isNull())
        painter->drawImage(boundingRect(), frame);
}
