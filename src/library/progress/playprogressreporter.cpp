/*
 * Takes playback events for videos, songs and audiobooks, thins them through a shared throttle and
 * passes what remains to the library's driver and, for videos, to the local history table. A video
 * event becomes a history row in handleVideoEvent, waits in a throttle window unless it is a stop,
 * and then goes through queueSave, saveInOrder and saveHistory, which keep one write per item
 * running at a time. Songs and audiobooks skip the history and end in send. Coroutines and delayed
 * callbacks share the m_closed flag, which they check before touching the reporter again. onClose
 * has to run while the database still takes writes, since it stores the rows left over.
 */
#include "library/progress/playprogressreporter.h"

#include "core/async/background.h"
#include "core/async/throttleutil.h"
#include "core/db/databaseservice.h"
#include "core/db/videohistoryrepository.h"
#include "core/log/applogger.h"
#include "core/util/textformat.h"
#include "library/driver/drivermanager.h"

#include <cmath>

using namespace Qt::StringLiterals;

namespace {

// Fractions of a second are cut off, not rounded: 61.9 s is stored as 61.
qint64 seconds(std::chrono::microseconds d)
{
    return std::chrono::duration_cast<std::chrono::seconds>(d).count();
}

// The pointer leads into `video` itself, so it is valid only while that bean lives and its groups
// stay unchanged. Null stands for absent groups or an index outside the list.
const VideoGroupBean *groupAt(const VideoBean &video, int index)
{
    if (!video.groups || index < 0 || index >= video.groups->size())
        return nullptr;
    return &video.groups->at(index);
}

// Builds on groupAt, so a bad group index and a bad episode index both give null, and callers need
// just one check.
const VideoPlayBean *entryAt(const VideoBean &video, int groupIndex, int playIndex)
{
    const VideoGroupBean *g = groupAt(video, groupIndex);
    if (!g || playIndex < 0 || playIndex >= g->episodes.size())
        return nullptr;
    return &g->episodes.at(playIndex);
}

} // namespace

PlayProgressReporter::PlayProgressReporter(Deps deps, QObject *parent)
    : QObject(parent)
    , m_deps(deps)
{
}

// Saves and throttle callbacks that outlive the reporter hold their own reference to this flag and
// stop on seeing it set. Waiting writes are not flushed here; onClose does that.
PlayProgressReporter::~PlayProgressReporter()
{
    *m_closed = true;
}

// Library 7 and video "abc" give "7_abc". The maps of running and waiting saves use this key, and
// so do the audiobook throttle windows, so a change here affects both.
QString PlayProgressReporter::itemKey(qint64 libraryId, const QString &videoId)
{
    return QString::number(libraryId) + u'_' + videoId;
}

void PlayProgressReporter::updateHistory(LibraryBean library, Micros duration, Kind kind, int groupIndex, int playIndex,
                                         bool paused, Micros position, int linkIndex, VideoBean video)
{
    if (*m_closed)
        return;
    // Group and episode are not part of the key, so all episodes of one video share its windows.
    // The key is built before the event because `video` and `library` are moved from in the next
    // statement.
    const QString key = u"updateHistory_"_s + QString::number(library.idValue()) + u'_' + video.id + u'_'
                        + playbackEventName(kind);
    VideoEvent e{std::move(library), duration,         kind,     groupIndex, playIndex, paused, position,
                 linkIndex,          std::move(video), ++m_order};
    // A stop bypasses the throttle for its write and uses it only to decide on the report; the
    // other kinds do both or neither.
    switch (kind) {
    case Kind::Stop: {
        // The stop position is always written at once; the server hears of one stop per window
        // (the call opens the key's window and answers true inside one).
        const bool report = !m_deps.throttle->throttle(key, Intervals::videoEvent, {});
        handleVideoEvent(e, report);
        return;
    }
    case Kind::Progress:
        // The first position of a window is its sample, reported or not.
        m_deps.throttle->throttle(key, Intervals::videoProgress, [this, e] {
            if (!e.paused && e.duration != Micros::zero())
                handleVideoEvent(e, true);
        });
        return;
    case Kind::Start:
    case Kind::Pause:
    case Kind::Unpause:
        m_deps.throttle->throttle(key, Intervals::videoEvent, [this, e] { handleVideoEvent(e, true); });
        return;
    }
}

void PlayProgressReporter::handleVideoEvent(const VideoEvent &e, bool report)
{
    const qint64 libraryId = e.library.idValue();
    // Every column but the id comes from the event.
    VideoHistoryRow row;
    // The id stays unset until saveHistory has found out whether the item already has a stored
    // row.
    row.libraryId = libraryId;
    row.libraryName = e.library.nameText();
    row.videoId = e.video.id;
    row.name = e.video.name;
    row.cover = e.video.cover;
    row.overview = e.video.overview;
    row.groupIndex = e.groupIndex;
    const VideoGroupBean *group = groupAt(e.video, e.groupIndex);
    // An index that matches no group or episode still gives a row, with an empty name, so the
    // position is kept.
    row.groupName = group ? group->name : QString();
    row.playIndex = e.playIndex;
    const VideoPlayBean *entry = entryAt(e.video, e.groupIndex, e.playIndex);
    row.indexName = entry ? entry->name : QString();
    row.position = seconds(e.position);
    row.duration = seconds(e.duration);

    const QString saveKey = u"insertOrUpdate_"_s + QString::number(libraryId) + u'_' + e.video.id;
    const bool stop = e.kind == Kind::Stop;
    PendingRow pending{e.order, row, stop};
    if (stop) {
        // The stop position is the one to resume from: nothing older may land after it.
        m_deps.throttle->cancel(saveKey);
        queueSave(std::move(pending));
    } else {
        // Remembered so that onClose can flush this key; a row held by the throttle is in none of
        // the save maps yet.
        m_trailingKeys.insert(saveKey);
        // With positions 10, 15 and 20 arriving inside one window, 10 is queued at once, 15 is
        // replaced and 20 is queued at the end. That last call comes later, possibly after the
        // reporter has gone, hence the captured copy of the flag.
        m_deps.throttle->throttle(
            saveKey, Intervals::history,
            [this, closed = m_closed, pending] {
                if (!*closed)
                    queueSave(pending);
            },
            ThrottleUtil::Trailing::Yes);
    }

    AppLogger::debug(u"更新播放记录===> "_s + playbackEventName(e.kind) + u' ' + row.indexName + u"  "_s
                     + (entry ? entry->id : QString()) + u' ' + (entry ? entry->playSessionId : QString()) + u' '
                     + formatDuration(e.position) + u' ' + formatDuration(e.duration));
    if (report)
        reportVideo(e);
}

void PlayProgressReporter::queueSave(PendingRow pending)
{
    if (*m_closed)
        return;
    const QString key = itemKey(pending.row.libraryId, pending.row.videoId);
    // While a save of the item runs, a later row replaces the one waiting: if rows 2 and 3 arrive
    // during the save of row 1, only row 3 is written after it.
    if (m_saving.contains(key)) {
        m_nextSave.insert(key, std::move(pending));
        return;
    }
    // Marked before the coroutine is started, because saveInOrder removes the key when it ends;
    // marking afterwards could leave the item blocked if it finished within the call.
    m_saving.insert(key);
    runInBackground([this, key, pending]() { return saveInOrder(key, pending); });
}

QCoro::Task<> PlayProgressReporter::saveInOrder(QString key, PendingRow pending)
{
    // A copy in the coroutine's own frame, since `this` may be gone after any co_await. The flag
    // is therefore read before any member is used.
    const std::shared_ptr<bool> closed = m_closed;
    for (;;) {
        auto save = saveHistory(key, pending);
        co_await std::move(save);
        if (*closed)
            co_return;
        // No suspension lies between this look-up and the removal of the key below, so no row can
        // be left waiting by an event that comes in between on the same thread.
        const auto next = m_nextSave.find(key);
        if (next == m_nextSave.end())
            break;
        // Taken out before the erase, which ends the life of the stored value.
        pending = next.value();
        m_nextSave.erase(next);
    }
    m_saving.remove(key);
}

QCoro::Task<> PlayProgressReporter::saveHistory(QString key, PendingRow pending)
{
    const std::shared_ptr<bool> closed = m_closed;
    VideoHistoryRepository repository(*m_deps.database);
    VideoHistoryRow row = pending.row;
    // The iterator must not be kept across a co_await, as saves of other items change the same
    // hash meanwhile. That is why the look-up branch sets it anew from its own insert.
    auto known = m_historyIds.constFind(key);
    if (known == m_historyIds.cend()) {
        // The first write of a burst: the stored row, if there is one, is the one to update.
        m_writing.insert(key, pending);
        auto finding = repository.findHistory(row.libraryId, row.videoId);
        const auto found = co_await std::move(finding);
        if (*closed)
            co_return;
        // From here to the issue of the save nothing suspends, so onClose finds the row either in
        // m_writing or already handed to the database.
        m_writing.remove(key);
        // The row is given up, not written without knowing whether a stored one exists. No id is
        // cached, so the next write of the item looks again.
        if (!found.ok()) {
            AppLogger::error(u"PlayProgressReporter updateHistory => "_s + found.error());
            co_return;
        }
        // The id may be empty when the item has no stored row; that is cached too, and the save
        // below then supplies the real one.
        known = m_historyIds.insert(key, found.value().id);
    }
    row.id = *known;
    auto saving = repository.save(row);
    const auto saved = co_await std::move(saving);
    if (*closed)
        co_return;
    if (!saved.ok()) {
        // Looked up again for the next write (the row may have gone meanwhile).
        m_historyIds.remove(key);
        AppLogger::error(u"PlayProgressReporter save => "_s + saved.error());
        co_return;
    }
    // Within a burst the id the save returned is kept, so a row just inserted is updated by the
    // next write instead of being looked up.
    if (pending.endsBurst)
        m_historyIds.remove(key);
    else
        m_historyIds.insert(key, saved.value().id);
    Q_EMIT historySaved(saved.value());
}

void PlayProgressReporter::onClose()
{
    // A second call does nothing. The flag is set only after the flush, because the flushed
    // callbacks and queueSave both return early once it is set.
    if (*m_closed)
        return;
    // Writes waiting for the end of their window go now, into the save queue below.
    for (const QString &key : std::as_const(m_trailingKeys))
        m_deps.throttle->flush(key);
    *m_closed = true;

    // The newest row of each item that the database has not been given yet.
    QHash<QString, PendingRow> newest;
    // An item can be in both maps: with event 3 in its look-up and event 5 waiting behind it, only
    // 5 is stored. The order number decides, not the position, since a seek backwards makes the
    // newer position smaller.
    const auto consider = [&newest](const PendingRow &p) {
        const QString key = itemKey(p.row.libraryId, p.row.videoId);
        const auto it = newest.constFind(key);
        if (it == newest.cend() || p.order > it->order)
            newest.insert(key, p);
    };
    for (const PendingRow &p : std::as_const(m_writing))
        consider(p);
    for (const PendingRow &p : std::as_const(m_nextSave))
        consider(p);
    m_writing.clear();
    m_nextSave.clear();
    m_trailingKeys.clear();
    m_historyIds.clear();
    if (newest.isEmpty())
        return;
    // Stored after every write already issued, so a row inserted by one of them is updated.
    const VideoHistoryRepository repository(*m_deps.database);
    for (const PendingRow &p : std::as_const(newest)) {
        // The result is read directly, without awaiting, so the row is dealt with before the loop
        // goes on. A failure is logged and the remaining items still get their turn.
        const auto stored = repository.saveBeforeClose(p.row);
        if (!stored.ok())
            AppLogger::error(u"PlayProgressReporter save => "_s + stored.error());
    }
}

void PlayProgressReporter::reportVideo(const VideoEvent &e)
{
    const VideoPlayBean *entry = entryAt(e.video, e.groupIndex, e.playIndex);
    PlaybackEvent event;
    event.kind = e.kind;
    event.media = PlaybackEvent::Media::Video;
    event.position = e.position;
    event.duration = e.duration;
    event.paused = e.paused;
    event.videoId = e.video.id;
    // Without a matching episode the event still goes out, carrying the video id but no item or
    // session.
    if (entry) {
        event.itemId = entry->id;
        event.playSessionId = entry->playSessionId;
        // With links A and B and link index 1, the media source is B while the first link id is A.
        // An index outside the list leaves the media source unset.
        if (entry->links && e.linkIndex >= 0 && e.linkIndex < entry->links->size())
            event.mediaSourceId = entry->links->at(e.linkIndex).id.value_or(QString());
        if (entry->links && !entry->links->isEmpty())
            event.firstLinkId = entry->links->first().id.value_or(QString());
    }
    send(e.library, event);
}

void PlayProgressReporter::send(const LibraryBean &library, const PlaybackEvent &event)
{
    std::shared_ptr<BaseDriver> driver = m_deps.drivers->getDriver(library);
    // The cast gives null both for a missing driver and for one that does not implement
    // PlaybackReports, so a single check covers both.
    auto *reports = dynamic_cast<PlaybackReports *>(driver.get());
    if (!reports)
        return;
    // The driver lives until its report has ended.
    runInBackground([driver, reports, event]() -> QCoro::Task<> {
        auto reporting = reports->report(event);
        co_await std::move(reporting);
    });
}

void PlayProgressReporter::reportPlayback(LibraryBean library, Micros position, Kind kind, bool paused, MusicBean music)
{
    const QString songId = music.idText();
    // The event name is part of the key, so a pause is not swallowed by the window a start has
    // just opened.
    const QString key = QString::number(library.idValue()) + u'_' + songId + u'_' + playbackEventName(kind);
    m_deps.throttle->throttle(key, Intervals::songEvent, [this, library, position, kind, paused, music, songId] {
        const QString session = music.playSessionId.value_or(QString());
        AppLogger::debug(u"更新播放记录===> "_s + playbackEventName(kind) + u' ' + music.nameText() + u"  "_s + songId
                         + u' ' + session + u' ' + formatDuration(position));
        PlaybackEvent event;
        event.kind = kind;
        event.media = PlaybackEvent::Media::Song;
        event.position = position;
        event.paused = paused;
        event.playSessionId = session;
        // A song has no separate list of links here, so its id serves as both item and media
        // source.
        event.itemId = songId;
        event.mediaSourceId = songId;
        send(library, event);
    });
}

void PlayProgressReporter::syncProgress(LibraryBean library, QString playSessionId, double currentTime)
{
    throttleSync(library, playSessionId, currentTime);
}

void PlayProgressReporter::syncProgressNow(LibraryBean library, QString playSessionId, double currentTime)
{
    if (*m_closed)
        return;
    // Nothing older may land after this position; the key is free, so the call below runs now.
    m_deps.throttle->cancel(itemKey(library.idValue(), playSessionId));
    throttleSync(library, playSessionId, currentTime);
}

void PlayProgressReporter::throttleSync(const LibraryBean &library, const QString &playSessionId, double currentTime)
{
    // Has to be the same key that syncProgressNow cancels, or an older position could still be
    // sent after the newer one.
    const QString key = itemKey(library.idValue(), playSessionId);
    // The last position of a burst is synchronised at the end of the window, so a stopped book
    // resumes where it stopped.
    m_deps.throttle->throttle(
        key, m_deps.audiobookSyncWindow,
        [this, closed = m_closed, library, playSessionId, currentTime] {
            if (*closed)
                return;
            PlaybackEvent event;
            event.kind = Kind::Progress;
            event.media = PlaybackEvent::Media::Audiobook;
            // Seconds become whole microseconds by rounding, which keeps floating-point error from
            // costing one: 12.3456789 gives 12345679.
            event.position = Micros(std::llround(currentTime * 1e6));
            event.playSessionId = playSessionId;
            send(library, event);
        },
        ThrottleUtil::Trailing::Yes);
}
