/*
 * Copies a DASH manifest token by token from an XML reader to an XML writer and puts the addresses
 * returned by the hooks in place of those it finds. A stack of frames carries the base address
 * down the element tree, so a relative address is resolved against the BaseURL in force where it
 * stands. Segment templates take a detour through markers, because their identifiers would not
 * survive URL parsing; fillTemplate is the way back once the player has put in its values. A
 * failed rewrite leaves ok false, and its text may then hold a part of the output.
 */
#include "player/cache/mpdrewrite.h"

#include <QList>
#include <QRegularExpression>
#include <QXmlStreamReader>
#include <QXmlStreamWriter>

using namespace Qt::StringLiterals;

namespace MpdRewrite {

namespace {

// "$Identifier$", "$Identifier%0<width>d$" or "$$".
const QRegularExpression &identifierPattern()
{
    // Group 1 is the identifier's name and stays empty for "$$", which is how the callers tell a
    // literal dollar from an identifier.
    static const QRegularExpression re(
        u"\\$(?:(RepresentationID|Number|Bandwidth|Time|SubNumber)(%0\\d+[diuxXo])?)?\\$"_s);
    return re;
}

// A placeholder of lowercase letters and digits, which URL parsing and encoding leave alone. The
// closing x ends the number: without it, marker 1 would also match the start of marker 10.
QString markerOf(qsizetype i)
{
    return u"tavolenmark%1x"_s.arg(i);
}

bool isHttp(const QUrl &u)
{
    const QString scheme = u.scheme().toLower();
    return u.isValid() && (scheme == u"http"_s || scheme == u"https"_s) && !u.host().isEmpty();
}

// Where an element's addresses are: the attributes that carry one, and whether they are templates.
struct AddressAttributes
{
    QStringList names;
    bool templates = false;
};

// Goes by local names, so a namespace prefix on the element makes no difference. An empty list
// means the element's attributes are copied unchanged.
AddressAttributes addressAttributesOf(QStringView element)
{
    if (element == u"SegmentTemplate")
        return {{u"media"_s, u"initialization"_s, u"index"_s, u"bitstreamSwitching"_s}, true};
    if (element == u"SegmentURL")
        return {{u"media"_s, u"index"_s}, false};
    if (element == u"Initialization" || element == u"RepresentationIndex" || element == u"BitstreamSwitching")
        return {{u"sourceURL"_s}, false};
    return {};
}

struct Frame
{
    // Begins as the parent's base at the moment the element opens, and moves at most once, at the
    // first BaseURL that resolves to an http(s) address.
    QUrl base;
    bool baseSet = false; // the first BaseURL of an element is the base of what follows it
};

} // namespace

QStringList templateIdentifiers(const QString &tmpl)
{
    QStringList out;
    auto it = identifierPattern().globalMatch(tmpl);
    while (it.hasNext()) {
        const auto m = it.next();
        if (m.capturedLength(1) > 0)
            out << m.captured(0);
    }
    return out;
}

// "seg-$Number%05d$.m4s" is guarded as "seg-tavolenmark0x.m4s", resolved and encoded in that form,
// and then gets "$Number%05d$" back in place of the marker.
std::optional<QString> resolveTemplate(const QUrl &base, const QString &tmpl)
{
    // The identifiers (and a format tag that reads like a percent escape) stay out of the URL parser.
    QStringList kept;
    QString guarded;
    qsizetype at = 0;
    auto it = identifierPattern().globalMatch(tmpl);
    while (it.hasNext()) {
        const auto m = it.next();
        guarded += tmpl.mid(at, m.capturedStart() - at) + markerOf(kept.size());
        // "$$" is kept as written too, so the result is still a template in which it stands for
        // one dollar.
        kept << m.captured(0);
        at = m.capturedEnd();
    }
    guarded += tmpl.mid(at);
    const QUrl resolved = base.resolved(QUrl(guarded.trimmed()));
    if (!isHttp(resolved))
        return std::nullopt;
    QString out = resolved.toString(QUrl::FullyEncoded);
    for (qsizetype i = kept.size() - 1; i >= 0; --i)
        out.replace(markerOf(i), kept[i]);
    return out;
}

// "$$" uses up no value: "a$$b-$Number$" with the single value "7" gives "a$b-7". Missing values
// become empty text and surplus ones are ignored.
QString fillTemplate(const QString &tmpl, const QStringList &values)
{
    QString out;
    qsizetype at = 0;
    qsizetype next = 0;
    auto it = identifierPattern().globalMatch(tmpl);
    while (it.hasNext()) {
        const auto m = it.next();
        out += tmpl.mid(at, m.capturedStart() - at);
        out += m.capturedLength(1) > 0 ? values.value(next++) : u"$"_s;
        at = m.capturedEnd();
    }
    return out + tmpl.mid(at);
}

Result rewrite(const QByteArray &mpd, const QUrl &base, const Hooks &hooks)
{
    Result result;
    QXmlStreamReader reader(mpd);
    QXmlStreamWriter writer(&result.text);
    // The bottom frame belongs to no element; it gives the root a base to inherit.
    QList<Frame> frames{Frame{base, false}};
    bool sawRoot = false;
    QString text; // the text of an address element (BaseURL, Location) so far
    bool inAddress = false;

    // A value that does not resolve to an http(s) address, such as a data URI, is returned as
    // written and reaches no hook.
    const auto localFor = [&](const QUrl &relativeTo, const QString &value, bool isTemplate) -> QString {
        if (isTemplate) {
            const auto upstream = resolveTemplate(relativeTo, value);
            return upstream ? hooks.media(*upstream, true) : value;
        }
        const QUrl upstream = relativeTo.resolved(QUrl(value.trimmed()));
        return isHttp(upstream) ? hooks.media(upstream.toString(QUrl::FullyEncoded), false) : value;
    };

    while (!reader.atEnd()) {
        const QXmlStreamReader::TokenType token = reader.readNext();
        switch (token) {
        case QXmlStreamReader::DTD:
            result.error = u"a manifest with a DTD"_s;
            return result;
        case QXmlStreamReader::EntityReference:
            result.error = u"an entity reference"_s;
            return result;
        case QXmlStreamReader::StartElement: {
            const QStringView name = reader.name();
            if (!sawRoot && name != u"MPD") {
                result.error = u"not a DASH manifest"_s;
                return result;
            }
            sawRoot = true;
            // The base is copied as it stands now, so a BaseURL further down in the parent does
            // not affect elements that were opened before it.
            frames << Frame{frames.last().base, false};
            writer.writeStartElement(reader.qualifiedName().toString());
            // The reader reports namespace declarations apart from the attributes; without this
            // loop the prefixes in the output would be undeclared.
            for (const QXmlStreamNamespaceDeclaration &ns : reader.namespaceDeclarations())
                writer.writeAttribute(ns.prefix().isEmpty() ? u"xmlns"_s : u"xmlns:"_s + ns.prefix().toString(),
                                      ns.namespaceUri().toString());
            const AddressAttributes addresses = addressAttributesOf(name);
            for (const QXmlStreamAttribute &a : reader.attributes()) {
                QString value = a.value().toString();
                // Attributes with a namespace of their own, such as xlink:href, are not taken for
                // addresses even when the local name matches.
                if (a.namespaceUri().isEmpty() && addresses.names.contains(a.name()))
                    value = localFor(frames.last().base, value, addresses.templates);
                writer.writeAttribute(a.qualifiedName().toString(), value);
            }
            // The text of these two elements can arrive in several pieces, so it is gathered and
            // written at the end tag, when the whole address is known.
            inAddress = name == u"BaseURL" || name == u"Location";
            text.clear();
            break;
        }
        case QXmlStreamReader::Characters:
            if (inAddress)
                text += reader.text();
            else
                writer.writeCurrentToken(reader);
            break;
        case QXmlStreamReader::EndElement: {
            if (inAddress) {
                inAddress = false;
                // The address is relative to the element that holds the BaseURL.
                Frame &parent = frames[frames.size() - 2];
                if (reader.name() == u"Location") {
                    // A Location is resolved against the manifest's own address, whatever BaseURL
                    // came before it.
                    const QUrl upstream = base.resolved(QUrl(text.trimmed()));
                    writer.writeCharacters(isHttp(upstream) ? hooks.manifest(upstream) : text);
                } else {
                    const QUrl upstream = parent.base.resolved(QUrl(text.trimmed()));
                    writer.writeCharacters(localFor(parent.base, text, false));
                    // The base moves after the address has been written, so the first BaseURL is
                    // itself resolved against the inherited base. Later ones in the same element
                    // are still rewritten but leave the base where it is.
                    if (!parent.baseSet && isHttp(upstream)) {
                        parent.base = upstream;
                        parent.baseSet = true;
                    }
                }
            }
            frames.removeLast();
            writer.writeEndElement();
            break;
        }
        case QXmlStreamReader::StartDocument:
        case QXmlStreamReader::EndDocument:
        case QXmlStreamReader::Comment:
        case QXmlStreamReader::ProcessingInstruction:
            writer.writeCurrentToken(reader);
            break;
        default:
            break;
        }
    }
    // Malformed or truncated XML also ends the loop, so the error shows only here, after part of
    // the text has been written.
    if (reader.hasError()) {
        result.error = reader.errorString();
        return result;
    }
    if (!sawRoot) {
        result.error = u"not a DASH manifest"_s;
        return result;
    }
    result.ok = true;
    return result;
}

} // namespace MpdRewrite
