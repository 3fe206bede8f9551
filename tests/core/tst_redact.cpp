/*
 * Checks that Redact replaces credential values with three asterisks and leaves the surrounding
 * text alone. It is exercised through three entry points: text for free-form messages, url for a
 * single address and headers for a map of header names and values. The first two are driven by
 * tables of input and expected output, and the header map is checked in the same slot as the
 * addresses.
 */
#include "core/log/redact.h"
#include "support/testregistry.h"

#include <QTest>

using namespace Qt::StringLiterals;

// What reaches a log, a toast or a dialog: credential values masked, the rest of the text kept.
class RedactTest : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    void textMasksSecrets_data()
    {
        QTest::addColumn<QString>("input");
        QTest::addColumn<QString>("expected");
        // The mask ends at the ampersand, so later parameters stay readable.
        QTest::newRow("api_key in a query")
            << u"GET http://h:8096/Items?api_key=abc123&x=1"_s << u"GET http://h:8096/Items?api_key=***&x=1"_s;
        QTest::newRow("token and sign") << u"a?token=t1&sign=s1&keep=2"_s << u"a?token=***&sign=***&keep=2"_s;
        // User info is cut out together with its at sign instead of being masked.
        QTest::newRow("user info") << u"open http://user:pw@h/x failed"_s << u"open http://h/x failed"_s;
        // Inside JSON the closing quote ends the value, so the result is still valid JSON.
        QTest::newRow("json password") << u"{\"password\":\"hunter2\",\"name\":\"n\"}"_s
                                       << u"{\"password\":\"***\",\"name\":\"n\"}"_s;
        // A header line is masked up to the line break, scheme word included; stopping at the
        // first blank would leave abc in the text.
        QTest::newRow("authorization line")
            << u"Authorization: Bearer abc\nAccept: */*"_s << u"Authorization: ***\nAccept: */*"_s;
        QTest::newRow("emby token line") << u"X-Emby-Token: abc"_s << u"X-Emby-Token: ***"_s;
        QTest::newRow("mediabrowser token")
            << u"MediaBrowser Client=\"a\", Token=\"abc\""_s << u"MediaBrowser Client=\"a\", Token=\"***\""_s;
        QTest::newRow("x-api-key line") << u"X-Api-Key: k1\nHost: h"_s << u"X-Api-Key: ***\nHost: h"_s;
        QTest::newRow("api-key line") << u"api-key:k2"_s << u"api-key:***"_s;
        QTest::newRow("x-access-key line") << u"  X-Access-Key : k3"_s << u"  X-Access-Key : ***"_s;
        QTest::newRow("proxy-authorization line")
            << u"Proxy-Authorization: Basic eA=="_s << u"Proxy-Authorization: ***"_s;
        QTest::newRow("x-api-key query") << u"http://h/a?x-api-key=k1&b=2"_s << u"http://h/a?x-api-key=***&b=2"_s;
        // The name matches despite its capitals and keeps its spelling in the output.
        QTest::newRow("api-key query") << u"http://h/a?b=2&Api-Key=k2"_s << u"http://h/a?b=2&Api-Key=***"_s;
        QTest::newRow("x-access-key query") << u"http://h/a?X-Access-Key=k3"_s << u"http://h/a?X-Access-Key=***"_s;
        // The word token with no value attached to it is not a match.
        QTest::newRow("plain words stay") << u"the token of the day"_s << u"the token of the day"_s;
    }
    void textMasksSecrets()
    {
        QFETCH(QString, input);
        QFETCH(QString, expected);
        QCOMPARE(Redact::text(input), expected);
    }

    void urlAndHeaders_data()
    {
        QTest::addColumn<QString>("address");
        QTest::addColumn<QString>("expected");
        QTest::newRow("api_key") << u"http://u:p@h:1/a?api_key=abc&x=1"_s << u"http://h:1/a?api_key=***&x=1"_s;
        QTest::newRow("x-api-key") << u"http://h/a?x-api-key=k&x=1"_s << u"http://h/a?x-api-key=***&x=1"_s;
        QTest::newRow("Api-Key") << u"http://h/a?Api-Key=k"_s << u"http://h/a?Api-Key=***"_s;
        QTest::newRow("x-access-key") << u"http://h/a?x-access-key=k"_s << u"http://h/a?x-access-key=***"_s;
        QTest::newRow("no query") << u"http://h/a/b.mkv"_s << u"http://h/a/b.mkv"_s;
    }
    void urlAndHeaders()
    {
        QFETCH(QString, address);
        QFETCH(QString, expected);
        QCOMPARE(Redact::url(address), expected);

        // This part does not depend on the row and is repeated for each one. Names stay as keys in
        // their original spelling, and an ordinary header such as User-Agent passes through
        // unmasked.
        const QMap<QString, QString> masked = Redact::headers({{u"X-Api-Key"_s, u"k1"_s},
                                                               {u"Api-Key"_s, u"k2"_s},
                                                               {u"x-access-key"_s, u"k3"_s},
                                                               {u"Cookie"_s, u"c"_s},
                                                               {u"User-Agent"_s, u"ua"_s}});
        QCOMPARE(masked.value(u"X-Api-Key"_s), u"***"_s);
        QCOMPARE(masked.value(u"Api-Key"_s), u"***"_s);
        QCOMPARE(masked.value(u"x-access-key"_s), u"***"_s);
        QCOMPARE(masked.value(u"Cookie"_s), u"***"_s);
        QCOMPARE(masked.value(u"User-Agent"_s), u"ua"_s);
    }
};

TEST_CLASS(RedactTest);

#include "tst_redact.moc"
