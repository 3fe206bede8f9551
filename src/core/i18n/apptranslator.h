#pragma once

#include "core/i18n/apptranslations.h"

#include <QTranslator>

// Answers Qt's translation lookups (QCoreApplication::translate, QML's qsTr) from our tables, for
// the program's own contexts only, so Qt's own texts ("Connect" of a platform dialog) stay Qt's.
class AppTranslator : public QTranslator
{
    Q_OBJECT
public:
    explicit AppTranslator(AppTranslations tables, QObject *parent = nullptr);

    // The context of translate() ("Tavolen").
    static const char *ownContext();
    // Ours: translate()'s context and the name of every QML or JavaScript document below
    // qrc:/Tavolen (qsTr's context is the document's name).
    static bool isOwnContext(const char *context);

    const AppTranslations &tables() const { return m_tables; }
    QString locale() const { return m_locale; }
    // Only while the translator is not installed: Qt reads it under its own lock.
    void setLocale(const QString &locale) { m_locale = locale; }

    QString translate(const char *context, const char *sourceText, const char *disambiguation = nullptr,
                      int n = -1) const override;
    bool isEmpty() const override { return false; }

private:
    AppTranslations m_tables;
    QString m_locale;
};
