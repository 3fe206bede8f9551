#include "core/i18n/translate.h"

#include "core/i18n/apptranslator.h"

#include <QCoreApplication>
#include <QRegularExpression>

using namespace Qt::StringLiterals;

QString translate(const QString &key)
{
    // The installed AppTranslator answers our context; without one Qt hands back the key.
    return QCoreApplication::translate(AppTranslator::ownContext(), key.toUtf8().constData());
}

QString formatPlaceholders(const QString &text, const QVariantMap &values)
{
    static const QRegularExpression placeholder(u"\\{([A-Za-z0-9_]+)\\}"_s);
    if (values.isEmpty() || !text.contains(u'{'))
        return text;
    QString out;
    out.reserve(text.size());
    qsizetype last = 0;
    auto it = placeholder.globalMatch(text);
    while (it.hasNext()) {
        const QRegularExpressionMatch m = it.next();
        const auto value = values.constFind(m.captured(1));
        if (value == values.constEnd())
            continue;
        out += QStringView(text).mid(last, m.capturedStart() - last);
        out += value->isNull() ? u"null"_s : value->toString();
        last = m.capturedEnd();
    }
    out += QStringView(text).mid(last);
    return out;
}

QString translate(const QString &key, const QVariantMap &values)
{
    return formatPlaceholders(translate(key), values);
}
