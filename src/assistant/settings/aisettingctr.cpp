/*
 * Backs the form for the assistant's settings: load copies the stored values into three text
 * fields and a switch, and save trims them, checks them and writes them back. Both work
 * asynchronously and report through signals. Alongside, a flag follows the address field and tells
 * whether it uses plain HTTP to another machine.
 */
#include "assistant/settings/aisettingctr.h"

#include "core/i18n/translate.h"
#include "core/settings/settingservice.h"
#include "ui/shell/toastservice.h"

#include <QCoroTask>
#include <QHostAddress>
#include <QUrl>

using namespace Qt::StringLiterals;

AiSettingCtr::AiSettingCtr(Deps deps, QObject *parent)
    : QObject(parent)
    , m_deps(std::move(deps))
    , m_url(std::make_unique<TextFieldController>())
    , m_key(std::make_unique<TextFieldController>())
    , m_model(std::make_unique<TextFieldController>())
{
    // Tied to the field's own signal, so the flag follows typed and loaded text alike.
    connect(m_url.get(), &TextFieldController::textChanged, this, &AiSettingCtr::updatePlainHttp);
}

AiSettingCtr::~AiSettingCtr() = default;

void AiSettingCtr::load()
{
    SettingService *s = m_deps.settings;
    if (!s)
        return;
    QCoro::connect(s->getAiSetting(), this, [this](const AiSettingBean &value) {
        setEnable(value.isUse);
        m_url->setText(value.aiUrl);
        m_key->setText(value.aiKey);
        m_model->setText(value.aiModel);
        Q_EMIT loaded();
    });
}

void AiSettingCtr::setEnable(bool value)
{
    if (m_enable == value)
        return;
    m_enable = value;
    Q_EMIT enableChanged();
}

void AiSettingCtr::toggleKeyVisible()
{
    m_keyVisible = !m_keyVisible;
    Q_EMIT keyVisibleChanged();
}

void AiSettingCtr::save()
{
    const AiSettingBean value{m_enable, m_url->text().trimmed(), m_key->text().trimmed(), m_model->text().trimmed()};
    // Completeness matters only while the assistant is on; switched off, it can be saved with
    // empty fields.
    if (value.isUse && !value.isComplete()) {
        if (m_deps.toast)
            m_deps.toast->showToast(translate(u"ai_setting_incomplete"_s));
        // Nothing was written, so the first argument is false and no key was lost.
        Q_EMIT saved(false, true);
        return;
    }
    SettingService *s = m_deps.settings;
    if (!s)
        return;
    QCoro::connect(s->saveAiSetting(value), this, [this](bool keyKept) {
        if (m_deps.settingsChanged)
            m_deps.settingsChanged();
        // A key that was not kept still counts as a save; only the toast and the second argument
        // of saved differ.
        if (m_deps.toast)
            m_deps.toast->showToast(translate(keyKept ? u"save_success"_s : u"ai_key_session_only"_s));
        Q_EMIT saved(true, keyKept);
    });
}

// True only for a valid http address whose host is neither localhost nor a loopback IP. An https
// address or one without a host gives false.
bool AiSettingCtr::isPlainHttpToOtherHost(const QString &url)
{
    const QUrl u(url.trimmed());
    if (!u.isValid() || u.scheme().compare(u"http"_s, Qt::CaseInsensitive) != 0)
        return false;
    const QString host = u.host();
    if (host.isEmpty())
        return false;
    if (host.compare(u"localhost"_s, Qt::CaseInsensitive) == 0)
        return false;
    const QHostAddress address(host);
    // QHostAddress reads only literal IPs and does no lookup, so a host name gives a null address
    // and counts as another machine.
    return address.isNull() || !address.isLoopback();
}

void AiSettingCtr::updatePlainHttp()
{
    const bool plain = isPlainHttpToOtherHost(m_url->text());
    if (plain == m_urlPlainHttp)
        return;
    m_urlPlainHttp = plain;
    Q_EMIT urlPlainHttpChanged();
}
