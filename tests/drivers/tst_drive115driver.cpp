/*
 * Drives Drive115Driver against a fake server on this machine, and checks Drive115Cipher against
 * answers computed separately by a Python script. A case usually builds a Drive115Rig, scripts
 * rig.fake with folders, download answers or routes, creates the driver, and runs its coroutines
 * to the end with QCoro::waitFor. It then checks both the result and the requests the fake
 * recorded, so a call that should ask nothing is tested as strictly as one that should. Order
 * matters: settings and key pair are put in place before rig.driver(), and a path must have been
 * listed before its id or pick code can be resolved from it. Log text is captured for each data
 * row and searched for cookie values afterwards.
 */
#include "core/i18n/translate.h"
#include "drivers/files/drive115cipher.h"
#include "drivers/files/drive115driver.h"
#include "drive115rig.h"
#include "support/logcapture.h"
#include "support/testregistry.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QTest>

using namespace Qt::StringLiterals;

namespace {

// A folder entry has no fid, and its cid is the folder's own id. The pick code is derived from it,
// so cid "c9" gives "pc_c9", which fileListPage later looks for in the stored map.
QJsonObject drive115Folder(const QString &name, const QString &cid)
{
    return QJsonObject{{u"cid"_s, cid}, {u"n"_s, name}, {u"pc"_s, u"pc_"_s + cid}};
}

// A file is identified by fid. Its cid stays "0" even when a case puts the file in another folder,
// so expected paths follow from the folder that was listed, not from this field.
QJsonObject drive115File(const QString &name, const QString &fid, const QString &pickCode, qint64 size = 1000)
{
    return QJsonObject{{u"fid"_s, fid}, {u"cid"_s, u"0"_s}, {u"n"_s, name}, {u"pc"_s, pickCode}, {u"s"_s, size}};
}

// The default settings are hex text, while the cipher functions take raw bytes.
QByteArray drive115Default(const QString &key)
{
    return QByteArray::fromHex(SettingService::drive115Default(key).toLatin1());
}

// The known answers of the cipher script (Python's standard library only).
QJsonObject drive115KnownAnswers(const QByteArray &key, const QByteArray &payload, int padStart)
{
    // The script gets the same default table, XOR key and modulus that the C++ side uses, all as
    // hex text. Its answers are therefore valid only for the defaults, not for a rig that has
    // called useFreshKeyPair().
    const QJsonObject args{{u"table"_s, SettingService::drive115Default(Drive115Setting::keyTable)},
                           {u"xor_key"_s, SettingService::drive115Default(Drive115Setting::xorKey)},
                           {u"modulus"_s, SettingService::drive115Default(Drive115Setting::rsaModulus)},
                           {u"key"_s, QString::fromLatin1(key.toHex())},
                           {u"payload"_s, QString::fromLatin1(payload.toHex())},
                           {u"pad_start"_s, padStart}};
    QProcess python;
    python.start(u"python3"_s, {QStringLiteral(TESTS_SOURCE_DIR) + u"/drive115_cipher.py"_s});
    python.write(QJsonDocument(args).toJson());
    // Closing the channel gives the script end of file on its input. A script that reads its input
    // to the end would otherwise wait until the 30 second limit.
    python.closeWriteChannel();
    // A missing interpreter, a timeout, a non-zero exit and output that is no JSON object all end
    // as an empty object. The caller tests for that once and reports it as python3 not answering.
    if (!python.waitForFinished(30000) || python.exitCode() != 0)
        return {};
    return QJsonDocument::fromJson(python.readAllStandardOutput()).object();
}

VideoBean drive115Video(const QString &id)
{
    VideoBean v;
    v.id = id;
    return v;
}

// Makes repeatable bytes that look irregular. Seed 7 gives 7, 60, 113, 166, 219 and then 272 % 256
// = 16. Because 53 is odd, no value repeats within the first 256 bytes, so a swapped or shifted
// byte shows up in a comparison.
QByteArray drive115Bytes(int count, int seed)
{
    QByteArray out;
    for (int i = 0; i < count; ++i)
        out.append(static_cast<char>((i * 53 + seed) % 256));
    return out;
}

} // namespace

// Qt Test calls init() and cleanup() around every data row, so each row has its own LogCapture and
// a log assertion cannot be satisfied by an earlier row. The class is declared in a source file,
// which is why the generated .moc is included at the end.
class Drive115DriverTest : public QObject
{
    Q_OBJECT
    std::unique_ptr<LogCapture> m_log;

private Q_SLOTS:
    void init() { m_log = std::make_unique<LogCapture>(); }

    // No log line of any case holds the cookie or the enciphered form field.
    void cleanup()
    {
        const QString all = m_log->allText();
        // The first three strings are cookie values and "data=" is the start of the download
        // request's form body. The check runs after every row, so a new log line in the driver
        // that prints either one fails whichever case reaches it.
        for (const QString &secret : {u"sezw9gffyhi0nvkhj"_s, u"c1d2e3f4a5b6"_s, u"4242_A1_77"_s, u"data="_s})
            QVERIFY2(!all.contains(secret), qPrintable(secret));
        m_log.reset();
    }

    void cipherKnownAnswers_data()
    {
        QTest::addColumn<QByteArray>("key");
        QTest::addColumn<QByteArray>("payload");
        QTest::addColumn<int>("padStart");
        QTest::addColumn<int>("cipherBytes");
        // The payload is 18 bytes long, the same text the driver sends for pick code "abc" in
        // downloadRoundTrip.
        QTest::newRow("pick code, one block")
            << drive115Bytes(16, 0) << QByteArray("{\"pickcode\":\"abc\"}") << 0 << 128;
        // The other payloads are 18, 101 and 102 bytes long and leave remainders 2, 1 and 2 when
        // divided by 4. This row is the one without a remainder.
        QTest::newRow("length a multiple of 4") << drive115Bytes(16, 200) << drive115Bytes(20, 7) << 5 << 128;
        // This row and the next hold the block boundary from both sides: 101 payload bytes still
        // fit one 128-byte block, and one byte more takes a second block, 256 bytes in all.
        QTest::newRow("exactly one full block") << drive115Bytes(16, 9) << drive115Bytes(101, 3) << 11 << 128;
        QTest::newRow("two blocks") << drive115Bytes(16, 77) << drive115Bytes(102, 1) << 40 << 256;
    }
    void cipherKnownAnswers()
    {
        QFETCH(QByteArray, key);
        QFETCH(QByteArray, payload);
        QFETCH(int, padStart);
        QFETCH(int, cipherBytes);
        const QJsonObject expected = drive115KnownAnswers(key, payload, padStart);
        QVERIFY2(!expected.isEmpty(), "python3 did not answer");

        const QByteArray table = drive115Default(Drive115Setting::keyTable);
        const QByteArray xorKey = drive115Default(Drive115Setting::xorKey);
        // The derived keys and the XOR step are compared before the whole request, so a failure
        // points to the first stage that differs instead of only to a wrong final text.
        QCOMPARE(Drive115Cipher::deriveKey(table, key, 4).toHex(), expected[u"short_key"_s].toString().toLatin1());
        QCOMPARE(Drive115Cipher::deriveKey(table, key, 12).toHex(), expected[u"long_key"_s].toString().toLatin1());
        // xorWithKey changes its argument in place, so it works on a copy. The untouched payload
        // is needed again for encodeRequest.
        QByteArray xored = payload;
        Drive115Cipher::xorWithKey(xored, xorKey);
        QCOMPARE(xored.toHex(), expected[u"xored"_s].toString().toLatin1());

        QString error;
        // No settings are passed, so the keys have to be the defaults; the script was given those,
        // and any other modulus would make the requests differ.
        const std::optional<Drive115CipherKeys> keys = Drive115Cipher::keysFromSettings(nullptr, &error);
        QVERIFY2(keys, qPrintable(error));
        // The counting fill takes the place of random padding. Both sides start counting at
        // padStart, which makes the enciphered text repeatable and lets it be compared character
        // by character.
        const QString data = Drive115Cipher::encodeRequest(payload, key, *keys,
                                                           drive115CountingFill(std::make_shared<int>(padStart)));
        QCOMPARE(data, expected[u"request"_s].toString());
        QCOMPARE(QByteArray::fromBase64(data.toLatin1()).size(), cipherBytes);
    }

    void cookieCheck_data()
    {
        QTest::addColumn<QString>("cookie");
        QTest::addColumn<bool>("passes");
        QTest::newRow("all three") << kDrive115Cookie << true;
        QTest::newRow("lower-case names") << u"uid=1; cid=2; seid=3"_s << true;
        QTest::newRow("no SEID") << u"UID=1; CID=2"_s << false;
        // The value is a single space, so a part counts as empty after trimming.
        QTest::newRow("empty SEID") << u"UID=1; CID=2; SEID= "_s << false;
        // Repeated names overwrite one another. SEID is first "3" and then empty, and the cookie
        // is refused although a usable value came earlier.
        QTest::newRow("a later empty part wins") << u"UID=1; CID=2; SEID=3; SEID="_s << false;
        // "=SEID" has no name and the last "SEID" has no equals sign. Neither may count as the
        // SEID part, so only UID and CID are found.
        QTest::newRow("parts without a name are skipped") << u"=SEID; UID=1; CID=2; SEID"_s << false;
    }
    void cookieCheck()
    {
        QFETCH(QString, cookie);
        QFETCH(bool, passes);
        const std::optional<QString> error = Drive115Driver::checkCookie(cookie);
        QCOMPARE(!error.has_value(), passes);
        if (error)
            QCOMPARE(*error, u"Cookie缺少UID、CID或SEID"_s);
    }

    void login_data()
    {
        QTest::addColumn<QString>("cookie");
        QTest::addColumn<qint64>("userId");
        QTest::addColumn<QString>("message"); // empty: signed in
        QTest::addColumn<int>("passportRequests");
        const QString fail = u"login_fail,"_s; // translated in the test, once the rig's language is set
        // The spaces around the cookie are deliberate: the header sent and the account stored are
        // both expected to be the trimmed text.
        QTest::newRow("signed in") << u"  "_s + kDrive115Cookie + u" "_s << qint64(7) << QString() << 1;
        QTest::newRow("lower-case names") << u"uid=1; cid=2; seid=3"_s << qint64(7) << QString() << 1;
        // A cookie that lacks a part is refused before the network is used, hence 0 passport
        // requests. The user id of 7 shows that the refusal does not come from the server.
        QTest::newRow("no SEID asks nothing")
            << u"UID=1; CID=2"_s << qint64(7) << fail + u"Cookie缺少UID、CID或SEID"_s << 0;
        QTest::newRow("empty SEID asks nothing")
            << u"UID=1; CID=2; SEID="_s << qint64(7) << fail + u"Cookie缺少UID、CID或SEID"_s << 0;
        QTest::newRow("signed out") << kDrive115Cookie << qint64(0) << fail + u"请重新登录"_s << 1;
        QTest::newRow("empty cookie") << u" "_s << qint64(7) << u"Cookie不能为空"_s << 0;
    }
    void login()
    {
        QFETCH(QString, cookie);
        QFETCH(qint64, userId);
        QFETCH(QString, message);
        QFETCH(int, passportRequests);
        Drive115Rig rig;
        rig.fake.setUserId(userId, userId > 0 ? QString() : u"请重新登录"_s);
        auto d = rig.driver(rig.library(cookie));
        const DriverResult<LibraryBean> r = QCoro::waitFor(d->login());
        // Counted before the branch below, so refusals are also held to their exact number of
        // passport requests.
        QCOMPARE(rig.fake.requestsTo(u"/app/1.0/web/1.0/check/sso"_s).size(), passportRequests);
        if (!message.isEmpty()) {
            QVERIFY(!r.success);
            // Swaps the ten characters of "login_fail" for their translation and keeps the comma
            // that follows. The empty cookie's message has no such prefix and is compared as it
            // stands.
            if (message.startsWith(u"login_fail,"_s))
                message.replace(0, 10, translate(u"login_fail"_s));
            QCOMPARE(*r.message, message);
            QCOMPARE(r.code, -1);
            // An empty cookie is reported to the caller without a log line. The other refusals are
            // logged, including those for a missing part, which also make no request; that is why
            // the cookie is tested here as well as the count.
            if (passportRequests == 0 && cookie.trimmed().isEmpty())
                QVERIFY(!m_log->contains(u"115 登录失败 => "_s));
            else
                QVERIFY(m_log->contains(u"115 登录失败 => "_s));
            return;
        }
        QVERIFY(r.success);
        const auto sent = rig.fake.requestsTo(u"/app/1.0/web/1.0/check/sso"_s).first();
        QCOMPARE(QString::fromUtf8(sent.header("Cookie")), cookie.trimmed());
        QCOMPARE(sent.header("User-Agent"), QByteArray("Mozilla/5.0 115Browser/36.0.0"));
        QVERIFY(!sent.queryValue(u"_"_s).isEmpty());
        QCOMPARE(r.data->accountText(), cookie.trimmed());
        QCOMPARE(r.data->passwordText(), QString());
        const QJsonObject extend = r.data->extendMap();
        // The sign-in result carries the version and the root's id "0" in its extend map, beside
        // the lastPath that the library already had.
        QCOMPARE(extend[u"app_ver"_s].toString(), u"36.0.0"_s);
        QCOMPARE(extend[u"drive115_id_map"_s].toObject()[u"/"_s].toString(), u"0"_s);
        QCOMPARE(extend[u"lastPath"_s].toString(), u"/Movies/"_s);
    }

    // Set-Cookie of the passport check honours Domain; the change stores the driver's own keys only.
    void passportCookies()
    {
        Drive115Rig rig;
        // The first cookie names no domain and so belongs to the answering host, and its SEID
        // replaces the old one. The second names a domain that the local server is not in, so the
        // CID must stay as it was.
        rig.fake.setLoginCookies({"SEID=fresh7; Path=/; HttpOnly", "CID=elsewhere; Domain=.115.com"});
        auto d = rig.driver();
        const auto r = QCoro::waitFor(d->login());
        QVERIFY(r.success);
        const QString merged = u"UID=4242_A1_77; CID=c1d2e3f4a5b6; SEID=fresh7"_s;
        QCOMPARE(r.data->accountText(), merged);
        QCOMPARE(rig.patches.size(), 1);
        QCOMPARE(rig.patches[0].account.value_or(QString()), merged);
        // The fallback "unset" tells a password that was set to empty text from one left out of
        // the change. The change has to clear it explicitly.
        QCOMPARE(rig.patches[0].password.value_or(u"unset"_s), QString());
        QStringList keys = rig.patches[0].extendSet.keys();
        // lastPath is absent from the change, yet the result below still has it. Storing only
        // these three keys avoids overwriting values that belong to other parts of the program.
        QCOMPARE(keys, (QStringList{u"app_ver"_s, u"drive115_id_map"_s, u"drive115_pick_code_map"_s}));
        QVERIFY(rig.saved.isEmpty());
        QCOMPARE(r.data->extendMap()[u"lastPath"_s].toString(), u"/Movies/"_s);
    }

    // The cookie goes to the drive's hosts and its download domains, nowhere else.
    void cookieScope_data()
    {
        QTest::addColumn<QString>("downloadHost");
        QTest::addColumn<QString>("domains"); // empty: the default
        QTest::addColumn<bool>("sendsCookie");
        // Rows one and two reach the same fake server by two names, so the host name alone decides
        // whether the cookie goes along. The third row allows "localhost" through the setting,
        // which also shows that a list with a comma and a space is split and trimmed.
        QTest::newRow("a drive host") << u"127.0.0.1"_s << QString() << true;
        QTest::newRow("another host") << u"localhost"_s << QString() << false;
        QTest::newRow("a download domain") << u"localhost"_s << u"115cdn.net, localhost"_s << true;
    }
    void cookieScope()
    {
        QFETCH(QString, downloadHost);
        QFETCH(QString, domains);
        QFETCH(bool, sendsCookie);
        Drive115Rig rig;
        // Each case whose download request reaches the fake calls this before creating the driver.
        // The fake reports the deciphered payload and key, so it must hold the key that matches
        // the modulus in the settings.
        QVERIFY(rig.useFreshKeyPair());
        if (!domains.isEmpty())
            rig.settings.saveDrive115Setting(Drive115Setting::downloadDomains, domains);
        rig.fake.setFolder(u"0"_s, QJsonArray{drive115File(u"tv.m3u"_s, u"f1"_s, u"pm"_s)});
        // The address is built by hand because its host varies by row while the port stays that of
        // the fake server.
        rig.fake.setDownload(u"pm"_s, "{\"f\":{\"url\":{\"url\":\"http://" + downloadHost.toUtf8() + ':'
                                          + QByteArray::number(rig.fake.server().port()) + "/dl/tv.m3u\"}}}");
        rig.fake.server().route("GET", u"/dl/*"_s, FixtureResponse::text("#EXTINF:-1,A\nhttp://127.0.0.1:9/a\n"));
        auto d = rig.driver();
        // Listing the root records the pick code "pm" for /tv.m3u. getLiveList takes a path and
        // needs that record to ask for the download address.
        QVERIFY(QCoro::waitFor(d->getFileList(1, u"/"_s)).success);
        QVERIFY(QCoro::waitFor(d->getLiveList(u"/tv.m3u"_s)).success);
        const QList<FixtureRequest> got = rig.fake.requestsTo(u"/dl/tv.m3u"_s);
        QCOMPARE(got.size(), 1);
        QCOMPARE(got[0].hasHeader("Cookie"), sendsCookie);
        QCOMPARE(got[0].header("User-Agent"), QByteArray("Mozilla/5.0 115Browser/36.0.0"));
        // The player asks the same rule for the address it plays.
        const HeaderMap played =
            d->headersFor(QUrl(u"http://%1:%2/dl/tv.m3u"_s.arg(downloadHost).arg(rig.fake.server().port())));
        QCOMPARE(played.contains(u"Cookie"_s), sendsCookie);
        QCOMPARE(played.value(u"User-Agent"_s), u"Mozilla/5.0 115Browser/36.0.0"_s);
    }

    void availability()
    {
        Drive115Rig rig;
        auto d = rig.driver();
        QVERIFY(QCoro::waitFor(d->checkAvailable()).success);
        // With user id 0 and no message from the server, the driver falls back to its own text,
        // which is both returned and logged.
        rig.fake.setUserId(0);
        const auto refused = QCoro::waitFor(d->checkAvailable());
        QVERIFY(!refused.success);
        QCOMPARE(*refused.message, u"登录失败"_s);
        QVERIFY(m_log->contains(u"115 检测失败 => 登录失败"_s));
    }

    void responseCheck_data()
    {
        QTest::addColumn<QByteArray>("body");
        QTest::addColumn<QString>("error"); // empty: passes
        // A false state fails even with error number 0, and without any text from the server the
        // general message is used.
        QTest::newRow("state false, errno 0") << QByteArray("{\"state\":false,\"errno\":0}") << u"请求失败"_s;
        // With no state at all the error number decides, and 0 passes.
        QTest::newRow("no state, errNo 0") << QByteArray("{\"errNo\":0}") << QString();
        QTest::newRow("state 1") << QByteArray("{\"state\":1}") << QString();
        QTest::newRow("state text 1") << QByteArray("{\"state\":\"1\"}") << QString();
        // As text only "1" is accepted here; "true" in quotes is not the same as the JSON value
        // true.
        QTest::newRow("state text true") << QByteArray("{\"state\":\"true\"}") << u"请求失败"_s;
        // A true state does not hide a non-zero error number. When several texts are present,
        // "error" is taken before "msg".
        QTest::newRow("error before msg")
            << QByteArray("{\"state\":true,\"errno\":20004,\"msg\":\"m\",\"error\":\"e\"}") << u"e"_s;
        // The error number may arrive as text and under the spelling errNo, and it still has to
        // count as non-zero.
        QTest::newRow("errNo as text") << QByteArray("{\"state\":true,\"errNo\":\"990001\",\"message\":\"x\"}")
                                       << u"x"_s;
    }
    void responseCheck()
    {
        QFETCH(QByteArray, body);
        QFETCH(QString, error);
        const std::optional<QString> got = Drive115Driver::checkResponse(QJsonDocument::fromJson(body).object());
        QCOMPARE(got.value_or(QString()), error);
        // Checked apart from the text, because value_or alone could not tell a pass from an error
        // with an empty message.
        QCOMPARE(got.has_value(), !error.isEmpty());
    }

    void fileListPage()
    {
        Drive115Rig rig;
        QJsonArray root;
        root << drive115Folder(u"Movies"_s, u"c9"_s);
        root << QJsonObject{{u"fid"_s, u"f1"_s}, {u"cid"_s, u"0"_s}, {u"n"_s, u"a.mkv"_s},
                            {u"pc"_s, u"pcA"_s}, {u"s"_s, 123},      {u"u"_s, u"https://thumb.example/a.jpg"_s}};
        root << drive115File(u"readme.md"_s, u"f2"_s, u"pcR"_s);
        root << QJsonObject{{u"fid"_s, u"f3"_s}, {u"n"_s, u"x.mkv"_s}, {u"pc"_s, u"pcX"_s}, {u"u"_s, u"/etc/passwd"_s}};
        // Brings the root to 224 entries: one folder, three other files and 220 clips. With 100 to
        // a page, page 1 is full and page 3 holds the last 24.
        for (int i = 0; i < 220; ++i)
            root << drive115File(u"clip%1.mp4"_s.arg(i, 3, 10, QChar(u'0')), u"g%1"_s.arg(i), u"pg%1"_s.arg(i));
        rig.fake.setFolder(u"0"_s, root);
        rig.fake.setFolder(u"c9"_s, QJsonArray{drive115File(u"b.mp4"_s, u"f9"_s, u"pcB"_s)});
        auto d = rig.driver();

        const auto first = QCoro::waitFor(d->getFileList(1, u"/"_s));
        QVERIFY(first.success);
        QCOMPARE(first.data->size(), 100 - 1); // readme.md is of no kind
        const FileItemBean &folder = first.data->at(0);
        QCOMPARE(folder.type, u"Folder"_s);
        QCOMPARE(folder.path, u"/Movies/"_s);
        QCOMPARE(folder.fileId.value_or(QString()), u"c9"_s);
        const FileItemBean &file = first.data->at(1);
        QCOMPARE(file.name, u"a"_s);
        QCOMPARE(file.path, u"/a.mkv"_s);
        // The bean's fileId means different things by kind: the cid for a folder, but the pick
        // code for a file. The file's fid is kept in the id map and read with getId, as checked
        // further down.
        QCOMPARE(file.fileId.value_or(QString()), u"pcA"_s);
        QCOMPARE(file.sizeValue(), qint64(123));
        QCOMPARE(file.thumbText(), u"https://thumb.example/a.jpg"_s);
        QVERIFY(!file.playUrl);
        QCOMPARE(first.data->at(2).path, u"/x.mkv"_s);
        QVERIFY(!first.data->at(2).thumb); // never a local file named by the drive

        const auto third = QCoro::waitFor(d->getFileList(3, u"/"_s));
        QVERIFY(third.success);
        // Page 3 starts at offset (3 - 1) * 100 = 200, which leaves 224 - 200 = 24 entries, all of
        // them clips.
        QCOMPARE(third.data->size(), 24);
        const QList<FixtureRequest> lists = rig.fake.requestsTo(u"/files"_s);
        QCOMPARE(lists.size(), 2);
        // Compared as raw bytes, so the names, values and order of the parameters are all fixed.
        // Adding or moving one in the driver has to be matched here.
        QCOMPARE(lists[1].target.mid(lists[1].target.indexOf('?') + 1),
                 QByteArray("aid=1&cid=0&o=user_ptime&asc=1&offset=200&show_dir=1&limit=100&snap=0&natsort=0"
                            "&record_open_time=1&format=json&fc_mix=0"));
        QCOMPARE(lists[1].header("Cookie"), kDrive115Cookie.toUtf8());

        // Ids by cid for folders and fid for files, pick codes beside them, all in the record.
        QCOMPARE(d->getId(u"/Movies/"_s), u"c9"_s);
        QCOMPARE(d->getId(u"/Movies"_s), QString()); // a file key, not the folder's
        // A doubled slash is folded into one before the lookup.
        QCOMPARE(d->getId(u"//a.mkv"_s), u"f1"_s);
        QCOMPARE(d->getPickCode(u"/a.mkv"_s), u"pcA"_s);
        // Entries of no kind are left out of the maps as well as out of the page.
        QCOMPARE(d->getPickCode(u"/readme.md"_s), QString());
        const QJsonObject extend = d->library().extendMap();
        QCOMPARE(extend[u"drive115_id_map"_s].toObject()[u"/Movies/"_s].toString(), u"c9"_s);
        QCOMPARE(extend[u"drive115_pick_code_map"_s].toObject()[u"/a.mkv"_s].toString(), u"pcA"_s);
        QCOMPARE(extend[u"drive115_pick_code_map"_s].toObject()[u"/Movies/"_s].toString(), u"pc_c9"_s);
        QCOMPARE(extend[u"lastPath"_s].toString(), u"/Movies/"_s);

        // A path without slashes is completed to "/Movies/", whose id c9 is known from the first
        // listing.
        const auto sub = QCoro::waitFor(d->getFileList(1, u"Movies"_s));
        QVERIFY(sub.success);
        QCOMPARE(sub.data->at(0).path, u"/Movies/b.mp4"_s);
        QCOMPARE(rig.fake.requestsTo(u"/files"_s).last().queryValue(u"cid"_s), u"c9"_s);

        const auto never = QCoro::waitFor(d->getFileList(1, u"/never"_s));
        QCOMPARE(*never.message, u"未找到目录ID: /never/"_s);
        // The count rose from 2 to 3 through the Movies listing alone. An unknown folder fails
        // before any request is made.
        QCOMPARE(rig.fake.requestsTo(u"/files"_s).size(), 3);
    }

    void fileListFailures_data()
    {
        QTest::addColumn<FixtureResponse>("answer");
        QTest::addColumn<QString>("message");
        QTest::newRow("refused") << FixtureResponse::json("{\"state\":false,\"errNo\":990002,\"error\":\"目录不存在\"}")
                                 << u"目录不存在"_s;
        // A page of HTML and an empty 200 answer give the same message, since neither can be read
        // as a JSON object.
        QTest::newRow("HTML") << FixtureResponse::text("<html>login</html>") << u"the answer is no JSON object"_s;
        QTest::newRow("200 with nothing") << FixtureResponse::empty(200) << u"the answer is no JSON object"_s;
        QTest::newRow("body cut short")
            << FixtureResponse::json("{\"state\":true,\"data\":[]}").cutOff(FixtureResponse::Cut::ShortBody)
            << QString();
        QTest::newRow("status 500") << FixtureResponse::empty(500) << QString();
    }
    void fileListFailures()
    {
        QFETCH(FixtureResponse, answer);
        QFETCH(QString, message);
        Drive115Rig rig;
        rig.fake.server().route("GET", u"/files"_s, answer);
        auto d = rig.driver();
        const auto r = QCoro::waitFor(d->getFileList(1, u"/"_s));
        QVERIFY(!r.success);
        QCOMPARE(r.code, -1);
        if (!message.isEmpty())
            QCOMPARE(*r.message, message);
        QVERIFY(!r.message->isEmpty());
        QVERIFY(m_log->contains(u"115 getFileList error:"_s));
    }

    void appVersion()
    {
        Drive115Rig rig;
        // Stored: no lookup at all.
        auto stored = rig.driver();
        QCoro::waitFor(stored->buildHeaders());
        QCOMPARE(stored->headers().value(u"User-Agent"_s), u"Mozilla/5.0 115Browser/36.0.0"_s);
        QVERIFY(rig.fake.requestsTo(u"/1/web/1.0/api/chrome"_s).isEmpty());

        // Not stored: looked up once, by the driver's own first header build.
        auto fresh = rig.driver(rig.library(kDrive115Cookie, u"{\"lastPath\":\"/\"}"_s));
        // The lookup started by the new driver is asynchronous, so the check is repeated while the
        // event loop runs. The later header build and listing must reuse its result, which keeps
        // the request count at 1.
        QTRY_COMPARE(fresh->headers().value(u"User-Agent"_s), u"Mozilla/5.0 115Browser/36.1.0"_s);
        QCoro::waitFor(fresh->buildHeaders());
        QCoro::waitFor(fresh->getFileList(1, u"/"_s));
        QCOMPARE(rig.fake.requestsTo(u"/1/web/1.0/api/chrome"_s).size(), 1);
        // The version lookup goes out without the account's cookie.
        QVERIFY(!rig.fake.requestsTo(u"/1/web/1.0/api/chrome"_s).first().hasHeader("Cookie"));
        QCOMPARE(fresh->library().extendMap()[u"app_ver"_s].toString(), u"36.1.0"_s);

        // A failed lookup keeps the default and says so.
        rig.fake.setAppVersion(QString());
        auto failing = rig.driver(rig.library(kDrive115Cookie, u"{\"lastPath\":\"/\"}"_s));
        QCoro::waitFor(failing->buildHeaders());
        QCOMPARE(failing->headers().value(u"User-Agent"_s), u"Mozilla/5.0 115Browser/35.6.0.3"_s);
        // Exactly one warning is expected, although the driver's own first header build and the
        // explicit call both need the version.
        QTRY_COMPARE(m_log->count(u"115 app version 获取失败，使用默认版本 => "_s, LogLevel::Warning), 1);
    }

    void downloadRoundTrip()
    {
        Drive115Rig rig;
        QVERIFY(rig.useFreshKeyPair());
        const QString target = rig.fake.baseUrl() + u"/dl/a.mkv"_s;
        // The entry f0 has size -1 and must be passed over, so the address comes from f1. An entry
        // without any size, as in the next two answers, is still accepted.
        rig.fake.setDownload(
            u"abc"_s,
            "{\"f0\":{\"file_name\":\"a.mkv\",\"file_size\":-1,\"url\":{\"url\":\"http://127.0.0.1:9/skipped\"}},"
            "\"f1\":{\"file_name\":\"a.mkv\",\"file_size\":5,\"url\":{\"url\":\""
                + target.toUtf8() + "\"}}}");
        // "z" stands before "a" on purpose. QJsonObject sorts its keys, so picking the first entry
        // after parsing would give "a"; the driver has to follow the order in the text.
        rig.fake.setDownload(
            u"order"_s,
            "{\"z\":{\"url\":{\"url\":\"http://127.0.0.1:9/z\"}},\"a\":{\"url\":{\"url\":\"http://127.0.0.1:9/a\"}}}");
        // Here the address is plain text instead of an object with an inner url, and both shapes
        // must be understood.
        rig.fake.setDownload(u"plain"_s, "{\"f\":{\"url\":\"http://127.0.0.1:9/plain\"}}");
        // The payload is 15 characters plus the pick code, so 110 characters make 125 bytes. That
        // is over the 101 that fit one block, and the request grows to 256 bytes.
        const QString longCode = QString(110, u'p');
        rig.fake.setDownload(longCode, "{\"f\":{\"url\":{\"url\":\"http://127.0.0.1:9/long\"}}}");
        auto d = rig.driver();

        const Drive115Url first = QCoro::waitFor(d->getDownloadUrl(u"abc"_s));
        QVERIFY2(!first.failure, qPrintable(first.failure ? first.failure->error : QString()));
        QCOMPARE(first.url, target);
        // Asking again for the same pick code must make a second request, not reuse the first
        // address. The two requests also carry different keys, so their bodies differ although the
        // payload is the same.
        const Drive115Url second = QCoro::waitFor(d->getDownloadUrl(u"abc"_s));
        QCOMPARE(second.url, target);
        const auto seen = rig.fake.downloadRequests();
        QCOMPARE(seen.size(), 2);
        QCOMPARE(seen[0].payload, QByteArray("{\"pickcode\":\"abc\"}"));
        QCOMPARE(seen[0].cipherBytes, 128);
        QVERIFY(seen[0].key != seen[1].key);
        const QList<FixtureRequest> posts = rig.fake.requestsTo(u"/app/chrome/downurl"_s);
        QVERIFY(posts[0].body != posts[1].body);
        QVERIFY(posts[0].body.startsWith("data="));
        QCOMPARE(posts[0].header("Content-Type"), QByteArray("application/x-www-form-urlencoded"));
        QVERIFY(posts[0].queryValue(u"t"_s).toLongLong() > 1600000000);

        QCOMPARE(QCoro::waitFor(d->getDownloadUrl(u"order"_s)).url, u"http://127.0.0.1:9/z"_s);
        QCOMPARE(QCoro::waitFor(d->getDownloadUrl(u"plain"_s)).url, u"http://127.0.0.1:9/plain"_s);
        QCOMPARE(QCoro::waitFor(d->getDownloadUrl(longCode)).url, u"http://127.0.0.1:9/long"_s);
        QCOMPARE(rig.fake.downloadRequests().last().cipherBytes, 256);

        const Drive115Url unknown = QCoro::waitFor(d->getDownloadUrl(u"nope"_s));
        QCOMPARE(unknown.failure->error, u"文件不存在"_s);
        const int asked = int(rig.fake.downloadRequests().size());
        // An empty pick code gives an empty address without asking, so the number of download
        // requests stays unchanged.
        QCOMPARE(QCoro::waitFor(d->getDownloadUrl(QString())).url, QString());
        QCOMPARE(rig.fake.downloadRequests().size(), asked);

        rig.fake.server().route("POST", u"/app/chrome/downurl"_s, FixtureResponse::empty(200));
        // An empty answer with status 200 is not a failure; it simply yields no address. Callers
        // therefore have to check the url as well as failure.
        const Drive115Url empty = QCoro::waitFor(d->getDownloadUrl(u"abc"_s));
        QVERIFY(!empty.failure);
        QCOMPARE(empty.url, QString());
    }

    void playLinks_data()
    {
        QTest::addColumn<bool>("hasExtraId");
        QTest::addColumn<QString>("extraId");
        QTest::addColumn<QString>("path");
        QTest::addColumn<QString>("pickCode"); // empty: no links, nothing asked
        // The path was never listed, which shows that the entry's own pick code is enough and
        // takes precedence over the path.
        QTest::newRow("own pick code") << true << u"abc"_s << u"/other.mkv"_s << u"abc"_s;
        // An extraId that is unset and one that is set but empty are separate rows, because both
        // must fall back to the pick code recorded for the path.
        QTest::newRow("unset: the path's") << false << QString() << u"/a.mkv"_s << u"abc"_s;
        QTest::newRow("empty: the path's") << true << QString() << u"/a.mkv"_s << u"abc"_s;
        QTest::newRow("empty, path unknown") << true << QString() << u"/b.mkv"_s << QString();
    }
    void playLinks()
    {
        QFETCH(bool, hasExtraId);
        QFETCH(QString, extraId);
        QFETCH(QString, path);
        QFETCH(QString, pickCode);
        Drive115Rig rig;
        QVERIFY(rig.useFreshKeyPair());
        rig.fake.setFolder(u"0"_s, QJsonArray{drive115File(u"a.mkv"_s, u"f1"_s, u"abc"_s)});
        rig.fake.setDownload(u"abc"_s, "{\"f1\":{\"url\":{\"url\":\"http://127.0.0.1:9/a.mkv\"}}}");
        auto d = rig.driver();
        QVERIFY(QCoro::waitFor(d->getFileList(1, u"/"_s)).success);
        VideoPlayBean entry;
        entry.name = u"a"_s;
        entry.id = path;
        if (hasExtraId)
            entry.extraId = extraId;
        const VideoPlayBean played = QCoro::waitFor(d->getPlayLinks(VideoBean{}, entry));
        // The links must be present even when there are none: an empty list is a finished answer,
        // not a missing one.
        QVERIFY(played.links);
        if (pickCode.isEmpty()) {
            QVERIFY(played.links->isEmpty());
            QVERIFY(rig.fake.downloadRequests().isEmpty());
            return;
        }
        QCOMPARE(played.links->size(), 1);
        const PlayLinkBean &link = played.links->first();
        QCOMPARE(link.nameText(), u"原画"_s);
        QCOMPARE(link.id.value_or(QString()), pickCode);
        QCOMPARE(link.url, u"http://127.0.0.1:9/a.mkv"_s);
        QCOMPARE(link.path, path);
        QCOMPARE(rig.fake.downloadRequests().first().payload,
                 QByteArray("{\"pickcode\":\"") + pickCode.toUtf8() + "\"}");
    }

    void malformedSettings_data()
    {
        QTest::addColumn<QString>("key");
        QTest::addColumn<QString>("value");
        // Each row spoils one setting. The request must fail with a message naming that key,
        // before anything is sent.
        QTest::newRow("short table") << Drive115Setting::keyTable << u"00ff"_s;
        QTest::newRow("XOR key not hex") << Drive115Setting::xorKey << u"zz06ad4c33865d184c013f46"_s;
        // 254 + 2 = 256 hex digits make 1024 bits with the top bit set, so the length is right and
        // only the even last digit is wrong.
        QTest::newRow("even modulus") << Drive115Setting::rsaModulus << (QString(254, u'8') + u"86"_s);
        // This is also 256 digits long, but the leading zero leaves 255 * 4 = 1020 significant
        // bits. Counting digits alone would let it through.
        QTest::newRow("modulus of 1020 bits") << Drive115Setting::rsaModulus << (u"0"_s + QString(255, u'9'));
        QTest::newRow("host not http") << Drive115Setting::proApiHost << u"ftp://127.0.0.1/"_s;
    }
    void malformedSettings()
    {
        QFETCH(QString, key);
        QFETCH(QString, value);
        Drive115Rig rig;
        rig.settings.saveDrive115Setting(key, value);
        auto d = rig.driver();
        const Drive115Url r = QCoro::waitFor(d->getDownloadUrl(u"abc"_s));
        QVERIFY(r.failure);
        QVERIFY2(r.failure->error.contains(key), qPrintable(r.failure->error));
        QVERIFY(rig.fake.requestsTo(u"/app/chrome/downurl"_s).isEmpty());
        VideoPlayBean entry;
        entry.id = u"/a.mkv"_s;
        entry.extraId = u"abc"_s;
        // getPlayLinks turns the same failure into an empty list and a log line, so the caller
        // sees no error value.
        const VideoPlayBean played = QCoro::waitFor(d->getPlayLinks(VideoBean{}, entry));
        QVERIFY(played.links && played.links->isEmpty());
        QVERIFY(m_log->contains(u"Drive115Driver getPlayLinks => "_s + r.failure->error));
    }

    void liveList_data()
    {
        QTest::addColumn<QString>("path");
        QTest::addColumn<QByteArray>("content");
        QTest::addColumn<int>("groups"); // -1: fails
        QTest::newRow("m3u") << u"/tv.m3u"_s
                             << QByteArray("#EXTM3U\n#EXTINF:-1 group-title=\"新闻\",CCTV-1\nhttp://127.0.0.1:9/1\n")
                             << 1;
        QTest::newRow("plain addresses") << u"/tv.txt"_s << QByteArray("http://127.0.0.1:9/1\nhttp://127.0.0.1:9/2\n")
                                         << -1;
        // This path is not in the listing, so there is no pick code and the call fails before any
        // content matters.
        QTest::newRow("no pick code") << u"/missing.m3u"_s << QByteArray() << -1;
    }
    void liveList()
    {
        QFETCH(QString, path);
        QFETCH(QByteArray, content);
        QFETCH(int, groups);
        Drive115Rig rig;
        QVERIFY(rig.useFreshKeyPair());
        rig.fake.setFolder(u"0"_s, QJsonArray{drive115File(u"tv.m3u"_s, u"f1"_s, u"pm"_s),
                                              drive115File(u"tv.txt"_s, u"f2"_s, u"pt"_s)});
        // Both files lead to addresses under /dl/, where a single route answers with the row's
        // content.
        for (const QString &code : {u"pm"_s, u"pt"_s})
            rig.fake.setDownload(code, "{\"f\":{\"url\":{\"url\":\"" + rig.fake.baseUrl().toUtf8() + "/dl/"
                                           + code.toUtf8() + "\"}}}");
        rig.fake.server().route("GET", u"/dl/*"_s, FixtureResponse::text(content));
        auto d = rig.driver();
        QVERIFY(QCoro::waitFor(d->getFileList(1, u"/"_s)).success);
        const auto r = QCoro::waitFor(d->getLiveList(path));
        QCOMPARE(r.success, groups >= 0);
        if (groups >= 0) {
            QCOMPARE(r.data->groups->size(), groups);
            QCOMPARE(r.data->libraryId, qint64(16));
        }
        if (path == u"/missing.m3u"_s)
            QVERIFY(m_log->contains(u"115 getLiveList error:"_s));
    }

    void nfoRead()
    {
        Drive115Rig rig;
        rig.fake.server().route("GET", u"/dl/tvshow.nfo"_s, FixtureResponse::text("<tvshow><title>T</title></tvshow>"));
        auto d = rig.driver();
        FileItemBean entry;
        entry.path = u"/Show/tvshow.nfo"_s;
        // Without a play address there is nothing to read: no text comes back, and endsDetail
        // stays false so that the missing file does not stop the detail.
        const FileDetailNfoRead none = QCoro::waitFor(d->readNfo(entry));
        QVERIFY(!none.text);
        QVERIFY(!none.endsDetail);
        entry.playUrl = rig.fake.baseUrl() + u"/dl/tvshow.nfo"_s;
        const FileDetailNfoRead read = QCoro::waitFor(d->readNfo(entry));
        QCOMPARE(read.text.value_or(QString()), u"<tvshow><title>T</title></tvshow>"_s);
        QCOMPARE(rig.fake.requestsTo(u"/dl/tvshow.nfo"_s).first().header("Cookie"), kDrive115Cookie.toUtf8());
    }

    void videoDetail()
    {
        Drive115Rig rig;
        QVERIFY(rig.useFreshKeyPair());
        rig.fake.setFolder(u"0"_s, QJsonArray{drive115Folder(u"Show"_s, u"s"_s)});
        // Seasons and episodes are listed in the wrong order on purpose: Season 2 before Season 1
        // and E02 before E01. The detail has to sort both.
        rig.fake.setFolder(u"s"_s,
                           QJsonArray{drive115File(u"tvshow.nfo"_s, u"n1"_s, u"pn"_s),
                                      drive115File(u"poster.jpg"_s, u"i1"_s, u"pi"_s),
                                      drive115Folder(u"Season 2"_s, u"s2"_s), drive115Folder(u"Season 1"_s, u"s1"_s)});
        rig.fake.setFolder(u"s1"_s, QJsonArray{drive115File(u"E02.mkv"_s, u"e2"_s, u"p12"_s),
                                               drive115File(u"E01.mkv"_s, u"e1"_s, u"p11"_s)});
        rig.fake.setFolder(u"s2"_s, QJsonArray{drive115File(u"E01.mkv"_s, u"e3"_s, u"p21"_s)});
        rig.fake.setDownload(u"p11"_s, "{\"e1\":{\"url\":{\"url\":\"http://127.0.0.1:9/e1.mkv\"}}}");
        auto d = rig.driver();
        // Only this listing makes the id of /Show/ known. Opening the show then records the
        // seasons and episodes, which the movie case below relies on.
        QVERIFY(QCoro::waitFor(d->getFileList(1, u"/"_s)).success);

        const auto show = QCoro::waitFor(d->getVideoDetail(drive115Video(u"/Show/"_s)));
        QVERIFY(show.success);
        QCOMPARE(show.data->name, u"Show"_s); // no NFO facts: the listing gives no address to read
        QCOMPARE(show.data->type, u"Series"_s);
        QVERIFY(show.data->cover.isEmpty());
        QCOMPARE(show.data->groups->size(), 2);
        QCOMPARE(show.data->groups->at(0).name, u"Season 1"_s);
        QCOMPARE(show.data->groups->at(1).name, u"Season 2"_s);
        const VideoPlayBean &e1 = show.data->groups->at(0).episodes.first();
        QCOMPARE(e1.id, u"/Show/Season 1/E01.mkv"_s);
        QCOMPARE(e1.extraId.value_or(QString()), u"p11"_s);
        // For a folder the links hold just the pick code. The address is asked for later, which
        // keeps opening a long series from making one download request per episode.
        QCOMPARE(e1.links->first().id.value_or(QString()), u"p11"_s);
        QVERIFY(rig.fake.downloadRequests().isEmpty()); // nothing is fetched for a folder

        const auto movie = QCoro::waitFor(d->getVideoDetail(drive115Video(u"/Show/Season 1/E01.mkv"_s)));
        QVERIFY(movie.success);
        QCOMPARE(movie.data->type, u"Movie"_s);
        const VideoPlayBean &single = movie.data->groups->first().episodes.first();
        QCOMPARE(single.extraId.value_or(QString()), u"p11"_s);
        QCOMPARE(single.links->first().id.value_or(QString()), u"p11"_s);
        // Opening a single file does resolve the address at once, unlike the same episode inside
        // the show.
        QCOMPARE(single.links->first().url, u"http://127.0.0.1:9/e1.mkv"_s);

        // A season that cannot be listed is passed over; the opened folder's failure is the detail's.
        QString failing = u"s2"_s;
        // The failing id is captured by reference, so assigning another id later changes which
        // folder is refused without a new route. Every other folder gets the same three entries.
        rig.fake.server().route("GET", u"/files"_s, [&failing](const FixtureRequest &r) {
            if (r.queryValue(u"cid"_s) == failing)
                return FixtureResponse::json("{\"state\":false,\"errno\":99,\"error\":\"登录超时\"}");
            // The array is serialised with its own brackets. They are cut off here because the
            // surrounding text already supplies them.
            return FixtureResponse::json("{\"state\":true,\"data\":["
                                         + QJsonDocument(QJsonArray{drive115Folder(u"Season 2"_s, u"s2"_s),
                                                                    drive115Folder(u"Season 1"_s, u"s1"_s),
                                                                    drive115File(u"E01.mkv"_s, u"x"_s, u"px"_s)})
                                               .toJson(QJsonDocument::Compact)
                                               .mid(1)
                                               .chopped(1)
                                         + "]}");
        });
        const auto partial = QCoro::waitFor(d->getVideoDetail(drive115Video(u"/Show/"_s)));
        QVERIFY(partial.success);
        QStringList names;
        for (const VideoGroupBean &g : *partial.data->groups)
            names << g.name;
        // Season 2 is refused and missing, Season 1 remains, and the episode lying directly in the
        // show goes into the default group after it.
        QCOMPARE(names, (QStringList{u"Season 1"_s, translate(u"default_filter"_s)}));
        // Now the opened folder itself is refused, so its message becomes the result and is
        // logged.
        failing = u"s"_s;
        const auto failed = QCoro::waitFor(d->getVideoDetail(drive115Video(u"/Show/"_s)));
        QVERIFY(!failed.success);
        QCOMPARE(*failed.message, u"登录超时"_s);
        QVERIFY(m_log->contains(u"115 getVideoDetail error:登录超时"_s));
    }
};

TEST_CLASS(Drive115DriverTest);
#include "tst_drive115driver.moc"
