#pragma once

#include <QByteArray>
#include <QJsonValue>
#include <QString>

#include <simdjson.h>

#include <memory>
#include <string_view>

// Reading large answers with simdjson's on-demand parser straight into records, with every value
// coming out as QJsonDocument and the JsonUtil readers would give it.
//
// The two parsers accept different documents (QJsonDocument takes "\q", lone surrogates, ".5" and
// control characters in strings; simdjson does not look at values nobody reads, and passes over a
// value left unread by counting brackets). Every value is therefore read here and checked against
// QJsonDocument's grammar, and wherever the answer could differ a reader answers false: the caller
// then hands the whole answer to QJsonDocument. Strings are converted to QString only where the
// caller keeps them.
namespace FastJson {

namespace od = simdjson::ondemand;

// Containers nested deeper than this go to QJsonDocument (real answers nest a handful of levels).
inline constexpr int kMaxDepth = 64;

// The thread's parser, kept between answers so that its buffers are not faulted in again for each
// one (they stay as large as the largest answer read); a parser of its own while another answer of
// this thread is being read.
class ParserLease
{
public:
    ParserLease();
    ~ParserLease();
    Q_DISABLE_COPY_MOVE(ParserLease)
    od::parser &parser() { return m_own ? *m_own : *m_shared; }

private:
    od::parser *m_shared = nullptr;
    std::unique_ptr<od::parser> m_own;
};

// Opens `body` for reading; grows its allocation (never its size) for the parser's padding, which
// costs nothing when `body` is not shared and already has room.
bool iterate(od::parser &parser, QByteArray &body, od::document *out);

enum class Kind : quint8 { Absent, Null, Bool, Number, String, Object, Array };

// One value as found in the answer. Scalars keep their text in the input; containers only their kind.
struct Token
{
    Kind kind = Kind::Absent;
    bool escaped = false; // a string with backslash escapes
    std::string_view raw; // the value's text, quotes of a string included, blanks after it excluded

    std::string_view content() const { return raw.substr(1, raw.size() - 2); } // of a string
    bool isContainer() const { return kind == Kind::Object || kind == Kind::Array; }
};

// Reads one value: scalars into `out` (checked), containers checked throughout and passed over.
bool read(od::value &value, Token *out, int depth);
// Checks one value and everything in it against QJsonDocument's grammar.
bool check(od::value &value, int depth);
// The key of a field as text in the input; `escaped` when it has backslash escapes.
bool key(od::field &field, std::string_view *raw, bool *escaped);
// The key of a field as text: the input itself, or its decoded UTF-8 in `scratch` when it has escapes.
bool keyName(od::field &field, QByteArray &scratch, std::string_view *name);

// Calls f(od::value &) for each element; false when the array is faulty or f answers false.
template<typename F>
bool forEachElement(od::array &array, F &&f)
{
    for (auto element : array) {
        od::value v;
        if (std::move(element).get(v) || !f(v))
            return false;
    }
    return true;
}

// Calls f(std::string_view name, od::value &) for each member (names decoded through `scratch`);
// false when the object is faulty or f answers false.
template<typename F>
bool forEachMember(od::object &object, QByteArray &scratch, F &&f)
{
    for (auto member : object) {
        od::field field;
        std::string_view name;
        if (std::move(member).get(field) || !keyName(field, scratch, &name) || !f(name, field.value()))
            return false;
    }
    return true;
}

// The text of a string as QJsonDocument decodes it.
bool decode(std::string_view content, bool escaped, QString *out);
// The text of a scalar as JsonUtil::toStr gives it (null: empty text).
bool text(const Token &t, QString *out);
// A scalar as the QJsonValue QJsonDocument holds for it; Undefined where QJsonDocument rejects it.
QJsonValue value(const Token &t);
// A number as QJsonDocument stores it: an integer when it has no fraction and fits 64 bits, as Qt
// does; Undefined where QJsonDocument would reject the text.
QJsonValue number(std::string_view token);
// Any JSON text through QJsonDocument (the readers' own rules for what they leave to Qt).
QJsonValue byQt(std::string_view json);

// Appends UTF-8 `text` (valid, as the parser checked it) to `out` without a temporary for ASCII.
void appendUtf8(QString &out, std::string_view text);

} // namespace FastJson
