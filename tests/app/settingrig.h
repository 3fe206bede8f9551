#pragma once

#include "app/settings/settingctr.h"
#include "app/routes/settingroutes.h"
#include "app/settings/teenmodepassworddialogstate.h"
#include "core/settings/settingservice.h"
#include "shellrig.h"
#include "ui/shell/toastservice.h"

#include <QFile>
#include <QSignalSpy>

#include <memory>

// The real program's services with a settings controller of the test's own over them; toasts and
// opened links are recorded.
struct SettingRig : ShellRig
{
    QStringList toasts;
    QList<QUrl> opened;

    bool startUp()
    {
        if (!start())
            return false;
        QObject::connect(registry.lookup<ToastService>(), &ToastService::toastRequested, window(),
                         [this](const QString &m) { toasts << m; });
        return true;
    }

    SettingService *settings() const { return registry.lookup<SettingService>(); }

    // A started controller whose first measurement has ended.
    std::unique_ptr<SettingCtr> makeCtr(const SettingLinks &links = {}, int iterations = 1000)
    {
        SettingCtr::Deps deps = settingCtrDeps(registry);
        deps.links = links;
        deps.openUrl = [this](const QUrl &url) {
            opened << url;
            return true;
        };
        deps.teenPasswordIterations = iterations;
        auto ctr = std::make_unique<SettingCtr>(deps);
        QSignalSpy measured(ctr.get(), &SettingCtr::cacheSizesRefreshed);
        ctr->onStart();
        // The count may end before onStart() returns when every worker was quick.
        if (measured.isEmpty() && !measured.wait(10000))
            return nullptr;
        return ctr;
    }

    // The settings file as written.
    QByteArray settingsFile() const
    {
        settings()->store()->sync();
        QFile f(settings()->store()->fileName());
        return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
    }
};
