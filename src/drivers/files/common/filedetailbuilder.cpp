/*
 * Assembles a video detail from a library folder or a single playable file, leaving the listing
 * and reading to a FileDetailSource. buildFileVideoDetail cleans the path, answers a single file
 * at once, and otherwise walks the folder's entries in listing order, awaiting each NFO and
 * subfolder before the next entry. The entries all edit one VideoBean, so a later picture of the
 * same kind replaces an earlier one. readNfoFromUrl and fileItemDirectLinkGroup produce the same
 * types a source has to answer with.
 */
#include "drivers/files/common/filedetailbuilder.h"

#include "core/http/httpclientfactory.h"
#include "core/i18n/translate.h"
#include "core/log/applogger.h"
#include "library/driver/httpdriver.h"
#include "library/files/filetypeutil.h"
#include "drivers/files/common/nforecords.h"
#include "library/records/fileitembean.h"

#include <QStringDecoder>

#include <algorithm>

using namespace Qt::StringLiterals;

VideoPlayBean directFileEpisode(const QString &path, const QString &url)
{
    PlayLinkBean link;
    link.name = translate(u"direct_link"_s);
    link.url = url;
    link.path = path;
    VideoPlayBean play;
    // Without a "/" lastIndexOf gives -1, so mid(0) keeps the whole path as the name.
    play.name = path.mid(path.lastIndexOf(u'/') + 1);
    play.id = path;
    play.links = QList<PlayLinkBean>{link};
    return play;
}

FileDetailPicture fileDetailPictureOf(const QString &text)
{
    // The words are looked for anywhere in the text and with letter case, and the first hit
    // decides: "poster.logo.png" is a cover.
    if (text.contains(u"poster."))
        return FileDetailPicture::Cover;
    if (text.contains(u"background.") || text.contains(u"backdrop."))
        return FileDetailPicture::Thumb;
    if (text.contains(u"logo."))
        return FileDetailPicture::Logo;
    return FileDetailPicture::None;
}

namespace {

// The name of a video id: its last path part, or the one before a closing "/".
QString fileDetailNameOf(const QString &videoId)
{
    // split gives at least one part even for empty text, so last() is valid. "a/b/" gives "a", "b"
    // and an empty part, hence the step back to "b"; "/" alone leaves the name empty.
    const QStringList parts = videoId.split(u'/');
    QString name = parts.last();
    if (name.isEmpty() && parts.size() >= 2)
        name = parts.at(parts.size() - 2);
    return name;
}

enum class FileDetailRole { None, Folder, Nfo, Picture };

// The first test that holds, in the driver's order.
FileDetailRole fileDetailRoleOf(const FileDetailEntry &entry, FileDetailPicture picture, bool foldersFirst)
{
    // The order matters for a folder whose name also passes the NFO or picture test: with
    // foldersFirst a folder "logo.d" is read as a group, without it the entry counts as a picture.
    if (foldersFirst && entry.isFolder)
        return FileDetailRole::Folder;
    if (entry.isNfo)
        return FileDetailRole::Nfo;
    if (picture != FileDetailPicture::None)
        return FileDetailRole::Picture;
    if (entry.isFolder)
        return FileDetailRole::Folder;
    return FileDetailRole::None;
}

} // namespace

QCoro::Task<DriverResult<VideoBean>> buildFileVideoDetail(std::shared_ptr<FileDetailSource> source,
                                                          FileDetailRules rules, qint64 libraryId, QString videoId)
{
    // Capturing `rules` by reference holds across the co_awaits because the parameter lives in the
    // coroutine's own frame.
    const auto failed = [&rules](const QString &error) {
        AppLogger::error(rules.errorLog + error);
        return DriverResult<VideoBean>::fail(error);
    };
    VideoBean video;
    video.libraryId = libraryId;
    // Stands until an NFO that names an item replaces it with its title.
    video.name = fileDetailNameOf(videoId);
    video.id = videoId;
    // Has to hold a list before the appends and the sort below reach through it with "->".
    video.groups = QList<VideoGroupBean>{};
    video.groupIndex = 0;
    video.playIndex = 0;
    video.unplayedCount = 0;

    const std::optional<QString> path = LibraryPath::clean(videoId, videoId.endsWith(u'/'));
    if (!path)
        co_return failed(u"the path lies outside the library"_s);

    // A closing "/" survives the cleaning and forces the folder route, even when the last name
    // looks like a playable file.
    if (!path->endsWith(u'/') && FileTypeUtil::isEpisodeFile(*path)) {
        video.type = u"Movie"_s;
        auto single = source->singleFileEpisode(*path);
        const DriverResult<VideoPlayBean> episode = co_await std::move(single);
        if (!episode.success)
            co_return failed(episode.message.value_or(QString()));
        VideoGroupBean group;
        group.name = translate(u"default_filter"_s);
        // Relies on the source supplying data whenever it reports success.
        group.episodes << *episode.data;
        video.groups->append(group);
        co_return DriverResult<VideoBean>::ok(std::move(video));
    }

    if (!rules.folderType.isEmpty())
        video.type = rules.folderType;
    // `false` marks this as the detail's own folder, whose playable members form the default
    // group.
    auto listed = source->readFolder(*path, translate(u"default_filter"_s), false);
    const FileDetailFolder folder = co_await std::move(listed);
    if (folder.outcome == FileDetailFolder::Outcome::Failed)
        co_return failed(folder.error);
    if (folder.outcome == FileDetailFolder::Outcome::Unlisted)
        co_return DriverResult<VideoBean>::ok(std::move(video));
    // A folder that holds only subfolders adds no empty default group, so its first group can be
    // one of theirs.
    if (!folder.directLinks.episodes.isEmpty())
        video.groups->append(folder.directLinks);
    // Held apart until after the sort, which would otherwise mix the marked groups in by name.
    QList<VideoGroupBean> unreadable;

    for (const FileDetailEntry &entry : folder.entries) {
        const FileDetailPicture picture = fileDetailPictureOf(entry.pictureText);
        switch (fileDetailRoleOf(entry, picture, rules.foldersFirst)) {
        case FileDetailRole::Nfo: {
            auto read = source->readNfo(entry);
            const FileDetailNfoRead nfo = co_await std::move(read);
            if (nfo.endsDetail)
                co_return failed(nfo.error);
            // Starts with the read's own reason, which is what gets logged when there is no text.
            // When there is text, applyNfo puts its reason for a refusal here instead.
            QString error = nfo.error;
            if (!nfo.text || !applyNfo(video, *nfo.text, &error))
                AppLogger::warning(u"getVideoDetail NFO skipped: "_s + entry.path + u": "_s + error);
            break;
        }
        case FileDetailRole::Picture:
            // The last branch can only be a logo, since an entry without a picture kind never gets
            // the Picture role.
            if (picture == FileDetailPicture::Cover)
                video.cover = entry.pictureUrl;
            else if (picture == FileDetailPicture::Thumb)
                video.thumb = entry.pictureUrl;
            else
                video.logo = entry.pictureUrl;
            break;
        case FileDetailRole::Folder: {
            // Only the direct links of the answer are used; its entries are not walked, so the
            // groups reach one folder level down.
            auto sub = source->readFolder(entry.path, entry.groupName, true);
            const FileDetailFolder subfolder = co_await std::move(sub);
            // One season that cannot be read leaves the others: it shows as a marked group
            // without episodes, after them.
            if (subfolder.outcome == FileDetailFolder::Outcome::Failed) {
                AppLogger::warning(u"getVideoDetail season skipped: "_s + entry.path + u": "_s + subfolder.error);
                VideoGroupBean marked;
                marked.name = translate(u"season_read_fail"_s, {{u"n"_s, entry.groupName}});
                unreadable << marked;
                break;
            }
            if (subfolder.outcome == FileDetailFolder::Outcome::Listed && !subfolder.directLinks.episodes.isEmpty())
                video.groups->append(subfolder.directLinks);
            break;
        }
        case FileDetailRole::None:
            break;
        }
    }

    // The default group is sorted along with the subfolder groups; groups that compare equal keep
    // their listing order.
    if (rules.sortGroups)
        std::stable_sort(video.groups->begin(), video.groups->end(),
                         [](const VideoGroupBean &a, const VideoGroupBean &b) { return compareByName(a, b) < 0; });
    // After the groups that play, so that the first group is one with episodes.
    video.groups->append(unreadable);
    co_return DriverResult<VideoBean>::ok(std::move(video));
}

// `url` and `headers` are taken by value so that the coroutine owns them while it is suspended.
// `http` is used only before the request is awaited, and a null factory gives an error instead of
// a request.
QCoro::Task<FileDetailNfoRead> readNfoFromUrl(HttpClientFactory *http, QString url, QMap<QString, QString> headers,
                                              int timeoutMs)
{
    FileDetailNfoRead out;
    const QUrl address(url);
    const QString scheme = address.scheme().toLower();
    if (!address.isValid() || (scheme != u"http"_s && scheme != u"https"_s) || address.host().isEmpty()) {
        out.error = u"the NFO address is not an http(s) address"_s;
        co_return out;
    }
    if (!http) {
        out.error = u"no HTTP client factory"_s;
        co_return out;
    }
    HttpClientPtr client = http->getClient();
    HttpRequest request;
    request.url = address.toString(QUrl::FullyEncoded);
    request.headers = std::move(headers);
    request.timeoutMs = timeoutMs;
    request.maxBodyBytes = kMaxNfoBytes;
    auto sent = client->send(std::move(request));
    const HttpResponse answer = co_await std::move(sent);
    if (!answer.error.isEmpty()) {
        out.error = httpFailureText(answer);
        co_return out;
    }
    // Only 200 passes, so 204 and 206 are refused too; -1 appears in the text when the answer
    // carries no status.
    if (answer.status != 200) {
        out.error = u"HTTP "_s + QString::number(answer.status.value_or(-1));
        co_return out;
    }
    QStringDecoder utf8(QStringDecoder::Utf8);
    QString text = utf8(answer.body);
    // The flag is set while decoding, so it can only be asked after the body has been converted.
    if (utf8.hasError()) {
        out.error = u"the file is not UTF-8 text"_s;
        co_return out;
    }
    out.text = std::move(text);
    co_return out;
}

VideoGroupBean fileItemDirectLinkGroup(const QList<FileItemBean> &items, const QString &groupName, bool fileIds)
{
    // With no playable items the group keeps its name and has no episodes, which
    // buildFileVideoDetail takes as a sign to leave it out.
    VideoGroupBean group;
    group.name = groupName;
    for (const FileItemBean &e : items) {
        // The folder test is needed as well as the name test, since a folder can be named like a
        // video file.
        if (e.type == FileTypeUtil::kFolder || !FileTypeUtil::isEpisodeFile(e.path))
            continue;
        PlayLinkBean link;
        link.name = translate(u"direct_link"_s);
        if (fileIds)
            link.id = e.fileId;
        link.url = e.playUrlText();
        link.path = e.path;
        VideoPlayBean play;
        play.name = e.name;
        play.id = e.path;
        if (fileIds)
            play.extraId = e.fileId;
        play.links = QList<PlayLinkBean>{link};
        group.episodes << play;
    }
    std::stable_sort(group.episodes.begin(), group.episodes.end(),
                     [](const VideoPlayBean &a, const VideoPlayBean &b) { return compareByName(a, b) < 0; });
    return group;
}
