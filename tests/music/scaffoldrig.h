#pragma once

#include "core/i18n/languageservice.h"
#include "musicqueuerig.h"
#include "scaffoldwindow.h"
#include "support/settledgrab.h"
#include "ui/i18n/qmlretranslator.h"

#include <QCoreApplication>
#include <QDir>
#include <QQmlEngine>
#include <QQuickWindow>

#include <memory>

// A scaffold window of tests/music/qml over the rig's music player, in Chinese.
struct ScaffoldRig
{
    MusicQueueRig rig;
    LanguageService language{rig.settings.get()};
    QQmlEngine engine;
    std::unique_ptr<QmlRetranslator> retranslator;
    std::unique_ptr<QQuickWindow> window;

    bool startScaffold(const char *file)
    {
        engine.addImportPath(QStringLiteral("qrc:/"));
        retranslator = std::make_unique<QmlRetranslator>(language, engine);
        window = openScaffoldWindow(engine, file, rig.music.get());
        return window != nullptr;
    }
    ~ScaffoldRig() { window.reset(); }

    // Saves the window beside the test executable, once the last change is on screen.
    void shot(const QString &name) const
    {
        grabSettled(window.get()).save(QDir(QCoreApplication::applicationDirPath()).filePath(name));
    }
};
