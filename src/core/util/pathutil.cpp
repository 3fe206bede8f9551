/*
 * Text-only work on paths and file names. normalizePath rebuilds a server path from a stack of
 * segments, resolveUnderRoot cleans a joined local path and then tests that it is still below the
 * root, and sanitizeFileName reduces a name to one component. The three do not call each other.
 */
#include "core/util/pathutil.h"

#include <QDir>
#include <QStringList>

using namespace Qt::StringLiterals;

namespace PathUtil {

QString normalizePath(const QString &path)
{
    const QString trimmed = path.trimmed();
    if (trimmed.isEmpty() || trimmed == u"/"_s)
        return u"/"_s;
    QStringList segments;
    // "/a/./b//../c/" keeps a, pushes b, pops it at "..", pushes c and ends as "/a/c/".
    for (const QStringView segment : QStringView(trimmed).split(u'/', Qt::SkipEmptyParts)) {
        if (segment == u".")
            continue;
        if (segment == u"..") {
            // With nothing left to pop, ".." is dropped, so "/../x" gives "/x".
            if (!segments.isEmpty())
                segments.removeLast();
            continue;
        }
        segments.append(segment.toString());
    }
    if (segments.isEmpty())
        return u"/"_s;
    QString out = u'/' + segments.join(u'/');
    if (trimmed.endsWith(u'/'))
        out += u'/';
    return out;
}

std::optional<QString> resolveUnderRoot(const QString &root, const QString &relative)
{
    if (root.trimmed().isEmpty() || root.contains(QChar(0)) || relative.contains(QChar(0)))
        return std::nullopt;
    // A relative root is resolved against the current directory.
    const QString base = QDir::cleanPath(QDir(root).absolutePath());
    QString rel = relative;
    while (rel.startsWith(u'/'))
        rel.remove(0, 1);
    if (rel.isEmpty())
        return base;
    const QString joined = QDir::cleanPath(base + u'/' + rel);
    // cleanPath keeps ".." that climbs above "/" ("/../etc").
    if (joined.split(u'/').contains(u".."_s))
        return std::nullopt;
    if (joined == base)
        return joined;
    // The closing slash keeps "/data/music2" from passing as inside "/data/music". A root of "/"
    // already has it, and "//" would match no cleaned path.
    const QString prefix = base.endsWith(u'/') ? base : base + u'/';
    if (!joined.startsWith(prefix))
        return std::nullopt;
    return joined;
}

QString sanitizeFileName(const QString &name, const QString &fallback)
{
    static constexpr qsizetype kMaxLength = 200;
    static const QString reserved = u"/\\:*?\"<>|"_s;
    QString out;
    out.reserve(name.size());
    for (const QChar c : name) {
        if (c.unicode() < 0x20 || c.unicode() == 0x7f || reserved.contains(c))
            out += u'_';
        else
            out += c;
    }
    // A name of only dots and blanks, such as "..", shrinks to nothing here and gives the
    // fallback.
    qsizetype begin = 0;
    qsizetype end = out.size();
    while (begin < end && (out.at(begin).isSpace() || out.at(begin) == u'.'))
        ++begin;
    while (end > begin && (out.at(end - 1).isSpace() || out.at(end - 1) == u'.'))
        --end;
    out = out.mid(begin, end - begin);
    if (out.size() > kMaxLength) {
        qsizetype cut = kMaxLength;
        // Cutting after a high surrogate would leave half a character.
        if (out.at(cut - 1).isHighSurrogate())
            --cut;
        out.truncate(cut);
    }
    return out.isEmpty() ? fallback : out;
}

} // namespace PathUtil
