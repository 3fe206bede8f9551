#include "drivers/files/localdriver.h"

#include "core/i18n/translate.h"
#include "core/log/applogger.h"
#include "library/files/filetypeutil.h"

#include <QCoroFuture>
#include <QDir>
#include <QtConcurrent>

using namespace Qt::StringLiterals;

namespace {

// What the worker found in one folder.
struct LocalFolderRead
{
    bool exists = false;
    QString error; // set when the folder exists but cannot be read
    QList<FileItemBean> items;
};

// The last component of a relative path up to its last "." (a leading one does not count).
QString localNameOf(const QString &relativePath)
{
    const QString component = relativePath.mid(relativePath.lastIndexOf(u'/') + 1);
    const qsizetype dot = component.lastIndexOf(u'.');
    return dot > 0 ? component.left(dot) : component;
}

// Lists `url` + `folder` and maps its members; runs on a worker thread.
LocalFolderRead readLocalFolder(const QString &url, const QString &folder)
{
    LocalFolderRead out;
    const QString dir = url + folder;
    const QFileInfo info(dir);
    out.exists = info.isDir();
    if (!out.exists)
        return out;
    if (!info.isReadable() || !info.isExecutable()) {
        out.error = u"permission denied"_s;
        return out;
    }
    const QFileInfoList members = QDir(dir).entryInfoList(
        QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot, QDir::Unsorted);
    out.items.reserve(members.size());
    for (const QFileInfo &x : members) {
        const QString r = folder + x.fileName();
        const QString n = localNameOf(r);
        FileItemBean item;
        item.name = n;
        item.path = r;
        // Links are never followed: a link, even to a file, is a folder entry.
        if (x.isSymLink() || !x.isFile()) {
            item.type = FileTypeUtil::kFolder;
            out.items << item;
            continue;
        }
        const QString full = x.filePath();
        const QString kind = FileTypeUtil::kindOf({r, n}, {full}, FileTypeUtil::extensionOf(full));
        if (kind.isEmpty())
            continue;
        item.type = kind;
        item.extension = FileTypeUtil::extensionOf(r);
        item.playUrl = url + u'/' + r;
        if (kind == FileTypeUtil::kImage)
            item.thumb = item.playUrl;
        out.items << item;
    }
    return out;
}

} // namespace

QString LocalDriver::relativePathOf(const QFileInfo &member) const
{
    QString root = QDir::cleanPath(library().urlText());
    const QString full = QDir::cleanPath(member.filePath());
    QString rest = full;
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

QCoro::Task<DriverResult<QList<FileItemBean>>> LocalDriver::getFileList(int page, QString path)
{
    const auto guard = weak_from_this().lock();
    if (page >= 2)
        co_return DriverResult<QList<FileItemBean>>::ok({});
    const QString url = library().urlText();
    const auto missing = [&path]() {
        AppLogger::error(u"目录不存在 "_s + path);
        return DriverResult<QList<FileItemBean>>::fail(translate(u"dir_not_exist"_s, {{u"n"_s, path}}), -1);
    };
    if (url.isEmpty()) {
        const QString error = u"the library has no folder"_s;
        AppLogger::error(u"文件读取失败 "_s + path + u' ' + error);
        co_return DriverResult<QList<FileItemBean>>::fail(translate(u"file_read_error"_s, {{u"n"_s, error}}), -1);
    }
    // Confined by text: a path that climbs out of the library folder names nothing in it.
    const std::optional<QString> folder = LibraryPath::clean(path, true);
    if (!folder)
        co_return missing();
    auto future = QtConcurrent::run(readLocalFolder, url, *folder);
    const LocalFolderRead read = co_await std::move(future);
    if (!read.exists)
        co_return missing();
    if (!read.error.isEmpty()) {
        AppLogger::error(u"文件读取失败 "_s + path + u' ' + read.error);
        co_return DriverResult<QList<FileItemBean>>::fail(translate(u"file_read_error"_s, {{u"n"_s, read.error}}), -1);
    }
    co_return DriverResult<QList<FileItemBean>>::ok(read.items);
}

QCoro::Task<DriverResult<MusicBean>> LocalDriver::getMusicDetail(MusicBean music)
{
    co_return DriverResult<MusicBean>::ok(fileSongWithUrl(library(), std::move(music)));
}

VideoGroupBean LocalDriver::buildDirectLinkGroup(const QList<QFileInfo> &entries, const QString &groupName) const
{
    VideoGroupBean group;
    group.name = groupName;
    const QString url = library().urlText();
    for (const QFileInfo &e : entries) {
        const QString r = relativePathOf(e);
        if (!FileTypeUtil::isPlayable(r))
            continue;
        PlayLinkBean link;
        link.name = localNameOf(r);
        link.url = url + r;
        link.path = r;
        VideoPlayBean play;
        play.name = localNameOf(r);
        play.id = r;
        play.links = QList<PlayLinkBean>{link};
        group.episodes << play;
    }
    return group;
}
