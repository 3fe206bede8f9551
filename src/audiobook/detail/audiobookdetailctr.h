#pragma once

#include "audiobook/audiobookdetailopener.h"
#include "audiobook/audiobookplayerservice.h"
#include "core/util/pagestatebean.h"
#include "library/records/audiobookplaybean.h"
#include "library/records/librarybean.h"

#include <QCoroTask>
#include <QObject>
#include <QPointer>
#include <QVariantMap>
#include <QtQml/qqmlregistration.h>

#include <functional>
#include <memory>
#include <optional>
#include <utility>

class AudiobookFacade;
class DriverManager;

// One book of an audiobook library: its facts, people, tags and series, where it was last
// listened to, and its chapters (the audio tracks). Each opening starts a play session on the
// server, which tells the last position, unless the audiobook player holds the book: then the
// page shows the player's own record and follows it.
class AudiobookDetailCtr : public QObject
{
    Q_OBJECT
    QML_ELEMENT
    QML_UNCREATABLE("made by the route of the book detail")
    Q_PROPERTY(PageStateBean state READ state NOTIFY stateChanged)
    // The book as the page shows it: title, cover, facts (texts), description, authors and
    // series ({id, name}), narrators, tags and genres (names), played, lastPlay, playToName,
    // playToTime (empty when there is no such row) and tracks ({fileName, sizeText, timeText}).
    Q_PROPERTY(QVariantMap book READ bookValue NOTIFY bookChanged)
    // The row of the chapter the audiobook player plays, -1 when it plays none of this book.
    Q_PROPERTY(int playingIndex READ playingIndex NOTIFY playingIndexChanged)
    Q_PROPERTY(QVariantMap imageHeaders READ imageHeaders NOTIFY imageHeadersChanged)
    Q_PROPERTY(QString tag READ tag CONSTANT)
    // The audiobook player, for the mini player; may be null.
    Q_PROPERTY(AudiobookPlayerService *player READ player CONSTANT)
public:
    struct Deps
    {
        DriverManager *drivers = nullptr;
        // The library record by its app library id; none when it is gone.
        std::function<QCoro::Task<std::optional<LibraryBean>>(qint64 libraryId)> findLibrary;
        AudiobookNavigate navigate;
        AudiobookPlayerService *player = nullptr;
    };

    AudiobookDetailCtr(Deps deps, qint64 libraryId, QString audiobookId, QObject *parent = nullptr);
    ~AudiobookDetailCtr() override;

    // Called by its view once the first frame after the view got the controller has shown: the
    // first load (initData). Only the first call loads; a controller registered without a view
    // sends nothing.
    Q_INVOKABLE void onReady()
    {
        if (!std::exchange(m_ready, true))
            initData();
    }

    // LOADING; looks the library record up (ERROR "query_library_fail" without it), then loadBook.
    void initData();
    // The player's record when it holds the book, else a new play session: MAIN, or ERROR.
    Q_INVOKABLE void loadBook();
    // The error view's retry: loadBook, or the whole start again when the record was missing.
    Q_INVOKABLE void retry();
    // The play button: a book the player holds goes on where it is (nothing while it plays);
    // any other starts at its last chapter and offset.
    Q_INVOKABLE void play();
    // Plays chapter `index` from its beginning.
    Q_INVOKABLE void playChapter(int index);
    // The book list of this book's server library, filtered (1 author, 2 narrator, 3 genre,
    // 4 tag, 5 series).
    Q_INVOKABLE void openList(int filterType, const QString &filter);

    PageStateBean state() const { return m_state; }
    const AudiobookDetailBean &book() const { return m_book; }
    QVariantMap bookValue() const;
    int playingIndex() const;
    QVariantMap imageHeaders() const;
    QString tag() const;
    AudiobookPlayerService *player() const { return m_player; }
    // The audiobook player holds this book.
    bool playerHoldsBook() const;

Q_SIGNALS:
    void stateChanged();
    void bookChanged();
    void playingIndexChanged();
    void imageHeadersChanged();

private:
    void setState(PageStateBean state);
    void followPlayer();

    Deps m_deps;
    qint64 m_libraryId;
    QString m_audiobookId;
    PageStateBean m_state = PageStateBean::loading();
    std::optional<LibraryBean> m_library;
    std::unique_ptr<AudiobookFacade> m_facade;
    AudiobookDetailBean m_book;
    QPointer<AudiobookPlayerService> m_player;
    bool m_libraryMissing = false;
    // The book is the player's record and follows it.
    bool m_followsPlayer = false;
    quint64 m_generation = 0;
    bool m_ready = false;
};
