/*
 * Walks JSON with simdjson while holding each visited value to QJsonDocument's grammar, so that
 * false tells the caller to fall back to Qt. A ParserLease supplies the parser, iterate() opens
 * the body, and read() or check() consume the values, recursing through containers. Tokens are
 * views into the body, so it must stay alive and unchanged until decode(), text() or value() has
 * made Qt types of them.
 */
#include "core/json/fastjson.h"

#include "core/json/jsonutil.h"

#include <cmath>
#include <cstring>

namespace FastJson {

namespace {

// A simdjson parser serves one document at a time; the flag tells whether a lease is using this
// one.
struct ThreadParser
{
    od::parser parser;
    bool busy = false;
};

ThreadParser &threadState()
{
    thread_local ThreadParser state;
    return state;
}

bool isBlank(char c)
{
    return c == ' ' || c == '\t' || c == '\n' || c == '\r';
}

// A raw token can run on to the next structural character, as "12 " does before a comma. It starts
// at the value itself, so only its end needs trimming.
std::string_view trimmed(std::string_view token)
{
    while (!token.empty() && isBlank(token.back()))
        token.remove_suffix(1);
    return token;
}

bool isHex(char c)
{
    return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F');
}

// Expects a character that isHex() accepted; the last branch assumes an upper-case digit.
int hexValue(char c)
{
    if (c >= '0' && c <= '9')
        return c - '0';
    if (c >= 'a' && c <= 'f')
        return c - 'a' + 10;
    return c - 'A' + 10;
}

bool isAscii(std::string_view text)
{
    for (const char c : text)
        if (static_cast<unsigned char>(c) >= 0x80)
            return false;
    return true;
}

// QJsonDocument takes any ASCII character after a backslash as itself and "\u" with four hex
// digits; a backslash before a non-ASCII byte is left to it.
bool escapesAccepted(std::string_view s)
{
    // The search resumes behind each whole escape. In two backslashes followed by "n", the second
    // backslash belongs to the first escape and the "n" is plain text.
    for (size_t i = s.find('\\'); i != std::string_view::npos; i = s.find('\\', i)) {
        if (++i >= s.size())
            return false;
        const auto e = static_cast<unsigned char>(s[i++]);
        if (e == 'u') {
            if (i + 4 > s.size())
                return false;
            for (size_t k = 0; k < 4; ++k)
                if (!isHex(s[i + k]))
                    return false;
            i += 4;
        } else if (e >= 0x80) {
            return false;
        }
    }
    return true;
}

// Digits with an optional sign and fraction, short of any range limit: QJsonDocument takes these
// without a doubt, so the conversion that would tell need not run.
bool plainNumber(std::string_view t)
{
    size_t i = t.empty() || t[0] != '-' ? 0 : 1;
    const size_t first = i;
    while (i < t.size() && t[i] >= '0' && t[i] <= '9')
        ++i;
    const size_t digits = i - first;
    // False only means undecided, and number() then settles it. Up to 18 characters an integer
    // can't overflow 64 bits, whose limit has 19 digits. "-0.50" passes, "01" does not.
    if (digits == 0 || (digits > 1 && t[first] == '0') || t.size() > 18)
        return false;
    if (i == t.size())
        return true;
    if (t[i] != '.' || ++i == t.size())
        return false;
    while (i < t.size() && t[i] >= '0' && t[i] <= '9')
        ++i;
    return i == t.size();
}

bool scalar(od::value &value, od::json_type type, Token *out)
{
    // Taken before the value is consumed further down; the view points into the body.
    const std::string_view raw = trimmed(value.raw_json_token());
    out->raw = raw;
    out->escaped = false;
    switch (type) {
    case od::json_type::string: {
        if (raw.size() < 2 || raw.front() != '"' || raw.back() != '"')
            return false;
        // Taken, so that the iterator does not skip it: its skipping takes a string before ':'
        // for a key and then passes over whatever follows up to a closing bracket.
        od::raw_json_string taken;
        if (value.get_raw_json_string().get(taken))
            return false;
        out->kind = Kind::String;
        // Remembered so that decode() can convert a string without backslashes in one step.
        out->escaped = out->content().find('\\') != std::string_view::npos;
        return !out->escaped || escapesAccepted(out->content());
    }
    case od::json_type::number:
        out->kind = Kind::Number;
        // The cheap test comes first; only exponents, long numbers and unusual forms pay for the
        // full conversion.
        return plainNumber(raw) || !number(raw).isUndefined();
    case od::json_type::boolean:
        out->kind = Kind::Bool;
        // simdjson tells the type from the first character, so a misspelt "trve" also arrives as a
        // boolean; comparing the whole text settles it.
        return raw == "true" || raw == "false";
    case od::json_type::null:
        out->kind = Kind::Null;
        return raw == "null";
    default:
        return false;
    }
}

} // namespace

ParserLease::ParserLease()
{
    ThreadParser &state = threadState();
    // A lease taken while another is alive on this thread gets its own parser, because reusing the
    // shared one would invalidate the document being read.
    if (state.busy) {
        m_own = std::make_unique<od::parser>();
    } else {
        state.busy = true;
        m_shared = &state.parser;
    }
}

ParserLease::~ParserLease()
{
    // Only the lease that took the shared parser releases it; an inner one must leave the flag to
    // the outer. A lease has to end on the thread it began on, as the flag is per thread.
    if (m_shared)
        threadState().busy = false;
}

bool iterate(od::parser &parser, QByteArray &body, od::document *out)
{
    // QJsonDocument would see a byte order mark inside the list JsonUtil::parse wraps the text in.
    if (body.startsWith("\xEF\xBB\xBF"))
        return false;
    // A no-op when the body is ours alone and has the room after its end; a copy when it is shared.
    const qsizetype padded = body.size() + qsizetype(simdjson::SIMDJSON_PADDING);
    // The memset below writes behind size(), which only this reserved capacity permits. The size
    // itself stays the same.
    body.reserve(padded);
    // The parser may read the padding; give it defined bytes.
    std::memset(body.data() + body.size(), 0, simdjson::SIMDJSON_PADDING);
    return !parser.iterate(body.constData(), size_t(body.size()), size_t(padded)).get(*out);
}

bool read(od::value &value, Token *out, int depth)
{
    od::json_type type;
    if (value.type().get(type))
        return false;
    if (type == od::json_type::object || type == od::json_type::array) {
        out->kind = type == od::json_type::object ? Kind::Object : Kind::Array;
        out->raw = {};
        out->escaped = false;
        // This uses the container up, so a caller that wants its members must open it itself
        // instead of calling read().
        return check(value, depth);
    }
    return scalar(value, type, out);
}

bool check(od::value &value, int depth)
{
    od::json_type type;
    if (value.type().get(type))
        return false;
    switch (type) {
    case od::json_type::object: {
        od::object object;
        QByteArray scratch;
        // Containers at depths 0 to 63 are opened and one at depth 64 is refused, which bounds the
        // recursion. The callback ignores the name, but forEachMember() has still validated its
        // escapes.
        return depth < kMaxDepth && !value.get_object().get(object)
               && forEachMember(object, scratch,
                                [depth](std::string_view, od::value &v) { return check(v, depth + 1); });
    }
    case od::json_type::array: {
        od::array array;
        return depth < kMaxDepth && !value.get_array().get(array)
               && forEachElement(array, [depth](od::value &v) { return check(v, depth + 1); });
    }
    default: {
        Token t;
        return scalar(value, type, &t);
    }
    }
}

bool key(od::field &field, std::string_view *raw, bool *escaped)
{
    // The parser has found where the key's string ends; only its length is wanted here.
    const char *start = field.key().raw();
    const char *p = start;
    *escaped = false;
    // Relies on the closing quote being there. An escape is skipped as two characters, so an
    // escaped quote doesn't end the key.
    while (*p != '"') {
        if (*p == '\\') {
            *escaped = true;
            p += 2;
        } else {
            ++p;
        }
    }
    *raw = std::string_view(start, size_t(p - start));
    return !*escaped || escapesAccepted(*raw);
}

bool keyName(od::field &field, QByteArray &scratch, std::string_view *name)
{
    std::string_view raw;
    bool escaped = false;
    if (!key(field, &raw, &escaped))
        return false;
    if (!escaped) {
        *name = raw;
        return true;
    }
    QString decoded;
    if (!decode(raw, true, &decoded))
        return false;
    // The name now points into scratch, which the next escaped key overwrites; a caller that keeps
    // the name has to copy it.
    scratch = decoded.toUtf8();
    *name = std::string_view(scratch.constData(), size_t(scratch.size()));
    return true;
}

void appendUtf8(QString &out, std::string_view text)
{
    // ASCII bytes mean the same in Latin-1 and can be widened straight into the string.
    if (isAscii(text))
        out.append(QLatin1StringView(text.data(), qsizetype(text.size())));
    else
        out.append(QString::fromUtf8(text.data(), qsizetype(text.size())));
}

bool decode(std::string_view s, bool escaped, QString *out)
{
    if (!escaped) {
        *out = QString::fromUtf8(s.data(), qsizetype(s.size()));
        return true;
    }
    // Built apart from the result, so a faulty escape leaves the caller's string untouched.
    QString r;
    r.reserve(qsizetype(s.size()));
    size_t i = 0;
    while (i < s.size()) {
        const size_t slash = s.find('\\', i);
        // Copies the whole run up to the next backslash, or the rest when there is none.
        appendUtf8(r, s.substr(i, (slash == std::string_view::npos ? s.size() : slash) - i));
        if (slash == std::string_view::npos)
            break;
        i = slash + 1;
        if (i >= s.size())
            return false;
        const auto e = static_cast<unsigned char>(s[i++]);
        // Starts as the escaped character itself, so quotes, slashes and backslashes need no case
        // of their own.
        char16_t c = e;
        switch (e) {
        case 'b':
            c = 0x8;
            break;
        case 'f':
            c = 0xc;
            break;
        case 'n':
            c = 0xa;
            break;
        case 'r':
            c = 0xd;
            break;
        case 't':
            c = 0x9;
            break;
        case 'u':
            if (i + 4 > s.size())
                return false;
            c = 0;
            for (size_t k = 0; k < 4; ++k) {
                if (!isHex(s[i + k]))
                    return false;
                // Each digit shifts the earlier ones up by four bits: "00e9" passes through 0, 0,
                // 0xe and ends as 0xe9.
                c = static_cast<char16_t>((c << 4) | hexValue(s[i + k]));
            }
            i += 4;
            break;
        default:
            // Any other ASCII character stands for itself, as in QJsonDocument.
            if (e >= 0x80)
                return false;
            break;
        }
        // Appends one UTF-16 unit. The two halves of a surrogate pair arrive as separate escapes
        // and join up in the string; a lone half is kept.
        r.append(QChar(c));
    }
    *out = std::move(r);
    return true;
}

// An absent value reads as empty text, just like null, while a container answers false. Numbers
// are rendered from their parsed value, not their spelling, so "2.0" and "2" give the same text.
bool text(const Token &t, QString *out)
{
    switch (t.kind) {
    case Kind::Absent:
    case Kind::Null:
        out->clear();
        return true;
    case Kind::String:
        return decode(t.content(), t.escaped, out);
    case Kind::Number:
        *out = JsonUtil::toStr(number(t.raw));
        return true;
    case Kind::Bool:
        *out = t.raw == "true" ? QStringLiteral("true") : QStringLiteral("false");
        return true;
    default:
        return false;
    }
}

// Absent values and containers give Undefined, as does a string that can't be decoded.
QJsonValue value(const Token &t)
{
    switch (t.kind) {
    case Kind::Null:
        return QJsonValue(QJsonValue::Null);
    case Kind::Bool:
        return QJsonValue(t.raw == "true");
    case Kind::Number:
        return number(t.raw);
    case Kind::String: {
        QString s;
        return decode(t.content(), t.escaped, &s) ? QJsonValue(s) : QJsonValue(QJsonValue::Undefined);
    }
    default:
        return QJsonValue(QJsonValue::Undefined);
    }
}

QJsonValue number(std::string_view t)
{
    // QJsonDocument's number grammar: what it would not consume makes it reject the document.
    const size_t n = t.size();
    size_t i = 0;
    bool whole = true;
    const auto digit = [&t, n](size_t k) { return k < n && t[k] >= '0' && t[k] <= '9'; };
    if (i < n && t[i] == '-')
        ++i;
    // After a leading zero no further digits are taken, so "01" stops at the "1" and the length
    // test below rejects it.
    if (i < n && t[i] == '0')
        ++i;
    else
        while (digit(i))
            ++i;
    if (i < n && t[i] == '.') {
        ++i;
        for (; digit(i); ++i)
            whole = whole && t[i] == '0';
    }
    if (i < n && (t[i] == 'e' || t[i] == 'E')) {
        whole = false;
        ++i;
        if (i < n && (t[i] == '-' || t[i] == '+'))
            ++i;
        while (digit(i))
            ++i;
    }
    if (i != n)
        return QJsonValue(QJsonValue::Undefined);
    const QByteArray digits = QByteArray::fromRawData(t.data(), qsizetype(n));
    bool ok = false;
    // "2.00" counts as whole, but toLongLong() refuses the point and it goes on to the double
    // path, which still yields the integer 2. Integers too large for 64 bits take that path too.
    if (whole) {
        const qlonglong v = digits.toLongLong(&ok);
        if (ok)
            return QJsonValue(qint64(v));
    }
    const double d = digits.toDouble(&ok);
    if (!ok)
        return QJsonValue(QJsonValue::Undefined);
    // Qt keeps a whole number that fits 64 bits as an integer ("1e3", "2.0").
    if (std::isfinite(d) && d >= -0x1p63 && d < 0x1p63) {
        // The range test has to come first, since casting a double outside the range is undefined;
        // 2^63 itself is already too large. Casting back finds fractions: 2.5 becomes 2, differs
        // and stays a double.
        const auto v = static_cast<qint64>(d);
        if (static_cast<double>(v) == d)
            return QJsonValue(v);
    }
    return QJsonValue(d);
}

QJsonValue byQt(std::string_view json)
{
    // Wraps the caller's bytes without copying them, so they must stay valid throughout the call.
    return JsonUtil::parse(QByteArray::fromRawData(json.data(), qsizetype(json.size())));
}

} // namespace FastJson
