// The peer of bench_epg: a plain libxml2 program that reads an XMLTV guide with xmlTextReader and
// builds the records the program builds (channels with their first display name, programmes with
// start, stop and first title, bucketed by channel id, sorted by start, shared by the channels
// of one id), in UTF-8 strings.
//
//   bench_epg_libxml2 GUIDE      (a file, gzip or not; "-" reads standard input)
//
// Prints "<channels> <programmes> <peak resident KiB>" (its own VmHWM at the end).
#include <libxml/xmlreader.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

namespace {

struct Programme
{
    long long start = 0;
    long long stop = 0;
    std::string title;
};

// programmes stays null when no programme names this id. Channels with the same id point to one
// const vector.
struct Channel
{
    std::string id;
    std::string displayName;
    std::shared_ptr<const std::vector<Programme>> programmes;
};

// Days from 1970-01-01 in the Gregorian calendar. Years are counted from March, which puts the
// leap day last, and grouped into 400-year eras of 146097 days. For 1970-01-01: y = 1969, era 4,
// yoe 369, doy 306, doe 135080, and 4 * 146097 + 135080 - 719468 = 0.
long long daysFromCivil(long long y, long long m, long long d)
{
    y -= m <= 2 ? 1 : 0;
    const long long era = (y >= 0 ? y : y - 399) / 400;
    const long long yoe = y - era * 400;
    const long long doy = (153 * (m + (m > 2 ? -3 : 9)) + 2) / 5 + d - 1;
    const long long doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;
    return era * 146097 + doe - 719468;
}

// Rounds down where C++ division rounds towards zero: floorDiv(-1, 12) is -1, not 0. The month
// roll-over in xmltvTime() relies on this.
long long floorDiv(long long a, long long b)
{
    return a / b - ((a % b != 0 && (a < 0) != (b < 0)) ? 1 : 0);
}

// One non-digit turns the whole field into 0, as does empty text. Callers pass at most four
// characters, so v cannot overflow.
long long number(std::string_view s)
{
    long long v = 0;
    for (const char c : s) {
        if (c < '0' || c > '9')
            return 0;
        v = v * 10 + (c - '0');
    }
    return v;
}

bool space(char c)
{
    return c == ' ' || c == '\t' || c == '\n' || c == '\r';
}

// "yyyyMMddHHmmss +hhmm" as seconds since the epoch, fields rolling over.
std::optional<long long> xmltvTime(std::string_view text)
{
    std::string_view parts[2];
    int count = 0;
    for (std::size_t i = 0; i < text.size();) {
        while (i < text.size() && space(text[i]))
            ++i;
        std::size_t j = i;
        while (j < text.size() && !space(text[j]))
            ++j;
        if (j > i) {
            // Words after the second are counted but not stored, so the check below can reject
            // them.
            if (count < 2)
                parts[count] = text.substr(i, j - i);
            ++count;
        }
        i = j;
    }
    // The length check keeps every substr below in range; the digits themselves are not checked
    // here.
    if (count != 2 || parts[0].size() != 14)
        return std::nullopt;
    const std::string_view z = parts[1];
    const auto digit = [](char c) { return c >= '0' && c <= '9'; };
    if (z.size() != 5 || (z[0] != '+' && z[0] != '-') || !digit(z[1]) || !digit(z[2]) || !digit(z[3]) || !digit(z[4]))
        return std::nullopt;
    const std::string_view s = parts[0];
    // Month 13 becomes 12 here and rolls to January of the next year; month 00 becomes -1 and
    // rolls to December of the year before. The day is added to the first of the month, so 31
    // April comes out as 1 May.
    const long long month = number(s.substr(4, 2)) - 1;
    const long long years = number(s.substr(0, 4)) + floorDiv(month, 12);
    const long long monthOfYear = month - floorDiv(month, 12) * 12 + 1;
    const long long days = daysFromCivil(years, monthOfYear, 1) + number(s.substr(6, 2)) - 1;
    // Subtracted at the end to reach UTC: 00:30 at +0100 is 23:30 on the previous day.
    const long long offset = (number(z.substr(1, 2)) * 60 + number(z.substr(3, 2))) * 60 * (z[0] == '+' ? 1 : -1);
    return days * 86400 + number(s.substr(8, 2)) * 3600 + number(s.substr(10, 2)) * 60 + number(s.substr(12, 2))
           - offset;
}

// A missing attribute and an empty one both give an empty string. libxml2 returns an allocated
// copy, which has to be freed here.
std::string attribute(xmlTextReaderPtr r, const char *name)
{
    xmlChar *v = xmlTextReaderGetAttribute(r, reinterpret_cast<const xmlChar *>(name));
    std::string out = v ? reinterpret_cast<const char *>(v) : "";
    xmlFree(v);
    return out;
}

// Returns -1 when the file cannot be opened or has no VmHWM line. strtol skips the padding and
// stops at the unit.
long peakKiB()
{
    FILE *f = std::fopen("/proc/self/status", "r");
    if (!f)
        return -1;
    char line[256];
    long kib = -1;
    while (std::fgets(line, sizeof line, f))
        if (std::strncmp(line, "VmHWM:", 6) == 0)
            kib = std::strtol(line + 6, nullptr, 10);
    std::fclose(f);
    return kib;
}

} // namespace

int main(int argc, char **argv)
{
    if (argc != 2) {
        std::fprintf(stderr, "usage: %s GUIDE|-\n", argv[0]);
        return 2;
    }
    xmlTextReaderPtr r = xmlReaderForFile(argv[1], nullptr, XML_PARSE_NONET);
    if (!r)
        return 1;
    std::vector<Channel> channels;
    // Maps a channel id to an index, not a pointer, because buckets reallocates as it grows.
    // Programmes may therefore come before their channel.
    std::unordered_map<std::string, std::size_t> bucketOf;
    std::vector<std::vector<Programme>> buckets;
    enum class Kind { None, Channel, Programme, Other } kind = Kind::None;
    Channel channel;
    Programme programme;
    std::size_t bucket = 0;
    // Where text goes while the reader is inside the first display-name or title, otherwise null.
    // It points into channel or programme, which live for the whole loop.
    std::string *kept = nullptr;
    // Set once the current record has had its display-name or title, so later ones, such as other
    // languages, are ignored.
    bool childKept = false;
    int rc = 0;
    // The reader returns 1 per node, 0 at the end and a negative value on a parse error, which is
    // checked after the loop.
    while ((rc = xmlTextReaderRead(r)) == 1) {
        const int type = xmlTextReaderNodeType(r);
        const int depth = xmlTextReaderDepth(r);
        if (type == XML_READER_TYPE_ELEMENT) {
            const char *name = reinterpret_cast<const char *>(xmlTextReaderConstLocalName(r));
            const bool empty = xmlTextReaderIsEmptyElement(r);
            if (depth == 1) {
                childKept = false;
                if (std::strcmp(name, "channel") == 0) {
                    kind = Kind::Channel;
                    channel = Channel{attribute(r, "id"), {}, {}};
                } else if (std::strcmp(name, "programme") == 0) {
                    kind = Kind::Programme;
                    const std::optional<long long> start = xmltvTime(attribute(r, "start"));
                    const std::optional<long long> stop = xmltvTime(attribute(r, "stop"));
                    if (!start || !stop) {
                        std::fprintf(stderr, "bad time\n");
                        return 1;
                    }
                    programme = Programme{*start, *stop, {}};
                    const auto [it, added] = bucketOf.try_emplace(attribute(r, "channel"), buckets.size());
                    if (added)
                        buckets.emplace_back();
                    bucket = it->second;
                } else {
                    kind = Kind::Other;
                }
            } else if (depth == 2 && !childKept && !kept && !empty) {
                if (kind == Kind::Channel && std::strcmp(name, "display-name") == 0)
                    kept = &channel.displayName;
                else if (kind == Kind::Programme && std::strcmp(name, "title") == 0)
                    kept = &programme.title;
            }
            // An empty element gets no end event, so its record is finished here.
            if (empty && depth == 1) {
                if (kind == Kind::Channel)
                    channels.push_back(std::move(channel));
                else if (kind == Kind::Programme)
                    buckets[bucket].push_back(std::move(programme));
                kind = Kind::None;
            } else if (empty && depth == 2 && !kept) {
                // An empty first title still counts as the first: <title/> followed by
                // <title>News</title> leaves the title empty.
                childKept = childKept || (kind == Kind::Channel && std::strcmp(name, "display-name") == 0)
                            || (kind == Kind::Programme && std::strcmp(name, "title") == 0);
            }
        } else if (type == XML_READER_TYPE_END_ELEMENT) {
            // An end event has the depth of its start, so elements nested inside a title do not
            // end the capture.
            if (kept && depth == 2) {
                kept = nullptr;
                childKept = true;
            }
            if (depth == 1) {
                if (kind == Kind::Channel)
                    channels.push_back(std::move(channel));
                else if (kind == Kind::Programme)
                    buckets[bucket].push_back(std::move(programme));
                kind = Kind::None;
            }
        } else if (kept && (type == XML_READER_TYPE_TEXT || type == XML_READER_TYPE_CDATA)) {
            // Appends because one title can arrive as several text and CDATA nodes. The reader
            // owns the value, so it is copied and not freed.
            kept->append(reinterpret_cast<const char *>(xmlTextReaderConstValue(r)));
        }
    }
    xmlFreeTextReader(r);
    // Exits without printing a result; bench_epg counts such a run as failed.
    if (rc != 0)
        return 1;
    std::vector<std::shared_ptr<const std::vector<Programme>>> sorted;
    sorted.reserve(buckets.size());
    for (std::vector<Programme> &b : buckets) {
        // Stable, so programmes with equal starts keep their file order.
        std::stable_sort(b.begin(), b.end(), [](const Programme &a, const Programme &c) { return a.start < c.start; });
        // Moving the bucket avoids a second copy of its programmes, which would raise the measured
        // peak. sorted keeps the indexes of buckets.
        sorted.push_back(std::make_shared<const std::vector<Programme>>(std::move(b)));
    }
    long long kept_programmes = 0;
    // Counts per channel: two channels sharing an id with 3 programmes add 6, and programmes whose
    // id has no channel add nothing.
    for (Channel &c : channels) {
        const auto it = bucketOf.find(c.id);
        if (it != bucketOf.end()) {
            c.programmes = sorted[it->second];
            kept_programmes += static_cast<long long>(c.programmes->size());
        }
    }
    // The peak is read while the records are still alive. bench_epg takes these three numbers by
    // position.
    std::printf("%zu %lld %ld\n", channels.size(), kept_programmes, peakKiB());
    return 0;
}
