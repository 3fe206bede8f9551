#pragma once

#include "core/http/canceltoken.h"
#include "core/util/pagestatebean.h"
#include "library/records/librarybean.h"
#include "music/browse/musicpagedeps.h"
#include "pages/search/searchresults.h"
#include "pages/search/searchsuggestclient.h"
#include "ui/focus/textfieldcontroller.h"

#include <QObject>
#include <QStringList>
#include <QVariantList>
#include <QtQml/qqmlregistration.h>

#include <functional>
#include <memory>
#include <optional>

class DatabaseService;
class DriverManager;
class HttpClientFactory;
class SettingService;
class ThrottleUtil;
class ToastService;
class UserAgentService;
struct SearchHistoryBean;

// The search page: one kind of media ("vod", "music" or "audiobook") searched in every library
// marked searchable, all at once, the answers collected library by library as they arrive; the
// search history per kind and suggestions while the user types.
//
// A new search, emptying the field or closing the page cancels the running search; answers of
// a search that is no longer the current one change nothing.
class SearchCtr : public QObject
{
    Q_OBJECT
    QML_ELEMENT
    QML_UNCREATABLE("SearchCtr is made by the search route")
    Q_PROPERTY(PageStateBean pageState READ pageState NOTIFY pageStateChanged)
    Q_PROPERTY(TextFieldController *textController READ textController CONSTANT)
    Q_PROPERTY(QStringList typeKeys READ typeKeys CONSTANT)
    // The translated labels of typeKeys, index for index.
    Q_PROPERTY(QStringList typeLabels READ typeLabels NOTIFY typeLabelsChanged)
    Q_PROPERTY(QString currentType READ currentType NOTIFY currentTypeChanged)
    // The libraries the running search covers (LibraryBean values).
    Q_PROPERTY(QVariantList libraries READ libraryList NOTIFY librariesChanged)
    Q_PROPERTY(VideoSearchResultModel *videoResults READ videoResults CONSTANT)
    Q_PROPERTY(MusicSearchResultModel *musicResults READ musicResults CONSTANT)
    Q_PROPERTY(AudiobookSearchResultModel *audiobookResults READ audiobookResults CONSTANT)
    // The history of the current kind, newest first.
    Q_PROPERTY(QStringList history READ history NOTIFY historyChanged)
    Q_PROPERTY(QStringList suggestions READ suggestions NOTIFY suggestionsChanged)
    Q_PROPERTY(bool showHistory READ showHistory NOTIFY showHistoryChanged)
    // On a TV the field takes no typing; the index keyboard edits it.
    Q_PROPERTY(bool tvMode READ tvMode CONSTANT)
public:
    static constexpr int kThrottleMs = 500;

    struct Deps
    {
        DatabaseService *database = nullptr;
        SettingService *settings = nullptr;
        DriverManager *drivers = nullptr;
        ThrottleUtil *throttle = nullptr;
        ToastService *toast = nullptr;
        HttpClientFactory *http = nullptr;
        UserAgentService *userAgent = nullptr;
        // Opens a video of a library by id (the detail page or the player).
        std::function<void(qint64 libraryId, const QString &videoId)> openVideo;
        // Opens the detail page of an audiobook of a library.
        std::function<void(const QString &audiobookId, qint64 libraryId)> openAudiobookDetail;
        // The music pages' navigation and the music queue: artist and album pages, songs.
        MusicPageDeps music;
    };

    explicit SearchCtr(Deps deps, QObject *parent = nullptr);
    ~SearchCtr() override;

    // Run by the registry when registered: onInit.
    void onStart() { onInit(); }
    // Run by the registry before the controller goes: onClose.
    // The "vod" kind with its history, the suggestion client and the text listener.
    void onInit();
    // Cancels the running search and suggestion request and stops listening to the field; no
    // answer arriving later reaches this controller.
    void onClose();

    // Sets the field's text to `keyword`, then selectType(type).
    Q_INVOKABLE void startSearch(const QString &keyword, const QString &type);
    // Chooses the kind (a key outside typeKeys means "vod"), loads its history and searches the
    // field's text unless the same text in the same kind was searched less than 500 ms ago.
    Q_INVOKABLE void selectType(const QString &type);
    // Searches the field's text in the current kind (nothing for a blank text).
    Q_INVOKABLE void search();
    // The search button: the "search_edit" toast for an empty field, else search().
    Q_INVOKABLE void submitSearch();
    Q_INVOKABLE void loadHistory();
    Q_INVOKABLE void addHistory(const QString &keyword);
    Q_INVOKABLE void clearHistory();
    Q_INVOKABLE void cancelSearch();

    // A result card: video `videoRow` of result row `libraryRow` of videoResults.
    Q_INVOKABLE void openVideo(int libraryRow, int videoRow);
    // A result card: audiobook `bookRow` of result row `libraryRow` of audiobookResults.
    Q_INVOKABLE void openAudiobook(int libraryRow, int bookRow);
    // The music answers of library row `libraryRow`: an artist's or an album's page (with the
    // item's own library), one song, or all its songs from the first.
    Q_INVOKABLE void openMusicArtist(int libraryRow, int index);
    Q_INVOKABLE void openMusicAlbum(int libraryRow, int index);
    Q_INVOKABLE void playMusicSong(int libraryRow, int index);
    Q_INVOKABLE void playMusicSongs(int libraryRow);

    PageStateBean pageState() const { return m_pageState; }
    TextFieldController *textController() { return m_textController.get(); }
    QString text() const { return m_textController ? m_textController->text() : QString(); }
    QStringList typeKeys() const { return m_typeKeys; }
    QStringList typeLabels() const;
    QString currentType() const { return m_currentType; }
    const QList<LibraryBean> &libraries() const { return m_libraries; }
    QVariantList libraryList() const;
    VideoSearchResultModel *videoResults() { return &m_videoResults; }
    MusicSearchResultModel *musicResults() { return &m_musicResults; }
    AudiobookSearchResultModel *audiobookResults() { return &m_audiobookResults; }
    QStringList history() const { return m_history; }
    QStringList suggestions() const { return m_suggestions; }
    bool showHistory() const { return m_showHistory; }
    // The settings' TV flag.
    bool tvMode() const;
    CancelTokenPtr searchCancelToken() const { return m_searchCancelToken; }
    CancelTokenPtr suggestCancelToken() const { return m_suggestCancelToken; }
    QString lastSuggestText() const { return m_lastSuggestText; }

Q_SIGNALS:
    void pageStateChanged();
    void typeLabelsChanged();
    void currentTypeChanged();
    void librariesChanged();
    void historyChanged();
    void suggestionsChanged();
    void showHistoryChanged();
    // A search that got as far as its requests ended (every library answered or failed) and is
    // still the current one.
    void searchFinished();
    // loadSearchLibraries ended (whether a search followed or not).
    void librariesLoaded();
    // A suggestion request of the current text ended.
    void suggestionsLoaded();

private:
    // Reads the searchable libraries of the current kind into `libraries`, then runs `then`.
    void loadSearchLibraries(std::function<void()> then);
    // Searches one library in the current kind for `keyword`; `done` runs when it ended,
    // whatever the answer. Answers of a search other than `ticket` are dropped.
    void searchLibrary(const LibraryBean &library, const QString &keyword, quint64 ticket,
                       const std::function<void()> &done);
    void onTextChanged();
    void setPageState(PageStateBean state);
    void setShowHistory(bool show);
    void setSuggestions(QStringList suggestions);
    void setHistory(QStringList history);
    // The stored history record's list of the current kind.
    static QStringList &historyListOf(SearchHistoryBean &record, const QString &type);

    Deps m_deps;

    PageStateBean m_pageState = PageStateBean::main();
    std::unique_ptr<TextFieldController> m_textController;
    const QStringList m_typeKeys;
    const QStringList m_typeLabelKeys;
    QString m_currentType;
    QList<LibraryBean> m_libraries;
    VideoSearchResultModel m_videoResults;
    MusicSearchResultModel m_musicResults;
    AudiobookSearchResultModel m_audiobookResults;
    QStringList m_history;
    std::unique_ptr<SearchSuggestClient> m_suggestClient;
    CancelTokenPtr m_suggestCancelToken;
    QStringList m_suggestions;
    CancelTokenPtr m_searchCancelToken;
    bool m_showHistory = true;
    QString m_lastSuggestText;

    // The search whose answers count; 0 when none runs. Bumped by every search and every cancel.
    quint64 m_searchTicket = 0;
    quint64 m_lastTicket = 0;
    bool m_closed = false;
};
