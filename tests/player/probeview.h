#pragma once

#include <QQmlEngine>
#include <QQuickView>
#include <QTest>
#include <QUrl>
#include <QVariantMap>

#include <memory>

// A shown view of one probe file of tests/player/qml with its initial properties, resized to
// `size` when given; nullptr (the QML errors logged) when it does not load or show.
inline std::unique_ptr<QQuickView> openProbeView(const QString &file, const QVariantMap &properties, QSize size = {})
{
    auto view = std::make_unique<QQuickView>();
    view->engine()->addImportPath(QStringLiteral("qrc:/"));
    view->setResizeMode(QQuickView::SizeRootObjectToView);
    view->setInitialProperties(properties);
    view->setSource(QUrl::fromLocalFile(QStringLiteral(TESTS_SOURCE_DIR "/qml/") + file));
    if (view->status() != QQuickView::Ready) {
        for (const QQmlError &e : view->errors())
            qWarning() << e.toString();
        return nullptr;
    }
    if (size.isValid())
        view->resize(size);
    view->show();
    if (!QTest::qWaitForWindowExposed(view.get()))
        return nullptr;
    return view;
}
