/*
 * Leads from a library id and a video id to an open page. openVideo obtains the item, through
 * loadVideoDetail unless the caller gave one, settles the start point, with applyHistory matching
 * a history row to the episode list, and hands the result to one of two page callbacks. What was
 * read on the way travels along in OpenedVideo. These are coroutines that may outlive the opener,
 * so after an await a QPointer is tested before members are used again.
 */
#include "pages/video/videoopener.h"

#include "core/db/databaseservice.h"
#include "core/db/videohistoryrepository.h"
#include "core/i18n/translate.h"
#include "core/log/applogger.h"
#include "core/settings/settingservice.h"
#include "core/async/background.h"
#include "library/driver/drivermanager.h"
#include "library/facade/libraryfacade.h"
#include "library/store/libraryrepository.h"
#include "ui/shell/loadingdialogservice.h"
#include "ui/shell/toastservice.h"

using namespace Qt::StringLiterals;

namespace {

// Keeps the loading dialog up for one opening and closes it on every way out.
class OpeningDialog
{
public:
    explicit OpeningDialog(LoadingDialogService *service)
        : m_service(service)
    {
        if (m_service)
            m_service->showLoadingDialog();
    }
    ~OpeningDialog() { close(); }
    OpeningDialog(const OpeningDialog &) = delete;
    OpeningDialog &operator=(const OpeningDialog &) = delete;

    void close()
    {
        // The first call hides the dialog and later ones do nothing, so an early close followed by
        // the destructor still gives one hide for one show. The QPointer covers a service
        // destroyed while the opening is suspended.
        if (m_service && !std::exchange(m_closed, true))
            m_service->hideLoadingDialog();
    }

private:
    QPointer<LoadingDialogService> m_service;
    bool m_closed = false;
};

// The position of the episode named `name` in `group`, or -1.
qsizetype episodeNamed(const VideoGroupBean &group, const QString &name)
{
    for (qsizetype i = 0; i < group.episodes.size(); ++i) {
        // Where names repeat, the first episode wins.
        if (group.episodes.at(i).name == name)
            return i;
    }
    return -1;
}

} // namespace

VideoOpener::VideoOpener(Deps deps, QObject *parent)
    : QObject(parent)
    , m_deps(std::move(deps))
{
}

void VideoOpener::toast(const QString &key) const
{
    if (m_deps.toast)
        m_deps.toast->showToast(translate(key));
}

void VideoOpener::applyHistory(VideoBean &item, const VideoHistoryRow &row)
{
    // Set first as the fallback: the searches below overwrite them only on a match, and an item
    // without groups keeps them.
    item.groupIndex = row.groupIndex;
    item.playIndex = row.playIndex;
    if (row.indexName.isEmpty() || !item.groups)
        return;
    const QList<VideoGroupBean> &groups = *item.groups;
    const bool groupKnown = row.groupIndex >= 0 && row.groupIndex < groups.size();
    if (groupKnown) {
        const QList<VideoPlayBean> &episodes = groups.at(row.groupIndex).episodes;
        // The stored place is tried before any search, which also keeps the right episode when
        // several share a name.
        if (row.playIndex >= 0 && row.playIndex < episodes.size() && episodes.at(row.playIndex).name == row.indexName)
            return;
        // Say the row names "E5" at index 4 and a trailer now stands first: the name is found at
        // 5, so playIndex becomes 5 and the source stays.
        const qsizetype inGroup = episodeNamed(groups.at(row.groupIndex), row.indexName);
        if (inGroup >= 0) {
            item.playIndex = static_cast<int>(inGroup);
            return;
        }
    }
    // The row's source is gone or lacks the name, so the first source that has it supplies both
    // indexes.
    for (qsizetype g = 0; g < groups.size(); ++g) {
        const qsizetype found = episodeNamed(groups.at(g), row.indexName);
        if (found >= 0) {
            item.groupIndex = static_cast<int>(g);
            item.playIndex = static_cast<int>(found);
            return;
        }
    }
}

QCoro::Task<std::optional<VideoBean>> VideoOpener::openVideo(qint64 libraryId, QString videoId, Options options)
{
    // Lives in the coroutine's frame, so it can still be tested when this object is gone.
    const QPointer<VideoOpener> self(this);
    // Also held by the frame: each co_return destroys it and thereby closes the dialog.
    OpeningDialog dialog(m_deps.loadingDialog);
    std::optional<VideoBean> item = std::move(options.item);
    OpenedVideo opened = std::move(options.opened);
    // A given item skips the fetch, and the facade then stays the one the caller passed in, if
    // any.
    if (!item) {
        auto loading = loadVideoDetail(libraryId, videoId);
        Detail detail = co_await std::move(loading);
        if (!self)
            co_return std::nullopt;
        item = std::move(detail.item);
        opened.facade = std::move(detail.facade);
    }
    if (!item) {
        Q_EMIT videoOpened(false);
        co_return std::nullopt;
    }
    AppLogger::debug(item->name + u" => "_s + QString::number(options.sourceIndex) + u" - "_s
                     + QString::number(options.episodeIndex));
    // A lone index is ignored: source 1 with episode -1 falls through to the item's own resume
    // point or the history.
    if (options.sourceIndex != -1 && options.episodeIndex != -1) {
        item->groupIndex = options.sourceIndex;
        item->playIndex = options.episodeIndex;
    } else if (item->groupIndex.value_or(0) == 0 && item->playIndex.value_or(0) == 0) {
        // Without a resume point of the source's own, the local history decides.
        VideoHistoryRow row;
        // A row read by an earlier step saves the database query.
        if (opened.history) {
            row = *opened.history;
        } else if (m_deps.database) {
            VideoHistoryRepository history(*m_deps.database);
            auto finding = history.findHistory(libraryId, videoId);
            const auto found = co_await std::move(finding);
            if (!self)
                co_return std::nullopt;
            if (found.ok()) {
                row = found.value();
                // The player reads the row of the item it plays: this one serves it only when
                // the detail kept the id asked for.
                if (item->libraryId == libraryId && item->id == videoId)
                    opened.history = row;
            } else {
                // A failed query does not stop the opening: the untouched default row goes to
                // applyHistory.
                AppLogger::error(u"查询播放记录失败 "_s + found.error());
            }
        }
        applyHistory(*item, row);
    }
    const bool autoPlay = m_deps.settings && m_deps.settings->getAutoPlay();
    // Closed here and not left to the destructor, since the play page is awaited below and the
    // dialog would stay up until it answers.
    dialog.close();
    const int sourceIndex = item->groupIndex.value_or(0);
    const int episodeIndex = item->playIndex.value_or(0);
    bool shown = false;
    if (autoPlay || options.forcePlay) {
        if (m_deps.openVideoPlayPage) {
            // The item is copied because it is also this coroutine's answer; the rest is moved, as
            // nothing reads it afterwards.
            auto opening = m_deps.openVideoPlayPage(sourceIndex, episodeIndex, *item, std::move(opened));
            shown = co_await std::move(opening);
            // The page's result is still answered from local values, but the signal is skipped
            // because it needs this object.
            if (!self)
                co_return shown ? item : std::nullopt;
        }
    } else if (m_deps.openVideoDetailPage) {
        shown = m_deps.openVideoDetailPage(*item, std::move(opened));
    }
    // Without the callback for the chosen page, shown is still false, so this reports a failed
    // opening.
    Q_EMIT videoOpened(shown);
    co_return shown ? item : std::nullopt;
}

void VideoOpener::open(qint64 libraryId, const QString &videoId, const QVariantMap &options)
{
    Options o;
    o.sourceIndex = options.value(u"sourceIndex"_s, -1).toInt();
    o.episodeIndex = options.value(u"episodeIndex"_s, -1).toInt();
    o.forcePlay = options.value(u"forcePlay"_s, false).toBool();
    const QVariant item = options.value(u"item"_s);
    // canConvert would also accept a type with a registered conversion; the exact type test admits
    // only a real VideoBean. With anything else the item stays unset and the detail is fetched.
    if (item.canConvert<VideoBean>() && item.metaType() == QMetaType::fromType<VideoBean>())
        o.item = item.value<VideoBean>();
    const QPointer<VideoOpener> self(this);
    runInBackground([self, libraryId, videoId, o]() -> QCoro::Task<> {
        if (!self)
            co_return;
        // openVideo takes its arguments by value, so its frame keeps its own copies across each
        // suspension.
        auto opening = self->openVideo(libraryId, videoId, o);
        co_await std::move(opening);
    });
}

QCoro::Task<VideoOpener::Detail> VideoOpener::loadVideoDetail(qint64 libraryId, QString videoId)
{
    const QPointer<VideoOpener> self(this);
    auto reading = LibraryRepository::readLibrary(m_deps.database, m_deps.settings, libraryId);
    const std::optional<LibraryBean> library = co_await std::move(reading);
    if (!self)
        co_return Detail{};
    // A missing library record and a missing driver manager end alike, with the same toast.
    if (!library || !m_deps.drivers) {
        toast(u"query_library_fail"_s);
        co_return Detail{};
    }
    VideoBean wanted;
    wanted.libraryId = libraryId;
    wanted.id = videoId;
    // Shared because it outlives this call: it goes back in Detail and on to the page that opens.
    auto facade = std::make_shared<VideoFacade>(*m_deps.drivers, *library);
    auto asking = facade->getVideoDetail(wanted);
    DriverResult<VideoBean> result = co_await std::move(asking);
    if (!self)
        co_return Detail{};
    // Either one is enough. A failed request that still brought data gives an item; a success
    // without data gives none and shows no toast, and openVideo then reports false.
    if (result.success || result.data) {
        Detail detail;
        detail.item = std::move(result.data);
        detail.facade = std::move(facade);
        co_return detail;
    }
    toast(u"video_detail_fail"_s);
    co_return Detail{};
}
