#include "core/epg/epgguidebean.h"

#include <QHash>
#include <QXmlStreamReader>

#include <algorithm>

using namespace Qt::StringLiterals;

namespace xmltvdetail {

// What a parse may still build, and whether its caller stopped it.
class XmltvBudget
{
public:
    explicit XmltvBudget(const XmltvReadLimits &limits)
        : m_text(limits.textChars)
        , m_entries(limits.entries)
        , m_cancel(limits.cancel)
    {
    }

    bool cancelled() const { return m_cancel && m_cancel->load(std::memory_order_relaxed); }
    // False once the kept text goes past the limit.
    bool spendText(qsizetype chars)
    {
        m_text -= chars;
        return m_text >= 0;
    }
    bool spendEntry() { return --m_entries >= 0; }

    // Why the parse stopped when the budget, not the document, ended it; empty otherwise.
    QString stopReason(const XmltvReadLimits &limits) const
    {
        if (cancelled())
            return EpgGuideBean::cancelledError();
        if (m_text < 0)
            return u"the guide holds more than %1 characters of text"_s.arg(limits.textChars);
        if (m_entries < 0)
            return u"the guide holds more than %1 channels and programmes"_s.arg(limits.entries);
        return {};
    }

private:
    qsizetype m_text;
    qsizetype m_entries;
    const std::atomic_bool *m_cancel;
};

} // namespace xmltvdetail

using xmltvdetail::XmltvBudget;

namespace {

// Days from 1970-01-01 to the given proleptic Gregorian date (month 1..12).
qint64 xmltvDaysFromCivil(qint64 year, qint64 month, qint64 day)
{
    year -= month <= 2 ? 1 : 0;
    const qint64 era = (year >= 0 ? year : year - 399) / 400;
    const qint64 yoe = year - era * 400;
    const qint64 doy = (153 * (month + (month > 2 ? -3 : 9)) + 2) / 5 + day - 1;
    const qint64 doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;
    return era * 146097 + doe - 719468;
}

qint64 xmltvFloorDiv(qint64 a, qint64 b)
{
    return a / b - ((a % b != 0 && (a < 0) != (b < 0)) ? 1 : 0);
}

// A piece of the date that is not a number reads as 0.
qint64 xmltvNumber(QStringView piece)
{
    // Plain digits, as guides write them, are read here; anything else (a sign) by the locale.
    qint64 digits = 0;
    bool plain = !piece.isEmpty();
    for (const QChar c : piece) {
        if (c < u'0' || c > u'9') {
            plain = false;
            break;
        }
        digits = digits * 10 + (c.unicode() - u'0');
    }
    if (plain)
        return digits;
    bool ok = false;
    const qint64 v = piece.toLongLong(&ok);
    return ok ? v : 0;
}

bool xmltvFail(QString *error, QString text)
{
    if (error)
        *error = std::move(text);
    return false;
}

// A document type declaration with an internal subset ("[...]" after the name and external
// identifier; brackets inside quoted literals do not count).
bool xmltvHasInternalSubset(QStringView dtd)
{
    QChar quote;
    for (const QChar c : dtd) {
        if (!quote.isNull()) {
            if (c == quote)
                quote = QChar();
        } else if (c == u'"' || c == u'\'') {
            quote = c;
        } else if (c == u'[') {
            return true;
        }
    }
    return false;
}

QString xmltvReaderError(const QXmlStreamReader &xml)
{
    return u"%1 (line %2, column %3)"_s.arg(xml.errorString()).arg(xml.lineNumber()).arg(xml.columnNumber());
}

} // namespace

std::optional<qint64> parseXmltvTime(QStringView text, QString *error)
{
    const QStringView trimmed = text.trimmed();
    QStringView parts[2];
    int count = 0;
    for (qsizetype i = 0; i < trimmed.size();) {
        while (i < trimmed.size() && trimmed[i].isSpace())
            ++i;
        qsizetype j = i;
        while (j < trimmed.size() && !trimmed[j].isSpace())
            ++j;
        if (count < 2)
            parts[count] = trimmed.sliced(i, j - i);
        ++count;
        i = j;
    }
    if (count != 2) {
        xmltvFail(error, u"Invalid datetime format: "_s + text.toString());
        return std::nullopt;
    }
    const QStringView stamp = parts[0];
    if (stamp.size() != 14) {
        xmltvFail(error, u"Invalid datetime part: "_s + stamp.toString());
        return std::nullopt;
    }
    const qint64 year = xmltvNumber(stamp.sliced(0, 4));
    const qint64 month = xmltvNumber(stamp.sliced(4, 2));
    const qint64 day = xmltvNumber(stamp.sliced(6, 2));
    const qint64 hour = xmltvNumber(stamp.sliced(8, 2));
    const qint64 minute = xmltvNumber(stamp.sliced(10, 2));
    const qint64 second = xmltvNumber(stamp.sliced(12, 2));

    const QStringView zone = parts[1];
    const auto digit = [](QChar c) { return c >= u'0' && c <= u'9'; };
    if (zone.size() != 5 || (zone[0] != u'+' && zone[0] != u'-') || !digit(zone[1]) || !digit(zone[2])
        || !digit(zone[3]) || !digit(zone[4])) {
        xmltvFail(error, u"Invalid timezone offset: "_s + zone.toString());
        return std::nullopt;
    }
    const qint64 sign = zone[0] == u'+' ? 1 : -1;
    const qint64 offsetMinutes = xmltvNumber(zone.sliced(1, 2)) * 60 + xmltvNumber(zone.sliced(3, 2));

    // QDateTime refuses out-of-range fields; guides rely on them rolling over, so do it by hand:
    // months into years, then days, hours, minutes and seconds as plain counts.
    const qint64 monthIndex = month - 1;
    const qint64 years = year + xmltvFloorDiv(monthIndex, 12);
    const qint64 monthOfYear = monthIndex - xmltvFloorDiv(monthIndex, 12) * 12 + 1;
    const qint64 days = xmltvDaysFromCivil(years, monthOfYear, 1) + day - 1;
    return days * 86400 + hour * 3600 + minute * 60 + second - sign * offsetMinutes * 60;
}

QString EpgGuideBean::cancelledError()
{
    return u"the guide's parse was cancelled"_s;
}

std::optional<EpgGuideBean> EpgGuideBean::parseXmltv(const QByteArray &bytes, QString *error,
                                                     const XmltvReadLimits &limits)
{
    // In pieces: handed the bytes at once the reader would decode the whole document into one
    // string first (twice the body's size in UTF-16).
    constexpr qsizetype kPiece = 64 * 1024;
    XmltvGuideReader reader(limits);
    for (qsizetype at = 0; at < bytes.size(); at += kPiece)
        if (!reader.add(QByteArray::fromRawData(bytes.constData() + at, std::min(kPiece, bytes.size() - at))))
            break;
    return reader.finish(error);
}

struct XmltvGuideReader::State
{
    explicit State(const XmltvReadLimits &l)
        : limits(l)
        , budget(l)
    {
        // The reader never loads an external DTD or entity.
        xml.setEntityExpansionLimit(EpgGuideBean::kEntityExpansionLimit);
    }

    // The element of the root being read.
    enum class Kind { None, Channel, Programme, Other };
    // After the root element only misc (white space, comments) may follow; it is kept unread up
    // to this many bytes, so that the document's end is read with all of it at once.
    static constexpr qint64 kTrailingBytes = 1024 * 1024;

    XmltvReadLimits limits;
    XmltvBudget budget;
    QXmlStreamReader xml;
    EpgGuideBean guide;
    // Programmes by their "channel" value; matched to the channel elements at the end, since a
    // programme may come before its channel.
    QHash<QString, qsizetype> bucketOf;
    QList<QList<EpgProgrammeBean>> buckets;
    // The bucket of the programme read last: guides list a channel's programmes together.
    QString lastKey;
    qsizetype lastBucket = -1;

    int depth = 0; // of the element being read; the root is 1
    Kind kind = Kind::None;
    EpgChannelBean channel;
    EpgProgrammeBean programme;
    qsizetype programmeBucket = -1;
    QString *kept = nullptr; // where the text being read goes: the first display-name or title
    QString keptText;        // that text so far
    bool childKept = false;  // that child was read
    bool rootSeen = false;
    bool rootClosed = false;
    bool ended = false;  // the reader read the document's end
    qint64 trailing = 0; // bytes added after the root element
    bool failed = false;
    QString error;

    bool fail(const QString &why)
    {
        const QString stopped = budget.stopReason(limits);
        error = !stopped.isEmpty() ? stopped : xml.hasError() || why.isEmpty() ? xmltvReaderError(xml) : why;
        failed = true;
        return false;
    }

    qsizetype bucketFor(QStringView key)
    {
        if (lastBucket >= 0 && lastKey == key)
            return lastBucket;
        lastKey = key.toString();
        auto it = bucketOf.constFind(lastKey);
        if (it == bucketOf.cend()) {
            it = bucketOf.insert(lastKey, buckets.size());
            buckets.append(QList<EpgProgrammeBean>());
        }
        lastBucket = *it;
        return lastBucket;
    }

    bool startElement()
    {
        ++depth;
        if (depth == 1) {
            rootSeen = true;
        } else if (depth == 2) {
            const QStringView name = xml.name();
            childKept = false;
            if (name == u"channel") {
                kind = Kind::Channel;
                channel = EpgChannelBean();
                channel.id = xml.attributes().value(QLatin1StringView("id")).toString();
                if (!budget.spendEntry() || !budget.spendText(channel.id.size()))
                    return fail({});
            } else if (name == u"programme") {
                kind = Kind::Programme;
                const QXmlStreamAttributes attributes = xml.attributes();
                QString timeError;
                const std::optional<qint64> start = parseXmltvTime(attributes.value(QLatin1StringView("start")),
                                                                   &timeError);
                const std::optional<qint64> stop = start ? parseXmltvTime(attributes.value(QLatin1StringView("stop")),
                                                                          &timeError)
                                                         : std::nullopt;
                if (!start || !stop) {
                    error = timeError;
                    failed = true;
                    return false;
                }
                programme = EpgProgrammeBean{*start, *stop, {}};
                if (!budget.spendEntry())
                    return fail({});
                programmeBucket = bucketFor(attributes.value(QLatin1StringView("channel")));
            } else {
                kind = Kind::Other;
            }
        } else if (depth == 3 && !childKept && !kept) {
            if (kind == Kind::Channel && xml.name() == u"display-name")
                kept = &channel.displayName;
            else if (kind == Kind::Programme && xml.name() == u"title")
                kept = &programme.title;
        }
        return true;
    }

    void endElement()
    {
        if (kept && depth == 3) {
            // A text comes in several pieces around references: one string of its full size.
            if (!keptText.isEmpty())
                *kept = QStringView(keptText).toString();
            keptText.resize(0); // its room is kept for the next text
            kept = nullptr;
            childKept = true;
        }
        if (depth == 2) {
            if (kind == Kind::Channel)
                guide.channels.append(std::move(channel));
            else if (kind == Kind::Programme)
                buckets[programmeBucket].append(std::move(programme));
            kind = Kind::None;
        }
        --depth;
        if (depth == 0)
            rootClosed = true;
    }

    // Reads the tokens of the input added so far. False once the document is refused.
    bool read()
    {
        while (!rootClosed) {
            if (budget.cancelled())
                return fail({});
            switch (xml.readNext()) {
            case QXmlStreamReader::StartElement:
                if (!startElement())
                    return false;
                break;
            case QXmlStreamReader::EndElement:
                endElement();
                break;
            case QXmlStreamReader::Characters:
            case QXmlStreamReader::EntityReference:
                if (kept) {
                    const QStringView text = xml.text();
                    if (!budget.spendText(text.size()))
                        return fail({});
                    keptText.append(text);
                }
                break;
            case QXmlStreamReader::DTD:
                if (xmltvHasInternalSubset(xml.text()))
                    return fail(u"a document type declaration with an internal subset is not accepted (line %1)"_s.arg(
                        xml.lineNumber()));
                break;
            case QXmlStreamReader::Invalid:
                // The input ran out inside the document: more may come.
                return xml.error() == QXmlStreamReader::PrematureEndOfDocumentError || fail({});
            default:
                break;
            }
        }
        return true;
    }

    // Reads what follows the root element up to the document's end. False once it is refused.
    bool readEnd()
    {
        while (!ended) {
            if (budget.cancelled())
                return fail({});
            switch (xml.readNext()) {
            case QXmlStreamReader::EndDocument:
                ended = true;
                break;
            case QXmlStreamReader::Invalid:
                return xml.error() == QXmlStreamReader::PrematureEndOfDocumentError || fail({});
            default:
                break;
            }
        }
        return true;
    }

    bool add(const QByteArray &piece)
    {
        if (failed)
            return false;
        if (piece.isEmpty())
            return true;
        if (ended) {
            // Read past a megabyte after the root element, the document ended: only white
            // space may follow.
            for (const char c : piece)
                if (c != ' ' && c != '\t' && c != '\n' && c != '\r')
                    return fail(u"Extra content at end of document."_s);
            return true;
        }
        xml.addData(piece);
        if (rootClosed) {
            trailing += piece.size();
            return trailing <= kTrailingBytes || readEnd();
        }
        return read();
    }

    std::optional<EpgGuideBean> finish(QString *why)
    {
        if (!failed) {
            // Only now is the end of the input known: the reader reads it as the document's end.
            if (!rootSeen)
                read();
            if (!failed && rootClosed)
                readEnd();
            if (!failed && !rootClosed)
                fail(rootSeen || xml.hasError() ? QString() : u"the document holds no element"_s);
            else if (!failed && !ended)
                fail({});
        }
        if (failed) {
            if (why)
                *why = error;
            return std::nullopt;
        }
        for (QList<EpgProgrammeBean> &bucket : buckets)
            std::stable_sort(bucket.begin(), bucket.end(),
                             [](const EpgProgrammeBean &a, const EpgProgrammeBean &b) { return a.start < b.start; });
        for (EpgChannelBean &c : guide.channels) {
            const auto it = bucketOf.constFind(c.id);
            if (it != bucketOf.cend())
                c.programmes = buckets.at(*it); // shared with every channel of the same id
        }
        return std::move(guide);
    }
};

XmltvGuideReader::XmltvGuideReader(const XmltvReadLimits &limits)
    : d(std::make_unique<State>(limits))
{
}

XmltvGuideReader::~XmltvGuideReader() = default;

bool XmltvGuideReader::add(const QByteArray &piece)
{
    return d->add(piece);
}

std::optional<EpgGuideBean> XmltvGuideReader::finish(QString *error)
{
    return d->finish(error);
}

QString XmltvGuideReader::error() const
{
    return d->error;
}
