#pragma once

#include <QObject>
#include <QStringList>
#include <QtQml/qqmlregistration.h>

// Short messages that dismiss themselves, callable from any code (controllers included); the
// root view's toast host shows them. Messages sent before a host listens wait for it.
class ToastService : public QObject
{
    Q_OBJECT
    QML_ELEMENT
    QML_UNCREATABLE("ToastService comes from AppContext")
public:
    using QObject::QObject;

    // `message` is already translated.
    Q_INVOKABLE void showToast(const QString &message);
    // The messages that arrived while nobody listened; the host calls this once it is up.
    Q_INVOKABLE QStringList takePending();

Q_SIGNALS:
    void toastRequested(const QString &message);

private:
    QStringList m_pending;
};
