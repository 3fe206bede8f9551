/*
 * Fixes the behaviour of the library record and of the type codes it refers to. The record tests
 * send rows through fromMap and toMap, as JSON and as database values, and check defaults, nulls,
 * refused flags, the log form and the JSON texts kept in header and extend. The type tests compare
 * names, icons, drivers, kinds and chooser groups with a fixed table. Rows store the type as a
 * number, so changing a code changes the meaning of rows already saved.
 */
#include "core/json/jsonutil.h"
#include "library/records/librarybean.h"
#include "library/records/librarytype.h"
#include "support/testregistry.h"

#include <QFile>
#include <QImage>
#include <QJsonDocument>
#include <QTest>

using namespace Qt::StringLiterals;

namespace {
// Valid JSON that is not an object gives an empty object here, so such a slip in a literal shows
// up as missing fields.
QJsonObject obj(const char *json)
{
    return JsonUtil::parse(QByteArray(json)).toObject();
}

// Fills all the columns, with is_main, is_adult and sort_index set away from their defaults of 1,
// 0 and 0, so a field that fromMap skipped would show in the round trip.
QJsonObject fullRow()
{
    // moc reads "//" inside a raw string literal as a comment: the address is inserted apart.
    QJsonObject row = obj(R"({"id":7,"name":"Home","type":3,"account":"me","password":"pw",
                             "is_main":0,"is_search":1,"is_adult":1,"user_agent":"UA","sort_index":4})");
    row.insert(u"url"_s, u"http://srv"_s);
    row.insert(u"header"_s, u"{}"_s);
    // The row holds extend as JSON text, not as a nested object. toJson() indents it, so the round
    // trip also proves that the text is kept as it was and not written anew.
    row.insert(u"extend"_s, QString::fromUtf8(QJsonDocument(obj(R"({"userId":"u","accessToken":"t"})")).toJson()));
    return row;
}
} // namespace

class LibraryBeanTest : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    void newRecordDefaults()
    {
        const LibraryBean b;
        // Comparing the bytes fixes the column order as well as the defaults: unset values are
        // written as null, while the three flags and sort_index carry numbers.
        QCOMPARE(b.toMap().toJson(),
                 QByteArray(R"({"id":null,"name":null,"type":null,"url":null,"account":null,"password":null,)"
                            R"("header":null,"extend":null,"is_main":1,"is_search":1,"is_adult":0,)"
                            R"("user_agent":null,"sort_index":0})"));
        QCOMPARE(b.toMap().keys(), LibraryBean::columns());
    }

    void rowRoundTrip()
    {
        // Starts with old text to show that a successful read clears it.
        QString error = u"stale"_s;
        const std::optional<LibraryBean> b = LibraryBean::fromMap(fullRow(), &error);
        QVERIFY(b);
        QVERIFY(error.isEmpty());
        QCOMPARE(b->toMap().toJsonValue().toObject(), fullRow());
        // QJsonObject equality ignores the order of insertion, so the column order needs this
        // check of its own.
        QCOMPARE(b->toMap().keys(), LibraryBean::columns());
        const std::optional<LibraryBean> again = LibraryBean::fromMap(b->toMap().toJsonValue().toObject());
        QVERIFY(again);
        QCOMPARE(*again, *b);
    }

    void absentAndEmptyStayApart()
    {
        // A row without sort_index (and with an empty password) keeps both facts.
        const std::optional<LibraryBean> b = LibraryBean::fromMap(
            obj(R"({"id":1,"name":"x","type":4,"url":"u","password":"","is_main":1,"is_search":1,"is_adult":0})"));
        QVERIFY(b);
        // A new record has sort_index 0, but a row without the column must not be given that
        // default.
        QVERIFY(!b->sortIndex.has_value());
        QVERIFY(!b->account.has_value());
        // An optional with an empty string differs from an optional without a value; the write
        // below must keep that difference, giving "" for the password and null for sort_index.
        QCOMPARE(b->password, std::optional<QString>(QString()));
        const QJsonObject written = b->toMap().toJsonValue().toObject();
        QVERIFY(written.value(u"sort_index"_s).isNull());
        QCOMPARE(written.value(u"password"_s), QJsonValue(u""_s));
    }

    void rowFromDatabaseValues()
    {
        // Database rows carry byte arrays for TEXT written by other tools and null QVariants.
        const QVariantMap row{{u"id"_s, qint64(3)},
                              {u"name"_s, QByteArray("名字")},
                              {u"type"_s, 10},
                              {u"url"_s, u"/media"_s},
                              {u"account"_s, QVariant()},
                              {u"is_main"_s, qint64(1)},
                              {u"is_search"_s, qint64(0)},
                              {u"is_adult"_s, qint64(0)},
                              {u"sort_index"_s, QVariant::fromValue(nullptr)}};
        // A byte array is read as UTF-8 text, and both a plain QVariant() and one holding nullptr
        // count as no value. Whole numbers are accepted as int (type) and as qint64 (id).
        const std::optional<LibraryBean> b = LibraryBean::fromMap(row);
        QVERIFY(b);
        QCOMPARE(b->id, std::optional<qint64>(3));
        QCOMPARE(b->nameText(), u"名字"_s);
        QCOMPARE(b->isSearch, 0);
        QVERIFY(!b->account.has_value());
        QVERIFY(!b->sortIndex.has_value());
    }

    void requiredFlags_data()
    {
        QTest::addColumn<QString>("flag");
        QTest::addColumn<QJsonValue>("value");
        // A column needs a value in each row, so Undefined stands for a key that is not there;
        // requiredFlags turns it into a removal.
        QTest::newRow("is_main absent") << u"is_main"_s << QJsonValue(QJsonValue::Undefined);
        QTest::newRow("is_search null") << u"is_search"_s << QJsonValue(QJsonValue::Null);
        // This row and the two after it hold values that could be converted to a number ("0", 0.5,
        // true). They must be refused, because a silent conversion would hide a damaged row.
        QTest::newRow("is_adult text") << u"is_adult"_s << QJsonValue(u"0"_s);
        QTest::newRow("is_main fraction") << u"is_main"_s << QJsonValue(0.5);
        QTest::newRow("is_main bool") << u"is_main"_s << QJsonValue(true);
    }
    void requiredFlags()
    {
        QFETCH(QString, flag);
        QFETCH(QJsonValue, value);
        // Begins with a row that loads, so the one changed flag is the only reason for the
        // refusal.
        QJsonObject row = fullRow();
        if (value.isUndefined())
            row.remove(flag);
        else
            row.insert(flag, value);
        QString error;
        QVERIFY(!LibraryBean::fromMap(row, &error));
        // The message has to name the column, or a bad row would be hard to trace from its error
        // alone.
        QVERIFY2(error.contains(flag), qPrintable(error));
    }

    void logMapLeavesOutSecrets()
    {
        // The dereference relies on fullRow() being accepted, which rowRoundTrip checks.
        const LibraryBean b = *LibraryBean::fromMap(fullRow());
        const OrderedJson log = b.toLogMap();
        QVERIFY(!log.contains(u"password"_s));
        QVERIFY(!log.contains(u"extend"_s));
        // Looks for the value as well as the key, so the password cannot slip into the log under
        // another name.
        QVERIFY(!log.toJson().contains("pw"));
        QCOMPARE(log.keys().first(), u"id"_s);
        QCOMPARE(log.keys().last(), u"sort_index"_s);
    }

    void headerAndExtend()
    {
        LibraryBean b;
        QVERIFY(b.extendMap().isEmpty());
        QVERIFY(b.headerMap().isEmpty());
        b.extend = u""_s;
        b.header = u"not json"_s;
        // Unset, empty and unreadable text all give an empty map, so callers can look up a key
        // without checking the text first.
        QVERIFY(b.extendMap().isEmpty());
        QVERIFY(b.headerMap().isEmpty());
        b.header = u"{\"X-Num\":5,\"X-Text\":\"a\",\"X-Bool\":true}"_s;
        // Values that are not text are converted, not dropped: 5 becomes "5" and true becomes
        // "true", so all three entries remain.
        const QMap<QString, QString> h = b.headerMap();
        QCOMPARE(h.value(u"X-Num"_s), u"5"_s);
        QCOMPARE(h.value(u"X-Bool"_s), u"true"_s);
        QCOMPARE(h.size(), 3);
        // Replaces the empty text set above. Reading back with the literal "token" fixes the key
        // as it is stored, not just the constant.
        b.setExtendMap(QJsonObject{{LibraryExtendKey::Token, u"t"_s}});
        QCOMPARE(b.extendMap().value(u"token"_s).toString(), u"t"_s);
    }
};

class LibraryTypeTest : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    void table_data()
    {
        QTest::addColumn<int>("code");
        QTest::addColumn<QString>("name");
        QTest::addColumn<QString>("description");
        QTest::addColumn<QString>("icon");
        QTest::addColumn<QString>("driver");
        QTest::addColumn<QString>("kinds");
        const auto row = [](int code, const char16_t *name, const char16_t *desc, const char16_t *icon,
                            const char16_t *driver, const char16_t *kinds) {
            // Names each row after its code, so a failure shows which type is wrong. The common
            // image prefix is added here and the rows give only the file name.
            QTest::addRow("%d", code) << code << QString::fromUtf16(name) << QString::fromUtf16(desc)
                                      << (u"qrc:/assets/images/"_s + QString::fromUtf16(icon))
                                      << QString::fromUtf16(driver) << QString::fromUtf16(kinds);
        };
        row(1, u"apple_cms", u"desc_app_cms", u"ic_apple_cms.svg", u"AppleCmsDriver", u"V");
        row(2, u"jellyfin", u"desc_jellyfin", u"ic_jellyfin.svg", u"JellyfinDriver", u"VM");
        row(3, u"emby", u"desc_emby", u"ic_emby.svg", u"EmbyDriver", u"VM");
        row(4, u"iptv", u"desc_iptv", u"ic_live.svg", u"LiveDriver", u"L");
        // Texts are compared letter by letter, so changing a spelling such as WedavDriver or
        // navidrom on one side only makes the test fail.
        row(5, u"webdav", u"desc_webdav", u"ic_webdav.svg", u"WedavDriver", u"F");
        row(6, u"alist", u"desc_alist", u"ic_alist.svg", u"AlistDriver", u"F");
        row(7, u"subsonic", u"desc_subsonic", u"ic_subsonic.svg", u"SubsonicDriver", u"M");
        row(8, u"navidrom", u"desc_navidrom", u"ic_navidrom.svg", u"NavidromDriver", u"M");
        row(9, u"gdmusic", u"desc_gd_music", u"ic_gdmusic.svg", u"GdMusicDriver", u"M");
        row(10, u"local", u"desc_local", u"ic_local.svg", u"LocalDriver", u"F");
        row(11, u"audiobookshelf", u"desc_audiobookshelf", u"ic_audio_book_shelf.svg", u"AudiobookshelfDriver", u"A");
        // The table goes from 11 to 13 because 12 is retired; retiredAndUnknownCodes covers it.
        row(13, u"feiNiuMovie", u"desc_feiniu", u"ic_feiniu_movie.svg", u"FeiNiuMovieDriver", u"V");
        row(14, u"tavolenPro", u"descTavolenPro", u"logo.svg", u"TavolenProDriver", u"V");
        row(15, u"quark", u"desc_quark", u"ic_quark.svg", u"QuarkDriver", u"F");
        row(16, u"drive115", u"desc_drive115", u"ic_115.svg", u"Drive115Driver", u"F");
    }
    void table()
    {
        QFETCH(int, code);
        QFETCH(QString, name);
        QFETCH(QString, description);
        QFETCH(QString, icon);
        QFETCH(QString, driver);
        QFETCH(QString, kinds);
        QVERIFY(LibraryType::isKnown(code));
        QCOMPARE(LibraryType::nameKey(code), name);
        QCOMPARE(LibraryType::descriptionKey(code), description);
        QCOMPARE(libraryTypeIcon(code), icon);
        QCOMPARE(LibraryType::driverName(code), driver);
        QString served;
        // The order of this list sets the order of the letters in served, so a type with video and
        // music must be written VM in the table, not MV.
        const QList<std::pair<LibraryType::Kind, QChar>> letters{{LibraryType::Kind::Video, u'V'},
                                                                 {LibraryType::Kind::Music, u'M'},
                                                                 {LibraryType::Kind::Files, u'F'},
                                                                 {LibraryType::Kind::Live, u'L'},
                                                                 {LibraryType::Kind::Audiobook, u'A'}};
        for (const auto &[kind, letter] : letters) {
            if (LibraryType::kinds(code).contains(kind))
                served += letter;
            // serves() and kindCodes() answer the same question from two directions; comparing
            // them for each kind checks the refusals too.
            QCOMPARE(LibraryType::serves(code, kind), LibraryType::kindCodes(kind).contains(code));
        }
        QCOMPARE(served, kinds);
        // The icon is compiled in and renders.
        const QString resource = icon.mid(3); // "qrc:/..." -> ":/..."
        QVERIFY2(QFile::exists(resource), qPrintable(resource));
        QImage image(resource);
        // QImage reads SVG through a Qt image plugin, so this also fails when the plugin is not
        // available.
        QVERIFY(!image.isNull());
    }

    void retiredAndUnknownCodes_data()
    {
        QTest::addColumn<int>("code");
        QTest::newRow("retired 12") << 12;
        QTest::newRow("zero") << 0;
        QTest::newRow("17") << 17;
        QTest::newRow("negative") << -3;
    }
    void retiredAndUnknownCodes()
    {
        QFETCH(int, code);
        QVERIFY(!LibraryType::isKnown(code));
        // Only 12 counts as retired. The other codes were not assigned, yet all four rows must get
        // the same empty answers below.
        QCOMPARE(LibraryType::isRetired(code), code == 12);
        QVERIFY(LibraryType::nameKey(code).isEmpty());
        QVERIFY(LibraryType::descriptionKey(code).isEmpty());
        QVERIFY(libraryTypeIcon(code).isEmpty());
        QVERIFY(LibraryType::driverName(code).isEmpty());
        QVERIFY(LibraryType::kinds(code).isEmpty());
        // Covers the five chooser groups and group 0, which joins them.
        for (int g = 0; g <= 5; ++g)
            QVERIFY(!LibraryType::groupCodes(g).contains(code));
        // The record takes its icon and name from the type code, so a stored row with an unusable
        // code must give empty texts as well.
        LibraryBean b;
        b.type = code;
        QVERIFY(b.icon().isEmpty());
        QVERIFY(b.typeNameKey().isEmpty());
    }

    void codesInUse()
    {
        const QList<int> codes = LibraryType::codes();
        // The codes run from 1 to 16 without 12, which leaves 15.
        QCOMPARE(codes.size(), 15);
        QVERIFY(!codes.contains(12));
        QCOMPARE(codes.first(), 1);
        QCOMPARE(codes.last(), 16);
    }

    // The order inside a group is part of the expectation, for instance 3 before 2. Both codes
    // serve video and music and so stand in both groups. In group 0 a repeated code keeps its
    // first place: video brings 1, 3, 2, 13, and music then adds only 7, 8, 9.
    void chooserGroups_data()
    {
        QTest::addColumn<int>("group");
        QTest::addColumn<QList<int>>("codes");
        QTest::newRow("video") << 1 << QList<int>{1, 3, 2, 13};
        QTest::newRow("music") << 2 << QList<int>{3, 2, 7, 8, 9};
        QTest::newRow("files") << 3 << QList<int>{5, 6, 10, 15, 16};
        QTest::newRow("live") << 4 << QList<int>{4};
        QTest::newRow("audiobook") << 5 << QList<int>{11};
        // video, music, live, files, audiobook; each code once; no 14.
        QTest::newRow("all") << 0 << QList<int>{1, 3, 2, 13, 7, 8, 9, 4, 5, 6, 10, 15, 16, 11};
        // A group number outside the known range gives an empty list and does not fall back to all
        // codes.
        QTest::newRow("unknown group") << 6 << QList<int>{};
    }
    void chooserGroups()
    {
        QFETCH(int, group);
        QFETCH(QList<int>, codes);
        QCOMPARE(LibraryType::groupCodes(group), codes);
    }

    // Having a kind does not put a type into a chooser: code 14 is listed as V in the table, but
    // groupCodes must leave it out everywhere, including group 0.
    void tavolenProIsVideoButInNoChooser()
    {
        QVERIFY(LibraryType::serves(LibraryType::TavolenPro, LibraryType::Kind::Video));
        for (int g = 0; g <= 5; ++g)
            QVERIFY(!LibraryType::groupCodes(g).contains(LibraryType::TavolenPro));
    }

    void driverState()
    {
        QList<int> clears, lastPath, headers;
        // Gathers the codes each question says yes to, so a type gained or lost shows up in one
        // comparison. The lists follow the order of codes(), which must therefore be ascending for
        // the results to match.
        for (int c : LibraryType::codes()) {
            if (LibraryType::clearsExtendOnFailedSignIn(c))
                clears << c;
            if (LibraryType::remembersLastPath(c))
                lastPath << c;
            if (LibraryType::sendsLibraryHeaders(c))
                headers << c;
        }
        QCOMPARE(clears, (QList<int>{2, 3, 6, 8, 11, 13, 14}));
        // These are the five types with kind F in the table, so a new file type is likely to need
        // an entry here too.
        QCOMPARE(lastPath, (QList<int>{5, 6, 10, 15, 16}));
        // The types with kind V, which are 1, 2, 3, 13 and 14, and in addition the music type 9.
        QCOMPARE(headers, (QList<int>{1, 2, 3, 9, 13, 14}));
    }
};

TEST_CLASS(LibraryBeanTest);
TEST_CLASS(LibraryTypeTest);
#include "tst_librarybean.moc"
