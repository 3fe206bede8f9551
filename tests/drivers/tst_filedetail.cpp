/*
 * Checks how the WebDAV, local, AList and Quark drivers turn a library folder or a single file
 * into a video detail with facts, pictures, groups and episodes. initTestCase writes one folder
 * tree to a temporary directory and offers it through an rclone share, two fake servers and the
 * plain file system. The data functions mostly name a driver and a path, detail() opens that path,
 * and the test compares the result with what the tree holds. The servers, the drivers and the tree
 * are shared by the whole class, so a test that changes a server answer or a driver setting puts
 * it back through a scope guard. The tree has to be complete before it is copied into the fake
 * AList server, and the servers have to run before a driver is asked for.
 */
#include "core/i18n/translate.h"
#include "davrig.h"
#include "drivers/files/alistdriver.h"
#include "drivers/files/common/filedetailbuilder.h"
#include "drivers/files/localdriver.h"
#include "drivers/files/quarkdriver.h"
#include "library/records/librarytype.h"
#include "support/fakealistserver.h"
#include "support/fakequarkserver.h"
#include "support/fixtureserver.h"
#include "support/logcapture.h"
#include "support/testregistry.h"
#include "support/webdavfixture.h"

#include <QCoroTask>
#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QTemporaryDir>
#include <QTest>

using namespace Qt::StringLiterals;

namespace {

// Serves as the first column of most data tables. Local has no branch of its own in library() and
// driver(): it is what remains after the other three, so a new value without a branch would be
// treated as local.
enum class FdDriver { WebDav, Local, Alist, Quark };

const QString kFdUser = u"bob"_s;
const QString kFdPassword = u"detail-Pw"_s;

// Makes the missing parent folders first, so callers can name a deep path in one go. WriteOnly
// empties an existing file, and localAppliesEveryNfoInListingOrder depends on that when it
// replaces its placeholders. A failed open or a short write gives false.
bool fdWrite(const QString &path, const QByteArray &content)
{
    QDir().mkpath(QFileInfo(path).path());
    QFile f(path);
    return f.open(QIODevice::WriteOnly) && f.write(content) == content.size();
}

// Unset groups give an empty list, so a detail without groups fails a comparison instead of
// dereferencing an empty optional.
QStringList fdGroupNames(const VideoBean &v)
{
    QStringList out;
    for (const VideoGroupBean &g : v.groups.value_or(QList<VideoGroupBean>{}))
        out << g.name;
    return out;
}

// A listing whose seasons answer as set: each listed one with one episode, the failing ones with
// their error.
class FdSeasonSource : public FileDetailSource
{
public:
    // These are bare folder names, and a name that is in both lists is listed but fails when it is
    // opened. The test keeps its pointer to the source and changes the lists between two builds.
    QStringList seasons;
    QStringList failing;

    // Plays both roles of a listing: with subfolder false it returns the seasons as entries,
    // otherwise it answers for one season. The path must end in a slash, since names are simply
    // appended: "/Show/" and "Season 2" give "/Show/Season 2/".
    QCoro::Task<FileDetailFolder> readFolder(QString path, QString groupName, bool subfolder) override
    {
        FileDetailFolder out;
        out.directLinks.name = groupName;
        if (!subfolder) {
            for (const QString &season : std::as_const(seasons))
                out.entries << FileDetailEntry{path + season + u'/', season, true, false, season, QString()};
            co_return out;
        }
        // The season is recognised by its group name, not by its path, so the names in failing
        // must equal those in seasons.
        if (failing.contains(groupName)) {
            out.outcome = FileDetailFolder::Outcome::Failed;
            out.error = u"HTTP 500"_s;
            co_return out;
        }
        out.directLinks.episodes << directFileEpisode(path + u"e01.mkv"_s, u"http://127.0.0.1:9"_s + path);
        co_return out;
    }
    QCoro::Task<FileDetailNfoRead> readNfo(FileDetailEntry) override { co_return FileDetailNfoRead{}; }
    QCoro::Task<DriverResult<VideoPlayBean>> singleFileEpisode(QString) override
    {
        co_return DriverResult<VideoPlayBean>::fail();
    }
};

// As with fdGroupNames, an unset list counts as empty, which lets a test check "no directors"
// without caring whether the field was set.
QStringList fdPersonNames(const std::optional<QList<PersonBean>> &people)
{
    QStringList out;
    for (const PersonBean &p : people.value_or(QList<PersonBean>{}))
        out << p.nameText();
    return out;
}

// A billion-laughs NFO: ten levels of ten references each.
QByteArray fdLaughs()
{
    QByteArray doc = "<?xml version=\"1.0\"?><!DOCTYPE tvshow [<!ENTITY l0 \"lol\">";
    // Every entity is ten copies of the one before: l1 is 10 times "lol", l2 is 100 times, and l9
    // is 10^9 times, about 3 GB of text from a document of well under 1 KB. A reader that expanded
    // it would run out of memory or time.
    for (int i = 1; i < 10; ++i) {
        doc += "<!ENTITY l" + QByteArray::number(i) + " \"";
        for (int k = 0; k < 10; ++k)
            doc += "&l" + QByteArray::number(i - 1) + ";";
        doc += "\">";
    }
    return doc + "]><tvshow><title>&l9;</title></tvshow>";
}

// The row text is used twice, as part of the test row's name and as the folder name "Broken
// <row>", so it has to be unique and valid in a path.
struct FdBrokenNfo
{
    const char *row;
    QByteArray content;
};

} // namespace

// QTest::addColumn and QFETCH carry the value in a QVariant, which needs the type registered. The
// macro specialises a Qt template and so has to stand outside the anonymous namespace.
Q_DECLARE_METATYPE(FdDriver)

class FileDetailTest : public QObject
{
    Q_OBJECT
    QTemporaryDir m_dir;
    QString m_root; // the library folder, also the share's root
    // Full path of a file next to the library folder. The external entity NFO points at it, and
    // its content must not turn up in a detail or in the log.
    QString m_secret;
    WebDavFixture m_rclone{WebDavFixture::Server::Rclone};
    FakeAlistServer m_alist; // serves the library folder
    DavRig m_dav;
    // A manager of its own for the local driver; the other three kinds come from m_dav.
    DriverManager m_local;
    // The session text has to match the cookie that library() gives as the Quark account.
    FakeQuarkServer m_quark{u"fd-session"_s};

    // Builds a fresh record on each call. The ids differ by kind, which lets seriesFolder check
    // that the detail carries the id of the library it was opened from. initTestCase starts the
    // servers before the first call, as the addresses come from them.
    LibraryBean library(FdDriver kind) const
    {
        LibraryBean l;
        if (kind == FdDriver::WebDav) {
            l.id = 5;
            l.type = LibraryType::Webdav;
            l.url = m_rclone.url();
            l.account = kFdUser;
            l.password = kFdPassword;
        } else if (kind == FdDriver::Alist) {
            l.id = 6;
            l.type = LibraryType::Alist;
            l.url = m_alist.baseUrl();
            l.account = kFdUser;
            l.password = kFdPassword;
        } else if (kind == FdDriver::Quark) {
            l.id = 15;
            l.type = LibraryType::Quark;
            l.url = u"https://pan.quark.cn"_s;
            l.account = u"__pus=fd-session"_s;
        } else {
            l.id = 10;
            l.type = LibraryType::Local;
            l.url = m_root;
        }
        return l;
    }

    // The Quark and local managers hand out a base pointer, and the cast gives null if the library
    // type led to another driver class.
    std::shared_ptr<FileDriver> driver(FdDriver kind)
    {
        const LibraryBean l = library(kind);
        if (kind == FdDriver::WebDav)
            return m_dav.driver(l);
        if (kind == FdDriver::Alist)
            return m_dav.driverAs<AlistDriver>(l);
        if (kind == FdDriver::Quark)
            return std::dynamic_pointer_cast<QuarkDriver>(m_dav.manager.getDriver(l));
        return std::dynamic_pointer_cast<LocalDriver>(m_local.getDriver(l));
    }

    // Passes the path on untouched as the video's id, including paths with ".." or without a
    // closing slash, because how a driver treats such input is what several tests check. The
    // coroutine is run to its end before returning.
    DriverResult<VideoBean> detail(FdDriver kind, const QString &path)
    {
        VideoBean v;
        v.id = path;
        if (kind == FdDriver::Quark) {
            // The drive knows a folder's id once its parent was listed, as the folder tab does.
            const QStringList parts = path.split(u'/', Qt::SkipEmptyParts);
            QString folder = u"/"_s;
            // Lists each parent from the root down, but not the last part itself. For
            // "/Show/Season 2/" the parts are "Show" and "Season 2", so "/" is listed first and
            // "/Show/" second.
            for (qsizetype i = 0; i < parts.size(); ++i) {
                // The result is dropped: for a missing folder or a path with ".." a listing may
                // fail, and the test still wants getVideoDetail to give the verdict.
                QCoro::waitFor(driver(kind)->getFileList(1, folder));
                folder += parts.at(i) + u'/';
            }
        }
        return QCoro::waitFor(driver(kind)->getVideoDetail(v));
    }

    // The address a picture (or, on AList, any file) of the library gets.
    QString pictureUrl(FdDriver kind, const QString &path)
    {
        // An AList address depends on the signature for this very path, so the expected value is
        // built with the driver's own function and the fake server's signature.
        if (kind == FdDriver::Alist)
            return m_dav.driverAs<AlistDriver>(library(kind))->buildSignedUrl(path, m_alist.signOf(path));
        if (kind == FdDriver::Quark)
            return m_quark.downloadUrl(m_quark.fidOf(path));
        // The local form puts a slash between root and path although the path starts with one, so
        // "/Show/poster.jpg" is expected as "<root>//Show/poster.jpg". Comparisons are by text, so
        // this has to match the driver's form exactly.
        return kind == FdDriver::WebDav ? m_rclone.url() + path : m_root + u'/' + path;
    }

    // The play address of a single file.
    QString fileUrl(FdDriver kind, const QString &path)
    {
        if (kind == FdDriver::Alist || kind == FdDriver::Quark)
            return pictureUrl(kind, path);
        // Unlike a local picture, a local file to be played has no doubled slash: the library
        // address and the path are joined directly.
        return library(kind).urlText() + path;
    }

    // Start of the error line a driver logs when a whole detail fails. Tests append the returned
    // message to it, so the log and the caller must be told the same thing. WebDAV and local share
    // one text.
    static QString errorLog(FdDriver kind)
    {
        if (kind == FdDriver::Alist)
            return u"alist getVideoDetail error:"_s;
        return kind == FdDriver::Quark ? u"quark getVideoDetail error:"_s : u"getVideoDetail 失败: "_s;
    }

    // Puts the library folder's files into the fake AList server, as its user sees them.
    void fillAlist()
    {
        // Copies the tree as it is at this moment. Files that a test writes to disk later do not
        // show up on the AList server, which is why alistNfoReadTimesOut adds its files to the
        // server directly.
        for (QDirIterator it(m_root, QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden,
                             QDirIterator::Subdirectories);
             it.hasNext();) {
            const QString full = it.next();
            // Cutting off the root leaves the leading slash in place: "<root>/Show/poster.jpg"
            // becomes "/Show/poster.jpg", the form the drivers use.
            const QString path = full.mid(m_root.size());
            if (it.fileInfo().isDir()) {
                m_alist.addFolder(path);
                continue;
            }
            QFile f(full);
            QVERIFY(f.open(QIODevice::ReadOnly));
            m_alist.addFile(path, f.readAll());
        }
    }

    // Called once to write the folders and again to name the test rows, so both stay in step when
    // a case is added here. The Latin-1 byte in the first case is followed by "<", which cannot
    // continue a UTF-8 sequence. In the size case the plot alone is 1,048,576 bytes, so the tags
    // around it push the document past 1 MiB.
    static QList<FdBrokenNfo> brokenNfos()
    {
        return {
            {"not UTF-8", "<tvshow><title>Caf\xe9</title></tvshow>"},
            {"not XML", "<tvshow><title>T</tvshow>"},
            {"root not a map", "<tvshow>only text</tvshow>"},
            {"over 1 MiB", "<tvshow><title>Big</title><plot>" + QByteArray(1024 * 1024, 'x') + "</plot></tvshow>"},
            {"billion laughs", fdLaughs()},
            {"nested too deep", "<tvshow><title>Deep</title>" + QByteArray("<a>").repeated(80)
                                    + QByteArray("</a>").repeated(80) + "</tvshow>"},
        };
    }

    static void addDriverRows()
    {
        QTest::addColumn<FdDriver>("kind");
        QTest::newRow("webdav") << FdDriver::WebDav;
        QTest::newRow("local") << FdDriver::Local;
        QTest::newRow("alist") << FdDriver::Alist;
        QTest::newRow("quark") << FdDriver::Quark;
    }

private Q_SLOTS:
    // The steps depend on each other: the tree is written first, then offered by the servers, and
    // the AList sign-in comes last because it needs the running server and its user. A failure
    // here makes Qt Test skip the test functions.
    void initTestCase()
    {
        m_root = m_dir.path() + u"/media"_s;
        const QString r = m_root;
        // Two genres and a plot with a line break are there on purpose: seriesFolder expects the
        // break to survive and one genre to be kept.
        QVERIFY(fdWrite(r + u"/Show/tvshow.nfo"_s,
                        "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<tvshow>\n  <title>T</title>\n"
                        "  <plot>First line\nsecond line</plot>\n  <genre>Drama</genre>\n  <genre>Crime</genre>\n"
                        "  <actor>\n    <name>Ann</name>\n    <role>Lead</role>\n  </actor>\n</tvshow>\n"));
        QVERIFY(fdWrite(r + u"/Show/poster.jpg"_s, "jpg"));
        QVERIFY(fdWrite(r + u"/Show/fanart.jpg"_s, "jpg"));
        // Made in reverse order: the share's order need not be the name order.
        QVERIFY(fdWrite(r + u"/Show/Season 2/e01.mkv"_s, "v"));
        QVERIFY(fdWrite(r + u"/Show/Season 1/e02.mkv"_s, "v"));
        QVERIFY(fdWrite(r + u"/Show/Season 1/e01.mkv"_s, "v"));
        QVERIFY(QDir().mkpath(r + u"/Show/Extras"_s)); // no playable file: no group
        QVERIFY(fdWrite(r + u"/Film/movie.nfo"_s, "<movie><title>Film Title</title><director>Dir</director></movie>"));
        QVERIFY(fdWrite(r + u"/Film/movie.mkv"_s, "v"));
        QVERIFY(fdWrite(r + u"/Film/backdrop.png"_s, "png"));
        QVERIFY(fdWrite(r + u"/Film/logo.png"_s, "png"));
        QVERIFY(fdWrite(r + u"/Single/clip one.mkv"_s, "v"));
        // Channel lists and a folder with a video's name beside one video.
        QVERIFY(fdWrite(r + u"/Mixed/a.mkv"_s, "v"));
        QVERIFY(fdWrite(r + u"/Mixed/list.m3u"_s, "#EXTM3U\n"));
        QVERIFY(fdWrite(r + u"/Mixed/chan.json"_s, "{}"));
        QVERIFY(fdWrite(r + u"/Mixed/x.mkv/inner.mkv"_s, "v"));
        // The file name is one that gets read, but the root element is episodedetails.
        // nfoFilesByDriver expects no driver to take the title "E" or the genre from it.
        QVERIFY(fdWrite(r + u"/Episode/tvshow.nfo"_s,
                        "<episodedetails><title>E</title><genre>G</genre></episodedetails>"));
        QVERIFY(fdWrite(r + u"/Episode/ep.mkv"_s, "v"));
        // The name ends in "tvshow.nfo" without being equal to it, which separates drivers that
        // compare the whole name from those that look for the text in the path.
        QVERIFY(fdWrite(r + u"/Named/my.tvshow.nfo"_s, "<tvshow><title>Wrong</title></tvshow>"));
        QVERIFY(fdWrite(r + u"/Named/a.mkv"_s, "v"));
        QVERIFY(fdWrite(r + u"/Caps/A.NFO"_s, "<movie><title>Upper</title></movie>"));
        QVERIFY(fdWrite(r + u"/Caps/a.mkv"_s, "v"));
        for (const FdBrokenNfo &b : brokenNfos()) {
            QVERIFY(fdWrite(r + u"/Broken %1/tvshow.nfo"_s.arg(QLatin1StringView(b.row)), b.content));
            QVERIFY(fdWrite(r + u"/Broken %1/ep.mkv"_s.arg(QLatin1StringView(b.row)), "v"));
        }
        // Beside the library: reachable only by climbing out of it.
        m_secret = m_dir.path() + u"/secret.txt"_s;
        QVERIFY(fdWrite(m_secret, "TOP-SECRET"));
        // The sibling's path begins with the library's own text, "media" and then "2". A check
        // that merely compared the start of the path would take it for a folder inside the
        // library.
        QVERIFY(fdWrite(m_dir.path() + u"/media2/Show/tvshow.nfo"_s, "<tvshow><title>Sibling</title></tvshow>"));
        QVERIFY(fdWrite(m_dir.path() + u"/media2/Show/e.mkv"_s, "v"));
        // Written apart from brokenNfos() because it needs the path of the secret file, which is
        // known only at run time. brokenNfoIsSkipped_data adds the matching row by hand.
        QVERIFY(fdWrite(r + u"/Broken external entity/tvshow.nfo"_s, "<!DOCTYPE tvshow [<!ENTITY x SYSTEM \"file://"
                                                                         + m_secret.toUtf8()
                                                                         + "\">]><tvshow><title>&x;</title></tvshow>"));
        QVERIFY(fdWrite(r + u"/Broken external entity/ep.mkv"_s, "v"));

        QString error;
        QVERIFY2(m_rclone.start(m_root, kFdUser, kFdPassword, &error), qPrintable(error));
        m_quark.addTree(m_root);
        QVERIFY(m_quark.start());
        // library() gives Quark's public address, so this setting is what leads the driver to the
        // fake server. It needs the server's address, hence after start().
        m_dav.settings.saveQuarkApiBase(m_quark.apiBase());
        m_dav.settings.saveQuarkDownloadDomains(u"127.0.0.1"_s);
        registerBuiltinDrivers(m_local, DriverServices{});
        QVERIFY(m_alist.start());
        m_alist.addUser(kFdUser, kFdPassword, u"fd-token"_s);
        fillAlist();
        QVERIFY(QCoro::waitFor(m_dav.driverAs<AlistDriver>(library(FdDriver::Alist))->login()).success);
    }

    void seriesFolder_data() { addDriverRows(); }
    void seriesFolder()
    {
        QFETCH(FdDriver, kind);
        const auto r = detail(kind, u"/Show/"_s);
        QVERIFY2(r.success, qPrintable(r.message.value_or(QString())));
        const VideoBean &v = *r.data;
        QCOMPARE(v.libraryId, library(kind).idValue());
        QCOMPARE(v.id, u"/Show/"_s);
        // AList leaves a folder's type unset.
        QCOMPARE(v.type, kind == FdDriver::Alist ? QString() : u"Series"_s);
        QCOMPARE(v.name, u"T"_s);
        QCOMPARE(v.overview, u"First line\nsecond line"_s);
        // The NFO lists Drama and Crime; the first one is kept and the second is dropped.
        QCOMPARE(v.genres->size(), 1);
        QCOMPARE(v.genres->first().name, u"Drama"_s);
        QCOMPARE(fdPersonNames(v.actors), QStringList{u"Ann"_s});
        QVERIFY(fdPersonNames(v.directors).isEmpty());
        QCOMPARE(v.cover, pictureUrl(kind, u"/Show/poster.jpg"_s));
        // fanart is not looked for.
        QVERIFY(v.thumb.isEmpty());
        QVERIFY(v.logo.isEmpty());
        QStringList seasons{u"Season 1"_s, u"Season 2"_s};
        // An unsorted directory order depends on the file system, so the expected order is read
        // from the same folder instead of being written down.
        if (kind == FdDriver::Local) {
            // The local form keeps the listing's order.
            seasons = QDir(m_root + u"/Show"_s).entryList(QDir::Dirs | QDir::NoDotAndDotDot, QDir::Unsorted);
            seasons.removeAll(u"Extras"_s);
        }
        QCOMPARE(fdGroupNames(v), seasons);
        // No media file lies directly in /Show/, so there must be no default group beside the
        // seasons.
        QVERIFY(!fdGroupNames(v).contains(translate(u"default_filter"_s)));
        // Looked up by name because the local order may put Season 2 first.
        const VideoGroupBean &first = v.groups->at(seasons.indexOf(u"Season 1"_s));
        QCOMPARE(first.episodes.size(), 2);
        QStringList ids;
        for (const VideoPlayBean &e : first.episodes)
            ids << e.id;
        // The order of episodes within a season is not under test, so the ids are sorted before
        // they are compared.
        ids.sort();
        QCOMPARE(ids, (QStringList{u"/Show/Season 1/e01.mkv"_s, u"/Show/Season 1/e02.mkv"_s}));
        QCOMPARE(v.groups->at(seasons.indexOf(u"Season 2"_s)).episodes.size(), 1);
        QCOMPARE(v.groupIndex, 0);
        QCOMPARE(v.playIndex, 0);
        QCOMPARE(v.unplayedCount, 0);
    }

    void movieFolder_data()
    {
        QTest::addColumn<FdDriver>("kind");
        QTest::addColumn<QString>("path");
        QTest::newRow("webdav") << FdDriver::WebDav << u"/Film/"_s;
        QTest::newRow("webdav, no closing slash") << FdDriver::WebDav << u"/Film"_s;
        QTest::newRow("local") << FdDriver::Local << u"/Film/"_s;
        QTest::newRow("local, no closing slash") << FdDriver::Local << u"/Film"_s;
        QTest::newRow("alist") << FdDriver::Alist << u"/Film/"_s;
        QTest::newRow("alist, no closing slash") << FdDriver::Alist << u"/Film"_s;
        QTest::newRow("quark") << FdDriver::Quark << u"/Film/"_s;
        QTest::newRow("quark, no closing slash") << FdDriver::Quark << u"/Film"_s;
    }
    // The path with and without its closing slash must give the same detail, down to the episode
    // id "/Film/movie.mkv".
    void movieFolder()
    {
        QFETCH(FdDriver, kind);
        QFETCH(QString, path);
        const auto r = detail(kind, path);
        QVERIFY2(r.success, qPrintable(r.message.value_or(QString())));
        QCOMPARE(r.data->name, u"Film Title"_s);
        QCOMPARE(r.data->type, kind == FdDriver::Alist ? QString() : u"Series"_s);
        QCOMPARE(fdPersonNames(r.data->directors), QStringList{u"Dir"_s});
        // The video lies directly in the opened folder, so it goes into the default group.
        QCOMPARE(fdGroupNames(*r.data), QStringList{translate(u"default_filter"_s)});
        QCOMPARE(r.data->groups->first().episodes.size(), 1);
        QCOMPARE(r.data->groups->first().episodes.first().id, u"/Film/movie.mkv"_s);
        // backdrop.png fills the thumb and logo.png the logo. The folder has no poster, and the
        // cover stays empty instead of borrowing one of the other pictures.
        QCOMPARE(r.data->thumb, pictureUrl(kind, u"/Film/backdrop.png"_s));
        QCOMPARE(r.data->logo, pictureUrl(kind, u"/Film/logo.png"_s));
        QVERIFY(r.data->cover.isEmpty());
    }

    // Only video and audio files are episodes: a channel list is not, and a folder named like a
    // video is a season of its own, not an episode.
    void onlyMediaFilesAreEpisodes_data() { addDriverRows(); }
    void onlyMediaFilesAreEpisodes()
    {
        QFETCH(FdDriver, kind);
        const auto r = detail(kind, u"/Mixed/"_s);
        QVERIFY2(r.success, qPrintable(r.message.value_or(QString())));
        QStringList ids;
        for (const VideoGroupBean &g : *r.data->groups)
            for (const VideoPlayBean &e : g.episodes)
                ids << e.id;
        ids.sort();
        QCOMPARE(ids, (QStringList{u"/Mixed/a.mkv"_s, u"/Mixed/x.mkv/inner.mkv"_s}));
        // The default group and the folder's own (named by each driver's rule).
        const QStringList groups = fdGroupNames(*r.data);
        QCOMPARE(groups.size(), 2);
        QVERIFY(groups.contains(translate(u"default_filter"_s)));
    }

    // One season that cannot be read: the others show, and it shows marked, after them.
    void anUnreadableSeasonLeavesTheOthers()
    {
        // Works on the builder directly with a made-up source, so that one season can fail at will
        // without a server.
        auto source = std::make_shared<FdSeasonSource>();
        source->seasons = {u"Season 1"_s, u"Season 2"_s, u"Season 3"_s};
        source->failing = {u"Season 2"_s};
        LogCapture log;
        const auto r = QCoro::waitFor(buildFileVideoDetail(source, FileDetailRules{}, 3, u"/Show/"_s));
        QVERIFY2(r.success, qPrintable(r.message.value_or(QString())));
        const QString marked = translate(u"season_read_fail"_s, {{u"n"_s, u"Season 2"_s}});
        // Listed as 1, 2, 3 with 2 failing, the result is 1, 3 and then the marked 2: a failed
        // season moves to the end and keeps an empty group.
        QCOMPARE(fdGroupNames(*r.data), (QStringList{u"Season 1"_s, u"Season 3"_s, marked}));
        QVERIFY(r.data->groups->at(2).episodes.isEmpty());
        QCOMPARE(r.data->groups->at(0).episodes.size(), 1);
        QCOMPARE(log.count(u"getVideoDetail season skipped: /Show/Season 2/: HTTP 500"_s, LogLevel::Warning), 1);

        // Every season failing: the detail still opens, each marked.
        source->failing = source->seasons;
        const auto none = QCoro::waitFor(buildFileVideoDetail(source, FileDetailRules{}, 3, u"/Show/"_s));
        QVERIFY(none.success);
        QCOMPARE(none.data->groups->size(), 3);
    }

    void singleFile_data() { addDriverRows(); }
    void singleFile()
    {
        QFETCH(FdDriver, kind);
        // The space in the name is deliberate: the WebDAV and local play addresses are expected
        // with the space as it is, not percent-encoded.
        const QString path = u"/Single/clip one.mkv"_s;
        const auto r = detail(kind, path);
        QVERIFY2(r.success, qPrintable(r.message.value_or(QString())));
        QCOMPARE(r.data->type, u"Movie"_s);
        QCOMPARE(r.data->name, u"clip one.mkv"_s);
        QCOMPARE(fdGroupNames(*r.data), QStringList{translate(u"default_filter"_s)});
        // value(0) gives a default episode when the list is empty, so a missing episode shows up
        // as a failed comparison. The reference keeps the temporary alive to the end of the
        // function.
        const VideoPlayBean &e = r.data->groups->first().episodes.value(0);
        QCOMPARE(e.name, u"clip one.mkv"_s);
        QCOMPARE(e.id, path);
        QCOMPARE(e.links->size(), 1);
        QCOMPARE(e.links->first().name, translate(u"direct_link"_s));
        QCOMPARE(e.links->first().url, fileUrl(kind, path));
        QCOMPARE(e.links->first().path, path);
    }

    // Which NFO files each driver reads.
    void nfoFilesByDriver_data()
    {
        QTest::addColumn<FdDriver>("kind");
        QTest::addColumn<QString>("path");
        QTest::addColumn<QString>("name");
        QTest::newRow("webdav, episodedetails") << FdDriver::WebDav << u"/Episode/"_s << u"Episode"_s;
        QTest::newRow("local, episodedetails") << FdDriver::Local << u"/Episode/"_s << u"Episode"_s;
        QTest::newRow("webdav, names must be equal") << FdDriver::WebDav << u"/Named/"_s << u"Named"_s;
        QTest::newRow("local, any .nfo") << FdDriver::Local << u"/Named/"_s << u"Wrong"_s;
        // An upper-case extension is not matched by any of the four drivers, so the name expected
        // for these rows is the folder's.
        QTest::newRow("webdav, A.NFO") << FdDriver::WebDav << u"/Caps/"_s << u"Caps"_s;
        QTest::newRow("local, A.NFO") << FdDriver::Local << u"/Caps/"_s << u"Caps"_s;
        QTest::newRow("alist, episodedetails") << FdDriver::Alist << u"/Episode/"_s << u"Episode"_s;
        QTest::newRow("alist, path contains tvshow.nfo") << FdDriver::Alist << u"/Named/"_s << u"Wrong"_s;
        QTest::newRow("alist, A.NFO") << FdDriver::Alist << u"/Caps/"_s << u"Caps"_s;
        QTest::newRow("quark, episodedetails") << FdDriver::Quark << u"/Episode/"_s << u"Episode"_s;
        QTest::newRow("quark, the path holds the name") << FdDriver::Quark << u"/Named/"_s << u"Wrong"_s;
        QTest::newRow("quark, A.NFO") << FdDriver::Quark << u"/Caps/"_s << u"Caps"_s;
    }
    void nfoFilesByDriver()
    {
        QFETCH(FdDriver, kind);
        QFETCH(QString, path);
        QFETCH(QString, name);
        const auto r = detail(kind, path);
        QVERIFY2(r.success, qPrintable(r.message.value_or(QString())));
        QCOMPARE(r.data->name, name);
        // "Wrong" is the title inside the NFO and shows that it was read. The other rows expect
        // the folder's name, which means the NFO was left alone, so no genre may have come in
        // either.
        if (name != u"Wrong")
            QVERIFY(!r.data->genres);
        QCOMPARE(r.data->groups->size(), 1);
    }

    void localAppliesEveryNfoInListingOrder()
    {
        // The order of an unsorted listing cannot be chosen, so two placeholders are written
        // first, their order is read back, and then each file gets the content for its place.
        const QString folder = m_root + u"/Two"_s;
        QVERIFY(fdWrite(folder + u"/a.nfo"_s, "x"));
        QVERIFY(fdWrite(folder + u"/b.nfo"_s, "x"));
        QStringList order = QDir(folder).entryList(QDir::Files, QDir::Unsorted);
        QCOMPARE(order.size(), 2);
        // The first read names a director, the second does not: both leave their mark.
        QVERIFY(fdWrite(folder + u"/"_s + order[0], "<movie><title>First</title><director>D1</director></movie>"));
        QVERIFY(fdWrite(folder + u"/"_s + order[1], "<movie><title>Second</title><year>2001</year></movie>"));
        // Rewriting must not have changed the order, or the expectations below would be the wrong
        // way round.
        QCOMPARE(QDir(folder).entryList(QDir::Files, QDir::Unsorted), order);
        const auto r = detail(FdDriver::Local, u"/Two/"_s);
        QVERIFY(r.success);
        // The facts are merged: the second file replaces the title and adds the year, while the
        // director from the first file stays because the second names none.
        QCOMPARE(r.data->name, u"Second"_s);
        QCOMPARE(r.data->year, u"2001"_s);
        QCOMPARE(fdPersonNames(r.data->directors), QStringList{u"D1"_s});
        QVERIFY(r.data->groups->isEmpty());
    }

    void localFollowsLinks()
    {
        QVERIFY(fdWrite(m_dir.path() + u"/elsewhere/Season 9/e.mkv"_s, "v"));
        QVERIFY(QDir().mkpath(m_root + u"/Linked"_s));
        QVERIFY(QFile::link(m_dir.path() + u"/elsewhere/Season 9"_s, m_root + u"/Linked/Season 9"_s));
        // A link whose target does not exist must neither fail the detail nor appear as a group.
        QVERIFY(QFile::link(m_dir.path() + u"/nowhere"_s, m_root + u"/Linked/Dangling"_s));
        const auto r = detail(FdDriver::Local, u"/Linked/"_s);
        QVERIFY2(r.success, qPrintable(r.message.value_or(QString())));
        QCOMPARE(fdGroupNames(*r.data), QStringList{u"Season 9"_s});
        // The address runs through the link inside the library, not to the folder the link points
        // at.
        QCOMPARE(r.data->groups->first().episodes.first().links->first().url, m_root + u"/Linked/Season 9/e.mkv"_s);
    }

    void brokenNfoIsSkipped_data()
    {
        QTest::addColumn<FdDriver>("kind");
        QTest::addColumn<QString>("folder");
        QList<QByteArray> rows;
        for (const FdBrokenNfo &b : brokenNfos())
            rows << b.row;
        // This folder is written separately in initTestCase, so its row has to be added here; the
        // text must equal the end of its folder name.
        rows << "external entity";
        for (const QByteArray &row : rows) {
            QTest::addRow("webdav, %s", row.constData()) << FdDriver::WebDav << u"Broken "_s + QString::fromLatin1(row);
            QTest::addRow("local, %s", row.constData()) << FdDriver::Local << u"Broken "_s + QString::fromLatin1(row);
            QTest::addRow("alist, %s", row.constData()) << FdDriver::Alist << u"Broken "_s + QString::fromLatin1(row);
            QTest::addRow("quark, %s", row.constData()) << FdDriver::Quark << u"Broken "_s + QString::fromLatin1(row);
        }
    }
    // A bad NFO costs its facts and nothing more: the detail succeeds, takes the folder's name and
    // keeps ep.mkv. One warning names the skipped file, and the driver's error line, which stands
    // for a failed detail, must not appear.
    void brokenNfoIsSkipped()
    {
        QFETCH(FdDriver, kind);
        QFETCH(QString, folder);
        LogCapture log;
        const auto r = detail(kind, u'/' + folder + u'/');
        QVERIFY2(r.success, qPrintable(r.message.value_or(QString())));
        // No fact of the NFO; the folder's own group stays.
        QCOMPARE(r.data->name, folder);
        QVERIFY(!r.data->genres);
        QCOMPARE(fdGroupNames(*r.data), QStringList{translate(u"default_filter"_s)});
        QCOMPARE(r.data->groups->first().episodes.size(), 1);
        QCOMPARE(log.count(u"getVideoDetail NFO skipped: /"_s + folder + u"/tvshow.nfo"_s, LogLevel::Warning), 1);
        QCOMPARE(log.count(errorLog(kind)), 0);
        // Nothing of the file beside the library came in.
        QVERIFY(!r.data->toJson().toJsonText().contains(u"TOP-SECRET"_s));
        // The log is searched as well, since a parser's error text could quote what it had read.
        QVERIFY(!log.allText().contains(u"TOP-SECRET"_s));
    }

    void pathsStayInTheLibrary_data()
    {
        QTest::addColumn<FdDriver>("kind");
        QTest::addColumn<QString>("path");
        // The paths climb out at once or after going in first: "/Show/../../media2/Show/" enters
        // one folder and leaves two, which ends beside the library. Their targets exist on disk,
        // so a refusal cannot be explained by a missing file.
        const QStringList paths{u"/../"_s, u"/../media2/Show/"_s, u"/Show/../../media2/Show/"_s,
                                u"/../media2/Show/e.mkv"_s, u"/../secret.txt"_s};
        for (const QString &p : paths) {
            QTest::addRow("webdav %s", qPrintable(p)) << FdDriver::WebDav << p;
            QTest::addRow("local %s", qPrintable(p)) << FdDriver::Local << p;
            QTest::addRow("alist %s", qPrintable(p)) << FdDriver::Alist << p;
            QTest::addRow("quark %s", qPrintable(p)) << FdDriver::Quark << p;
        }
    }
    void pathsStayInTheLibrary()
    {
        QFETCH(FdDriver, kind);
        QFETCH(QString, path);
        LogCapture log;
        const auto r = detail(kind, path);
        QVERIFY(!r.success);
        QCOMPARE(r.code, -1);
        QCOMPARE(log.count(errorLog(kind) + *r.message, LogLevel::Error), 1);
        // The live list takes a path too and must refuse the same ones.
        const auto list = QCoro::waitFor(driver(kind)->getLiveList(path));
        QVERIFY(!list.success);
    }

    void aPathWithoutLeadingSlashStaysInside()
    {
        // The library folder's text followed by "2/Show/" would name the sibling folder.
        const auto r = detail(FdDriver::Local, u"2/Show/"_s);
        QVERIFY(!r.success);
        // The message shows "/2/Show/": the slash is put in front before the lookup, so the path
        // means a folder inside the library, which does not exist.
        QCOMPARE(*r.message, translate(u"dir_not_exist"_s, {{u"n"_s, u"/2/Show/"_s}}));
    }

    void missingFolder_data() { addDriverRows(); }
    void missingFolder()
    {
        QFETCH(FdDriver, kind);
        LogCapture log;
        const auto r = detail(kind, u"/Nope/"_s);
        QVERIFY(!r.success);
        QCOMPARE(r.code, -1);
        // The exact text is checked for local and Quark. For WebDAV and AList it is enough that
        // the message handed back is the one that was logged.
        if (kind == FdDriver::Local)
            QCOMPARE(*r.message, translate(u"dir_not_exist"_s, {{u"n"_s, u"/Nope/"_s}}));
        if (kind == FdDriver::Quark)
            QCOMPARE(*r.message, u"未找到目录ID: /Nope/"_s);
        QCOMPARE(log.count(errorLog(kind) + *r.message, LogLevel::Error), 1);
    }

    void alistFolderFailures_data()
    {
        QTest::addColumn<QString>("folder");
        QTest::addColumn<FixtureResponse>("answer");
        QTest::addColumn<bool>("fails");
        // AList reports these two refusals through the code in the JSON body, whereas the third
        // answer is an HTTP error with a page that is not JSON. The driver has to recognise both
        // kinds as a failure.
        const FixtureResponse expired =
            FixtureResponse::json(R"({"code":401,"message":"token is expired","data":null})");
        const FixtureResponse refused =
            FixtureResponse::json(R"({"code":403,"message":"permission denied","data":null})");
        const FixtureResponse down = FixtureResponse::text("<h1>502</h1>", 502);
        // The opened folder's failure is the detail's: an expired token shows no empty page.
        QTest::newRow("opened folder, token expired") << u"/Show/"_s << expired << true;
        QTest::newRow("opened folder, refused") << u"/Show/"_s << refused << true;
        QTest::newRow("opened folder, HTTP 502") << u"/Show/"_s << down << true;
        // A subfolder that cannot be listed is passed over.
        QTest::newRow("subfolder, token expired") << u"/Show/Season 2/"_s << expired << false;
        QTest::newRow("subfolder, HTTP 502") << u"/Show/Season 2/"_s << down << false;
    }
    void alistFolderFailures()
    {
        QFETCH(QString, folder);
        QFETCH(FixtureResponse, answer);
        QFETCH(bool, fails);
        const auto d = m_dav.driverAs<AlistDriver>(library(FdDriver::Alist));
        m_alist.setListingAnswer(folder, answer);
        // The fake server is shared by the whole class, and a failed check returns early, so the
        // override is removed by a guard and not at the end of the function.
        const auto restore = qScopeGuard([this] { m_alist.clearListingAnswers(); });
        LogCapture log;
        const auto r = detail(FdDriver::Alist, u"/Show/"_s);
        // Waits for the sign-in to end so that it does not run on into the next row, which uses
        // the same driver.
        QTRY_VERIFY(!d->isLoginRunning()); // an expired token starts a sign-in
        QCOMPARE(r.success, !fails);
        QCOMPARE(log.count(u"alist getVideoDetail error:"_s, LogLevel::Error), fails ? 1 : 0);
        if (!fails) {
            QCOMPARE(r.data->name, u"T"_s);
            // The failed season is missing altogether: AList shows no marked group for it, unlike
            // the builder test with FdSeasonSource.
            QCOMPARE(fdGroupNames(*r.data), QStringList{u"Season 1"_s});
        }
    }

    void alistNfoReadTimesOut()
    {
        const auto d = m_dav.driverAs<AlistDriver>(library(FdDriver::Alist));
        m_alist.addFile(u"/Slow/tvshow.nfo"_s, "<tvshow><title>Slow</title></tvshow>");
        m_alist.addFile(u"/Slow/ep.mkv"_s, "v");
        // The file is listed as usual, but its download sends the headers and then stalls, so only
        // a time limit can end the read. The doubled slash comes from "/d/" followed by a path
        // that has its own leading slash.
        m_alist.server().route("GET", u"/d//Slow/tvshow.nfo"_s,
                               FixtureResponse::text("<tvshow>").cutOff(FixtureResponse::Cut::StallAfterHeaders));
        const int before = d->nfoTimeoutMs();
        // 300 ms keeps the test short. The driver is shared with the other AList tests, hence the
        // guard that restores the earlier limit.
        d->setNfoTimeoutMs(300);
        const auto restore = qScopeGuard([&d, before] { d->setNfoTimeoutMs(before); });
        LogCapture log;
        const auto r = detail(FdDriver::Alist, u"/Slow/"_s);
        QVERIFY2(r.success, qPrintable(r.message.value_or(QString())));
        QCOMPARE(r.data->name, u"Slow"_s);
        QCOMPARE(fdGroupNames(*r.data), QStringList{translate(u"default_filter"_s)});
        // The timeout text is built from the same 300, so a match also shows that the limit set
        // above was in force.
        QCOMPARE(log.count(u"getVideoDetail NFO skipped: /Slow/tvshow.nfo: "_s + HttpClient::timeoutError(300)), 1);
    }

    void webDavAsksOnlyInsideTheShare()
    {
        FixtureServer server;
        QVERIFY(server.listen());
        // Each path gets a valid answer, so a request that left the share would succeed and be
        // recorded. The empty request list at the end shows that the driver refuses before it
        // sends anything.
        server.route("*", u"/*"_s, FixtureResponse::text("<movie><title>X</title></movie>"));
        LibraryBean l = library(FdDriver::WebDav);
        // The share is a folder below the server's root, which leaves something above it to climb
        // to: "/a/../../x.mkv" goes in one level and out two, and would end at "/x.mkv" on the
        // server.
        l.url = server.baseUrl() + u"/dav"_s;
        VideoBean v;
        v.id = u"/../x/"_s;
        QVERIFY(!QCoro::waitFor(m_dav.driver(l)->getVideoDetail(v)).success);
        v.id = u"/a/../../x.mkv"_s;
        QVERIFY(!QCoro::waitFor(m_dav.driver(l)->getVideoDetail(v)).success);
        QVERIFY(server.requests().isEmpty());
    }
};

// The class has Q_OBJECT in a source file, so the generated moc code has to be included after the
// class definition.
TEST_CLASS(FileDetailTest);
#include "tst_filedetail.moc"
