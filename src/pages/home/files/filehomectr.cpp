/*
 * Browses the folders of the chosen library and opens the item that is tapped. startContent finds
 * the library's last folder; loadPathLeaving prepares the state and starts runLoad in the
 * background, which fills m_entries and has applyKeyword derive m_shown, the rows the opening
 * methods work on. Two marks keep late answers out: the ticket for the library choice and
 * m_loadNumber for the newest load. m_lastPaths remembers a folder per library id, and
 * m_breadcrumb holds the segments of the current one.
 */
#include "pages/home/files/filehomectr.h"

#include "core/i18n/translate.h"
#include "core/log/applogger.h"
#include "core/settings/settingservice.h"
#include "core/async/background.h"
#include "library/driver/headermapvalues.h"
#include "library/facade/libraryfacade.h"
#include "library/files/filetypeutil.h"
#include "library/records/librarytype.h"
#include "library/store/libraryrepository.h"
#include "music/musicplayerservice.h"
#include "ui/shell/loadingdialogservice.h"
#include "ui/shell/toastservice.h"

#include <QPointer>

#include <algorithm>

using namespace Qt::StringLiterals;

namespace {

// Compared with FileItemBean::type, case included; openItem does nothing for an item of any other
// kind.
const QString kFolderKind = u"Folder"_s;
const QString kVideoKind = u"Video"_s;
const QString kAudioKind = u"Audio"_s;
const QString kImageKind = u"Image"_s;
const QString kNfoKind = u"NFO"_s;
const QString kLiveKind = u"Live"_s;

// Gives paths one form, so that "/a" and "/a/" compare equal; an empty path becomes "/".
QString withClosingSlash(QString path)
{
    if (!path.endsWith(u'/'))
        path += u'/';
    return path;
}

} // namespace

QList<int> FileHomeCtr::tabTypes() const
{
    return {LibraryType::Webdav, LibraryType::Alist, LibraryType::Local, LibraryType::Quark, LibraryType::Drive115};
}

QString FileHomeCtr::countLogPrefix() const
{
    return u"FileHomeCtr 查询到"_s;
}

QString FileHomeCtr::lastPath() const
{
    // A library without an entry and one stored with an empty path both open at the root.
    const QString path = m_lastPaths.value(m_browsed.idValue());
    return path.isEmpty() ? u"/"_s : path;
}

int FileHomeCtr::savedChoice() const
{
    return m_deps.settings ? m_deps.settings->getLibraryFolderChoose() : 0;
}

void FileHomeCtr::saveChoice(int id)
{
    if (m_deps.settings)
        m_deps.settings->saveLibraryFolderChoose(id);
}

// Drops what belongs to the previous library but keeps m_lastPaths, so a library chosen again
// reopens its folder without a database read.
void FileHomeCtr::resetContent()
{
    // An answer of a load started before this belongs to another choice.
    ++m_loadNumber;
    // The outdated load returns before it would clear this flag, and a flag left set makes
    // loadMore do nothing.
    m_firstPagePending = false;
    m_browsed = emptyHomeLibrary();
    m_entries.clear();
    m_shown.setItems({});
    if (!m_breadcrumb.isEmpty()) {
        m_breadcrumb.clear();
        Q_EMIT breadcrumbChanged();
    }
    m_page = 1;
    setNoMore(false);
}

void FileHomeCtr::startContent(const LibraryBean &library, quint64 ticket)
{
    // Set before the signal, because imageHeaders reads m_browsed.
    m_browsed = library;
    Q_EMIT imageHeadersChanged();
    setState(PageStateBean::main());
    Q_EMIT contentLoaded();
    const qint64 id = library.idValue();
    // No database read is needed when the folder is already known, and none is possible without a
    // database or a library id.
    if (m_lastPaths.contains(id) || !m_deps.database || !library.id) {
        // Only an unknown library takes the extend's path; a folder remembered from this session
        // must not be overwritten by it.
        if (!m_lastPaths.contains(id))
            m_lastPaths.insert(id, library.extendMap().value(u"lastPath"_s).toString());
        loadPath(lastPath(), 1);
        return;
    }
    setListState(PageStateBean::loading());
    runInBackground([guard = QPointer<FileHomeCtr>(this), ticket, library]() -> QCoro::Task<> {
        if (guard)
            co_await guard->restoreFolder(ticket, library);
    });
}

QCoro::Task<> FileHomeCtr::restoreFolder(quint64 ticket, LibraryBean library)
{
    // The controller may be destroyed during the await. The pointer is tested before isCurrent,
    // which would already use the object.
    const QPointer<FileHomeCtr> self(this);
    LibraryRepository repository(*m_deps.database, m_deps.settings);
    auto reading = repository.lastFolder(library.idValue());
    const DbResult<std::optional<QString>> stored = co_await std::move(reading);
    if (!self || !isCurrent(ticket))
        co_return;
    // A failed read is only logged; the path then falls back to the extend and at last to "/".
    QString path;
    if (!stored.ok())
        AppLogger::error(u"读取 lastPath 失败 "_s + stored.error());
    else if (stored.value())
        path = *stored.value();
    // Kept in the extend by earlier versions.
    if (path.isEmpty())
        path = library.extendMap().value(u"lastPath"_s).toString();
    // Stored even when empty: the entry marks the library as looked up, so the next choice skips
    // the database.
    m_lastPaths.insert(library.idValue(), path);
    loadPath(lastPath(), 1);
}

void FileHomeCtr::setListState(PageStateBean state)
{
    if (m_listState == state)
        return;
    m_listState = std::move(state);
    Q_EMIT listStateChanged();
}

void FileHomeCtr::setNoMore(bool noMore)
{
    if (m_noMore == noMore)
        return;
    m_noMore = noMore;
    Q_EMIT noMoreChanged();
}

void FileHomeCtr::setGridMode(bool on)
{
    if (m_gridMode == on)
        return;
    m_gridMode = on;
    Q_EMIT gridModeChanged();
}

void FileHomeCtr::setKeyword(const QString &text)
{
    if (m_keyword == text)
        return;
    m_keyword = text;
    Q_EMIT keywordChanged();
    AppLogger::debug(u"filterController==> "_s + text);
    // Compared with the filter last applied, not with the old text: runLoad resets the filter
    // without touching m_keyword, so the two can differ.
    if (text != m_appliedKeyword)
        applyKeyword(text);
}

// Filters m_entries afresh each time, not the rows shown, so shortening the keyword brings rows
// back. The match minds case: "abc" does not find "ABC.mp4".
void FileHomeCtr::applyKeyword(const QString &keyword)
{
    m_appliedKeyword = keyword;
    setListState(PageStateBean::loading());
    QList<FileItemBean> shown;
    if (keyword.isEmpty()) {
        shown = m_entries;
    } else {
        for (const FileItemBean &e : m_entries)
            if (e.name.contains(keyword, Qt::CaseSensitive))
                shown << e;
    }
    m_shown.setItems(std::move(shown));
    setListState(m_shown.count() > 0 ? PageStateBean::main() : PageStateBean::empty());
}

// For "/a/b/" the breadcrumb is "", "a", "b": index 0 gives "/", 1 gives "/a/" and 2 gives
// "/a/b/". An index past the end gives the whole path, a negative one "/".
QString FileHomeCtr::pathOfSegment(int index) const
{
    QString path;
    for (int i = 0; i <= index && i < m_breadcrumb.size(); ++i)
        path += m_breadcrumb.at(i) + u'/';
    return path.isEmpty() ? u"/"_s : path;
}

void FileHomeCtr::reloadCurrent()
{
    // The join has no closing slash: "", "a" gives "/a", and the root's single empty segment gives
    // an empty text.
    loadPath(m_breadcrumb.join(u'/'), 1);
}

void FileHomeCtr::loadMore()
{
    // A view scrolled to its end asks for more as its footer changes under a folder change
    // (Back after a long walk); that must not replace the folder on its way.
    if (m_noMore || m_firstPagePending)
        return;
    // m_page moves on only when a page has arrived, so a page that failed is asked for again.
    loadPath(m_breadcrumb.join(u'/'), m_page + 1);
}

QString FileHomeCtr::goUp()
{
    // A single segment is the root, which has no parent; the empty result says that nothing was
    // loaded.
    if (m_breadcrumb.size() < 2)
        return QString();
    // From "/a/b/" with three segments, index 2 gives the folder being left, "/a/b/", and index 1
    // the one to load, "/a/". The left path comes back with folderLoaded.
    const QString left = pathOfSegment(static_cast<int>(m_breadcrumb.size()) - 1);
    loadPathLeaving(pathOfSegment(static_cast<int>(m_breadcrumb.size()) - 2), 1, left);
    return left;
}

// Searches only the rows shown, so an entry hidden by the keyword gives -1. Both sides get a
// closing slash because goUp's paths have one and an item's path may not.
int FileHomeCtr::rowOfPath(const QString &path) const
{
    const QString wanted = withClosingSlash(path);
    const QList<FileItemBean> &shown = m_shown.items();
    for (qsizetype row = 0; row < shown.size(); ++row)
        if (withClosingSlash(shown.at(row).path) == wanted)
            return static_cast<int>(row);
    return -1;
}

void FileHomeCtr::loadPathLeaving(QString path, int page, QString leftPath)
{
    // Before the flags change: the views answer them at once.
    m_firstPagePending = page == 1;
    // Clearing a keyword shows the old folder's entries unfiltered until the new listing arrives.
    setKeyword(QString());
    path = withClosingSlash(std::move(path));
    // With no folder shown yet, the target appears in the breadcrumb at once. Otherwise the
    // breadcrumb waits for the listing, so a failed load leaves it on the folder it showed.
    if (m_breadcrumb.isEmpty())
        setCurrentPath(path);
    setNoMore(false);
    // Further pages keep the rows visible; only a first page shows the loading state.
    setListState(page == 1 ? PageStateBean::loading() : PageStateBean::main());
    if (!m_deps.drivers) {
        // No runLoad follows that would clear the flag.
        m_firstPagePending = false;
        setListState(PageStateBean::error());
        return;
    }
    // Each load makes the ones before it stale: with loads 5 and 6 under way, the answer to 5 is
    // dropped whenever it comes.
    const quint64 number = ++m_loadNumber;
    runInBackground([this, guard = QPointer<FileHomeCtr>(this), number, path, page, leftPath]() -> QCoro::Task<> {
        if (guard)
            co_await runLoad(number, path, page, leftPath);
    });
}

QCoro::Task<> FileHomeCtr::runLoad(quint64 number, QString path, int page, QString leftPath)
{
    const QPointer<FileHomeCtr> self(this);
    FileFacade facade(*m_deps.drivers, m_browsed);
    auto listing = facade.getFileList(page, path);
    const DriverResult<QList<FileItemBean>> result = co_await std::move(listing);
    // Nothing of the object may be touched before this test. A stale load also leaves
    // m_firstPagePending alone, since the flag now belongs to the newer one.
    if (!self || number != m_loadNumber)
        co_return;
    m_firstPagePending = false;
    // The listing leaves the driver's folder-id maps in the record's extend; they are stored
    // when they grew (a folder seen before adds nothing).
    if (facade.library().extend != m_browsed.extend) {
        // Copied back first, because storeExtend writes what m_browsed holds.
        m_browsed.extend = facade.library().extend;
        storeExtend();
    }
    // The first listing builds the driver's headers.
    Q_EMIT imageHeadersChanged();
    AppLogger::debug(u"查询到 "_s + QString::number(result.data ? result.data->size() : 0));
    // On failure the entries, the page number and the breadcrumb stay as they were, and
    // folderLoaded is still emitted.
    if (!result.success || !result.data) {
        // Said by cause (a refused password, a server out of reach, a missing folder); the
        // server's own text is in the driver's log line.
        setListState(PageStateBean(KStatusType::ERROR,
                                   userFailureText(result, FailureStage::Browse, failureHost(m_browsed.urlText()))));
        Q_EMIT folderLoaded(leftPath);
        co_return;
    }
    const QList<FileItemBean> &received = *result.data;
    // A driver that lists whole folders has nothing after page 1: no load-more under it.
    setNoMore(received.isEmpty() || (page == 1 && facade.listsWholeFolders()));
    m_page = page;
    // The shown entries change once, below: a folder loaded again with what it held keeps its
    // rows (and a view its place); another folder's rows replace them.
    if (page == 1)
        m_entries.clear();
    setCurrentPath(path);
    m_entries << received;
    // Sorts all pages together, as a later page may hold names that belong between earlier ones.
    // Entries that compare equal keep their order of arrival.
    std::stable_sort(m_entries.begin(), m_entries.end(),
                     [](const FileItemBean &a, const FileItemBean &b) { return compareByName(a, b) < 0; });
    // Called directly, since setKeyword would skip an unchanged keyword and the new entries would
    // not reach m_shown.
    applyKeyword(QString());
    Q_EMIT folderLoaded(leftPath);
}

void FileHomeCtr::setCurrentPath(const QString &path)
{
    const qint64 id = m_browsed.idValue();
    const auto known = m_lastPaths.constFind(id);
    // Loading the same folder again, or a further page of it, writes nothing to the database.
    const bool changed = known == m_lastPaths.constEnd() || *known != path;
    m_lastPaths.insert(id, path);
    if (changed && m_deps.database && m_browsed.id) {
        // The write uses copies and not the controller, so it can finish after the controller is
        // gone.
        DatabaseService *database = m_deps.database;
        SettingService *settings = m_deps.settings;
        // Not awaited: the listing goes on whether the write succeeds or not.
        runInBackground([database, settings, id, path]() -> QCoro::Task<> {
            LibraryRepository repository(*database, settings);
            auto writing = repository.saveLastFolder(id, path);
            const DbResult<bool> written = co_await std::move(writing);
            if (!written.ok())
                AppLogger::error(u"保存 lastPath 失败 "_s + written.error());
        });
    }
    // "/a/b/" splits into "", "a", "b" and a last empty piece, which is removed. The path must
    // therefore end in a slash, or its last folder would be lost.
    QStringList segments = path.split(u'/');
    segments.removeLast();
    if (segments != m_breadcrumb) {
        m_breadcrumb = segments;
        Q_EMIT breadcrumbChanged();
    }
}

// Brings the changed extend to both places that hold the record: the list in memory and the
// database. Without a database or an id only the list is updated.
void FileHomeCtr::storeExtend()
{
    // The library list offers this record again when the library is chosen anew.
    LibraryListModel *listed = libraries();
    for (int row = 0; row < listed->count(); ++row) {
        if (listed->rows().at(row).library.idValue() == m_browsed.idValue()) {
            listed->replaceLibrary(row, m_browsed);
            break;
        }
    }
    if (!m_deps.database || !m_browsed.id)
        return;
    const qint64 id = m_browsed.idValue();
    const QString text = m_browsed.extend.value_or(QString());
    DatabaseService *database = m_deps.database;
    SettingService *settings = m_deps.settings;
    runInBackground([database, settings, id, text]() -> QCoro::Task<> {
        LibraryRepository repository(*database, settings);
        auto writing = repository.updateLibraryExtend(id, text);
        const DbResult<bool> written = co_await std::move(writing);
        if (!written.ok())
            AppLogger::error(u"保存 extend 失败 "_s + written.error());
    });
}

QVariantMap FileHomeCtr::imageHeaders() const
{
    // Without drivers or a library id there are no headers to ask for, as after resetContent until
    // a library is set.
    if (!m_deps.drivers || !m_browsed.id)
        return {};
    FileFacade facade(*m_deps.drivers, m_browsed);
    return headerMapToVariant(facade.getDriverHeaders());
}

QVariantMap FileHomeCtr::imageHeadersFor(const QString &address) const
{
    if (!m_deps.drivers || !m_browsed.id)
        return {};
    FileFacade facade(*m_deps.drivers, m_browsed);
    return headerMapToVariant(facade.getDriverHeadersFor(address));
}

bool FileHomeCtr::localLibrary() const
{
    return currentLibrary().typeCode() == LibraryType::Local;
}

// Presents the folder as one video whose episodes are the video files now shown, in row order, so
// a keyword also narrows the episodes.
VideoBean FileHomeCtr::buildFolderVideo(const FileItemBean &tapped, int *episodeIndex) const
{
    VideoBean video;
    video.libraryId = m_browsed.idValue();
    // The root's only segment is empty, so the video has no name there.
    video.name = m_breadcrumb.isEmpty() ? QString() : m_breadcrumb.constLast();
    video.id = m_breadcrumb.join(u'/');
    video.type = u"Movie"_s;
    video.groupIndex = 0;
    video.playIndex = 0;
    video.unplayedCount = 0;
    VideoGroupBean group;
    group.name = translate(u"default_filter"_s);
    int index = -1;
    for (const FileItemBean &e : m_shown.items()) {
        if (e.type != kVideoKind)
            continue;
        PlayLinkBean link;
        link.name = translate(u"direct_link"_s);
        link.id = e.fileId;
        link.url = e.playUrlText();
        link.path = e.path;
        VideoPlayBean play;
        play.name = e.name;
        play.id = e.path;
        play.links = QList<PlayLinkBean>{link};
        // Tested before the append, when the size is the position this file will get. Other kinds
        // are not counted: with a folder, a.mp4, an image and b.mp4, tapping b.mp4 gives 1.
        // Without a match it stays -1.
        if (index < 0 && e.path == tapped.path)
            index = static_cast<int>(group.episodes.size());
        group.episodes << play;
    }
    video.groups = QList<VideoGroupBean>{group};
    if (episodeIndex)
        *episodeIndex = index;
    return video;
}

// The path decides; the thumb is compared only when no path matches, and the first image is the
// last resort.
int FileHomeCtr::imageIndexOf(const QList<FileItemBean> &images, const FileItemBean &tapped)
{
    for (int i = 0; i < images.size(); ++i)
        if (images.at(i).path == tapped.path)
            return i;
    for (int i = 0; i < images.size(); ++i)
        if (images.at(i).thumb == tapped.thumb)
            return i;
    return 0;
}

// Only an image gives a filled map, with the data to show it; the other kinds act themselves and
// return an empty one.
QVariantMap FileHomeCtr::openItem(int row)
{
    if (row < 0 || row >= m_shown.count())
        return {};
    // A copy, because starting a load can replace the rows while the item is still in use.
    const FileItemBean item = m_shown.items().at(row);
    const qint64 libraryId = m_browsed.idValue();
    if (item.type == kFolderKind) {
        loadPath(item.path, 1);
    } else if (item.type == kVideoKind) {
        VideoOpenOptions options;
        int episode = 0;
        options.item = buildFolderVideo(item, &episode);
        options.sourceIndex = 0;
        // buildFolderVideo reports -1 when the tapped file is not among the episodes; the first
        // one is used then.
        options.episodeIndex = std::max(0, episode);
        options.forcePlay = true;
        if (m_deps.openVideoWithOptions)
            m_deps.openVideoWithOptions(libraryId, item.path, std::move(options));
    } else if (item.type == kAudioKind) {
        openAudio(item);
    } else if (item.type == kImageKind) {
        QList<FileItemBean> images;
        QVariantList shownImages;
        // Both lists grow together, so the index found in images is valid for the list handed out.
        for (const FileItemBean &e : m_shown.items()) {
            if (e.type == kImageKind) {
                images << e;
                shownImages << QVariant::fromValue(e);
            }
        }
        return {{u"images"_s, shownImages}, {u"headers"_s, imageHeaders()}, {u"index"_s, imageIndexOf(images, item)}};
    } else if (item.type == kNfoKind) {
        const qsizetype slash = item.path.lastIndexOf(u'/');
        // "/a/b.nfo" gives "/a"; "/b.nfo", with its slash at 0, and a path without a slash give
        // "/".
        const QString folder = slash > 0 ? item.path.left(slash) : u"/"_s;
        VideoOpenOptions options;
        options.forcePlay = false;
        if (m_deps.openVideoWithOptions)
            m_deps.openVideoWithOptions(libraryId, folder, std::move(options));
    } else if (item.type == kLiveKind) {
        runInBackground([this, guard = QPointer<FileHomeCtr>(this), item]() -> QCoro::Task<> {
            if (guard)
                co_await openLiveItem(item);
        });
    }
    return {};
}

// Queues the audio files shown in row order. start counts songs and not rows, and stays 0 when no
// path matches.
void FileHomeCtr::openAudio(const FileItemBean &tapped)
{
    QList<MusicBean> songs;
    int start = 0;
    for (const FileItemBean &e : m_shown.items()) {
        if (e.type != kAudioKind)
            continue;
        if (e.path == tapped.path)
            start = static_cast<int>(songs.size());
        MusicBean song;
        song.libraryId = m_browsed.idValue();
        song.libraryName = m_browsed.nameText();
        song.name = e.name;
        song.id = e.path;
        song.url = e.playUrl;
        songs << song;
    }
    if (m_deps.music)
        m_deps.music->playMusicList(start, std::move(songs));
}

QCoro::Task<> FileHomeCtr::openLiveItem(FileItemBean item)
{
    const QPointer<FileHomeCtr> self(this);
    if (!m_deps.drivers)
        co_return;
    showLoading(true);
    FileFacade facade(*m_deps.drivers, m_browsed);
    auto reading = facade.getLiveList(item.path);
    const DriverResult<LiveListBean> result = co_await std::move(reading);
    if (!self)
        co_return;
    // The dialog is closed before the outcome is handled, so it covers neither the player nor the
    // toast.
    showLoading(false);
    bool opened = false;
    if (result.success && result.data) {
        if (m_deps.openLivePlayer)
            opened = m_deps.openLivePlayer(0, 0, *result.data);
    } else {
        showToast(translate(u"file_read_fail"_s));
    }
    // Sent after a failed read too; opened is true only when the player callback reports success.
    Q_EMIT liveItemOpened(opened);
}

void FileHomeCtr::showToast(const QString &message)
{
    if (m_deps.toast)
        m_deps.toast->showToast(message);
}

void FileHomeCtr::showLoading(bool shown)
{
    // Without a dialog service, live items still open, just with no sign of loading.
    if (!m_deps.loadingDialog)
        return;
    if (shown)
        m_deps.loadingDialog->showLoadingDialog();
    else
        m_deps.loadingDialog->hideLoadingDialog();
}
