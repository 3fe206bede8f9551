/*
 * Builds query text from percent-encoded keys and values; both public functions write their
 * parameters through appendParam and differ only in where "&" goes.
 */
#include "core/util/queryparam.h"

#include <QUrl>

namespace {
QString encoded(const QString &text)
{
    return QString::fromLatin1(QUrl::toPercentEncoding(text));
}

void appendParam(QString &out, const QString &key, const std::optional<QString> &value)
{
    out += encoded(key);
    if (value) {
        out += u'=';
        out += encoded(*value);
    }
}
} // namespace

QString toQueryParam(const QString &key, const std::optional<QString> &value)
{
    QString out(u'&');
    appendParam(out, key, value);
    return out;
}

QString toQueryString(const QueryParams &params)
{
    QString out;
    // A flag, because an empty key without a value adds no text, so an empty `out` does not prove
    // that this is the first parameter.
    bool first = true;
    for (const auto &[key, value] : params) {
        if (!first)
            out += u'&';
        first = false;
        appendParam(out, key, value);
    }
    return out;
}
