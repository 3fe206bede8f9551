#pragma once

#include <QMap>
#include <QString>
#include <QUrl>

// Masks secrets before text reaches a log, a toast or a dialog: credential header values become
// "***", secret query values become "***", and user:password@ is stripped from addresses.
namespace Redact {

bool isSecretHeader(const QString &name);
bool isSecretQueryKey(const QString &key);

QString url(const QString &address);
QString url(const QUrl &address);
QMap<QString, QString> headers(const QMap<QString, QString> &headers);
// The headers, masked as headers() does, as one log text: "{Name: value, ...}".
QString headersText(const QMap<QString, QString> &headers);
// A header list "Name: value" per line, or any text holding addresses.
QString text(const QString &text);

} // namespace Redact
