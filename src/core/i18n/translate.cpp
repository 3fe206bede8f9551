/*
 * Looks up texts, fills their named placeholders and tells objects holding translated texts when
 * to read them again. Lookups go through Qt rather than straight to the tables, so the translator
 * installed at that moment decides the answer. Language changes are noticed by an event filter on
 * the application, which folds a burst of events into one queued call.
 */
#include "core/i18n/translate.h"

#include "core/i18n/apptranslator.h"

#include <QCoreApplication>
#include <QEvent>
#include <QRegularExpression>

using namespace Qt::StringLiterals;

namespace {

// Watches the application for LanguageChange. Switching languages removes the old translator and
// installs the new one, two events in a row: the reread waits until both have passed.
class LanguageChangeWatch : public QObject
{
public:
    // The context becomes the parent and deletes the watch with itself; a call still queued for
    // the watch is then dropped.
    LanguageChangeWatch(QObject *context, std::function<void()> reread)
        : QObject(context)
        , m_reread(std::move(reread))
    {
        QCoreApplication::instance()->installEventFilter(this);
    }

    bool eventFilter(QObject *watched, QEvent *event) override
    {
        // A filter on the application object sees events for other objects too, and windows also
        // receive LanguageChange, hence the test of the receiver.
        if (event->type() == QEvent::LanguageChange && watched == QCoreApplication::instance() && !m_pending) {
            m_pending = true;
            QMetaObject::invokeMethod(
                this,
                [this] {
                    // Cleared before the callback, so a language change made inside it schedules
                    // another run.
                    m_pending = false;
                    m_reread();
                },
                Qt::QueuedConnection);
        }
        return false;
    }

private:
    std::function<void()> m_reread;
    bool m_pending = false;
};

} // namespace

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
    // End of the input copied so far. For "{a}/{b}" with only b = 2, the unknown "{a}" leaves it
    // at 0, and the match of "{b}" then copies "{a}/" before adding "2".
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

void onLanguageChange(QObject *context, std::function<void()> reread)
{
    if (!context || !reread || !QCoreApplication::instance())
        return;
    // Not a leak: the context owns the object as its parent.
    new LanguageChangeWatch(context, std::move(reread));
}
