#pragma once

#include <QCoroTask>
#include <QList>
#include <QObject>
#include <QString>

struct LanguageEntry
{
    QString name;   // as shown: "简体中文", "English"
    QString locale; // "zh_CN", "en_US"
    bool operator==(const LanguageEntry &) const = default;
};

// The interface language: the current entry and the offered ones.
class LanguageService : public QObject
{
    Q_OBJECT
    Q_PROPERTY(QString locale READ locale NOTIFY currentChanged)
public:
    explicit LanguageService(QObject *parent = nullptr);

    static QList<LanguageEntry> offered();
    const LanguageEntry &current() const { return m_current; }
    QString locale() const { return m_current.locale; }

    // Restores "app_language"; started in the background.
    QCoro::Task<> init();

Q_SIGNALS:
    void currentChanged();

private:
    LanguageEntry m_current;
};
