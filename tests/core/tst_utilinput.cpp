/*
 * Checks how free text becomes query strings, passes or fails as a service address, path or name,
 * and ends up as a file path or file name. Slots ending in _data fill a table, and Qt Test runs
 * the slot of the same name once per row, fetching cells by column name. Query text is compared in
 * two ways: letter by letter, and by reading it back with serverParse, so that encoding is also
 * judged by what a receiver would see. The validators answer with a null string for accepted text
 * and a message key otherwise, while resolveUnderRoot answers with an empty optional when it
 * refuses.
 */
#include "core/util/pathutil.h"
#include "core/util/queryparam.h"
#include "core/util/validators.h"
#include "support/testregistry.h"

#include <QTest>
#include <QUrl>

using namespace Qt::StringLiterals;

namespace {
using Params = QList<std::pair<QString, std::optional<QString>>>;

// Reads a query the way a web server does: split on "&" and the first "=", "+" is a blank,
// then percent-decoding.
Params serverParse(const QString &query)
{
    Params out;
    // Empty parts are dropped, so a leading or doubled "&" adds no entry to the list.
    for (const QString &part : query.split(u'&', Qt::SkipEmptyParts)) {
        const qsizetype eq = part.indexOf(u'=');
        // The order matters: "+" becomes a blank before percent-decoding, so "a%2Bb" still yields
        // "a+b". Decoding first would produce a real plus and then turn it into a blank. Splitting
        // also comes before decoding, which keeps an encoded "&" or "=" inside its own part.
        auto decode = [](QString text) {
            text.replace(u'+', u' ');
            return QString::fromUtf8(QByteArray::fromPercentEncoding(text.toLatin1()));
        };
        // A part without "=" gets no value at all, which keeps "a" distinct from "a=", whose value
        // is an empty string.
        if (eq < 0)
            out.append({decode(part), std::nullopt});
        else
            out.append({decode(part.left(eq)), decode(part.mid(eq + 1))});
    }
    return out;
}
} // namespace

class QueryParamTest : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    // Both the key and the value are percent-encoded as UTF-8, and the result starts with "&" so
    // that it can be appended to an existing query.
    void exactText_data()
    {
        QTest::addColumn<QString>("key");
        QTest::addColumn<std::optional<QString>>("value");
        QTest::addColumn<QString>("expected");
        QTest::newRow("plain") << u"Static"_s << std::optional<QString>(u"true"_s) << u"&Static=true"_s;
        QTest::newRow("plus is encoded") << u"q"_s << std::optional<QString>(u"a+b"_s) << u"&q=a%2Bb"_s;
        // An empty optional leaves out the "=" too. The next two rows hold an optional that does
        // contain a string, so the "=" stays even when that string is empty or null.
        QTest::newRow("absent value is a bare key") << u"Static"_s << std::optional<QString>() << u"&Static"_s;
        QTest::newRow("empty value") << u"k"_s << std::optional<QString>(u""_s) << u"&k="_s;
        QTest::newRow("null text counts as empty") << u"k"_s << std::optional<QString>(QString()) << u"&k="_s;
        QTest::newRow("unreserved stay") << u"a-b_c.d~"_s << std::optional<QString>(u"Z9-_.~"_s)
                                         << u"&a-b_c.d~=Z9-_.~"_s;
        QTest::newRow("key is encoded") << u"a&b=c"_s << std::optional<QString>(u"1"_s) << u"&a%26b%3Dc=1"_s;
        // One character becomes three escapes because its UTF-8 form has three bytes, E7 94 B5.
        QTest::newRow("utf-8") << u"t"_s << std::optional<QString>(u"电"_s) << u"&t=%E7%94%B5"_s;
    }
    void exactText()
    {
        QFETCH(QString, key);
        QFETCH(std::optional<QString>, value);
        QFETCH(QString, expected);
        QCOMPARE(toQueryParam(key, value), expected);
    }

    // Puts a difficult value between two fixed parameters and reads the whole address back. The
    // list must hold exactly three pairs with the value unchanged; a raw "&" in the first row
    // would give a fourth pair and shorten the value to "1".
    void valueCannotAddOrChangeParameters_data()
    {
        QTest::addColumn<QString>("value");
        QTest::newRow("ampersand adds a key") << u"1&api_key=stolen"_s;
        QTest::newRow("plus reads as blank") << u"a+b"_s;
        QTest::newRow("equals and hash") << u"x=y#frag"_s;
        // The percent sign itself has to be encoded as %25. Left alone, the text would be decoded
        // to "&api_key=x" and no longer equal the input.
        QTest::newRow("already encoded text") << u"%26api_key%3Dx"_s;
        QTest::newRow("blanks and non-ASCII") << u"电影 1 / 2?"_s;
    }
    void valueCannotAddOrChangeParameters()
    {
        QFETCH(QString, value);
        const QString address = u"http://127.0.0.1:8096/Videos/9/stream?Static=true"_s
                                + toQueryParam(u"MediaSourceId"_s, value) + toQueryParam(u"api_key"_s, u"tok"_s);
        // StrictMode reports malformed text as invalid, where the tolerant mode would repair it
        // and hide an encoding mistake.
        const QUrl url(address, QUrl::StrictMode);
        QVERIFY2(url.isValid(), qPrintable(url.errorString()));
        const Params expected{{u"Static"_s, u"true"_s}, {u"MediaSourceId"_s, value}, {u"api_key"_s, u"tok"_s}};
        // FullyEncoded hands over the query with its escapes intact, so serverParse does the only
        // decoding. Text decoded beforehand could be split at characters that belong to the value.
        QCOMPARE(serverParse(url.query(QUrl::FullyEncoded)), expected);
    }

    void queryStringKeepsOrder()
    {
        // Unlike a single parameter, the joined string has no "&" in front; a missing value still
        // gives a bare key and an empty one keeps its "=".
        const QString query = toQueryString({{u"b"_s, u"2"_s}, {u"a"_s, std::nullopt}, {u"c"_s, u""_s}});
        QCOMPARE(query, u"b=2&a&c="_s);
        QCOMPARE(toQueryString({}), QString());
        // A first item with neither key nor value adds no text, yet the separator before the
        // second item remains, hence the leading "&".
        QCOMPARE(toQueryString({{QString(), std::nullopt}, {u"x"_s, u"1"_s}}), u"&x=1"_s);
    }
};

// Calls to the tested functions carry "::" where a slot has the same name. Inside the class the
// slot hides the free function, and an unqualified call would not compile.
class ValidatorsTest : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    void validateServiceUrl_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<QString>("expected");
        // Blank input has its own key, service_edit, apart from service_illegal for text that is
        // present but unusable. A null expected string means the address is accepted.
        QTest::newRow("empty") << QString() << u"service_edit"_s;
        QTest::newRow("blanks") << u" \t "_s << u"service_edit"_s;
        QTest::newRow("ftp") << u"ftp://x"_s << u"service_illegal"_s;
        QTest::newRow("https") << u"https://emby.example.org:8920"_s << QString();
        QTest::newRow("http with blanks and path") << u"  http://192.168.1.20:8096/emby/ "_s << QString();
        QTest::newRow("scheme in capitals") << u"HTTPS://Host"_s << QString();
        QTest::newRow("IPv6 host") << u"http://[::1]:8096"_s << QString();
        QTest::newRow("no scheme") << u"emby.example.org"_s << u"service_illegal"_s;
        QTest::newRow("no host") << u"http://"_s << u"service_illegal"_s;
        // With a single slash "emby" is parsed as a path, so the address has a valid scheme but no
        // host.
        QTest::newRow("scheme only with path") << u"https:/emby"_s << u"service_illegal"_s;
        QTest::newRow("blank inside") << u"http://exa mple.org"_s << u"service_illegal"_s;
        QTest::newRow("local file") << u"file:///etc/passwd"_s << u"service_illegal"_s;
        QTest::newRow("script") << u"javascript:alert(1)"_s << u"service_illegal"_s;
        // The scheme must match as a whole; a test for text starting with "http" would let this
        // row through.
        QTest::newRow("http look-alike") << u"httpx://host"_s << u"service_illegal"_s;
    }
    void validateServiceUrl()
    {
        QFETCH(QString, text);
        QFETCH(QString, expected);
        const QString result = ::validateServiceUrl(text);
        QCOMPARE(result, expected);
        // QString compares null and empty as equal, so the comparison above cannot tell them
        // apart. Callers that test isNull() need a real null on success.
        QCOMPARE(result.isNull(), expected.isNull());
        // isHttpUrl has to agree with the validator on each row, including the blank ones, where
        // it must give false.
        QCOMPARE(isHttpUrl(text), expected.isNull());
    }

    void isLocalPath_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<bool>("local");
        QTest::newRow("blank") << u"  "_s << false;
        QTest::newRow("unix path") << u"/home/me/tvbox.json"_s << true;
        QTest::newRow("unix path with blanks around") << u"  /srv/a.json "_s << true;
        QTest::newRow("drive with backslash") << u"C:\\tv\\a.json"_s << true;
        QTest::newRow("drive with slash, small letter") << u"d:/tv/a.json"_s << true;
        QTest::newRow("network share") << u"\\\\nas\\tv\\a.json"_s << true;
        // A drive letter counts only when a slash or backslash follows the colon. Likewise a
        // single leading backslash is not enough, while two mark a network share.
        QTest::newRow("drive letter only") << u"C:"_s << false;
        QTest::newRow("relative") << u"tv/a.json"_s << false;
        QTest::newRow("one backslash") << u"\\tv"_s << false;
        QTest::newRow("http address") << u"http://host/a.json"_s << false;
        QTest::newRow("file address") << u"file:///a.json"_s << false;
    }
    void isLocalPath()
    {
        QFETCH(QString, text);
        QFETCH(bool, local);
        QCOMPARE(::isLocalPath(text), local);
    }

    void validateName_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<QString>("expected");
        QTest::newRow("null") << QString() << u"name_edit"_s;
        QTest::newRow("empty") << u""_s << u"name_edit"_s;
        QTest::newRow("blanks") << u" \n\t"_s << u"name_edit"_s;
        QTest::newRow("a name") << u"Home Emby"_s << QString();
        QTest::newRow("name with blanks around") << u"  客厅 "_s << QString();
    }
    void validateName()
    {
        QFETCH(QString, text);
        QFETCH(QString, expected);
        const QString result = ::validateName(text);
        QCOMPARE(result, expected);
        QCOMPARE(result.isNull(), expected.isNull());
    }
};

class PathUtilTest : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    // The result starts at "/" whatever the input: outer blanks go, repeated slashes collapse and
    // dot segments are resolved. A trailing slash survives.
    void normalizePath_data()
    {
        QTest::addColumn<QString>("path");
        QTest::addColumn<QString>("expected");
        QTest::newRow("empty") << QString() << u"/"_s;
        QTest::newRow("blanks") << u"   "_s << u"/"_s;
        QTest::newRow("root") << u"/"_s << u"/"_s;
        QTest::newRow("only slashes") << u"///"_s << u"/"_s;
        QTest::newRow("no leading slash, doubled slashes") << u"movies//2024///a.mkv"_s << u"/movies/2024/a.mkv"_s;
        QTest::newRow("trimmed, trailing slash kept") << u" /a//b/ "_s << u"/a/b/"_s;
        // "." is dropped and ".." removes the segment before it, so /a/./b/../c loses "b" and
        // becomes /a/c.
        QTest::newRow("dot segments") << u"/a/./b/../c"_s << u"/a/c"_s;
        // Surplus ".." segments are discarded here, not refused; resolveUnderRoot treats them
        // differently.
        QTest::newRow("cannot climb above root") << u"/../../etc/passwd"_s << u"/etc/passwd"_s;
        QTest::newRow("climb to root") << u"a/.."_s << u"/"_s;
        // Only a segment that is exactly "." or ".." is special, so names that merely begin with
        // dots are kept.
        QTest::newRow("dots inside names stay") << u"/a/...b/..c"_s << u"/a/...b/..c"_s;
        QTest::newRow("blanks inside stay") << u"/My Movies/a b.mkv"_s << u"/My Movies/a b.mkv"_s;
    }
    void normalizePath()
    {
        QFETCH(QString, path);
        QFETCH(QString, expected);
        QCOMPARE(PathUtil::normalizePath(path), expected);
    }

    void resolveUnderRoot_data()
    {
        QTest::addColumn<QString>("root");
        QTest::addColumn<QString>("relative");
        QTest::addColumn<std::optional<QString>>("expected");
        const auto in = [](const char *p) { return std::optional<QString>(QString::fromUtf8(p)); };
        const std::optional<QString> refused;
        QTest::newRow("child") << u"/srv/media"_s << u"tv/a.mkv"_s << in("/srv/media/tv/a.mkv");
        QTest::newRow("leading slash counts from root")
            << u"/srv/media"_s << u"/tv/a.mkv"_s << in("/srv/media/tv/a.mkv");
        // An empty relative path is valid and means the root itself, without a trailing slash.
        QTest::newRow("empty gives root") << u"/srv/media"_s << QString() << in("/srv/media");
        QTest::newRow("inner climb") << u"/srv/media"_s << u"tv/../film/b.mkv"_s << in("/srv/media/film/b.mkv");
        QTest::newRow("climb out") << u"/srv/media"_s << u"../secret"_s << refused;
        // Depth decides, not the mere presence of "..": "tv" goes one level down and two climbs go
        // two up, ending above the root. The "inner climb" row returns only to the root and is
        // accepted.
        QTest::newRow("climb out after a child") << u"/srv/media"_s << u"tv/../../secret"_s << refused;
        // The path resolves to /srv/media2/x, which begins with the text "/srv/media". Containment
        // therefore has to be checked at a segment boundary, not by plain prefix.
        QTest::newRow("sibling with the same prefix") << u"/srv/media"_s << u"../media2/x"_s << refused;
        QTest::newRow("root with trailing slash") << u"/srv/media/"_s << u"x"_s << in("/srv/media/x");
        QTest::newRow("filesystem root") << u"/"_s << u"etc/x"_s << in("/etc/x");
        // Clamping at "/" would turn this into /etc/x, so the climb must be noticed before or
        // apart from such cleaning.
        QTest::newRow("climb above filesystem root") << u"/"_s << u"../etc/x"_s << refused;
        // The _s literal keeps its full length, so the string has three characters with NUL in the
        // middle and does not end at "a".
        QTest::newRow("NUL in name") << u"/srv/media"_s << u"a\0b"_s << refused;
        QTest::newRow("blank root") << u" "_s << u"a"_s << refused;
    }
    void resolveUnderRoot()
    {
        QFETCH(QString, root);
        QFETCH(QString, relative);
        QFETCH(std::optional<QString>, expected);
        QCOMPARE(PathUtil::resolveUnderRoot(root, relative), expected);
    }

    void sanitizeFileName_data()
    {
        QTest::addColumn<QString>("name");
        QTest::addColumn<QString>("expected");
        QTest::newRow("ordinary") << u"Tavolen_1.2.0_120.dmg"_s << u"Tavolen_1.2.0_120.dmg"_s;
        // Slashes become "_" giving ".._.._etc_passwd", and stripping the leading dots leaves
        // "_.._etc_passwd". Inner dots are harmless to the expected name and stay.
        QTest::newRow("climbing path") << u"../../etc/passwd"_s << u"_.._etc_passwd"_s;
        QTest::newRow("windows separators and reserved") << u"a\\b:c*?\"<>|.txt"_s << u"a_b_c______.txt"_s;
        QTest::newRow("control characters") << u"a\nb\u007f"_s << u"a_b_"_s;
        // Stripping dots and blanks from the ends leaves nothing, so the caller's fallback is
        // used.
        QTest::newRow("dot dot") << u".."_s << u"fallback"_s;
        QTest::newRow("blank") << u"  "_s << u"fallback"_s;
        QTest::newRow("dots and blanks at ends") << u" .hidden. "_s << u"hidden"_s;
        QTest::newRow("non-ASCII kept") << u"电影 1.mkv"_s << u"电影 1.mkv"_s;
    }
    void sanitizeFileName()
    {
        QFETCH(QString, name);
        QFETCH(QString, expected);
        QCOMPARE(PathUtil::sanitizeFileName(name, u"fallback"_s), expected);
    }

    void sanitizeFileNameCapsLengthWithoutSplittingCharacters()
    {
        const QString emoji = u"😀"_s; // two UTF-16 units
        // The leading "a" shifts the pairs to odd positions: the name has 1 + 150 * 2 = 301 units,
        // and a cut at 200 would fall inside the 100th emoji. Dropping that half leaves 1 + 99 * 2
        // = 199.
        const QString name = u"a"_s + emoji.repeated(150);
        const QString out = PathUtil::sanitizeFileName(name, u"x"_s);
        QVERIFY(out.size() <= 200);
        QVERIFY(!out.back().isHighSurrogate());
        QCOMPARE(out, u"a"_s + emoji.repeated(99));
    }
};

// Q_OBJECT classes defined in a .cpp need their generated meta-object code included in the same
// file, which is why the .moc include must stay at the end.
TEST_CLASS(QueryParamTest);
TEST_CLASS(ValidatorsTest);
TEST_CLASS(PathUtilTest);
#include "tst_utilinput.moc"
