#pragma once

#include "audiobook/audiobookplayerservice.h"
#include "core/i18n/languageservice.h"
#include "ui/shell/fullscreenmanager.h"
#include "app/router.h"
#include "ui/shell/loadingdialogservice.h"
#include "ui/theme/screenbrightnessservice.h"
#include "ui/theme/themeservice.h"
#include "ui/shell/toastservice.h"
#include "core/update/updateservice.h"
#include "exchange/datashare/receivedialoghost.h"

#include <QUrl>

#include <QObject>
#include <QtQml/qqmlregistration.h>

class QJSEngine;
class QQmlEngine;

// The services QML may reach. The shell makes one and gives it to its engine before QML is loaded.
class AppContext : public QObject
{
    Q_OBJECT
    QML_ELEMENT
    QML_SINGLETON
    Q_PROPERTY(ScreenBrightnessService *screenBrightness READ screenBrightness CONSTANT)
    Q_PROPERTY(LanguageService *language READ language CONSTANT)
    Q_PROPERTY(Router *router READ router CONSTANT)
    Q_PROPERTY(ThemeService *theme READ theme CONSTANT)
    Q_PROPERTY(ToastService *toast READ toast CONSTANT)
    Q_PROPERTY(FullScreenManager *fullScreen READ fullScreen CONSTANT)
    Q_PROPERTY(LoadingDialogService *loadingDialog READ loadingDialog CONSTANT)
    // The update check; it asks the root view to show the update dialog.
    Q_PROPERTY(UpdateService *update READ update CONSTANT)
    // The CMS parse; it asks the root view for its dialog (dialogRequested(state)). May be null.
    Q_PROPERTY(QObject *cmsParse READ cmsParse CONSTANT)
    // The LAN receiver's dialogs; it asks the root view for the library confirmation.
    Q_PROPERTY(ReceiveDialogHost *receiveDialogs READ receiveDialogs CONSTANT)
    // The sponsor page's QR image; empty when the build names none.
    Q_PROPERTY(QUrl sponsorQrUrl READ sponsorQrUrl CONSTANT)
    // The audiobook being listened to; the audiobook mini players show it. May be null.
    Q_PROPERTY(AudiobookPlayerService *audiobookPlayer READ audiobookPlayer CONSTANT)
public:
    struct Deps
    {
        ScreenBrightnessService *screenBrightness = nullptr;
        LanguageService *language = nullptr;
        Router *router = nullptr;
        ThemeService *theme = nullptr;
        ToastService *toast = nullptr;
        FullScreenManager *fullScreen = nullptr;
        LoadingDialogService *loadingDialog = nullptr;
        UpdateService *update = nullptr;
        QObject *cmsParse = nullptr;
        ReceiveDialogHost *receiveDialogs = nullptr;
        QUrl sponsorQrUrl;
        AudiobookPlayerService *audiobookPlayer = nullptr;
    };

    explicit AppContext(Deps deps, QObject *parent = nullptr);
    ~AppContext() override;

    ScreenBrightnessService *screenBrightness() const { return m_deps.screenBrightness; }
    LanguageService *language() const { return m_deps.language; }
    Router *router() const { return m_deps.router; }
    ThemeService *theme() const { return m_deps.theme; }
    ToastService *toast() const { return m_deps.toast; }
    FullScreenManager *fullScreen() const { return m_deps.fullScreen; }
    LoadingDialogService *loadingDialog() const { return m_deps.loadingDialog; }
    UpdateService *update() const { return m_deps.update; }
    QObject *cmsParse() const { return m_deps.cmsParse; }
    ReceiveDialogHost *receiveDialogs() const { return m_deps.receiveDialogs; }
    QUrl sponsorQrUrl() const { return m_deps.sponsorQrUrl; }
    AudiobookPlayerService *audiobookPlayer() const { return m_deps.audiobookPlayer; }

    // Makes `context` what the QML of `engine` reaches as AppContext; before that QML first reads it.
    static void provide(QQmlEngine &engine, AppContext &context);
    // The instance provide() gave the engine; the shell owns it.
    static AppContext *create(QQmlEngine *engine, QJSEngine *);

private:
    Deps m_deps;
};
