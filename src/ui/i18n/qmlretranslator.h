#pragma once

#include <QObject>
#include <QPointer>

class LanguageService;
class QQmlEngine;

// Re-evaluates every qsTr() binding of a QML engine each time the interface language is applied.
class QmlRetranslator : public QObject
{
    Q_OBJECT
public:
    QmlRetranslator(LanguageService &language, QQmlEngine &engine, QObject *parent = nullptr);

private:
    QPointer<QQmlEngine> m_engine;
};
