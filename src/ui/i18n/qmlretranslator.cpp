/*
 * Calls retranslate on the engine at each languageApplied signal; the weak pointer makes that a
 * no-op once the engine is gone.
 */
#include "ui/i18n/qmlretranslator.h"

#include "core/i18n/languageservice.h"

#include <QQmlEngine>

QmlRetranslator::QmlRetranslator(LanguageService &language, QQmlEngine &engine, QObject *parent)
    : QObject(parent)
    , m_engine(&engine)
{
    connect(&language, &LanguageService::languageApplied, this, [this] {
        if (m_engine)
            m_engine->retranslate();
    });
}
