#pragma once

#include <QQmlComponent>
#include <QQmlEngine>
#include <QQuickWindow>
#include <QUrl>
#include <QVariantMap>

#include <cstdio>
#include <memory>

// The window of the benchmark QML file `file` (beside the benchmarks) made with `properties`;
// null, with the component's errors printed, when it does not load.
inline std::unique_ptr<QQuickWindow> openBenchWindow(QQmlEngine &engine, const char *file,
                                                     const QVariantMap &properties)
{
    QQmlComponent component(&engine,
                            QUrl::fromLocalFile(QStringLiteral(BENCH_SOURCE_DIR "/") + QString::fromLatin1(file)));
    std::unique_ptr<QQuickWindow> window(
        qobject_cast<QQuickWindow *>(component.createWithInitialProperties(properties)));
    if (!window)
        std::fprintf(stderr, "%s\n", qPrintable(component.errorString()));
    return window;
}
