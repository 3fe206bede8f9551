#pragma once

#include "core/update/updatedialogstate.h"

#include <QCoroTask>
#include <QObject>
#include <QString>

#include <functional>

class HttpClientFactory;
class SettingService;

// The update check: compares the build number with the maker's update file and asks the root view
// to show the update dialog (a new version, once after each upgrade, or on request).
class UpdateService : public QObject
{
    Q_OBJECT
public:
    struct Deps
    {
        HttpClientFactory *http = nullptr;
        SettingService *settings = nullptr;
        // The file host's base address; empty: no check.
        QString baseUrl;
        // The installed version text and build number (read as a whole number, 0 otherwise).
        QString version;
        QString buildNumber;
        // Shows a translated message.
        std::function<void(const QString &)> showToast;
        // What each dialog's state is given (its toast is showToast above when unset).
        UpdateDialogState::Deps dialog;
    };

    explicit UpdateService(Deps deps, QObject *parent = nullptr);

    // Starts the check and returns at once. Every failure is logged ("checkUpdate error => ")
    // and ends the check silently.
    Q_INVOKABLE void checkUpdate(bool manual = false);
    // The same check, awaitable.
    QCoro::Task<> runCheck(bool manual);

    const Deps &deps() const { return m_deps; }
    // Replaces what dialogs opened from now on use to hand the package on and to end the program.
    void setInstallHooks(std::function<bool(const QString &, const QStringList &)> launch,
                         std::function<void()> closeWindow);

Q_SIGNALS:
    // Show the update dialog on `state`; the state stays until the dialog closed and its
    // download ended.
    void dialogRequested(UpdateDialogState *state);

private:
    void showDialog(const UpdateManifest &manifest, bool hasNewVersion);

    Deps m_deps;
};
