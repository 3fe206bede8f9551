/*
 * Strips markup, then replaces stray angle brackets, then folds blanks and cuts; the tag pattern
 * needs the real brackets, so it must run first.
 */
#include "core/util/plaintext.h"

#include <QRegularExpression>

using namespace Qt::StringLiterals;

QString plainTextSnippet(const QString &text, int maxChars)
{
    static const QRegularExpression tag(u"<[^>]*>"_s);
    static const QRegularExpression space(u"\\s+"_s);
    QString out = text;
    // A blank in place of the tag keeps words apart: "a<br>b" gives "a b".
    out.replace(tag, u" "_s);
    // A '<' left without its '>' would still start markup.
    out.replace(u'<', u"‹"_s);
    out.replace(u'>', u"›"_s);
    out.replace(space, u" "_s);
    out = out.trimmed();
    if (maxChars > 0 && out.size() > maxChars) {
        // One place is kept for the "…"; a maxChars of 0 or less means no cut.
        qsizetype keep = maxChars - 1;
        if (keep > 0 && out.at(keep - 1).isHighSurrogate())
            --keep; // never half a character
        out = out.left(keep) + u'…';
    }
    return out;
}
