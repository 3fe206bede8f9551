/*
 * Connects Qt's translator interface to the tables, with the source text serving as the key.
 * Contexts that are not the program's own get a null string, on which Qt asks the next translator
 * and in the end shows the source text.
 */
#include "core/i18n/apptranslator.h"

#include <QDirIterator>
#include <QFileInfo>
#include <QSet>

using namespace Qt::StringLiterals;

AppTranslator::AppTranslator(AppTranslations tables, QObject *parent)
    : QTranslator(parent)
    , m_tables(std::move(tables))
{
}

const char *AppTranslator::ownContext()
{
    return "Tavolen";
}

bool AppTranslator::isOwnContext(const char *context)
{
    // The documents are compiled in: the set is made once, at the first lookup.
    static const QSet<QByteArray> contexts = [] {
        QSet<QByteArray> names{QByteArray(ownContext())};
        QDirIterator it(u":/Tavolen"_s, {u"*.qml"_s, u"*.js"_s, u"*.mjs"_s}, QDir::Files, QDirIterator::Subdirectories);
        // Only the file name without its last suffix counts, so "sub/Page.qml" yields "Page" and
        // documents of the same name in different folders share a context.
        while (it.hasNext())
            names.insert(QFileInfo(it.next()).completeBaseName().toUtf8());
        return names;
    }();
    return context && contexts.contains(QByteArray(context));
}

QString AppTranslator::translate(const char *context, const char *sourceText, const char *, int) const
{
    if (!sourceText || m_locale.isEmpty() || !isOwnContext(context))
        return {};
    return m_tables.lookup(m_locale, QString::fromUtf8(sourceText));
}
