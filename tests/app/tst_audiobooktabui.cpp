/*
 * Drives the audiobook tab of the real program with key presses against a fake audiobookshelf
 * server, and checks focus, routes, request counts and the mini player. Each test builds its own
 * AudiobookTabRig and calls prepare() first, which fills the server, opens the tab and waits for
 * the first cards. Where a test needs sound, startBook() then puts a book on the player without
 * going through the interface. The log captured during a test is checked once the test function,
 * and with it the rig, is gone.
 */
#include "audiobooktabrig.h"

#include "app/router.h"
#include "audiobook/audiobookplayerservice.h"
#include "audiobook/home/audiobookhomectr.h"
#include "library/driver/drivermanager.h"
#include "music/audioplayerservice.h"
#include "support/ffmpegmedia.h"
#include "support/logcapture.h"
#include "support/testregistry.h"

#include <QJsonArray>

using namespace Qt::StringLiterals;

namespace {

// The music, for the tests that let it take the shared player.
class TabMusicOwner : public AudioPlayerOwner
{
};

// The real program with one audiobookshelf library of two server libraries on the fake: "Books"
// with a continue-listening shelf and 25 books, "More" with three.
struct AudiobookTabRig : WindowRig
{
    FakeAudiobookshelfServer fake;
    LibraryBean library;
    // Null until the wait in prepare() finds the controller in the registry; the registry is
    // asked, so the rig does not own it.
    AudiobookHomeCtr *books = nullptr;

    AudiobookTabRig()
        : WindowRig([] {
            // A lambda, because the base class needs the options before this struct has any
            // members. The null audio output lets playback time advance without a sound device.
            AppShell::Options o;
            o.playerMpvOptions = {{"ao", "null"}};
            return o;
        }())
    {
    }

    static QString tone()
    {
        // Thirty seconds of sine, as long as each track of the session set up in prepare().
        // whileMusicPlays() uses the same file as its music.
        return FfmpegMedia::make(u"tab-tone.mp3"_s, {u"-f"_s, u"lavfi"_s, u"-i"_s, u"sine=f=330:d=30"_s});
    }

    // The server gets its user, libraries, shelf and session before showAudiobookTab() connects,
    // so the first load already finds them. Returns false on failure, with the reason left to
    // *error.
    bool prepare(QString *error)
    {
        fake.start();
        fake.addUser(u"alice"_s, u"pw-tab"_s, u"abs-tab-token-55aa"_s);
        QJsonArray all;
        // The index is padded to two digits, so i = 3 gives "li_03", the id that the session below
        // and startBook() use.
        for (int i = 0; i < 25; ++i)
            all.append(FakeAudiobookshelfServer::book(u"li_%1"_s.arg(i, 2, 10, QLatin1Char('0')),
                                                      u"有声书 %1"_s.arg(i, 2, 10, QLatin1Char('0'))));
        fake.addLibrary(u"lib-books"_s, u"Books"_s, all);
        fake.addLibrary(u"lib-more"_s, u"More"_s,
                        {FakeAudiobookshelfServer::book(u"m_1"_s, u"Short One"_s),
                         FakeAudiobookshelfServer::book(u"m_2"_s, u"Short Two"_s),
                         FakeAudiobookshelfServer::book(u"m_3"_s, u"Short Three"_s)});
        // Books 3 and 7 are on the shelf and also in the full list, so the same title can appear
        // twice in the tab.
        fake.setShelves(u"lib-books"_s, QJsonArray{QJsonObject{{u"id"_s, u"continue"_s},
                                                               {u"type"_s, u"book"_s},
                                                               {u"labelStringKey"_s, u"LabelContinueListening"_s},
                                                               {u"entities"_s, QJsonArray{all[3], all[7]}}}});
        QJsonObject session = FakeAudiobookshelfServer::session(u"ps_tab"_s, u"li_03"_s, {30, 30, 30}, 0);
        fake.setSession(u"li_03"_s, session);
        fake.setTrackMedia(tone());
        if (!showAudiobookTab(*this, fake, u"pw-tab"_s, &library, error))
            return false;
        const QString tag = AudiobookHomeCtr::tagFor(library.idValue(), u"lib-books"_s);
        // Controllers are registered per server library, under a tag made of the library id and
        // the server's own id. The loaded status alone is not enough: the cards must be visible
        // too before a test can move focus to them.
        if (!QTest::qWaitFor(
                [&] {
                    books = registry.lookup<AudiobookHomeCtr>(tag);
                    return books && books->state().status == KStatusType::MAIN && !cards().isEmpty();
                },
                20000)) {
            *error = u"the first server library did not load"_s;
            return false;
        }
        return true;
    }

    // sceneItems() also returns hidden items, so they are filtered out here.
    QList<QQuickItem *> cards() const
    {
        QList<QQuickItem *> out;
        for (QQuickItem *c : sceneItems(window(), u"audiobookCard"_s))
            if (c->isVisible())
                out << c;
        return out;
    }
    // The shelves and book-list requests of both server libraries.
    qsizetype listRequests() const
    {
        // Loading one server library adds two to this sum, one request for its shelves and one for
        // its books. Tests compare differences, not totals.
        qsizetype n = 0;
        for (const QString &id : {u"lib-books"_s, u"lib-more"_s})
            n += fake.requestsTo(u"/api/libraries/"_s + id + u"/personalized"_s).size()
                 + fake.requestsTo(u"/api/libraries/"_s + id + u"/items"_s).size();
        return n;
    }
    AudiobookPlayerService *player() const { return registry.lookup<AudiobookPlayerService>(); }
    // Needs a successful prepare(), which fills in library. A position past 300 ms shows that
    // playback really advances, beyond the player merely reporting that it plays.
    bool startBook()
    {
        AudiobookFacade facade(*registry.lookup<DriverManager>(), library);
        // Blocks until the coroutine ends, so the local facade outlives the request.
        const auto started = QCoro::waitFor(facade.startPlaySession(u"li_03"_s));
        if (!started.success || !started.data)
            return false;
        player()->playBook(*started.data, 0);
        return QTest::qWaitFor([this] { return player()->isPlaying() && player()->positionMs() > 300; }, 15000);
    }
};

} // namespace

// The audiobook tab by keys alone: its tab pages, shelves and cards, and the mini player.
class AudiobookTabUiTest : public QObject
{
    Q_OBJECT
    std::unique_ptr<LogCapture> m_log;

private Q_SLOTS:
    // A fresh capture for each test keeps one test's messages from failing the next.
    void init() { m_log = std::make_unique<LogCapture>(); }
    void cleanup()
    {
        // Only messages that name the audiobook interface or its speed button fail the test; other
        // log output is let through.
        for (const LogEntry &e : m_log->entries())
            QVERIFY2(!e.message.contains(u"Tavolen/Audiobook"_s) && !e.message.contains(u"AudiobookHomePage"_s)
                         && !e.message.contains(u"SpeedButton"_s),
                     qPrintable(e.message));
        // The same literal that prepare() gives the user: the login token must not reach the log.
        QVERIFY(!m_log->allText().contains(u"abs-tab-token-55aa"_s));
    }

    void shelvesAndCardsByKeys()
    {
        AudiobookTabRig rig;
        QString error;
        QVERIFY2(rig.prepare(&error), qPrintable(error));
        // Nothing was played yet: no mini player.
        QVERIFY(!sceneItem(rig.window(), u"audiobookMiniPlayer"_s));
        // The item exists but is hidden: sceneItem() above passes over it, while sceneItems()
        // still counts it.
        QCOMPARE(sceneItems(rig.window(), u"audiobookMiniPlayer"_s).size(), 1);
        const QList<QQuickItem *> sections = sceneItems(rig.window(), u"audiobookShelfSection"_s)
                                             + sceneItems(rig.window(), u"audiobookAllBooks"_s);
        QStringList titles;
        for (QQuickItem *s : sections)
            if (s->isVisible())
                titles << s->property("title").toString();
        rig.shot(u"audiobook-tab.png"_s);
        QCOMPARE(titles, (QStringList{u"继续收听"_s, u"有声书"_s}));

        QVERIFY2(arrowFocusTo(rig.window(), u"audiobookCard"_s), qPrintable(rig.focusedObject()));
        const QString first = rig.focusedName();
        rig.shot(u"audiobook-tab-card-focus.png"_s);
        rig.key(Qt::Key_Right);
        // Cards share one object name, so the focused name tells them apart; the object name makes
        // sure focus did not leave the cards.
        QTRY_VERIFY(rig.focusedName() != first && rig.focusedObject() == u"audiobookCard"_s);
        const QString chosen = rig.focusedName();
        rig.key(Qt::Key_Return);
        QTRY_COMPARE(rig.router()->currentRoute(), u"/audiobook_detail"_s);
        rig.key(Qt::Key_Escape);
        QTRY_COMPARE(rig.router()->currentRoute(), u"/home"_s);
        // An empty name would also differ from the first card's, so it is ruled out here.
        QVERIFY(!chosen.isEmpty());

        // The second tab page loads once; coming back to the first asks nothing again.
        const qsizetype asked = rig.listRequests();
        QVERIFY2(arrowFocusTo(rig.window(), u"tab1"_s), qPrintable(rig.focusedObject()));
        rig.key(Qt::Key_Return);
        QTRY_VERIFY(rig.registry.lookup<AudiobookHomeCtr>(AudiobookHomeCtr::tagFor(rig.library.idValue(),
                                                                                   u"lib-more"_s)));
        QTRY_COMPARE(rig.listRequests(), asked + 2);
        QQuickItem *bar = sceneItem(rig.window(), u"audiobookTabBar"_s);
        QTRY_COMPARE(bar->property("currentIndex").toInt(), 1);
        QVERIFY2(arrowFocusTo(rig.window(), u"tab0"_s), qPrintable(rig.focusedObject()));
        rig.key(Qt::Key_Return);
        QTRY_COMPARE(bar->property("currentIndex").toInt(), 0);
        // Gives a late request time to arrive; without the wait the count could match before a
        // needless reload was sent.
        QTest::qWait(300);
        QCOMPARE(rig.listRequests(), asked + 2);
    }

    void theMiniPlayerByKeys()
    {
        AudiobookTabRig rig;
        QString error;
        QVERIFY2(rig.prepare(&error), qPrintable(error));
        QVERIFY(rig.startBook());
        QQuickItem *mini = nullptr;
        // The lookup sits inside the condition because it is repeated until the item is visible
        // and has a height.
        QTRY_VERIFY((mini = sceneItem(rig.window(), u"audiobookMiniPlayer"_s)) && mini->height() > 0);
        QTRY_COMPARE(sceneItem(rig.window(), u"miniChapterName"_s)->property("text").toString(), u"part1.mp3"_s);
        rig.shot(u"audiobook-tab-playing.png"_s);

        QVERIFY2(arrowFocusTo(rig.window(), u"miniPreviousButton"_s), qPrintable(rig.focusedObject()));
        rig.shot(u"audiobook-tab-mini-focus.png"_s);
        QStringList order{rig.focusedObject()};
        // Four steps from the first button give the five names compared below. The short pause
        // lets focus settle before each name is recorded.
        for (int i = 0; i < 4; ++i) {
            rig.key(Qt::Key_Right);
            QTest::qWait(60);
            order << rig.focusedObject();
        }
        QCOMPARE(order, (QStringList{u"miniPreviousButton"_s, u"miniPlayButton"_s, u"miniNextButton"_s,
                                     u"speedButton"_s, u"volumeButton"_s}));

        // Back closes the speed popover and nothing else.
        rig.key(Qt::Key_Left);
        QTRY_COMPARE(rig.focusedObject(), u"speedButton"_s);
        // Kept now, since focus moves into the popover and focused() would then return another
        // item.
        QQuickItem *speed = rig.focused();
        rig.key(Qt::Key_Return);
        QTRY_VERIFY(speed->property("popupOpen").toBool());
        QTRY_COMPARE(rig.focusedObject(), u"speedPlus"_s);
        rig.key(Qt::Key_Return);
        QTRY_COMPARE(rig.player()->settings().speed, 1.1);
        rig.shot(u"audiobook-tab-speed.png"_s);
        rig.key(Qt::Key_Escape);
        QTRY_VERIFY(!speed->property("popupOpen").toBool());
        // Time for a route change to show, had the same Back also reached the page.
        QTest::qWait(300);
        QCOMPARE(rig.router()->currentRoute(), u"/home"_s);
        QCOMPARE(rig.router()->depth(), 1);

        // The cover opens the book's detail page from the tab, and nothing from that page.
        QVERIFY2(arrowFocusTo(rig.window(), u"miniCoverButton"_s), qPrintable(rig.focusedObject()));
        rig.key(Qt::Key_Return);
        QTRY_COMPARE(rig.router()->currentRoute(), u"/audiobook_detail"_s);
        QCOMPARE(rig.router()->depth(), 2);
        // With the detail page already on top the call returns false and the depth stays at 2, so
        // no second copy is stacked.
        QVERIFY(!rig.player()->openBookDetail());
        QCOMPARE(rig.router()->depth(), 2);
        rig.key(Qt::Key_Escape);
        QTRY_COMPARE(rig.router()->currentRoute(), u"/home"_s);
    }

    void whileMusicPlays()
    {
        AudiobookTabRig rig;
        QString error;
        QVERIFY2(rig.prepare(&error), qPrintable(error));
        // The book has played past zero first, so the 00:00 labels below show a reset and not a
        // player that never started.
        QVERIFY(rig.startBook());
        auto *audio = rig.registry.lookup<AudioPlayerService>();
        TabMusicOwner music;
        music.setAudioPlayer(audio);
        QCoro::waitFor(audio->play(&music, {}, true, AudiobookTabRig::tone()));
        // Playing for another owner takes the shared player from the book; the mini player must
        // then show neither the music's times nor its playing state.
        QTRY_VERIFY(!rig.player()->ownsPlayer());
        QQuickItem *bar = sceneItem(rig.window(), u"audiobookMiniProgressBar"_s);
        QTRY_COMPARE(bar->property("elapsedLabel").value<QQuickItem *>()->property("text").toString(), u"00:00"_s);
        QCOMPARE(bar->property("totalLabel").value<QQuickItem *>()->property("text").toString(), u"00:00"_s);
        QQuickItem *play = sceneItem(rig.window(), u"miniPlayButton"_s);
        QCOMPARE(play->property("playing").toBool(), false);
        // The speed button keeps showing the audiobook's own setting while the music plays.
        QCOMPARE(sceneItem(rig.window(), u"speedButton"_s)->property("currentSpeed").toDouble(),
                 rig.player()->settings().speed);
        rig.shot(u"audiobook-tab-music.png"_s);
        // Detaches the owner while the rig and its player still exist.
        music.setAudioPlayer(nullptr);
    }
};

TEST_CLASS_XVFB(AudiobookTabUiTest);
#include "tst_audiobooktabui.moc"
