#pragma once

#include "assistant/settings/aisettingctr.h"
#include "core/i18n/languageservice.h"
#include "core/platform/secretstore.h"
#include "core/settings/settingservice.h"
#include "support/tempxdg.h"
#include "ui/shell/toastservice.h"

#include <QDirIterator>
#include <QFile>
#include <QSignalSpy>
#include <QProcess>
#include <QUuid>

#include <chrono>
#include <memory>
#include <optional>

// A settings service in fresh folders over a credential-store entry of its own, with the
// assistant's settings controller over it; toasts are recorded in Chinese.
struct AiSettingRig
{
    TempXdg xdg;
    // The credential-store service of this rig's entries.
    QString service;
    std::shared_ptr<SecretStore> secrets;
    SettingService settings;
    ToastService toast;
    LanguageService language{nullptr};
    QStringList toasts;
    int pageReloads = 0;

    explicit AiSettingRig(std::chrono::milliseconds storeTimeout = SecretStore::kDefaultTimeout)
        : service(QStringLiteral("tavolen-test-") + QUuid::createUuid().toString(QUuid::Id128))
        , secrets(std::make_shared<SecretStore>(service, storeTimeout))
        , settings(secrets)
    {
        language.setLanguage(QStringLiteral("zh_CN"));
        QObject::connect(&toast, &ToastService::toastRequested, [this](const QString &m) { toasts << m; });
    }

    // What the desktop's own tool reads for `key` of this rig's service: the secret, or none when
    // the store holds no such entry.
    std::optional<QString> secretToolLookup(const QString &key) const
    {
        QProcess lookup;
        lookup.start(QStringLiteral("secret-tool"),
                     {QStringLiteral("lookup"), QStringLiteral("server"), service, QStringLiteral("user"), key});
        if (!lookup.waitForFinished(10000) || lookup.exitStatus() != QProcess::NormalExit || lookup.exitCode() != 0)
            return std::nullopt;
        return QString::fromUtf8(lookup.readAllStandardOutput());
    }

    // A controller that has loaded the stored setting.
    std::unique_ptr<AiSettingCtr> open()
    {
        AiSettingCtr::Deps deps;
        deps.settings = &settings;
        deps.toast = &toast;
        deps.settingsChanged = [this] { ++pageReloads; };
        auto ctr = std::make_unique<AiSettingCtr>(deps);
        QSignalSpy loaded(ctr.get(), &AiSettingCtr::loaded);
        ctr->onStart();
        if (loaded.isEmpty() && !loaded.wait(10000))
            return nullptr;
        return ctr;
    }

    // Types the page's fields and saves; answers whether the save ended.
    static bool save(AiSettingCtr &ctr, bool enable, const QString &url, const QString &key, const QString &model)
    {
        ctr.setEnable(enable);
        ctr.urlController()->setText(url);
        ctr.keyController()->setText(key);
        ctr.modelController()->setText(model);
        QSignalSpy saved(&ctr, &AiSettingCtr::saved);
        ctr.save();
        return !saved.isEmpty() || saved.wait(10000);
    }

    void storeRaw(const QString &text)
    {
        settings.store()->setValue(QStringLiteral("ai_setting"), text);
        settings.store()->sync();
    }

    QByteArray iniFile() const
    {
        settings.store()->sync();
        QFile f(settings.store()->fileName());
        return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
    }

    // The stored JSON text as QSettings reads it back.
    QString storedJson() const
    {
        settings.store()->sync();
        return settings.store()->value(QStringLiteral("ai_setting")).toString();
    }

    // The files under the test's folders that hold `text`.
    QStringList filesHolding(const QByteArray &text) const
    {
        settings.store()->sync();
        QStringList out;
        QDirIterator it(xdg.path(), QDir::Files | QDir::Hidden, QDirIterator::Subdirectories);
        while (it.hasNext()) {
            QFile f(it.next());
            if (f.open(QIODevice::ReadOnly) && f.readAll().contains(text))
                out << f.fileName();
        }
        return out;
    }
};
