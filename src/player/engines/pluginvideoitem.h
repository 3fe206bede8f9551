#pragma once

#include "player/engines/kvideocontroller.h"

#include <QPointer>
#include <QQuickPaintedItem>

// The picture of a plugin controller, painted from its latest frame; works on any scene graph.
class PluginVideoItem : public QQuickPaintedItem
{
    Q_OBJECT
public:
    explicit PluginVideoItem(QQuickItem *parent = nullptr);

    void setController(KVideoController *controller);
    KVideoController *controller() const { return m_controller; }
    void paint(QPainter *painter) override;

private:
    QPointer<KVideoController> m_controller;
    QMetaObject::Connection m_connection;
};
