#pragma once

#include <QObject>
#include <QVariantList>
#include <QtQml/qqmlregistration.h>

// The type texts and choices for QML: options as {value, label, icon} maps.
class LibraryTypes : public QObject
{
    Q_OBJECT
    QML_ELEMENT
    QML_SINGLETON
public:
    using QObject::QObject;

    Q_INVOKABLE QVariantList options(int group, bool includeAll = true) const;
    Q_INVOKABLE QString name(int type) const;
    Q_INVOKABLE QString description(int type) const;
    Q_INVOKABLE QString urlHint(int type) const;
    Q_INVOKABLE QString icon(int type) const;
};
