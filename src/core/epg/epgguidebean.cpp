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

// The text of the element the reader stands on, child elements' text included; leaves the
// reader on its end element.
QString xmltvElementText(QXmlStreamReader &xml)
{
    return xml.readElementText(QXmlStreamReader::IncludeChildElements);
}

// Reads the children of the current element, keeping the text of the first one named `child`.
QString xmltvFirstChildText(QXmlStreamReader &xml, QStringView child)
{
    QString text;
    bool found = false;
    while (xml.readNextStartElement()) {
        if (!found && xml.name() == child) {
            text = xmltvElementText(xml);
            found = true;
        } else {
            xml.skipCurrentElement();
        }
    }
    return text;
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

std::optional<EpgGuideBean> EpgGuideBean::parseXmltv(const QByteArray &bytes, QString *error)
{
    // Through a device the reader decodes a few kilobytes at a time; handed the bytes themselves it
    // decodes the whole document into one string first (twice the body's size in UTF-16).
    QBuffer device;
    device.setData(bytes); // shared, not copied
    device.open(QIODevice::ReadOnly);
    QXmlStreamReader xml(&device);
    // The reader never loads an external DTD or entity; internal entities may expand this far.
    xml.setEntityExpansionLimit(kEntityExpansionLimit);
    if (!xml.readNextStartElement()) {
        xmltvFail(error, xml.hasError() ? xmltvReaderError(xml) : u"the document holds no element"_s);
        return std::nullopt;
    }

    EpgGuideBean guide;
    // Programmes by their "channel" value; matched to the channel elements at the end, since a
    // programme may come before its channel.
    QHash<QString, QList<EpgProgrammeBean>> buckets;
    QString timeError;
    while (xml.readNextStartElement()) {
        const QStringView name = xml.name();
        if (name == u"channel") {
            EpgChannelBean channel;
            channel.id = xml.attributes().value(QLatin1StringView("id")).toString();
            channel.displayName = xmltvFirstChildText(xml, u"display-name");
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
            EpgProgrammeBean programme{*start, *stop, xmltvFirstChildText(xml, u"title")};
            buckets[attributes.value(QLatin1StringView("channel")).toString()].append(std::move(programme));
        } else {
            xml.skipCurrentElement();
        }
    }
    while (!xml.hasError() && !xml.atEnd())
        xml.readNext();
    if (xml.hasError()) {
        xmltvFail(error, xmltvReaderError(xml));
        return std::nullopt;
    }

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
