#pragma once

#include <QObject>
#include <QQuickItem>
#include <QtQml/qqmlregistration.h>

// Tells screen readers about a message that appears without taking focus (a toast).
class Announcer : public QObject
{
    Q_OBJECT
    QML_ELEMENT
    QML_SINGLETON
public:
    using QObject::QObject;

    // Sends the alert event for `item`; its Accessible.name is what is read out. Nothing happens
    // while no assistive technology listens.
    Q_INVOKABLE void announce(QQuickItem *item);
};
