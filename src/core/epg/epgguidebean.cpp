#include "core/epg/epgguidebean.h"

#include <QBuffer>
#include <QHash>
#include <QXmlStreamReader>

#include <algorithm>

using namespace Qt::StringLiterals;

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

// Reads the element the reader stands on up to its end element, appending the text inside it
// (child elements' text included, as QXmlStreamReader::readElementText gives it) to `text` when
// one is given. False when the document breaks or the budget ends first.
bool xmltvReadElement(QXmlStreamReader &xml, QString *text, XmltvBudget &budget)
{
    int depth = 1;
    while (depth > 0) {
        if (budget.cancelled())
            return false;
        switch (xml.readNext()) {
        case QXmlStreamReader::StartElement:
            ++depth;
            break;
        case QXmlStreamReader::EndElement:
            --depth;
            break;
        case QXmlStreamReader::Characters:
        case QXmlStreamReader::EntityReference:
            if (text) {
                if (!budget.spendText(xml.text().size()))
                    return false;
                *text += xml.text();
            }
            break;
        case QXmlStreamReader::Invalid:
            return false;
        default:
            break;
        }
    }
    return true;
}

// Reads the children of the current element into `text`, keeping the text of the first one named
// `child`. False when the document breaks or the budget ends first.
bool xmltvFirstChildText(QXmlStreamReader &xml, QStringView child, QString &text, XmltvBudget &budget)
{
    bool found = false;
    while (xml.readNextStartElement()) {
        const bool keep = !found && xml.name() == child;
        if (!xmltvReadElement(xml, keep ? &text : nullptr, budget))
            return false;
        found = found || keep;
    }
    return !xml.hasError();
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
    const qint64 offsetMinutes = zone.sliced(1, 2).toLongLong() * 60 + zone.sliced(3, 2).toLongLong();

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
    // Through a device the reader decodes a few kilobytes at a time; handed the bytes themselves it
    // decodes the whole document into one string first (twice the body's size in UTF-16).
    QBuffer device;
    device.setData(bytes); // shared, not copied
    device.open(QIODevice::ReadOnly);
    QXmlStreamReader xml(&device);
    // The reader never loads an external DTD or entity.
    xml.setEntityExpansionLimit(kEntityExpansionLimit);
    XmltvBudget budget(limits);
    const auto refuse = [&](const QString &why) -> std::optional<EpgGuideBean> {
        const QString stopped = budget.stopReason(limits);
        xmltvFail(error, !stopped.isEmpty() ? stopped : xml.hasError() ? xmltvReaderError(xml) : why);
        return std::nullopt;
    };

    // The prolog, up to the root element.
    while (!xml.atEnd() && xml.readNext() != QXmlStreamReader::StartElement) {
        if (xml.tokenType() == QXmlStreamReader::DTD && xmltvHasInternalSubset(xml.text()))
            return refuse(u"a document type declaration with an internal subset is not accepted (line %1)"_s.arg(
                xml.lineNumber()));
    }
    if (!xml.isStartElement())
        return refuse(u"the document holds no element"_s);

    EpgGuideBean guide;
    // Programmes by their "channel" value; matched to the channel elements at the end, since a
    // programme may come before its channel.
    QHash<QString, QList<EpgProgrammeBean>> buckets;
    QString timeError;
    while (xml.readNextStartElement()) {
        if (budget.cancelled())
            return refuse({});
        const QStringView name = xml.name();
        if (name == u"channel") {
            EpgChannelBean channel;
            channel.id = xml.attributes().value(QLatin1StringView("id")).toString();
            if (!budget.spendEntry() || !budget.spendText(channel.id.size())
                || !xmltvFirstChildText(xml, u"display-name", channel.displayName, budget))
                return refuse({});
            guide.channels.append(std::move(channel));
        } else if (name == u"programme") {
            const QXmlStreamAttributes attributes = xml.attributes();
            const std::optional<qint64> start = parseXmltvTime(attributes.value(QLatin1StringView("start")),
                                                               &timeError);
            const std::optional<qint64> stop = start ? parseXmltvTime(attributes.value(QLatin1StringView("stop")),
                                                                      &timeError)
                                                     : std::nullopt;
            if (!start || !stop) {
                xmltvFail(error, timeError);
                return std::nullopt;
            }
            EpgProgrammeBean programme{*start, *stop, {}};
            if (!budget.spendEntry() || !xmltvFirstChildText(xml, u"title", programme.title, budget))
                return refuse({});
            buckets[attributes.value(QLatin1StringView("channel")).toString()].append(std::move(programme));
        } else if (!xmltvReadElement(xml, nullptr, budget)) {
            return refuse({});
        }
    }
    while (!xml.hasError() && !xml.atEnd())
        xml.readNext();
    if (xml.hasError())
        return refuse({});

    for (auto it = buckets.begin(); it != buckets.end(); ++it)
        std::stable_sort(it->begin(), it->end(),
                         [](const EpgProgrammeBean &a, const EpgProgrammeBean &b) { return a.start < b.start; });
    for (EpgChannelBean &channel : guide.channels) {
        const auto it = buckets.constFind(channel.id);
        if (it != buckets.cend())
            channel.programmes = *it; // shared with every channel of the same id
    }
    return guide;
}
