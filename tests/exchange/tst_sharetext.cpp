/*
 * Checks the share text format by crossing two implementations: LibraryShareText and ShareCipher
 * on one side, the openssl and base64 commands on the other. A share text is a prefix followed by
 * the Base64 of padded JSON under AES-256-CTR; sampleEntries() is the input and kSampleJson the
 * exact plaintext it must become. Further tests change the password, the key or the text and look
 * at the status and entry count that come back. The last ones take the JSON forms of the beans
 * alone, without encryption.
 */
#include "core/settings/settingservice.h"
#include "exchange/share/librarysharetext.h"
#include "exchange/share/sharecipher.h"
#include "library/records/librarybean.h"
#include "sharetools.h"
#include "support/testregistry.h"

#include <QJsonDocument>
#include <QJsonObject>
#include <QTest>

using namespace Qt::StringLiterals;

namespace {

const QByteArray kKey = SettingService::defaultLibraryShareKey().toUtf8();

// Pads to whole 16-byte blocks, each added byte holding the number of bytes added. 20 bytes get 12
// more of value 12, and 32 bytes get a full block of 16: the count is never 0, so the last byte
// can always be read as the count.
QByteArray pkcs7(QByteArray data)
{
    const int pad = 16 - static_cast<int>(data.size() % 16);
    data.append(pad, static_cast<char>(pad));
    return data;
}

QList<LibraryShareBean> sampleEntries()
{
    LibraryShareBean cms;
    cms.type = 1;
    cms.name = u"影视 CMS"_s;
    cms.url = u"https://cms.example/api.php/provide/vod"_s;
    LibraryShareBean live;
    live.type = 4;
    live.name = u"直播"_s;
    live.url = u"http://iptv.example/list.m3u"_s;
    live.is_adult = 1;
    live.user_agent = u"okhttp/4"_s;
    LibraryShareBean skipped;
    skipped.type = 9;
    skipped.name = u"not chosen"_s;
    skipped.selected = false;
    return {cms, live, skipped};
}

// The exact plaintext for sampleEntries(), without the entry that is not selected. It is compared
// as text, so key order, the missing white space, the unescaped slashes and the null for an unset
// user_agent all count. A change to the sample has to be matched here.
const QString kSampleJson =
    u"[{\"type\":1,\"name\":\"影视 CMS\",\"url\":\"https://cms.example/api.php/provide/vod\",\"is_main\":1,"
    "\"is_search\":1,\"is_adult\":0,\"user_agent\":null},{\"type\":4,\"name\":\"直播\",\"url\":"
    "\"http://iptv.example/list.m3u\",\"is_main\":1,\"is_search\":1,\"is_adult\":1,\"user_agent\":\"okhttp/4\"}]"_s;

// A share text made by the shell tools from a plaintext.
QString shellText(const QByteArray &plaintext, const QString &password, const QByteArray &key = kKey)
{
    // CTR is a stream mode and openssl adds no padding to it, so pkcs7() puts the padding on
    // beforehand. The counter block is asked of ShareCipher, not rebuilt here.
    const QByteArray cipher = ShareTools::run(u"openssl"_s,
                                              {u"enc"_s, u"-aes-256-ctr"_s, u"-nopad"_s, u"-K"_s,
                                               QString::fromLatin1(key.toHex()), u"-iv"_s,
                                               QString::fromLatin1(ShareCipher::counterBlock(password).toHex())},
                                              pkcs7(plaintext));
    if (cipher.isNull())
        return {};
    // -w0 keeps base64 from wrapping its output; a line break inside the Base64 makes a text
    // unreadable, as texts_data() shows.
    const QByteArray body = ShareTools::run(u"base64"_s, {u"-w0"_s}, cipher);
    return body.isNull() ? QString() : u"Tavolen_"_s + QString::fromLatin1(body);
}

// Wraps any plaintext, JSON or not, in a proper share text under kKey, so that texts_data() can
// reach the checks that come after decryption. Should encryption fail, the body becomes a question
// mark, which is no Base64, and the row fails instead of an empty optional being read.
QString textFor(const QString &plaintext, const QString &password = {})
{
    return u"Tavolen_"_s + ShareCipher::encryptShareText(plaintext, password, kKey).value_or(u"?"_s);
}

} // namespace

// The share text against the openssl and base64 tools, and the edges of passwords and texts.
class ShareTextTest : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    void passwords_data()
    {
        QTest::addColumn<QString>("password");
        QTest::newRow("empty") << QString();
        QTest::newRow("abc") << u"abc"_s;
        QTest::newRow("sixteen") << u"Ab3dEf6hIj9lMn2p"_s;
    }
    // Both ways through the shell tools: what the product writes they take apart, and what they
    // build the product reads.
    void passwords()
    {
        QFETCH(QString, password);
        const std::optional<QString> text = LibraryShareText::write(sampleEntries(), password, kKey);
        QVERIFY(text);
        QVERIFY(text->startsWith(u"Tavolen_"_s));
        QVERIFY(!text->contains(u'\n'));
        const QByteArray cipher = ShareTools::run(u"base64"_s, {u"-d"_s}, text->mid(8).toLatin1());
        QVERIFY(!cipher.isNull());
        // CTR output is as long as its input, so whole blocks here mean that the JSON was padded
        // before encryption.
        QCOMPARE(cipher.size() % 16, 0);
        const QByteArray iv = ShareCipher::counterBlock(password);
        if (password.isEmpty())
            QCOMPARE(iv, QByteArray("0000000000000000"));
        const QByteArray plain = ShareTools::run(u"openssl"_s,
                                                 {u"enc"_s, u"-d"_s, u"-aes-256-ctr"_s, u"-nopad"_s, u"-K"_s,
                                                  QString::fromLatin1(kKey.toHex()), u"-iv"_s,
                                                  QString::fromLatin1(iv.toHex())},
                                                 cipher);
        QVERIFY(!plain.isNull());
        // The last byte gives the pad length. It goes through unsigned char because a plain char
        // may be signed, and it is held to 1..16 before it is used to cut the text.
        const int pad = static_cast<unsigned char>(plain.back());
        QVERIFY(pad >= 1 && pad <= 16);
        QCOMPARE(plain.right(pad), QByteArray(pad, static_cast<char>(pad)));
        QCOMPARE(QString::fromUtf8(plain.left(plain.size() - pad)), kSampleJson);

        const QString built = shellText(kSampleJson.toUtf8(), password);
        QVERIFY(!built.isEmpty());
        const LibraryShareText::ReadResult read = LibraryShareText::read(built, password, kKey);
        QCOMPARE(read.status, LibraryShareText::ReadResult::Ok);
        QCOMPARE(read.entries.size(), 2);
        QCOMPARE(read.entries.at(0).type, 1);
        QCOMPARE(read.entries.at(0).name, u"影视 CMS"_s);
        QCOMPARE(read.entries.at(0).url, u"https://cms.example/api.php/provide/vod"_s);
        QVERIFY(read.entries.at(0).user_agent.isNull());
        QVERIFY(read.entries.at(0).account.isNull());
        QCOMPARE(read.entries.at(1).is_adult, 1);
        QCOMPARE(read.entries.at(1).user_agent, u"okhttp/4"_s);
        QCOMPARE(read.entries.at(1).import_type, 0);
        // Written by the product, read by the product.
        QCOMPARE(LibraryShareText::read(*text, password, kKey).entries.size(), 2);
    }

    // Lengths that miss the 16 bytes: one too many, a single character that takes 3 bytes in
    // UTF-8, and 32, which is a multiple of 16 and still refused.
    void badPasswords_data()
    {
        QTest::addColumn<QString>("password");
        QTest::newRow("17 characters") << u"Ab3dEf6hIj9lMn2pQ"_s;
        QTest::newRow("one Chinese character") << u"中"_s;
        QTest::newRow("32 characters") << u"Ab3dEf6hIj9lMn2pAb3dEf6hIj9lMn2p"_s;
    }
    // A password that makes no 16-byte counter block fails to write and to read.
    void badPasswords()
    {
        QFETCH(QString, password);
        QVERIFY(!LibraryShareText::write(sampleEntries(), password, kKey));
        // Written with an accepted password, so the failing read comes from the password given to
        // it.
        const QString text = *LibraryShareText::write(sampleEntries(), {}, kKey);
        QCOMPARE(LibraryShareText::read(text, password, kKey).status, LibraryShareText::ReadResult::DecryptFailed);
    }

    // Equal input gives an equal text: spaces around a password are dropped on writing and on
    // reading, and no random part enters the cipher, so repeated writes match character for
    // character.
    void sameTexts()
    {
        const auto spaced = LibraryShareText::write(sampleEntries(), u"  abc "_s, kKey);
        QVERIFY(spaced);
        QCOMPARE(spaced, LibraryShareText::write(sampleEntries(), u"abc"_s, kKey));
        QCOMPARE(spaced, LibraryShareText::write(sampleEntries(), u"abc"_s, kKey));
        QCOMPARE(LibraryShareText::read(*spaced, u" abc"_s, kKey).entries.size(), 2);
        // Another password does not read it.
        QCOMPARE(LibraryShareText::read(*spaced, u"abd"_s, kKey).status, LibraryShareText::ReadResult::DecryptFailed);
        // Nothing chosen is still a text: an empty list.
        QList<LibraryShareBean> none = sampleEntries();
        for (LibraryShareBean &e : none)
            e.selected = false;
        QCOMPARE(LibraryShareText::entriesJson(none), u"[]"_s);
    }

    // Invalid stands for a wrong prefix or a list with an unusable element, DecryptFailed for a
    // body that cannot be decoded or decrypted. Ok covers plaintext that decrypts well, even when
    // it yields no entries.
    void texts_data()
    {
        const QString good = *LibraryShareText::write(sampleEntries(), {}, kKey);
        QTest::addColumn<QString>("text");
        QTest::addColumn<int>("status");
        QTest::addColumn<int>("entries");
        QTest::newRow("as written") << good << int(LibraryShareText::ReadResult::Ok) << 2;
        QTest::newRow("trailing line break and leading spaces")
            << u"  "_s + good + u"\r\n"_s << int(LibraryShareText::ReadResult::Ok) << 2;
        QTest::newRow("prefix in lower case")
            << u"tavolen_"_s + good.mid(8) << int(LibraryShareText::ReadResult::Invalid) << 0;
        QTest::newRow("no prefix") << good.mid(8) << int(LibraryShareText::ReadResult::Invalid) << 0;
        // 20 characters are the 8 of the prefix and 12 of Base64, three whole groups of four. The
        // break falls between groups and is refused all the same, while one at the end of the text
        // is dropped.
        QTest::newRow("line break inside the Base64")
            << good.left(20) + u"\n"_s + good.mid(20) << int(LibraryShareText::ReadResult::DecryptFailed) << 0;
        QTest::newRow("not Base64") << u"Tavolen_***"_s << int(LibraryShareText::ReadResult::DecryptFailed) << 0;
        QTest::newRow("prefix only") << u"Tavolen_"_s << int(LibraryShareText::ReadResult::DecryptFailed) << 0;
        // Decoded, cut to 20 bytes and encoded again: this is valid Base64, but 20 is no multiple
        // of 16 and so cannot be whole padded blocks.
        QTest::newRow("Base64 of a cut cipher text")
            << u"Tavolen_"_s + QString::fromLatin1(QByteArray::fromBase64(good.mid(8).toLatin1()).left(20).toBase64())
            << int(LibraryShareText::ReadResult::DecryptFailed) << 0;
        QTest::newRow("plaintext is an object")
            << textFor(u"{\"type\":1,\"name\":\"x\"}"_s) << int(LibraryShareText::ReadResult::Ok) << 0;
        QTest::newRow("plaintext is no JSON") << textFor(u"hello"_s) << int(LibraryShareText::ReadResult::Ok) << 0;
        // One element whose type is text spoils the whole list: the good first element is not
        // returned either.
        QTest::newRow("type as text") << textFor(u"[{\"type\":4,\"url\":\"http://a\"},{\"type\":\"1\"}]"_s)
                                      << int(LibraryShareText::ReadResult::Invalid) << 0;
        QTest::newRow("elements as text, number and bad text")
            << textFor(u"[\"{\\\"type\\\":4}\",7,\"not json\"]"_s) << int(LibraryShareText::ReadResult::Ok) << 3;
    }
    void texts()
    {
        QFETCH(QString, text);
        QFETCH(int, status);
        QFETCH(int, entries);
        const LibraryShareText::ReadResult read = LibraryShareText::read(text, {}, kKey);
        QCOMPARE(int(read.status), status);
        QCOMPARE(read.entries.size(), entries);
    }

    // The key comes from the settings: another key does not read texts of the default one, and
    // a key that is not 32 bytes writes and reads nothing.
    void keys()
    {
        const QString text = *LibraryShareText::write(sampleEntries(), {}, kKey);
        // 32 characters of one byte each, the length AES-256 asks for, so the refusal below is
        // about the key's content and not its size.
        const QByteArray other = "Zz7dNe2xQa9TfRm4Lw8ZbVc3Hs6JgU1y";
        QCOMPARE(LibraryShareText::read(text, {}, other).status, LibraryShareText::ReadResult::DecryptFailed);
        const auto otherText = LibraryShareText::write(sampleEntries(), {}, other);
        QVERIFY(otherText && *otherText != text);
        QCOMPARE(LibraryShareText::read(*otherText, {}, other).entries.size(), 2);
        // The same with the shell tools and the other key.
        const QString built = shellText(kSampleJson.toUtf8(), u"k"_s, other);
        QCOMPARE(LibraryShareText::read(built, u"k"_s, other).entries.size(), 2);
        for (const QByteArray &bad : {QByteArray("short"), kKey + "x", QByteArray()}) {
            QVERIFY(!LibraryShareText::write(sampleEntries(), {}, bad));
            QCOMPARE(LibraryShareText::read(text, {}, bad).status, LibraryShareText::ReadResult::DecryptFailed);
        }
        QCOMPARE(LibraryShareText::fileName(1718000000000), u"Tavolen_share_1718000000000.txt"_s);
    }

    // Unset strings are written as null and the flags with their defaults. In the second half the
    // account, password, header and extend of a library row are filled in to show that they stay
    // out: the whole JSON is compared, so an extra key would fail the test.
    void shareBeanJson()
    {
        LibraryShareBean b;
        b.type = 9;
        QCOMPARE(b.toJson().toJsonText(),
                 u"{\"type\":9,\"name\":null,\"url\":null,\"is_main\":1,\"is_search\":1,\"is_adult\":0,"
                 "\"user_agent\":null}"_s);
        LibraryBean l;
        l.type = 4;
        l.name = u"n"_s;
        l.url = u"u"_s;
        l.account = u"secret-account"_s;
        l.password = u"secret-password"_s;
        l.header = u"{\"Authorization\":\"x\"}"_s;
        l.extend = u"{\"token\":\"t\"}"_s;
        l.isMain = 0;
        l.userAgent = u"ua"_s;
        const QString json = LibraryShareBean::fromLibrary(l).toJson().toJsonText();
        QCOMPARE(json, u"{\"type\":4,\"name\":\"n\",\"url\":\"u\",\"is_main\":0,\"is_search\":1,\"is_adult\":0,"
                       "\"user_agent\":\"ua\"}"_s);
    }

    // Missing and null fields take their defaults, while a value of the wrong JSON type refuses
    // the whole object instead of being converted. Numbers must be whole and fit an int: 0.0
    // passes, 0.5 and 1e12 (an int ends at 2147483647) do not. isMain and userAgentNone mean
    // nothing in the refused rows.
    void importBeanFromJson_data()
    {
        QTest::addColumn<QString>("json");
        QTest::addColumn<bool>("accepted");
        QTest::addColumn<int>("isMain");
        QTest::addColumn<bool>("userAgentNone");
        QTest::newRow("empty object") << u"{}"_s << true << 1 << true;
        QTest::newRow("no is_main") << u"{\"type\":1,\"is_search\":0}"_s << true << 1 << true;
        QTest::newRow("null is_main takes the default") << u"{\"is_main\":null}"_s << true << 1 << true;
        QTest::newRow("user_agent null") << u"{\"is_main\":0,\"user_agent\":null}"_s << true << 0 << true;
        QTest::newRow("user_agent empty") << u"{\"user_agent\":\"\"}"_s << true << 1 << false;
        QTest::newRow("whole number as double") << u"{\"is_main\":0.0}"_s << true << 0 << true;
        QTest::newRow("full library row, extra keys ignored")
            << u"{\"id\":3,\"type\":4,\"header\":\"{}\",\"extend\":null,\"sort_index\":9,\"is_main\":0}"_s << true << 0
            << true;
        QTest::newRow("type as text") << u"{\"type\":\"1\"}"_s << false << 0 << false;
        QTest::newRow("is_main as bool") << u"{\"is_main\":true}"_s << false << 0 << false;
        QTest::newRow("is_adult with a fraction") << u"{\"is_adult\":0.5}"_s << false << 0 << false;
        QTest::newRow("name as number") << u"{\"name\":12}"_s << false << 0 << false;
        QTest::newRow("url as bool") << u"{\"url\":false}"_s << false << 0 << false;
        QTest::newRow("account as object") << u"{\"account\":{}}"_s << false << 0 << false;
        QTest::newRow("import_error as number") << u"{\"import_error\":2}"_s << false << 0 << false;
        QTest::newRow("type too large") << u"{\"type\":1e12}"_s << false << 0 << false;
    }
    void importBeanFromJson()
    {
        QFETCH(QString, json);
        QFETCH(bool, accepted);
        // The JSON of a row must parse: QJsonDocument turns unparsable text into an empty object,
        // and that is accepted.
        const std::optional<LibraryImportBean> b =
            LibraryImportBean::fromJson(QJsonDocument::fromJson(json.toUtf8()).object());
        QCOMPARE(bool(b), accepted);
        if (!b)
            return;
        QFETCH(int, isMain);
        QFETCH(bool, userAgentNone);
        QCOMPARE(b->is_main, isMain);
        QCOMPARE(b->is_adult, 0);
        QCOMPARE(b->user_agent.isNull(), userAgentNone);
        QCOMPARE(b->import_type, 0);
        QVERIFY(!b->import_error);
    }
};

TEST_CLASS(ShareTextTest);
#include "tst_sharetext.moc"
