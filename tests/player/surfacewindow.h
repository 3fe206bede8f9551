#pragma once
// A window with one KPlayerView filling it, and the screenshot folder of the player tests.
#include "player/kplayerview.h"

#include <QCoreApplication>
#include <QDir>
#include <QImage>
#include <QQuickWindow>

inline void saveScreenshot(const QImage &image, const QString &name)
{
    using namespace Qt::StringLiterals;
    const QDir dir(QDir(QCoreApplication::applicationDirPath()).filePath(u"screenshots"_s));
    QDir().mkpath(dir.path());
    image.save(dir.filePath(name + u".png"_s));
}

struct SurfaceWindow
{
    QQuickWindow window;
    KPlayerView *view = nullptr;

    explicit SurfaceWindow(QSize size = QSize(480, 270))
    {
        window.resize(size);
        view = new KPlayerView(window.contentItem());
        view->setSize(QSizeF(size));
        window.show();
    }
};
