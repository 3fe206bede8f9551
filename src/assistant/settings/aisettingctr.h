#pragma once

#include "ui/focus/textfieldcontroller.h"

#include <QObject>
#include <QtQml/qqmlregistration.h>

#include <functional>
#include <memory>

class SettingService;
class ToastService;

// The assistant's settings page: the switch, the endpoint address, the key and the model, kept
// on the page until save() stores them.
class AiSettingCtr : public QObject
{
    Q_OBJECT
    QML_ELEMENT
    QML_UNCREATABLE("AiSettingCtr is made by its route")
    Q_PROPERTY(bool enable READ enable NOTIFY enableChanged)
    Q_PROPERTY(bool keyVisible READ keyVisible NOTIFY keyVisibleChanged)
    // The address is plain http to a host other than this machine: the key would travel in the clear.
    Q_PROPERTY(bool urlPlainHttp READ urlPlainHttp NOTIFY urlPlainHttpChanged)
    Q_PROPERTY(TextFieldController *urlController READ urlController CONSTANT)
    Q_PROPERTY(TextFieldController *keyController READ keyController CONSTANT)
    Q_PROPERTY(TextFieldController *modelController READ modelController CONSTANT)
public:
    struct Deps
    {
        SettingService *settings = nullptr;
        ToastService *toast = nullptr;
        // Tells the settings page (when one is open) to read its copy of the setting again.
        std::function<void()> settingsChanged;
    };

    explicit AiSettingCtr(Deps deps, QObject *parent = nullptr);
    ~AiSettingCtr() override;

    // Run by the registry when the controller is registered.
    void onStart() { load(); }

    // Fills the page from the stored setting; loaded() tells when.
    void load();
    Q_INVOKABLE void setEnable(bool value);
    Q_INVOKABLE void toggleKeyVisible();
    // Stores the page's values (trimmed). With the switch on, every field must hold a value.
    Q_INVOKABLE void save();

    bool enable() const { return m_enable; }
    bool keyVisible() const { return m_keyVisible; }
    bool urlPlainHttp() const { return m_urlPlainHttp; }
    TextFieldController *urlController() const { return m_url.get(); }
    TextFieldController *keyController() const { return m_key.get(); }
    TextFieldController *modelController() const { return m_model.get(); }

    // Whether `url` is http (not https) to a host other than the loopback.
    static bool isPlainHttpToOtherHost(const QString &url);

Q_SIGNALS:
    void enableChanged();
    void keyVisibleChanged();
    void urlPlainHttpChanged();
    void loaded();
    // A save ended: `stored` false when the fields were refused; `keyKept` false when the key
    // serves this run only.
    void saved(bool stored, bool keyKept);

private:
    void updatePlainHttp();

    Deps m_deps;
    bool m_enable = false;
    bool m_keyVisible = false;
    bool m_urlPlainHttp = false;
    std::unique_ptr<TextFieldController> m_url;
    std::unique_ptr<TextFieldController> m_key;
    std::unique_ptr<TextFieldController> m_model;
};
