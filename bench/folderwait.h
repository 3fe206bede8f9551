#pragma once

#include "pages/home/files/filehomectr.h"

#include <QEventLoop>
#include <QObject>
#include <QTimer>

#include <functional>

// Runs `call` and waits, up to a minute, for the folder tab's next folderLoaded; false when it
// never came.
inline bool waitFolder(FileHomeCtr &ctr, const std::function<void()> &call)
{
    bool loaded = false;
    QEventLoop loop;
    const QMetaObject::Connection c = QObject::connect(&ctr, &FileHomeCtr::folderLoaded, &loop, [&] {
        loaded = true;
        loop.quit();
    });
    call();
    if (!loaded) {
        QTimer::singleShot(60000, &loop, &QEventLoop::quit);
        loop.exec();
    }
    QObject::disconnect(c);
    return loaded;
}
