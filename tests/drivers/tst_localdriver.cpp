/*
 * Runs the local-folder driver against a real temporary folder tree and checks what it lists, what
 * it refuses and what it logs. The setup slot registers the built-in drivers and writes the tree
 * once; the later slots read that tree through drivers obtained from one shared manager. Each
 * driver coroutine is run to its end with QCoro::waitFor before its result is checked. Item paths
 * in the results are relative to the library folder, while play addresses are file paths that
 * begin with it.
 */
#include "core/i18n/translate.h"
#include "drivers/builtin/builtindrivers.h"
#include "drivers/files/localdriver.h"
#include "library/driver/drivermanager.h"
#include "library/facade/libraryfacade.h"
#include "library/records/librarytype.h"
#include "channellistfiles.h"
#include "support/logcapture.h"
#include "support/testregistry.h"

#include <QCoroTask>
#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <QFileInfo>
#include <QTest>

using namespace Qt::StringLiterals;

namespace {

// The parent folders are made first because QFile::open does not create them. The file is closed
// by the destructor on return, so later size checks see the byte that was written.
bool writeLocalFile(const QString &path)
{
    QDir().mkpath(QFileInfo(path).path());
    QFile f(path);
    return f.open(QIODevice::WriteOnly) && f.write("x") == 1;
}

// Gives a pointer into the caller's list, valid only while that list lives unchanged, or null when
// no item has the path.
const FileItemBean *localItem(const QList<FileItemBean> &items, const QString &path)
{
    for (const FileItemBean &i : items)
        if (i.path == path)
            return &i;
    return nullptr;
}

// Sorting makes the comparison independent of the listing order. It goes by character code, so
// "/Films/Song.FLAC" comes before "/Films/a.mkv".
QStringList localPaths(const QList<FileItemBean> &items)
{
    QStringList out;
    for (const FileItemBean &i : items)
        out << i.path;
    out.sort();
    return out;
}

} // namespace

class LocalDriverTest : public QObject
{
    Q_OBJECT
    QTemporaryDir m_dir;
    // A folder below m_dir and not m_dir itself, so that "outside" and "elsewhere" lie beyond the
    // library and are still removed with the temporary folder.
    QString m_media;
    DriverManager m_manager;

    // Goes through the manager, so the choice of driver by library type is tested too. The id 10
    // is the number readsChannelListFiles hands to its check.
    std::shared_ptr<LocalDriver> driver(const QString &url)
    {
        LibraryBean l;
        l.id = 10;
        l.type = LibraryType::Local;
        l.url = url;
        return std::dynamic_pointer_cast<LocalDriver>(m_manager.getDriver(l));
    }

private Q_SLOTS:
    // Qt Test runs this once before the other slots and skips them if it fails, so they may rely
    // on the whole tree being there.
    void initTestCase()
    {
        registerBuiltinDrivers(m_manager, DriverServices{});
        m_media = m_dir.path() + u"/media"_s;
        QVERIFY(writeLocalFile(m_media + u"/Films/a.mkv"_s));
        // The upper-case suffix checks that the type is found without regard to case while the
        // extension keeps its spelling.
        QVERIFY(writeLocalFile(m_media + u"/Films/Song.FLAC"_s));
        QVERIFY(writeLocalFile(m_media + u"/Films/cover.webp"_s));
        QVERIFY(writeLocalFile(m_media + u"/Films/a.nfo"_s));
        QVERIFY(writeLocalFile(m_media + u"/Films/tv.txt"_s));
        // The one file in this folder that the listing must leave out.
        QVERIFY(writeLocalFile(m_media + u"/Films/readme.md"_s));
        QVERIFY(QFile::link(m_media + u"/Films/a.mkv"_s, m_media + u"/Films/link.mkv"_s));
        QVERIFY(QDir().mkpath(m_media + u"/Season.1"_s));
        QVERIFY(writeLocalFile(m_dir.path() + u"/outside/secret.mkv"_s));
        // The user's own link out of the folder keeps working: confinement is by path text.
        QVERIFY(QFile::link(m_dir.path() + u"/outside"_s, m_media + u"/linked"_s));
        // The library folder's whole text recurs below it.
        QVERIFY(writeLocalFile(m_media + u"/n"_s + m_media + u"/b.mkv"_s));
        QVERIFY(ChannelListFiles::write(m_media));
        // A second copy beside the library gives the climbing paths a real target, so their
        // refusal cannot be put down to a missing file.
        QVERIFY(ChannelListFiles::write(m_dir.path() + u"/elsewhere"_s));
        QFile latin(m_media + u"/Live/latin1.m3u"_s);
        QVERIFY(latin.open(QIODevice::WriteOnly));
        // In Latin-1 the byte E9 is a whole letter. In UTF-8 it opens a three-byte sequence, and
        // the quote after it cannot continue one, so the file is not valid UTF-8.
        latin.write("#EXTINF:-1 group-title=\"Caf\xe9\",X\nhttp://127.0.0.1:9/x\n");
    }

    void readsChannelListFiles_data() { ChannelListFiles::addRows(); }
    void readsChannelListFiles()
    {
        QFETCH(QString, path);
        QFETCH(std::optional<QStringList>, groups);
        LogCapture log;
        const auto r = QCoro::waitFor(driver(m_media)->getLiveList(path));
        ChannelListFiles::verify(r, groups, 10);
        QCOMPARE(log.count(u"getLiveList"_s), 0);
    }

    void refusesChannelListsItCannotRead_data()
    {
        QTest::addColumn<QString>("path");
        QTest::addColumn<QString>("error");
        QTest::newRow("missing") << u"/Live/none.m3u"_s << u"does not exist"_s;
        QTest::newRow("a folder") << u"/Live"_s << u"not a regular file"_s;
        QTest::newRow("not UTF-8") << u"/Live/latin1.m3u"_s << u"UTF-8"_s;
        QTest::newRow("climbs out") << u"/../elsewhere/Live/tv.m3u"_s << u"outside"_s;
        // Counting steps shows the escape: Live goes one folder down, the two ".." go up to the
        // folder above the library, and elsewhere lies there.
        QTest::newRow("climbs after a folder") << u"/Live/../../elsewhere/Live/tv.m3u"_s << u"outside"_s;
    }
    void refusesChannelListsItCannotRead()
    {
        QFETCH(QString, path);
        QFETCH(QString, error);
        LogCapture log;
        const auto r = QCoro::waitFor(driver(m_media)->getLiveList(path));
        QVERIFY(!r.success);
        QCOMPARE(r.code, -1);
        QVERIFY2(r.message->contains(error), qPrintable(*r.message));
        // The logged line ends in the very text the caller gets, and it is logged once, at error
        // level.
        QCOMPARE(log.count(u"alist getLiveList error:"_s + *r.message, LogLevel::Error), 1);
    }

    void listsAFolder()
    {
        auto d = driver(m_media);
        const auto films = QCoro::waitFor(d->getFileList(1, u"/Films/"_s));
        QVERIFY(films.success);
        QCOMPARE(localPaths(*films.data),
                 (QStringList{u"/Films/Song.FLAC"_s, u"/Films/a.mkv"_s, u"/Films/a.nfo"_s, u"/Films/cover.webp"_s,
                              u"/Films/link.mkv"_s, u"/Films/tv.txt"_s}));
        const FileItemBean *a = localItem(*films.data, u"/Films/a.mkv"_s);
        QCOMPARE(a->name, u"a"_s);
        QCOMPARE(a->type, u"Video"_s);
        QCOMPARE(a->extension, u"mkv"_s);
        // The two slashes are expected: the folder, a slash and an item path with its own leading
        // slash are joined as text.
        QCOMPARE(a->playUrl, m_media + u"//Films/a.mkv"_s);
        QCOMPARE(a->size, QFileInfo(m_media + u"/Films/a.mkv"_s).size());
        QCOMPARE(localItem(*films.data, u"/Films/Song.FLAC"_s)->extension, u"FLAC"_s);
        QCOMPARE(localItem(*films.data, u"/Films/Song.FLAC"_s)->type, u"Audio"_s);
        const FileItemBean *cover = localItem(*films.data, u"/Films/cover.webp"_s);
        QCOMPARE(cover->type, u"Image"_s);
        QCOMPARE(cover->thumb, cover->playUrl);
        QCOMPARE(localItem(*films.data, u"/Films/a.nfo"_s)->type, u"NFO"_s);
        QCOMPARE(localItem(*films.data, u"/Films/tv.txt"_s)->type, u"Live"_s);
        // A link, even to a file, is listed as a folder and not followed.
        const FileItemBean *link = localItem(*films.data, u"/Films/link.mkv"_s);
        QCOMPARE(link->type, u"Folder"_s);
        QCOMPARE(link->name, u"link"_s);
        QVERIFY(!link->playUrl);

        const auto root = QCoro::waitFor(d->getFileList(1, u"/"_s));
        // Even a folder loses what follows the dot in its display name; its path keeps the full
        // text.
        QCOMPARE(localItem(*root.data, u"/Season.1"_s)->name, u"Season"_s);
        QCOMPARE(localItem(*root.data, u"/Season.1"_s)->type, u"Folder"_s);
        // The first page holds the whole folder, so a second one must be empty or a paging caller
        // would show the items again.
        QVERIFY(QCoro::waitFor(d->getFileList(2, u"/Films/"_s)).data->isEmpty());

        // The prefix goes once: a folder that repeats the library's whole path keeps it.
        const QString nested = u"/n"_s + m_media + u"/"_s;
        const auto deep = QCoro::waitFor(d->getFileList(1, nested));
        QVERIFY(deep.success);
        // With a library at /t/media the file is /t/media/n/t/media/b.mkv, and its path must be
        // /n/t/media/b.mkv. Removing each occurrence of the prefix would leave /n/b.mkv, which
        // does not exist.
        QCOMPARE(localPaths(*deep.data), (QStringList{nested + u"b.mkv"_s}));
        QCOMPARE(deep.data->first().playUrl, m_media + u"/"_s + nested + u"b.mkv"_s);

        // A library whose folder text ends in "/" still gives paths with one leading "/".
        const auto slashed = QCoro::waitFor(driver(m_media + u"/"_s)->getFileList(1, u"Films"_s));
        QVERIFY(localItem(*slashed.data, u"/Films/a.mkv"_s));
    }

    void staysInsideTheFolder_data()
    {
        QTest::addColumn<QString>("path");
        QTest::newRow("missing") << u"/nope/"_s;
        QTest::newRow("climbs out") << u"/../outside/"_s;
        QTest::newRow("climbs far") << u"/../../outside/"_s;
        QTest::newRow("climbs after a folder") << u"/Films/../../outside/"_s;
    }
    // A path that climbs out gets the same answer as a missing folder, so the message does not
    // tell whether the target outside exists. The text quotes the path as it was asked for.
    void staysInsideTheFolder()
    {
        QFETCH(QString, path);
        LogCapture log;
        const auto r = QCoro::waitFor(driver(m_media)->getFileList(1, path));
        QVERIFY(!r.success);
        QCOMPARE(r.code, -1);
        QCOMPARE(*r.message, translate(u"dir_not_exist"_s, {{u"n"_s, path}}));
        QCOMPARE(log.count(u"目录不存在 "_s + path, LogLevel::Error), 1);
    }

    void followsTheUsersOwnLinks()
    {
        const auto r = QCoro::waitFor(driver(m_media)->getFileList(1, u"/linked/"_s));
        QVERIFY(r.success);
        // The item keeps the path through the link, not the link's target, so it still reads as a
        // path inside the library.
        QCOMPARE(localPaths(*r.data), (QStringList{u"/linked/secret.mkv"_s}));
    }

    void unreadableOrUnsetFolder()
    {
        LogCapture log;
        const auto unset = QCoro::waitFor(driver(QString())->getFileList(1, u"/"_s));
        QVERIFY(!unset.success);
        QVERIFY(unset.message->startsWith(translate(u"file_read_error"_s, {{u"n"_s, QString()}})));
        QVERIFY(log.contains(u"文件读取失败 /"_s));
    }

    // Of the four entries only the video and the audio file become episodes. They stay in the
    // order given: a sort by character code would put Song before a.
    void directLinksKeepTheListingOrder()
    {
        auto d = driver(m_media);
        const QList<QFileInfo> entries{QFileInfo(m_media + u"/Films/tv.txt"_s), QFileInfo(m_media + u"/Films/a.mkv"_s),
                                       QFileInfo(m_media + u"/Films/Song.FLAC"_s),
                                       QFileInfo(m_media + u"/Films/cover.webp"_s)};
        const VideoGroupBean g = d->buildDirectLinkGroup(entries, u"direct"_s);
        QCOMPARE(g.name, u"direct"_s);
        QCOMPARE(g.episodes.size(), 2);
        QCOMPARE(g.episodes[0].name, u"a"_s);
        QCOMPARE(g.episodes[0].id, u"/Films/a.mkv"_s);
        QCOMPARE(g.episodes[0].links->first().url, m_media + u"/Films/a.mkv"_s);
        QCOMPARE(g.episodes[1].name, u"Song"_s);
    }

    // A song without an address gets one built from the library folder and its id; an address
    // already set is kept as it is. The facade part shows that a local library needs no headers
    // and that its sign-in succeeds without an account.
    void songsAndHeaders()
    {
        auto d = driver(m_media);
        MusicBean song;
        song.id = u"/Films/Song.FLAC"_s;
        QCOMPARE(QCoro::waitFor(d->getMusicDetail(song)).data->url, m_media + u"/Films/Song.FLAC"_s);
        song.url = u"/elsewhere.flac"_s;
        QCOMPARE(QCoro::waitFor(d->getMusicDetail(song)).data->url, u"/elsewhere.flac"_s);
        LibraryBean l;
        l.id = 10;
        l.type = LibraryType::Local;
        l.url = m_media;
        FileFacade facade(m_manager, l);
        QVERIFY(QCoro::waitFor(facade.buildHeaders()).isEmpty());
        QVERIFY(QCoro::waitFor(facade.login()).success);
    }
};

// The moc file is included below because a Q_OBJECT class defined in a .cpp file needs its
// generated code in the same translation unit.
TEST_CLASS(LocalDriverTest);
#include "tst_localdriver.moc"
