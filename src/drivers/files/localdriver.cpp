/*
 * Serves a media library that is a folder on the local disk, answering folder listings, channel
 * lists, play links and video details. Paths are relative to the library folder, and its urlText()
 * is put in front of them to reach the disk. Coroutines of the driver and of the detail source
 * read settings and build answers, while free functions on QtConcurrent worker threads list
 * folders and read file contents. Those functions get their input by value, use no driver instance
 * and hand back plain structs in which failures travel as text.
 */
#include "drivers/files/localdriver.h"

#include "core/i18n/translate.h"
#include "core/log/applogger.h"
#include "drivers/files/common/filedetailbuilder.h"
#include "drivers/files/common/filelivelist.h"
#include "drivers/files/common/nforecords.h"
#include "library/files/filetypeutil.h"
#include "library/live/livelistparser.h"

#include <QCoroFuture>
#include <QDir>
#include <QFile>
#include <QStringDecoder>
#include <QtConcurrent>

using namespace Qt::StringLiterals;

namespace {

// What the worker found in one folder.
struct LocalFolderRead
{
    bool exists = false;
    // A missing folder leaves this empty, so exists has to be tested first.
    QString error; // set when the folder exists but cannot be read
    QList<FileItemBean> items;
};

// The last component of a relative path up to its last "." (a leading one does not count).
QString localNameOf(const QString &relativePath)
{
    // Without a slash lastIndexOf gives -1, so the whole text is the component.
    // "/a/Movie.2020.mkv" becomes "Movie.2020", while ".hidden" has its dot at 0 and stays whole.
    const QString component = relativePath.mid(relativePath.lastIndexOf(u'/') + 1);
    const qsizetype dot = component.lastIndexOf(u'.');
    return dot > 0 ? component.left(dot) : component;
}

// Lists `url` + `folder` and maps its members; runs on a worker thread.
LocalFolderRead readLocalFolder(const QString &url, const QString &folder)
{
    // The folder must end with a slash, because file names are appended to it directly: "/Movies/"
    // and "a.mkv" give "/Movies/a.mkv".
    LocalFolderRead out;
    const QString dir = url + folder;
    const QFileInfo info(dir);
    out.exists = info.isDir();
    if (!out.exists)
        return out;
    // Listing a folder needs the read right, and examining its members needs the execute right.
    // QDir reports no error of its own, so without this test a forbidden folder would look like an
    // empty one.
    if (!info.isReadable() || !info.isExecutable()) {
        out.error = u"permission denied"_s;
        return out;
    }
    // The System filter is what brings in broken links, pipes and sockets on Unix. The order is
    // whatever the file system yields.
    const QFileInfoList members = QDir(dir).entryInfoList(QDir::AllEntries | QDir::Hidden | QDir::System
                                                              | QDir::NoDotAndDotDot,
                                                          QDir::Unsorted);
    out.items.reserve(members.size());
    for (const QFileInfo &x : members) {
        const QString r = folder + x.fileName();
        const QString n = localNameOf(r);
        FileItemBean item;
        item.name = n;
        item.path = r;
        // Links are never followed: a link, even to a file, is a folder entry.
        if (x.isSymLink() || !x.isFile()) {
            // Pipes, sockets and devices land here too, since isFile() is false for them.
            item.type = FileTypeUtil::kFolder;
            out.items << item;
            continue;
        }
        const QString full = x.filePath();
        const QString kind = FileTypeUtil::kindOf({r, n}, {full}, FileTypeUtil::extensionOf(full));
        // A file of no known kind is dropped from the listing, whereas the folder entries above
        // are kept whatever their name.
        if (kind.isEmpty())
            continue;
        item.type = kind;
        // As every other file driver gives them: without the dot, its case kept, and the size.
        item.extension = FileTypeUtil::rawExtensionOf(r).mid(1);
        item.size = x.size();
        item.playUrl = url + u'/' + r;
        if (kind == FileTypeUtil::kImage)
            item.thumb = item.playUrl;
        out.items << item;
    }
    return out;
}

// The text of one small file, or why it could not be had; runs on a worker thread.
struct LocalTextRead
{
    // Present exactly when the read succeeded. An empty file gives an empty text, not a missing
    // one, so callers test for presence and not for emptiness.
    std::optional<QString> text;
    QString error;
};

// Reads at most maxBytes + 1 bytes into memory, then decodes them strictly as UTF-8. The first
// obstacle met ends the work with its own error text.
LocalTextRead readLocalText(const QString &fullPath, qint64 maxBytes)
{
    LocalTextRead out;
    const QFileInfo info(fullPath);
    if (!info.exists()) {
        out.error = u"the file does not exist"_s;
        return out;
    }
    // isFile() follows links, so a link to a regular file is read. Pipes must be refused before
    // open(), which could block the worker until something writes to them.
    if (!info.isFile()) {
        out.error = u"not a regular file"_s;
        return out;
    }
    QFile file(fullPath);
    if (!file.open(QIODevice::ReadOnly)) {
        out.error = file.errorString();
        return out;
    }
    // One byte past the limit tells a file that grew after the size test.
    const QByteArray bytes = file.read(maxBytes + 1);
    // The limit itself is allowed: with maxBytes 1000 the read asks for 1001 bytes, so a file of
    // 1000 passes and a longer one gives 1001 and fails.
    if (bytes.size() > maxBytes) {
        out.error = u"the file is larger than %1 bytes"_s.arg(maxBytes);
        return out;
    }
    // This overload of read() returns whatever bytes it got, so a disk error would otherwise pass
    // for a short or empty file.
    if (file.error() != QFileDevice::NoError) {
        out.error = file.errorString();
        return out;
    }
    QStringDecoder utf8(QStringDecoder::Utf8);
    QString text = utf8(bytes);
    // The decoder replaces invalid bytes instead of stopping. Text in another encoding would come
    // through garbled if this flag were not checked.
    if (utf8.hasError()) {
        out.error = u"the file is not UTF-8 text"_s;
        return out;
    }
    out.text = std::move(text);
    return out;
}

} // namespace

// Joins texts only and does not touch the disk, so it can run on the calling thread; whether the
// file exists shows when a worker reads it. The error pointer must not be null and is written only
// on failure.
std::optional<QString> LocalDriver::fullPathOf(const QString &path, bool folder, QString *error) const
{
    const QString url = library().urlText();
    // With an empty prefix, a path such as "/a/b" would be taken from the root of the file system.
    if (url.isEmpty()) {
        *error = u"the library has no folder"_s;
        return std::nullopt;
    }
    // Confined by text: a path that climbs out of the library folder names nothing in it.
    const std::optional<QString> inside = LibraryPath::clean(path, folder);
    if (!inside) {
        *error = u"the path lies outside the library folder"_s;
        return std::nullopt;
    }
    return url + *inside;
}

QCoro::Task<DriverResult<LiveListBean>> LocalDriver::getLiveList(QString filePath)
{
    // Holds the driver across the co_await, because library() is used again afterwards. Unlike
    // shared_from_this(), lock() gives null instead of throwing when no shared_ptr owns the
    // driver.
    const auto guard = weak_from_this().lock();
    const auto failed = [](const QString &error) {
        AppLogger::error(u"alist getLiveList error:"_s + error);
        return DriverResult<LiveListBean>::fail(error);
    };
    QString error;
    const std::optional<QString> full = fullPathOf(filePath, false, &error);
    if (!full)
        co_return failed(error);
    // QtConcurrent::run copies its arguments, so the worker does not depend on this coroutine's
    // variables.
    auto future = QtConcurrent::run(readLocalText, *full, LiveListParser::kMaxListBytes);
    const LocalTextRead read = co_await std::move(future);
    if (!read.text)
        co_return failed(read.error);
    co_return FileLiveList::fromText(library().idValue(), *read.text);
}

QString LocalDriver::relativePathOf(const QFileInfo &member) const
{
    return relativePathIn(library().urlText(), member);
}

// Cuts the library folder off a member's path and gives a result with exactly one leading slash.
// Root "/media/" and member "/media/Show/a.mkv" give "/Show/a.mkv". It is static so that worker
// threads can call it without a driver.
QString LocalDriver::relativePathIn(const QString &libraryRoot, const QFileInfo &member)
{
    QString root = QDir::cleanPath(libraryRoot);
    const QString full = QDir::cleanPath(member.filePath());
    QString rest = full;
    // The added slash keeps "/media2/x" from matching root "/media"; a member outside the root
    // keeps its full path. Root "/" needs its own branch, since adding a slash would make "//",
    // which a cleaned path does not start with.
    if (root != u"/"_s && full.startsWith(root + u'/'))
        rest = full.mid(root.size());
    else if (root == u"/"_s)
        rest = full;
    while (rest.startsWith(u"//"_s))
        rest.remove(0, 1);
    if (!rest.startsWith(u'/'))
        rest.prepend(u'/');
    return rest;
}

// Failures here share the code -1 and the cause Missing, so callers can tell them apart only by
// the text.
QCoro::Task<DriverResult<QList<FileItemBean>>> LocalDriver::getFileList(int page, QString path)
{
    const auto guard = weak_from_this().lock();
    // Page 1 carries the whole folder, so later pages are an empty success, not an error.
    if (page >= 2)
        co_return DriverResult<QList<FileItemBean>>::ok({});
    const QString url = library().urlText();
    // Capturing path by reference holds even after the co_await, because a coroutine's parameters
    // live in its frame.
    const auto missing = [&path]() {
        AppLogger::error(u"目录不存在 "_s + path);
        return DriverResult<QList<FileItemBean>>::fail(translate(u"dir_not_exist"_s, {{u"n"_s, path}}), -1)
            .because(FailureCause::Missing);
    };
    if (url.isEmpty()) {
        const QString error = u"the library has no folder"_s;
        AppLogger::error(u"文件读取失败 "_s + path + u' ' + error);
        co_return DriverResult<QList<FileItemBean>>::fail(translate(u"file_read_error"_s, {{u"n"_s, error}}), -1)
            .because(FailureCause::Missing);
    }
    // Confined by text: a path that climbs out of the library folder names nothing in it.
    const std::optional<QString> folder = LibraryPath::clean(path, true);
    // A path leading outside gets the same answer as a folder that does not exist.
    if (!folder)
        co_return missing();
    auto future = QtConcurrent::run(readLocalFolder, url, *folder);
    const LocalFolderRead read = co_await std::move(future);
    if (!read.exists)
        co_return missing();
    if (!read.error.isEmpty()) {
        AppLogger::error(u"文件读取失败 "_s + path + u' ' + read.error);
        co_return DriverResult<QList<FileItemBean>>::fail(translate(u"file_read_error"_s, {{u"n"_s, read.error}}), -1)
            .because(FailureCause::Missing);
    }
    co_return DriverResult<QList<FileItemBean>>::ok(read.items);
}

QCoro::Task<DriverResult<QVariant>> LocalDriver::checkAvailable()
{
    const auto guard = weak_from_this().lock();
    const QString folder = library().urlText();
    // The test runs on a worker because asking a slow or sleeping disk can block. It looks at
    // existence only: a folder without read permission passes here and fails in getFileList.
    auto future = QtConcurrent::run([folder] { return !folder.isEmpty() && QFileInfo(folder).isDir(); });
    const bool exists = co_await std::move(future);
    if (!exists) {
        AppLogger::error(u"目录不存在 "_s + folder);
        co_return DriverResult<QVariant>::fail(translate(u"dir_not_exist"_s, {{u"n"_s, folder}}), -1)
            .because(FailureCause::Missing);
    }
    co_return DriverResult<QVariant>::ok(true);
}

QCoro::Task<DriverResult<MusicBean>> LocalDriver::getMusicDetail(MusicBean music)
{
    // There is no failure path: whatever song fileSongWithUrl returns is answered as a success.
    co_return DriverResult<MusicBean>::ok(fileSongWithUrl(library(), std::move(music)));
}

VideoGroupBean LocalDriver::buildDirectLinkGroup(const QList<QFileInfo> &entries, const QString &groupName) const
{
    return directLinkGroupIn(library().urlText(), entries, groupName);
}

// Makes one episode with a single link for each playable file, in the order of the entries. The
// group may end up without episodes.
VideoGroupBean LocalDriver::directLinkGroupIn(const QString &root, const QList<QFileInfo> &entries,
                                              const QString &groupName)
{
    VideoGroupBean group;
    group.name = groupName;
    for (const QFileInfo &e : entries) {
        const QString r = relativePathIn(root, e);
        // isDir() follows links, so a link to a video file becomes an episode here, although
        // readLocalFolder lists the same link as a folder.
        if (e.isDir() || !FileTypeUtil::isEpisodeFile(r))
            continue;
        PlayLinkBean link;
        link.name = localNameOf(r);
        // Only the url is absolute: root "/media" and "/Show/E01.mkv" give "/media/Show/E01.mkv".
        // The link's path and the episode's id stay relative.
        link.url = root + r;
        link.path = r;
        VideoPlayBean play;
        play.name = localNameOf(r);
        play.id = r;
        play.links = QList<PlayLinkBean>{link};
        group.episodes << play;
    }
    return group;
}

namespace {

// One local folder read for the detail: its members with links followed; runs on a worker thread.
FileDetailFolder readLocalDetailFolder(const QString &root, const QString &path, const QString &groupName,
                                       bool missingFails)
{
    FileDetailFolder out;
    const QString dir = root + path;
    const QFileInfo info(dir);
    if (!info.isDir()) {
        // The caller passes missingFails as false for subfolders, which turns a vanished one into
        // Unlisted instead of Failed.
        out.outcome = missingFails ? FileDetailFolder::Outcome::Failed : FileDetailFolder::Outcome::Unlisted;
        out.error = translate(u"dir_not_exist"_s, {{u"n"_s, path}});
        return out;
    }
    // Unlike a missing folder, an unreadable one is Failed even when it is a subfolder.
    if (!info.isReadable() || !info.isExecutable()) {
        out.outcome = FileDetailFolder::Outcome::Failed;
        out.error = translate(u"file_read_error"_s, {{u"n"_s, u"permission denied"_s}});
        return out;
    }
    const QFileInfoList members = QDir(dir).entryInfoList(QDir::AllEntries | QDir::Hidden | QDir::System
                                                              | QDir::NoDotAndDotDot,
                                                          QDir::Unsorted);
    // Episodes and entries come from the same member list, so both describe one moment of the
    // folder.
    out.directLinks = LocalDriver::directLinkGroupIn(root, members, groupName);
    out.entries.reserve(members.size());
    // Every member becomes an entry, including files of kinds that readLocalFolder would leave
    // out.
    for (const QFileInfo &x : members) {
        const QString r = LocalDriver::relativePathIn(root, x);
        FileDetailEntry e;
        e.path = r;
        e.groupName = localNameOf(r);
        e.isFolder = x.isDir(); // follows links; false for a link that leads nowhere
        e.isNfo = FileTypeUtil::rawExtensionOf(r) == u".nfo";
        e.pictureText = r;
        e.pictureUrl = root + u'/' + r;
        out.entries << e;
    }
    return out;
}

// The local rules of the file detail.
class LocalDetailSource : public FileDetailSource
{
public:
    // Shares ownership of the driver, which therefore lives at least as long as this source.
    explicit LocalDetailSource(std::shared_ptr<LocalDriver> driver)
        : m_driver(std::move(driver))
    {
    }

    QCoro::Task<FileDetailFolder> readFolder(QString path, QString groupName, bool subfolder) override
    {
        const QString root = m_driver->library().urlText();
        if (root.isEmpty()) {
            FileDetailFolder out;
            out.outcome = FileDetailFolder::Outcome::Failed;
            out.error = translate(u"file_read_error"_s, {{u"n"_s, u"the library has no folder"_s}});
            co_return out;
        }
        // The folder asked for must exist; a subfolder gone since the listing is passed over.
        auto future = QtConcurrent::run(readLocalDetailFolder, root, path, groupName, !subfolder);
        co_return co_await std::move(future);
    }

    // A failed read is returned as an error text without a value in text; nothing is thrown or
    // logged here.
    QCoro::Task<FileDetailNfoRead> readNfo(FileDetailEntry entry) override
    {
        FileDetailNfoRead out;
        QString error;
        const std::optional<QString> full = m_driver->fullPathOf(entry.path, false, &error);
        if (!full) {
            out.error = error;
            co_return out;
        }
        auto future = QtConcurrent::run(readLocalText, *full, kMaxNfoBytes);
        const LocalTextRead read = co_await std::move(future);
        out.text = read.text;
        out.error = read.error;
        co_return out;
    }

    QCoro::Task<DriverResult<VideoPlayBean>> singleFileEpisode(QString path) override
    {
        const QString root = m_driver->library().urlText();
        if (root.isEmpty())
            co_return DriverResult<VideoPlayBean>::fail(translate(u"file_read_error"_s,
                                                                  {{u"n"_s, u"the library has no folder"_s}}));
        // The address is joined from text, without testing that the file exists.
        co_return DriverResult<VideoPlayBean>::ok(directFileEpisode(path, root + path));
    }

private:
    std::shared_ptr<LocalDriver> m_driver;
};

} // namespace

QCoro::Task<DriverResult<VideoBean>> LocalDriver::getVideoDetail(VideoBean video)
{
    // Throws std::bad_weak_ptr unless a shared_ptr already owns the driver, so the driver must not
    // be created on the stack for this call.
    const auto guard = shared_from_this();
    FileDetailRules rules;
    rules.sortGroups = false;
    rules.errorLog = u"getVideoDetail 失败: "_s;
    auto built = buildFileVideoDetail(std::make_shared<LocalDetailSource>(guard), rules, library().idValue(), video.id);
    co_return co_await std::move(built);
}
