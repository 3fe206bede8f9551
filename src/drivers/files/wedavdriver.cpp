/*
 * Presents a WebDAV share as library folders, video details and channel lists. Folders are read
 * with PROPFIND through m_dav, while the text of single files comes from a plain request on
 * another HTTP client in readFileStr. Both use the headers made by buildHeaders, which login and
 * checkAvailable build anew before reading the root, whereas getFileList and the detail source use
 * those already set. Item paths are relative to the share, and play addresses are the library's
 * address with that path appended. Without an HTTP factory m_dav stays null and the reads report
 * an error.
 */
#include "drivers/files/wedavdriver.h"

#include "core/i18n/translate.h"
#include "core/log/applogger.h"
#include "core/util/textformat.h"
#include "library/driver/httpdriver.h"
#include "drivers/files/common/filedetailbuilder.h"
#include "drivers/files/common/filelivelist.h"
#include "drivers/files/common/nforecords.h"
#include "library/files/filetypeutil.h"

#include <QStringDecoder>

#include <algorithm>

using namespace Qt::StringLiterals;

namespace {

// The longest piece of a refusal's body put into a login message.
constexpr int kBodyExcerpt = 200;

} // namespace

WedavDriver::WedavDriver(DriverContext context, DriverServices services)
    : BaseDriver(std::move(context))
    , m_services(services)
{
    // The client has to exist before headers are built, because buildHeaders hands them to m_dav
    // only if it is there.
    initClient();
    startHeaderBuild();
}

void WedavDriver::initClient()
{
    // The driver stays usable as an object without a factory; the readers test m_dav and turn its
    // absence into an error.
    if (!m_services.http) {
        AppLogger::error(u"initClient error: "_s + u"no HTTP client factory"_s);
        return;
    }
    m_dav = std::make_unique<WebDavClient>(m_services.http->createWebDavClient(library().urlText()),
                                           library().urlText());
    m_dav->setTimeoutMs(m_timeoutMs);
}

void WedavDriver::setTimeoutMs(int ms)
{
    // Kept here for readFileStr, which builds its own requests, and passed on for folder reads. A
    // request already sent keeps its earlier limit.
    m_timeoutMs = ms;
    if (m_dav)
        m_dav->setTimeoutMs(ms);
}

QCoro::Task<HeaderMap> WedavDriver::buildHeaders()
{
    HeaderMap h;
    const QString account = library().accountText();
    const QString password = library().passwordText();
    // A share without credentials gets none: an empty Basic header makes some servers refuse.
    if (!account.isEmpty() || !password.isEmpty()) {
        // For account "a" and password "b" the text "a:b" gives "Basic YTpi". With only one of the
        // two set, the colon still stands.
        const QByteArray credentials = (account + u':' + password).toUtf8();
        h.insert(u"authorization"_s, u"Basic "_s + QString::fromLatin1(credentials.toBase64()));
    }
    h.insert(u"User-Agent"_s, getLibraryUserAgent(library(), m_services));
    // The driver's copy serves readFileStr and the client's copy serves folder reads. Both must be
    // set together, or one kind of request would go out with old credentials.
    setHeaders(h);
    if (m_dav)
        m_dav->setHeaders(h);
    co_return h;
}

QCoro::Task<WebDavListing> WedavDriver::readFolder(QString path, bool rebuildHeaders)
{
    // Must finish before readDir, which copies the client's headers when it starts. Passing true
    // makes changed credentials count for this very read.
    if (rebuildHeaders) {
        auto headerBuild = buildHeaders();
        co_await std::move(headerBuild);
    }
    if (!m_dav) {
        WebDavListing none;
        none.error = u"no WebDAV client"_s;
        co_return none;
    }
    auto read = m_dav->readDir(std::move(path));
    co_return co_await std::move(read);
}

QCoro::Task<DriverResult<LibraryBean>> WedavDriver::login()
{
    // A strong reference in the coroutine frame keeps the driver alive across the suspensions.
    // lock() gives null instead of throwing when no shared_ptr owns the object.
    const auto guard = weak_from_this().lock();
    auto read = readFolder(u"/"_s, true);
    const WebDavListing listing = co_await std::move(read);
    if (!listing.ok()) {
        AppLogger::error(u"WedavDriver 登录失败 => "_s + listing.error);
        // The extend stays: it holds the folder tab's last path, which a wrong password must not lose.
        if (listing.status)
            co_return DriverResult<LibraryBean>::fail(translate(u"login_fail"_s) + u','
                                                          + plainTextExcerpt(QString::fromUtf8(listing.body),
                                                                             kBodyExcerpt),
                                                      *listing.status)
                .because(listing.cause);
        co_return DriverResult<LibraryBean>::fail(translate(u"login_fail"_s) + u',' + listing.error, -1)
            .because(listing.cause);
    }
    co_return DriverResult<LibraryBean>::ok(library());
}

QCoro::Task<DriverResult<QVariant>> WedavDriver::checkAvailable()
{
    // Reads the root with fresh headers as login does, but reports the listing's own error text
    // with code -1, even when the server sent a status.
    const auto guard = weak_from_this().lock();
    auto read = readFolder(u"/"_s, true);
    const WebDavListing listing = co_await std::move(read);
    if (!listing.ok()) {
        AppLogger::error(u"test 失败: "_s + listing.error);
        co_return DriverResult<QVariant>::fail(listing.error, -1).because(listing.cause);
    }
    co_return DriverResult<QVariant>::ok(true);
}

QCoro::Task<DriverResult<QList<FileItemBean>>> WedavDriver::getFileList(int page, QString path)
{
    const auto guard = weak_from_this().lock();
    // The first page already held the whole folder, so later pages end at once without a request.
    // A success with no items tells the caller there is no more.
    if (page >= 2)
        co_return DriverResult<QList<FileItemBean>>::ok({});
    // The path is copied, not moved, because the message for a missing folder names it.
    auto read = readFolder(path, false);
    const WebDavListing listing = co_await std::move(read);
    if (!listing.ok()) {
        AppLogger::error(u"queryAllFile 失败: "_s + listing.error);
        // A folder removed on the server since it was listed.
        if (listing.status == 404)
            co_return DriverResult<QList<FileItemBean>>::fail(translate(u"dir_not_exist"_s, {{u"n"_s, path}}), -1)
                .because(FailureCause::Missing);
        co_return DriverResult<QList<FileItemBean>>::fail(listing.error, -1).because(listing.cause);
    }
    const QString base = library().urlText();
    QList<FileItemBean> items;
    items.reserve(listing.entries.size());
    for (const WebDavEntry &m : std::as_const(listing.entries)) {
        FileItemBean item;
        // Folders are kept whatever their name and get neither play address nor size. Files have
        // to pass the kind test below.
        if (m.isDirectory) {
            item.name = m.name;
            item.path = m.path;
            item.type = FileTypeUtil::kFolder;
            items << item;
            continue;
        }
        const QString kind = FileTypeUtil::kindOf({m.path}, {m.path}, FileTypeUtil::extensionOf(m.name));
        // Files of no known kind are left out of the list, so it may be shorter than the server's.
        if (kind.isEmpty())
            continue;
        const QString ext = FileTypeUtil::rawExtensionOf(m.path);
        item.name = ext.isEmpty() ? m.name : QString(m.name).remove(ext);
        item.path = m.path;
        item.type = kind;
        item.playUrl = base + m.path;
        // Drops the first character: ".mkv" is stored as "mkv", and an empty extension stays
        // empty.
        item.extension = ext.mid(1);
        item.size = m.size;
        // Only images get a thumb; it is derived from playUrl, which therefore has to be set
        // first.
        if (kind == FileTypeUtil::kImage)
            item.thumb = QUrl(*item.playUrl, QUrl::TolerantMode).toString(QUrl::FullyEncoded);
        items << item;
    }
    co_return DriverResult<QList<FileItemBean>>::ok(items);
}

QCoro::Task<DriverResult<MusicBean>> WedavDriver::getMusicDetail(MusicBean music)
{
    // Sends no request: the answer is made from the library and the song passed in.
    co_return DriverResult<MusicBean>::ok(fileSongWithUrl(library(), std::move(music)));
}

namespace {

// The WebDAV rules of the file detail: members by the directory read, NFO files by their exact
// names, pictures by name.
class WebDavDetailSource : public FileDetailSource
{
public:
    // Shares ownership of the driver, so the driver lives at least as long as this source and
    // m_driver can be used after each suspension.
    explicit WebDavDetailSource(std::shared_ptr<WedavDriver> driver)
        : m_driver(std::move(driver))
    {
    }

    QCoro::Task<FileDetailFolder> readFolder(QString path, QString groupName, bool) override
    {
        FileDetailFolder out;
        // Goes straight to the client instead of the driver's readFolder, so the headers are used
        // as last built.
        WebDavClient *dav = m_driver->webDavClient();
        if (!dav) {
            out.outcome = FileDetailFolder::Outcome::Failed;
            out.error = u"no WebDAV client"_s;
            co_return out;
        }
        auto read = dav->readDir(std::move(path));
        const WebDavListing listing = co_await std::move(read);
        if (!listing.ok()) {
            out.outcome = FileDetailFolder::Outcome::Failed;
            out.error = listing.error;
            co_return out;
        }
        const QString base = m_driver->library().urlText();
        // The listing is used twice: the playable files become one group under groupName, while
        // the entries below hold all members, folders and playable files included.
        out.directLinks = m_driver->buildDirectLinkGroup(listing.entries, groupName);
        out.entries.reserve(listing.entries.size());
        for (const WebDavEntry &m : listing.entries) {
            FileDetailEntry e;
            e.path = m.path;
            e.groupName = m.name;
            e.isFolder = m.isDirectory;
            // The comparison is case-sensitive: "movie.nfo" counts, "Movie.NFO" does not. A folder
            // with such a name is no NFO either.
            e.isNfo = !m.isDirectory && (m.name == u"tvshow.nfo" || m.name == u"movie.nfo" || m.name == u"season.nfo");
            e.pictureText = m.name;
            e.pictureUrl = QUrl(base + m.path, QUrl::TolerantMode).toString(QUrl::FullyEncoded);
            out.entries << e;
        }
        co_return out;
    }

    QCoro::Task<FileDetailNfoRead> readNfo(FileDetailEntry entry) override
    {
        FileDetailNfoRead out;
        // readFileStr logs why it read nothing.
        auto read = m_driver->readFileStr(entry.path, kMaxNfoBytes);
        out.text = co_await std::move(read);
        if (!out.text)
            out.error = u"the file could not be read"_s;
        co_return out;
    }

    QCoro::Task<DriverResult<VideoPlayBean>> singleFileEpisode(QString path) override
    {
        const QString base = m_driver->library().urlText();
        // Without this check the play address would be the bare path, with no host to ask.
        if (base.trimmed().isEmpty())
            co_return DriverResult<VideoPlayBean>::fail(u"the library has no address"_s);
        co_return DriverResult<VideoPlayBean>::ok(directFileEpisode(path, base + path));
    }

private:
    std::shared_ptr<WedavDriver> m_driver;
};

} // namespace

QCoro::Task<DriverResult<VideoBean>> WedavDriver::getVideoDetail(VideoBean video)
{
    // shared_from_this throws if no shared_ptr owns the driver, unlike the lock() used elsewhere.
    // The detail source needs a real owner because it calls back into the driver.
    const auto guard = shared_from_this();
    FileDetailRules rules;
    rules.errorLog = u"getVideoDetail 失败: "_s;
    // The source holds the driver too, so folder and NFO reads made while the detail is built find
    // it alive.
    auto built = buildFileVideoDetail(std::make_shared<WebDavDetailSource>(guard), rules, library().idValue(),
                                      video.id);
    co_return co_await std::move(built);
}

QCoro::Task<DriverResult<LiveListBean>> WedavDriver::getLiveList(QString filePath)
{
    const auto guard = weak_from_this().lock();
    // readFileStr logs its own failures; a path outside the share is one of them.
    auto read = readFileStr(std::move(filePath));
    const std::optional<QString> text = co_await std::move(read);
    // Fails without a message of its own; the reason is in the log only. A readable file goes to
    // FileLiveList, whose result is returned as it is.
    if (!text)
        co_return DriverResult<LiveListBean>::fail();
    co_return FileLiveList::fromText(library().idValue(), *text);
}

std::optional<QString> WedavDriver::libraryUrlError() const
{
    // A value here means trouble and none means the library can be used. An address of spaces
    // alone counts as missing.
    if (!library().url || library().urlText().trimmed().isEmpty())
        return u"the library has no address"_s;
    if (!m_services.http)
        return u"no HTTP client factory"_s;
    return std::nullopt;
}

QCoro::Task<std::optional<QString>> WedavDriver::readFileStr(QString path, qint64 maxBytes)
{
    const auto guard = weak_from_this().lock();
    // Has to come first: it also proves that m_services.http is set, which is used below without
    // another test.
    if (const std::optional<QString> bad = libraryUrlError()) {
        AppLogger::error(u"readFileStr error : "_s + *bad);
        co_return std::nullopt;
    }
    // Encodes and checks the path by the same rules as folder reads. The result is none as well
    // when there is no client to ask.
    const std::optional<QUrl> url = m_dav ? m_dav->urlOf(path, false) : std::nullopt;
    if (!url) {
        AppLogger::error(u"readFileStr error : "_s + u"the path lies outside the share"_s);
        co_return std::nullopt;
    }
    HttpClientPtr client = m_services.http->getClient(library().urlText());
    HttpRequest request;
    request.url = url->toString(QUrl::FullyEncoded);
    request.headers = headers();
    request.timeoutMs = m_timeoutMs;
    // The caller's limit goes with the request, so a file far larger than expected need not be
    // held in memory whole.
    request.maxBodyBytes = maxBytes;
    auto sent = client->send(std::move(request));
    const HttpResponse answer = co_await std::move(sent);
    if (!answer.error.isEmpty()) {
        AppLogger::error(u"readFileStr error : "_s + answer.error);
        co_return std::nullopt;
    }
    // Only 200 is taken; other successes such as 204 or 206 would bring no content or just a part.
    // A missing status is refused as well and logged as -1.
    if (answer.status != 200) {
        AppLogger::error(u"readFileStr error : "_s + u"HTTP "_s + QString::number(answer.status.value_or(-1)));
        co_return std::nullopt;
    }
    // A decoder object is used because it remembers errors. QString::fromUtf8 would quietly put
    // replacement characters into a file of another encoding, and the damaged text would be
    // parsed.
    QStringDecoder utf8(QStringDecoder::Utf8);
    const QString text = utf8(answer.body);
    if (utf8.hasError()) {
        AppLogger::error(u"readFileStr error : "_s + u"the file is not UTF-8 text"_s);
        co_return std::nullopt;
    }
    co_return text;
}

VideoGroupBean WedavDriver::buildDirectLinkGroup(const QList<WebDavEntry> &entries, const QString &groupName) const
{
    VideoGroupBean group;
    group.name = groupName;
    const QString base = library().urlText();
    for (const WebDavEntry &e : entries) {
        // Folders and files that are no episodes are skipped, so the group may end up empty; it
        // still carries its name.
        if (e.isDirectory || !FileTypeUtil::isEpisodeFile(e.path))
            continue;
        const QString ext = FileTypeUtil::rawExtensionOf(e.path);
        PlayLinkBean link;
        link.name = ext.isEmpty() ? e.name : QString(e.name).remove(ext);
        link.url = base + e.path;
        link.path = e.path;
        VideoPlayBean play;
        play.name = e.name;
        // The share path serves as the episode's id and as its link's path, so both lead back to
        // the same file.
        play.id = e.path;
        play.links = QList<PlayLinkBean>{link};
        group.episodes << play;
    }
    // A stable sort leaves files whose names compare equal in the server's order, so the same
    // listing gives the same sequence each time.
    std::stable_sort(group.episodes.begin(), group.episodes.end(),
                     [](const VideoPlayBean &a, const VideoPlayBean &b) { return compareByName(a, b) < 0; });
    return group;
}
