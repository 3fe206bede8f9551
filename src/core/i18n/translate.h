#pragma once

#include <QString>
#include <QVariantMap>

#include <functional>

class QObject;

// The text of a translation key in the current interface language; the key itself when no table
// holds it or no language has been set up yet (no LanguageService alive).
QString translate(const QString &key);

// Replaces each "{name}" in `text` whose name is in `values` by the value's text ("null" for a
// value-less entry); other placeholders stay. Replaced texts are not scanned again.
QString formatPlaceholders(const QString &text, const QVariantMap &values);

// translate() then formatPlaceholders().
QString translate(const QString &key, const QVariantMap &values);

// Runs `reread` after each change of the interface language (a translator installed or removed in
// the application), once per change and on a later turn of the event loop, for as long as
// `context` lives. For objects that hold texts they translated themselves: they translate them
// again and tell their views. Call it on the application's thread.
void onLanguageChange(QObject *context, std::function<void()> reread);
