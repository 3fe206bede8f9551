/*
 * Checks what a user typed into address and name fields, trimming blanks before each test.
 * validateServiceUrl and isLocalPath both rely on isHttpUrl, so a change there shifts what counts
 * as a service address and as a local path.
 */
#include "core/util/validators.h"

#include <QRegularExpression>
#include <QUrl>

using namespace Qt::StringLiterals;

bool isHttpUrl(const QString &text)
{
    const QUrl url(text.trimmed(), QUrl::StrictMode);
    if (!url.isValid())
        return false;
    const QString scheme = url.scheme().toLower();
    // An address without a host ("http://", "http:foo") can never be reached.
    return (scheme == u"http"_s || scheme == u"https"_s) && !url.host().isEmpty();
}

bool isLocalPath(const QString &text)
{
    const QString trimmed = text.trimmed();
    if (trimmed.isEmpty() || isHttpUrl(trimmed))
        return false;
    // The slash is required, so "C:" and "C:music" do not count as local paths.
    static const QRegularExpression drive(u"^[a-zA-Z]:[\\\\/]"_s);
    return trimmed.startsWith(u'/') || trimmed.startsWith(u"\\\\"_s) || drive.match(trimmed).hasMatch();
}

QString validateServiceUrl(const QString &text)
{
    const QString trimmed = text.trimmed();
    // Tested first, because isHttpUrl refuses a blank text too and the user would get the message
    // for an illegal address.
    if (trimmed.isEmpty())
        return u"service_edit"_s;
    if (!isHttpUrl(trimmed))
        return u"service_illegal"_s;
    return {};
}

QString validateName(const QString &text)
{
    if (text.trimmed().isEmpty())
        return u"name_edit"_s;
    return {};
}
