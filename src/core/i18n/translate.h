#pragma once

#include <QString>
#include <QVariantMap>

// The text of a translation key in the current interface language; the key itself when no table
// holds it or no language has been set up yet (no LanguageService alive).
QString translate(const QString &key);

// Replaces each "{name}" in `text` whose name is in `values` by the value's text ("null" for a
// value-less entry); other placeholders stay. Replaced texts are not scanned again.
QString formatPlaceholders(const QString &text, const QVariantMap &values);

// translate() then formatPlaceholders().
QString translate(const QString &key, const QVariantMap &values);
