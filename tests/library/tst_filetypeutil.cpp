/*
 * Checks how file names, URLs and folder paths are classified, ordered and cleaned, mostly against
 * tables of fixed rows. Names go through extensionOf and then kindOf, while URLs go through
 * urlExtension and isVideoUrl, which treat letter case differently. The other tests cover the
 * order of names, the refusal of paths that climb above the root, and the address built for a
 * song.
 */
#include "library/files/filetypeutil.h"
#include "library/records/fileitembean.h"
#include "support/testregistry.h"

#include <QTest>

#include <algorithm>

using namespace Qt::StringLiterals;

class FileTypeUtilTest : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    void kinds_data()
    {
        QTest::addColumn<QString>("name");
        QTest::addColumn<QString>("extension");
        QTest::addColumn<QString>("kind");
        QTest::newRow("upper-case video") << u"Movie.MKV"_s << u".mkv"_s << u"Video"_s;
        // kindOf also looks for a known extension inside the name, so .mp4 decides here although
        // the extension is .part.
        QTest::newRow("partial download") << u"clip.mp4.part"_s << u".part"_s << u"Video"_s;
        // The same search has no end boundary: .tsv contains .ts, which is enough for Video.
        QTest::newRow("contains .ts") << u"holiday.tsv"_s << u".tsv"_s << u"Video"_s;
        QTest::newRow("audio") << u"song.wav"_s << u".wav"_s << u"Audio"_s;
        // isVideo and isAudio both accept .strm, so the result depends on kindOf asking for video
        // first.
        QTest::newRow("strm is video first") << u"a.strm"_s << u".strm"_s << u"Video"_s;
        QTest::newRow("no kind") << u"readme.md"_s << u".md"_s << QString();
        QTest::newRow("query cut") << u"x.mp4?sign=1"_s << u".mp4"_s << u"Video"_s;
        QTest::newRow("leading dot only") << u".hidden"_s << QString() << QString();
        // extensionOf returns the lone dot here, whereas urlExtension gives an empty text for a
        // closing dot.
        QTest::newRow("closing dot") << u"name."_s << u"."_s << QString();
        QTest::newRow("picture") << u"/a/Poster.JPG"_s << u".jpg"_s << u"Image"_s;
        QTest::newRow("nfo") << u"movie.nfo"_s << u".nfo"_s << u"NFO"_s;
        QTest::newRow("channel list") << u"list.M3U"_s << u".m3u"_s << u"Live"_s;
        // Only the part after the last slash may supply the dot; otherwise the extension would be
        // ".1/notes".
        QTest::newRow("folder dot in path") << u"/Season.1/notes"_s << QString() << QString();
    }
    void kinds()
    {
        QFETCH(QString, name);
        QFETCH(QString, extension);
        QFETCH(QString, kind);
        QCOMPARE(FileTypeUtil::extensionOf(name), extension);
        QCOMPARE(FileTypeUtil::kindOf({name}, {name}, FileTypeUtil::extensionOf(name)), kind);
    }

    void testsApart()
    {
        QVERIFY(!FileTypeUtil::isVideo(std::nullopt));
        QVERIFY(!FileTypeUtil::isAudio(std::nullopt));
        QVERIFY(!FileTypeUtil::isImage(std::nullopt));
        // The "contains" step is case-sensitive; the extension test lower-cases.
        QVERIFY(!FileTypeUtil::isVideo(u"CLIP.MP4.PART"_s));
        QVERIFY(FileTypeUtil::isAudio(u"a.strm"_s));
        // Playable: extension only.
        QVERIFY(FileTypeUtil::isPlayable(u"/x/list.json"_s));
        QVERIFY(FileTypeUtil::isPlayable(u"/x/a.FLAC"_s));
        QVERIFY(!FileTypeUtil::isPlayable(u"clip.mp4.part"_s));
        QVERIFY(!FileTypeUtil::isPlayable(u"/Films/"_s));
    }

    void urls_data()
    {
        QTest::addColumn<QString>("url");
        QTest::addColumn<QString>("extension");
        QTest::addColumn<bool>("video");
        // The case is kept and not lowered later, so .MKV is no video as a URL, though Movie.MKV
        // is one as a file name.
        QTest::newRow("upper case kept") << u"http://h/dav/Movie.MKV"_s << u".MKV"_s << false;
        // The query has to go before the last dot is searched, or the extension would come out as
        // .mkv.
        QTest::newRow("query ignored") << u"http://h/a/b.mp4?sign=1.mkv"_s << u".mp4"_s << true;
        QTest::newRow("encoded name") << u"http://h/%E7%94%B5%E5%BD%B1.m3u8"_s << u".m3u8"_s << true;
        QTest::newRow("closing dot") << u"http://h/a."_s << QString() << false;
        QTest::newRow("leading dot") << u"http://h/.mp4"_s << QString() << false;
        QTest::newRow("no path") << u"http://h"_s << QString() << false;
        QTest::newRow("empty") << QString() << QString() << false;
    }
    void urls()
    {
        QFETCH(QString, url);
        QFETCH(QString, extension);
        QFETCH(bool, video);
        QCOMPARE(FileTypeUtil::urlExtension(url), extension);
        QCOMPARE(FileTypeUtil::isVideoUrl(url), video);
    }

    void namesSortByCodeUnits()
    {
        // A struct with nothing but a name is enough for compareByName, so it cannot depend on
        // other fields of FileItemBean.
        struct Named
        {
            std::optional<QString> name;
        };
        QList<Named> list{{u"b"_s}, {u"B"_s}, {u"a10"_s}, {std::nullopt}, {u"a2"_s}};
        std::stable_sort(list.begin(), list.end(),
                         [](const Named &a, const Named &b) { return compareByName(a, b) < 0; });
        QStringList order;
        for (const Named &n : list)
            order << n.name.value_or(u"<null>"_s);
        // Code units decide: B (0x42) comes before a (0x61), and a10 before a2 because 1 is below
        // 2. The missing name is last since n follows b.
        QCOMPARE(order, (QStringList{u"B"_s, u"a10"_s, u"a2"_s, u"b"_s, u"<null>"_s}));
        // A null name is the text "null"; a prefix sorts first; a surrogate pair compares by units.
        QCOMPARE(compareNames(std::nullopt, u"null"_s), 0);
        QVERIFY(compareNames(u"Ep"_s, u"Ep 1"_s) < 0);
        // The first character is stored as D83D DE00, and D83D is below FFFF; comparing whole code
        // points would reverse the result.
        QVERIFY(compareNames(u"\U0001F600"_s, u"\uFFFF"_s) < 0);
        FileItemBean x;
        x.name = u"x"_s;
        FileItemBean y;
        y.name = u"Y"_s;
        QVERIFY(compareByName(x, y) > 0);
    }

    void folderPathsStayInside_data()
    {
        QTest::addColumn<QString>("path");
        QTest::addColumn<QString>("clean");
        QTest::newRow("root") << u"/"_s << u"/"_s;
        QTest::newRow("runs of slashes") << u"//Films///Sub/"_s << u"/Films/Sub/"_s;
        QTest::newRow("no slashes") << u"Films"_s << u"/Films/"_s;
        QTest::newRow("dot segments") << u"/a/./b/../c/"_s << u"/a/c/"_s;
        QTest::newRow("back to root") << u"/a/../"_s << u"/"_s;
        QTest::newRow("leaves the root") << u"/../../x/"_s << u"<none>"_s;
        // The depth counts at each step, not at the end: after /a/.. the next .. has nothing left
        // to remove, and the later x does not make up for it.
        QTest::newRow("leaves later") << u"/a/../../x/"_s << u"<none>"_s;
        // Only a segment of exactly one or two dots is special; longer names that contain dots are
        // kept.
        QTest::newRow("dots in a name") << u"/..a/b../"_s << u"/..a/b../"_s;
    }
    void folderPathsStayInside()
    {
        QFETCH(QString, path);
        QFETCH(QString, clean);
        QCOMPARE(LibraryPath::clean(path, true).value_or(u"<none>"_s), clean);
    }

    void songAddress()
    {
        LibraryBean l;
        l.url = u"http://127.0.0.1:1/dav"_s;
        MusicBean song;
        song.id = u"/Music/a b.mp3"_s;
        // Without a url of its own the song gets the library url followed by its id, and the space
        // is not encoded.
        QCOMPARE(fileSongWithUrl(l, song).url, u"http://127.0.0.1:1/dav/Music/a b.mp3"_s);
        song.url = QString();
        // An empty url counts as unset; the next case shows that a filled one is returned
        // unchanged.
        QCOMPARE(fileSongWithUrl(l, song).url, u"http://127.0.0.1:1/dav/Music/a b.mp3"_s);
        song.url = u"http://other/x.mp3"_s;
        QCOMPARE(fileSongWithUrl(l, song).url, u"http://other/x.mp3"_s);
    }
};

TEST_CLASS(FileTypeUtilTest);
#include "tst_filetypeutil.moc"
