#pragma once

#include <QCoroTask>
#include <QList>
#include <QObject>
#include <QString>
#include <QVariantList>
#include <QVariantMap>

#include <memory>

class AppTranslator;
class SettingService;

// One offered interface language.
struct LanguageEntry
{
    Q_GADGET
    Q_PROPERTY(QString name MEMBER name)
    Q_PROPERTY(QString locale MEMBER locale)
public:
    QString name;   // as shown: "简体中文", "English"
    QString locale; // "zh_CN", "en_US"
    bool operator==(const LanguageEntry &) const = default;
};

// The interface language: the current entry and the offered ones. While it lives its translator is
// installed in the application, so translate() and QML's qsTr() answer in the current language.
class LanguageService : public QObject
{
    Q_OBJECT
    Q_PROPERTY(QString locale READ locale NOTIFY currentChanged)
    Q_PROPERTY(LanguageEntry current READ current NOTIFY currentChanged)
    Q_PROPERTY(QVariantList offeredLanguages READ offeredLanguages CONSTANT)
public:
    // `settings` may be null (nothing is restored or stored then).
    explicit LanguageService(SettingService *settings, QObject *parent = nullptr);
    ~LanguageService() override;

    static QList<LanguageEntry> offered();
    const LanguageEntry &current() const { return m_current; }
    QString locale() const { return m_current.locale; }
    QVariantList offeredLanguages() const;

    // Restores "app_language"; started in the background.
    QCoro::Task<> init();

    // Applies `code` and stores it unchanged under "app_language"; a code other than the offered
    // ones shows Chinese. Every translation looked up afterwards comes from the new table.
    Q_INVOKABLE void setLanguage(const QString &code);

    // The locale `code` stands for ("zh_CN" or "en_US"); makes its entry the current one.
    QString resolveLocale(const QString &code);

    // For QML: formatPlaceholders(qsTr("total_resources"), {n: 12}).
    Q_INVOKABLE QString formatPlaceholders(const QString &text, const QVariantMap &values) const;

Q_SIGNALS:
    void currentChanged();
    // After every setLanguage(), also when the language stayed: views re-read their texts.
    void languageApplied(const QString &locale);

private:
    static LanguageEntry entryFor(const QString &code);
    void setCurrent(const LanguageEntry &entry);

    SettingService *m_settings = nullptr;
    std::unique_ptr<AppTranslator> m_translator;
    LanguageEntry m_current;
};
