#pragma once

#include <QQmlComponent>
#include <QQmlEngine>
#include <QQuickWindow>
#include <QTest>

#include <memory>

// Opens the scaffold window `file` of tests/music/qml over the music player `service` and waits
// until it shows; null (with the component's errors logged) when it does not load.
inline std::unique_ptr<QQuickWindow> openScaffoldWindow(QQmlEngine &engine, const char *file, QObject *service)
{
    QQmlComponent component(&engine,
                            QUrl::fromLocalFile(QStringLiteral(TESTS_SOURCE_DIR "/qml/") + QString::fromLatin1(file)));
    QObject *made = component.createWithInitialProperties({{QStringLiteral("service"), QVariant::fromValue(service)}});
    std::unique_ptr<QQuickWindow> window(qobject_cast<QQuickWindow *>(made));
    if (!window) {
        qWarning() << component.errorString();
        delete made;
        return nullptr;
    }
    if (!QTest::qWaitForWindowExposed(window.get()))
        return nullptr;
    return window;
}
