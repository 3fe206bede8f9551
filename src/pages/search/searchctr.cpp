/*
 * Searches one kind of media in several libraries at once and gathers the answers in one list
 * model per kind. A search runs from selectType or submitSearch into search(), which reads the
 * matching libraries from the database, sends one request to each and counts the answers down to
 * the end. Answers arrive later in callbacks, so the ticket, the cancel tokens and the closed flag
 * decide whether one may still change the page. Typing takes another path: onTextChanged asks for
 * suggestions while the history view shows. onInit must run before suggestions can work.
 */
#include "pages/search/searchctr.h"

#include "core/db/databaseservice.h"
#include "core/i18n/translate.h"
#include "core/log/applogger.h"
#include "core/settings/settingservice.h"
#include "core/async/throttleutil.h"
#include "library/driver/drivermanager.h"
#include "library/driver/headermapvalues.h"
#include "library/facade/libraryfacade.h"
#include "library/records/librarytype.h"
#include "library/store/libraryrepository.h"
#include "music/browse/musicopeners.h"
#include "ui/shell/toastservice.h"

#include <QCoroTask>

#include <chrono>

using namespace Qt::StringLiterals;

namespace {

const QString kSearchTypeVod = u"vod"_s;
const QString kSearchTypeMusic = u"music"_s;
const QString kSearchTypeAudiobook = u"audiobook"_s;

// A coroutine whose repository lives in its own frame, so it outlasts the awaited read. A missing
// database and a failed read both give an empty list; the caller can't tell them from a user
// without libraries, and the search then ends as empty.
QCoro::Task<QList<LibraryBean>> readSearchLibraries(DatabaseService *database, SettingService *settings)
{
    if (!database)
        co_return QList<LibraryBean>();
    LibraryRepository repository(*database, settings);
    auto readTask = repository.getAllLibraries();
    const DbResult<QList<LibraryBean>> read = co_await std::move(readTask);
    if (!read.ok()) {
        AppLogger::error(u"查询媒体库失败 => "_s + read.error());
        co_return QList<LibraryBean>();
    }
    co_return read.value();
}

// For the log only: an unset optional reads "null", while a list that is present but empty reads
// "0".
QString searchCountText(const auto &list)
{
    return list ? QString::number(list->size()) : u"null"_s;
}

} // namespace

SearchCtr::SearchCtr(Deps deps, QObject *parent)
    : QObject(parent)
    , m_deps(std::move(deps))
    , m_textController(std::make_unique<TextFieldController>())
    , m_typeKeys{kSearchTypeVod, kSearchTypeMusic, kSearchTypeAudiobook}
    , m_typeLabelKeys{u"video_type"_s, u"music"_s, u"audiobook"_s}
    , m_currentType(kSearchTypeVod)
{
}

// False when there are no settings.
bool SearchCtr::tvMode() const
{
    return m_deps.settings && m_deps.settings->isTvMode();
}

SearchCtr::~SearchCtr()
{
    // Deleted without its close hook (a test, a page that never registered it): the same end.
    onClose();
}

// The field is still empty on a fresh controller, so this first selectType loads the "vod" history
// and the libraries, and the search it starts stops at the blank text. The text listener is
// connected last, once the suggestion client it uses exists.
void SearchCtr::onInit()
{
    selectType(kSearchTypeVod);
    m_suggestClient = std::make_unique<SearchSuggestClient>(SearchSuggestClient::Deps{m_deps.http, m_deps.settings,
                                                                                      m_deps.userAgent});
    connect(m_textController.get(), &TextFieldController::textChanged, this, &SearchCtr::onTextChanged);
}

// Runs its body once, as both the registry and the destructor may call it. The closed flag goes up
// before the tokens are cancelled, so a callback set off by a cancel already finds the controller
// closed.
void SearchCtr::onClose()
{
    if (m_closed)
        return;
    m_closed = true;
    if (m_textController)
        disconnect(m_textController.get(), nullptr, this, nullptr);
    cancelSearch();
    if (m_suggestCancelToken && !m_suggestCancelToken->isCancelled())
        m_suggestCancelToken->cancel(u"取消联想搜索"_s);
    m_searchTicket = 0;
}

QStringList SearchCtr::typeLabels() const
{
    QStringList labels;
    for (const QString &key : m_typeLabelKeys)
        labels << translate(key);
    return labels;
}

QVariantList SearchCtr::libraryList() const
{
    QVariantList out;
    for (const LibraryBean &l : m_libraries)
        out << QVariant::fromValue(l);
    return out;
}

// The text must be set first: selectType builds its throttle key from the field and searches what
// the field holds.
void SearchCtr::startSearch(const QString &keyword, const QString &type)
{
    m_textController->setText(keyword);
    selectType(type);
}

// Choosing the current kind again emits no signal but still reloads the history and searches. With
// "music" chosen and "abc" in the field, the throttle key is "search_music_abc".
void SearchCtr::selectType(const QString &type)
{
    const QString chosen = m_typeKeys.contains(type) ? type : kSearchTypeVod;
    if (m_currentType != chosen) {
        m_currentType = chosen;
        Q_EMIT currentTypeChanged();
    }
    // Comes after the kind has changed, since the list to load is picked by m_currentType, and
    // before the search, since addHistory puts the keyword in front of the list loaded here.
    loadHistory();
    // The key names the kind too, so that choosing another kind right after a search searches it.
    const QString key = u"search_"_s + m_currentType + u'_' + text();
    if (m_deps.throttle)
        m_deps.throttle->throttle(key, std::chrono::milliseconds(kThrottleMs), [this] { search(); });
    else
        search();
}

// Goes past the throttle, so pressing the button twice searches twice. Only a field with no
// characters at all gets the toast; one holding just spaces reaches search(), which drops it
// without a message.
void SearchCtr::submitSearch()
{
    if (text().isEmpty()) {
        if (m_deps.toast)
            m_deps.toast->showToast(translate(u"search_edit"_s));
        return;
    }
    search();
}

// Empties the list at once, so the page doesn't show the last kind's libraries during the read.
// The kind is read when the answer arrives, not when the call is made, so a change of kind in
// between filters by the new one. `this` is the context object of the connection: the callback
// doesn't run once the controller is destroyed.
void SearchCtr::loadSearchLibraries(std::function<void()> then)
{
    if (!m_libraries.isEmpty()) {
        m_libraries.clear();
        Q_EMIT librariesChanged();
    }
    QCoro::connect(readSearchLibraries(m_deps.database, m_deps.settings), this,
                   [this, then = std::move(then)](const QList<LibraryBean> &all) {
                       if (m_closed)
                           return;
                       const QList<int> types = LibraryType::libraryTypesOf(m_currentType);
                       // Cleared again because two overlapping reads may both end here; without it
                       // the second would add the same libraries twice.
                       m_libraries.clear();
                       for (const LibraryBean &l : all) {
                           if (l.isSearch == 1 && types.contains(l.typeCode()))
                               m_libraries << l;
                       }
                       Q_EMIT librariesChanged();
                       Q_EMIT librariesLoaded();
                       if (then)
                           then();
                   });
}

void SearchCtr::search()
{
    // Each call claims the next ticket; once its libraries are read it goes on only when no
    // later search was asked for meanwhile.
    const quint64 claimed = ++m_lastTicket;
    // Two quick calls claim tickets 1 and 2. When the read of the first ends, m_lastTicket is 2,
    // so it stops here and only the second goes on.
    loadSearchLibraries([this, claimed] {
        if (claimed != m_lastTicket)
            return;
        // Read after the libraries have loaded, so the search uses what the field holds now. A
        // field emptied during the read ends at the blank check below, before anything on the page
        // has changed.
        const QString keyword = text();
        AppLogger::debug(u"搜索 "_s + keyword);
        const QString trimmed = keyword.trimmed();
        if (trimmed.isEmpty())
            return;
        // Leaving the history view also stops suggestions, because onTextChanged asks for none
        // until the field has been emptied.
        setShowHistory(false);
        // Must come before the new token and ticket are set: cancelSearch cancels the token held
        // in the member and sets m_searchTicket to 0, which would make every answer of the new
        // search count as outdated.
        cancelSearch();
        m_searchCancelToken = std::make_shared<CancelToken>();
        m_searchTicket = claimed;
        // The history stores the trimmed text, while the libraries below receive the text as
        // typed.
        addHistory(trimmed);
        setPageState(PageStateBean::loading());
        m_videoResults.clear();
        m_musicResults.clear();
        m_audiobookResults.clear();

        // A copy, because m_libraries can be cleared by another load while this search is still
        // using its list.
        const QList<LibraryBean> targets = m_libraries;
        // One counter shared by the callbacks of every library. With three libraries it goes 3, 2,
        // 1, 0, and the third answer, whichever library it comes from, runs finish.
        auto remaining = std::make_shared<qsizetype>(targets.size());
        auto finish = [this, claimed] {
            // A replaced or cancelled search still counts down to 0; its ticket no longer matches,
            // so it can't end the search that followed it.
            if (claimed != m_searchTicket)
                return;
            // The empty state is decided only here, after the last answer. Until then the page
            // stays in loading or has been switched to main by the first row added.
            const bool any = m_videoResults.count() > 0 || m_musicResults.count() > 0 || m_audiobookResults.count() > 0;
            setPageState(any ? PageStateBean::main() : PageStateBean::empty());
            // Reset before the signal, so a slot connected to it already sees that no search is
            // running.
            m_searchTicket = 0;
            Q_EMIT searchFinished();
        };
        // Without libraries no callback would ever count down, and the page would stay in the
        // loading state.
        if (targets.isEmpty()) {
            finish();
            return;
        }
        for (const LibraryBean &library : targets) {
            searchLibrary(library, keyword, claimed, [remaining, finish] {
                if (--*remaining == 0)
                    finish();
            });
        }
    });
}

// Starts one request of the current kind; the three branches differ in facade, model and log text.
// `done` must run exactly once on each path, or the shared counter in search() would miss 0 or
// reach it too early.
void SearchCtr::searchLibrary(const LibraryBean &library, const QString &keyword, quint64 ticket,
                              const std::function<void()> &done)
{
    if (!m_deps.drivers) {
        done();
        return;
    }
    const QString name = library.nameText();
    // Taken now, since a later search puts another token in the member.
    const CancelTokenPtr token = m_searchCancelToken;
    // Answers count only while their search is the current one.
    auto current = [this, ticket] { return !m_closed && ticket == m_searchTicket; };

    if (m_currentType == kSearchTypeMusic) {
        AppLogger::debug(u"音乐开始搜索 "_s + name);
        MusicFacade facade(*m_deps.drivers, library);
        QCoro::connect(facade.searchMusic(keyword, token), this,
                       [this, library, name, current, done](const DriverResult<MusicSearchResultBean> &r) {
                           if (current() && r.success && r.data) {
                               const MusicSearchResultBean &found = *r.data;
                               // The headers come from a new facade, as the one that sent the
                               // request is local to this function and may be gone when the answer
                               // arrives.
                               m_musicResults.append(
                                   LibraryMusicResultBean{library, found},
                                   headerMapToVariant(MusicFacade(*m_deps.drivers, library).getDriverHeaders()));
                               setPageState(PageStateBean::main());
                               AppLogger::debug(name + u" 搜索到"_s + searchCountText(found.artists) + u"个歌手"_s);
                               AppLogger::debug(name + u" 搜索到"_s + searchCountText(found.albums) + u"个专辑"_s);
                               AppLogger::debug(name + u" 搜索到"_s + searchCountText(found.songs) + u"首歌曲"_s);
                           }
                           // Runs for failed and outdated answers too, and after the row has been
                           // added, so that the last answer is included when finish looks at the
                           // row counts.
                           done();
                       });
    } else if (m_currentType == kSearchTypeAudiobook) {
        AppLogger::debug(u"有声书开始搜索 "_s + name);
        AudiobookFacade facade(*m_deps.drivers, library);
        QCoro::connect(facade.searchAudiobooks(token, keyword), this,
                       [this, library, name, current, done](const DriverResult<QList<AudiobookBean>> &r) {
                           if (current() && r.success && r.data) {
                               m_audiobookResults.append(
                                   LibraryAudiobookResultBean{library, *r.data},
                                   headerMapToVariant(AudiobookFacade(*m_deps.drivers, library).getDriverHeaders()));
                               setPageState(PageStateBean::main());
                               AppLogger::debug(name + u" 搜索到"_s + QString::number(r.data->size()) + u"个有声书"_s);
                           }
                           done();
                       });
    } else {
        AppLogger::debug(u"视频开始搜索 "_s + name);
        VideoFacade facade(*m_deps.drivers, library);
        QCoro::connect(facade.searchVideo(token, keyword), this,
                       [this, library, name, current, done](const DriverResult<QList<VideoBean>> &r) {
                           // An empty video list adds no row, whereas music and audiobook answers
                           // get one even when their lists are empty. If three libraries each find
                           // no video, there are 0 rows and finish shows the empty state.
                           if (current() && r.success && r.data && !r.data->isEmpty()) {
                               m_videoResults.append(
                                   LibraryVideoResultBean{library, *r.data},
                                   headerMapToVariant(VideoFacade(*m_deps.drivers, library).getDriverHeaders()));
                               setPageState(PageStateBean::main());
                               AppLogger::debug(name + u" 搜索到"_s + QString::number(r.data->size()) + u"条视频"_s);
                           }
                           done();
                       });
    }
}

// Returns a reference into `record`, so callers can read or change the list in place; the record
// must outlive it. Any kind other than music or audiobook gets the video list.
QStringList &SearchCtr::historyListOf(SearchHistoryBean &record, const QString &type)
{
    if (type == kSearchTypeMusic)
        return record.music;
    if (type == kSearchTypeAudiobook)
        return record.audio;
    return record.video;
}

void SearchCtr::loadHistory()
{
    if (!m_deps.settings) {
        setHistory({});
        return;
    }
    SearchHistoryBean record = m_deps.settings->getSearchHistory();
    setHistory(historyListOf(record, m_currentType));
}

// A keyword already in the list keeps its place and nothing is saved. With [b, a] stored, adding
// "c" gives [c, b, a], while adding "a" leaves [b, a].
void SearchCtr::addHistory(const QString &keyword)
{
    if (m_history.contains(keyword))
        return;
    QStringList next = m_history;
    next.insert(0, keyword);
    setHistory(next);
    if (!m_deps.settings)
        return;
    // Read afresh and changed in one list only, so saving the whole record keeps the histories of
    // the other kinds.
    SearchHistoryBean record = m_deps.settings->getSearchHistory();
    historyListOf(record, m_currentType) = m_history;
    m_deps.settings->saveSearchHistory(record);
}

// Clears the current kind's history, on the page and in the settings; the other kinds keep theirs.
void SearchCtr::clearHistory()
{
    setHistory({});
    if (!m_deps.settings)
        return;
    SearchHistoryBean record = m_deps.settings->getSearchHistory();
    historyListOf(record, m_currentType).clear();
    m_deps.settings->saveSearchHistory(record);
}

// Leaves the page state alone, so callers set the one they need afterwards. Tickets start at 1, so
// 0 matches no search.
void SearchCtr::cancelSearch()
{
    if (m_searchCancelToken && !m_searchCancelToken->isCancelled())
        m_searchCancelToken->cancel(u"取消搜索"_s);
    // Whatever the cancelled search still answers adds nothing.
    m_searchTicket = 0;
}

void SearchCtr::onTextChanged()
{
    const QString trimmed = text().trimmed();
    if (trimmed.isEmpty()) {
        // Forgotten so that typing the same word again after emptying the field asks for
        // suggestions anew.
        m_lastSuggestText.clear();
        setSuggestions({});
        // A suggestion still under way would fill the emptied page.
        if (m_suggestCancelToken && !m_suggestCancelToken->isCancelled())
            m_suggestCancelToken->cancel(u"取消联想搜索"_s);
        cancelSearch();
        setShowHistory(true);
        // The history view shows under the MAIN state; a cancelled search leaves it there.
        setPageState(PageStateBean::main());
        return;
    }
    // Once results show, editing the text asks for nothing; emptying the field brings the history
    // view and suggestions back.
    if (!m_showHistory)
        return;
    // Compares trimmed text: going from "ab" to "ab " sends no second request and keeps the
    // suggestions shown.
    if (trimmed == m_lastSuggestText)
        return;
    m_lastSuggestText = trimmed;
    if (m_suggestCancelToken && !m_suggestCancelToken->isCancelled())
        m_suggestCancelToken->cancel(u"取消联想搜索"_s);
    m_suggestCancelToken = std::make_shared<CancelToken>();
    setSuggestions({});
    if (!m_suggestClient)
        return;
    const CancelTokenPtr token = m_suggestCancelToken;
    auto apply = [this, token](const QStringList &found) {
        // The token stands for its request. After newer text the member holds another token; after
        // emptying the field it is the same one, but cancelled. Both checks are needed to drop
        // late answers.
        if (m_closed || token != m_suggestCancelToken || token->isCancelled())
            return;
        setSuggestions(m_suggestions + found);
        Q_EMIT suggestionsLoaded();
    };
    // The audiobook kind has no branch: its suggestions stay empty and suggestionsLoaded isn't
    // emitted.
    if (m_currentType == kSearchTypeVod)
        QCoro::connect(m_suggestClient->getVideoSuggestions(trimmed, token), this, apply);
    else if (m_currentType == kSearchTypeMusic)
        QCoro::connect(m_suggestClient->getMusicSuggestions(trimmed, token), this, apply);
}

// The rows come from the view, so both are checked before the lists are read, and an unset
// callback makes the call do nothing.
void SearchCtr::openVideo(int libraryRow, int videoRow)
{
    const QList<LibraryVideoResultBean> &rows = m_videoResults.results();
    if (libraryRow < 0 || libraryRow >= rows.size())
        return;
    const LibraryVideoResultBean &row = rows.at(libraryRow);
    if (videoRow < 0 || videoRow >= row.videos.size() || !m_deps.openVideo)
        return;
    m_deps.openVideo(row.library.idValue(), row.videos.at(videoRow).id);
}

void SearchCtr::openAudiobook(int libraryRow, int bookRow)
{
    const QList<LibraryAudiobookResultBean> &rows = m_audiobookResults.results();
    if (libraryRow < 0 || libraryRow >= rows.size())
        return;
    const LibraryAudiobookResultBean &row = rows.at(libraryRow);
    if (bookRow < 0 || bookRow >= row.audiobooks.size() || !m_deps.openAudiobookDetail)
        return;
    // Takes the item id first and the library id second, the reverse of openVideo.
    m_deps.openAudiobookDetail(row.audiobooks.at(bookRow).id, row.library.idValue());
}

namespace {

// The music answer of library row `row`, or null.
const MusicSearchResultBean *musicResultAt(const QList<LibraryMusicResultBean> &rows, int row)
{
    // The pointer leads into the model's own list, so use it at once: adding or clearing rows can
    // leave it dangling.
    return row >= 0 && row < rows.size() ? &rows.at(row).result : nullptr;
}

// Null for a missing list as well as for an index outside it, so callers need a single test.
template<typename Record>
const Record *recordAt(const std::optional<QList<Record>> &list, int index)
{
    return list && index >= 0 && index < list->size() ? &list->at(index) : nullptr;
}

} // namespace

void SearchCtr::openMusicArtist(int libraryRow, int index)
{
    const MusicSearchResultBean *r = musicResultAt(m_musicResults.results(), libraryRow);
    // An artist without an id is opened with the text "null" as its id.
    if (const ArtistBean *a = r ? recordAt(r->artists, index) : nullptr)
        openArtistDetail(m_deps.music.routes, a->id.value_or(u"null"_s), a->libraryId);
}

void SearchCtr::openMusicAlbum(int libraryRow, int index)
{
    const MusicSearchResultBean *r = musicResultAt(m_musicResults.results(), libraryRow);
    if (const AlbumBean *a = r ? recordAt(r->albums, index) : nullptr)
        openAlbumDetail(m_deps.music.routes, a->id.value_or(u"null"_s), a->libraryId);
}

void SearchCtr::playMusicSong(int libraryRow, int index)
{
    const MusicSearchResultBean *r = musicResultAt(m_musicResults.results(), libraryRow);
    const MusicBean *song = r ? recordAt(r->songs, index) : nullptr;
    if (song && m_deps.music.playSong)
        m_deps.music.playSong(*song);
}

void SearchCtr::playMusicSongs(int libraryRow)
{
    const MusicSearchResultBean *r = musicResultAt(m_musicResults.results(), libraryRow);
    // The list is checked before the call, so playList receives at least one song and its start
    // index 0 exists.
    if (r && r->songs && !r->songs->isEmpty() && m_deps.music.playList)
        m_deps.music.playList(0, *r->songs);
}

// Like the three setters below, it emits only when the value differs, so setting main again for
// each further library's answer sends no new signal.
void SearchCtr::setPageState(PageStateBean state)
{
    if (m_pageState == state)
        return;
    m_pageState = std::move(state);
    Q_EMIT pageStateChanged();
}

void SearchCtr::setShowHistory(bool show)
{
    if (m_showHistory == show)
        return;
    m_showHistory = show;
    Q_EMIT showHistoryChanged();
}

void SearchCtr::setSuggestions(QStringList suggestions)
{
    if (m_suggestions == suggestions)
        return;
    m_suggestions = std::move(suggestions);
    Q_EMIT suggestionsChanged();
}

void SearchCtr::setHistory(QStringList history)
{
    if (m_history == history)
        return;
    m_history = std::move(history);
    Q_EMIT historyChanged();
}
