/*
 * Runs the program's audiobook list, filter sheet and detail page against a fake server and judges
 * them from three sides: the focus and texts in the scene, the controllers in the registry, and
 * the requests the server received. BookPagesRig joins the window rig with the shelf; prepare()
 * has to succeed before any other helper is used. Most request checks take a count first, act, and
 * compare with that count plus one, which catches a missing load as well as a doubled one. After
 * each test the captured log is searched for QML errors.
 */
#include "audiobooktabrig.h"

#include "app/router.h"
#include "audiobook/audiobookplayerservice.h"
#include "audiobook/detail/audiobookdetailctr.h"
#include "audiobook/home/audiobookhomectr.h"
#include "audiobook/list/audiobooklistctr.h"
#include "library/driver/drivermanager.h"
#include "support/ffmpegmedia.h"
#include "support/logcapture.h"
#include "support/testregistry.h"

#include <QElapsedTimer>
#include <QJSEngine>
#include <QJsonArray>

using namespace Qt::StringLiterals;

namespace {

// The real program on the audiobook tab of the fake's shelf (BookShelf).
struct BookPagesRig : WindowRig
{
    // Must stay above the two references below: members are initialised in declaration order, and
    // both refer into this object.
    BookShelf shelf;
    FakeAudiobookshelfServer &fake = shelf.fake;
    const LibraryBean &library = shelf.library;

    // The options are filled in a lambda called on the spot, since the base class needs them
    // before this constructor's body runs. The null audio output of mpv lets playback run without
    // a sound device.
    BookPagesRig()
        : WindowRig([] {
            AppShell::Options o;
            o.playerMpvOptions = {{"ao", "null"}};
            return o;
        }())
    {
    }

    // On false the reason is in *error, and the tests print it through QVERIFY2.
    bool prepare(QString *error) { return shelf.show(*this, error); }

    // Finds a list by the tag built from library, filter type and filter. The defaults name the
    // unfiltered list that the "more" button opens. The result is null while no such list is
    // registered, and the tests use that to see that a closed page has let its controller go.
    AudiobookListCtr *listCtr(int filterType = 0, const std::optional<QString> &filter = std::nullopt) const
    {
        return registry.lookup<AudiobookListCtr>(buildAudiobookListTag(library.idValue(), u"lib-books"_s, filterType,
                                                                       filter));
    }
    QList<QQuickItem *> visibleNamed(const QString &name) const
    {
        // isVisible() is also false when an ancestor is hidden, so items of covered pages drop out
        // if their page is hidden.
        QList<QQuickItem *> out;
        for (QQuickItem *i : sceneItems(window(), name))
            if (i->isVisible())
                out << i;
        return out;
    }
    // A visible text of the scene that reads `text`.
    bool showsText(const QString &text) const
    {
        // Walks the scene breadth first from the content item, with the list serving as the queue.
        QList<QQuickItem *> todo{window()->contentItem()};
        while (!todo.isEmpty()) {
            QQuickItem *item = todo.takeFirst();
            // Skipping the item skips its children too, which is right because nothing below a
            // hidden item is shown.
            if (!item->isVisible())
                continue;
            // The class is matched by name as it is private to Qt Quick. The whole text has to be
            // equal, so "播放" does not match "继续播放".
            if (item->inherits("QQuickText") && item->property("text").toString() == text)
                return true;
            todo << item->childItems();
        }
        return false;
    }
    // Opens the book list by keys from the tab's "more" button.
    bool openListByKeys()
    {
        // Without the focus on the button, Return would activate something else, so the helper
        // gives up before pressing it.
        if (!arrowFocusTo(window(), u"shelfMoreButton"_s))
            return false;
        key(Qt::Key_Return);
        return waitForPage(u"audiobookListPage"_s)
               && QTest::qWaitFor(
                   [this] {
                       // Looked up again at every poll, because the controller may not be
                       // registered when the first poll runs. A visible cell is required as well:
                       // loaded data alone does not mean there is something to focus.
                       AudiobookListCtr *c = listCtr();
                       return c && c->state().status == KStatusType::MAIN
                              && !visibleNamed(u"audiobookCell"_s).isEmpty();
                   },
                   20000);
    }
    // Opens the detail of the book named `title` from the list by keys.
    bool openBookByKeys(const QString &title)
    {
        if (!arrowFocusTo(window(), u"audiobookCell"_s))
            return false;
        // The limit of 12 presses keeps an absent title from looping for ever. Whether a press
        // moved the focus is not checked here; the comparison after the loop decides.
        for (int i = 0; i < 12 && focusedName() != title; ++i)
            keyMovesFocus(window(), Qt::Key_Right);
        if (focusedName() != title)
            return false;
        key(Qt::Key_Return);
        QQuickItem *page = waitForPage(u"audiobookDetailPage"_s);
        auto *ctr = page ? qobject_cast<AudiobookDetailCtr *>(page->property("controller").value<QObject *>())
                         : nullptr;
        // Any state other than LOADING ends the wait, an error included, so callers that need the
        // book check for MAIN themselves.
        return ctr && QTest::qWaitFor([ctr] { return ctr->state().status != KStatusType::LOADING; }, 20000);
    }
    // Answers for the current page alone. With two details in the stack it gives the upper one,
    // and null when the page on top has no such controller.
    AudiobookDetailCtr *detailCtr() const
    {
        QQuickItem *page = currentPage();
        return page ? qobject_cast<AudiobookDetailCtr *>(page->property("controller").value<QObject *>()) : nullptr;
    }
    AudiobookPlayerService *player() const { return registry.lookup<AudiobookPlayerService>(); }

    // The services an audiobook controller made outside a route uses: the program's drivers and
    // the rig's library.
    template<typename Deps>
    Deps ctrDeps() const
    {
        // Works for any Deps with these three members. findLibrary ignores the id and hands out
        // the rig's library, and navigate refuses, so such a controller opens no page. The lambda
        // holds the rig's address, so the rig has to outlive the controller.
        Deps deps;
        deps.drivers = registry.lookup<DriverManager>();
        deps.findLibrary = [this](qint64) -> QCoro::Task<std::optional<LibraryBean>> { co_return library; };
        deps.navigate = [](const QString &, const QVariantMap &) { return false; };
        return deps;
    }
    // Has to give the same string as the detail route does, or lookups miss the page's controller:
    // library 7 and book li_03 give "7&li_03".
    QString detailTag(const QString &bookId) const { return QString::number(library.idValue()) + u'&' + bookId; }
    // Loading a detail asks for a play session, so this count stands for how often a book was
    // loaded.
    qsizetype bookSessions(const QString &bookId) const
    {
        return fake.requestsTo(u"/api/items/"_s + bookId + u"/play"_s).size();
    }
};

} // namespace

// The book list with its filter sheet and the book detail, by keys alone.
class AudiobookPagesUiTest : public QObject
{
    Q_OBJECT
    std::unique_ptr<LogCapture> m_log;

private Q_SLOTS:
    // Qt Test calls this before every test function, so one test's messages cannot fail the next.
    void init() { m_log = std::make_unique<LogCapture>(); }
    // Runs after the test function has returned. The rig is a local there, so messages from
    // tearing the window down are searched too.
    void cleanup()
    {
        for (const LogEntry &e : m_log->entries())
            QVERIFY2(!e.message.contains(u"Tavolen/Audiobook"_s) && !e.message.contains(u"TypeError"_s)
                         && !e.message.contains(u"ReferenceError"_s),
                     qPrintable(e.message));
        // The token text must not turn up in any log entry, whatever its level.
        QVERIFY(!m_log->allText().contains(u"abs-pages-token-91cc"_s));
    }

    // Goes through paging, choosing an author, switching the order and leaving again, with the
    // server's request list as the witness for each choice.
    void theListAndItsSheetByKeys()
    {
        BookPagesRig rig;
        QString error;
        QVERIFY2(rig.prepare(&error), qPrintable(error));
        QVERIFY(rig.openListByKeys());
        AudiobookListCtr *ctr = rig.listCtr();
        QCOMPARE(ctr->books().size(), 20);
        QVERIFY2(arrowFocusTo(rig.window(), u"audiobookCell"_s), qPrintable(rig.focusedObject()));
        rig.shot(u"audiobook-list.png"_s);

        // Down to the last row: the next page comes, and the focused cell keeps the focus and
        // stays in view while it does.
        for (int i = 0; i < 12 && ctr->books().size() == 20; ++i) {
            // The short pause after each press gives the next page time to arrive; the loop ends
            // as soon as the list has grown beyond its first 20 books.
            keyMovesFocus(rig.window(), Qt::Key_Down);
            QTest::qWait(50);
        }
        // A press still queued when the second page lands may reach the new last row and ask
        // for the third (the last five books) as well.
        QTRY_VERIFY_WITH_TIMEOUT(ctr->books().size() >= 40, 10000);
        // The name is taken once the new rows are in and compared again after 300 ms, which
        // exposes a late layout pass that moves the focus to another cell.
        const QString held = rig.focusedName();
        QTRY_VERIFY(rig.focusInView());
        QTest::qWait(300);
        QCOMPARE(rig.focusedName(), held);
        QCOMPARE(rig.focusedObject(), u"audiobookCell"_s);
        rig.shot(u"audiobook-list-more.png"_s);

        // The sheet: Back closes it and nothing else.
        QVERIFY2(arrowFocusTo(rig.window(), u"audiobookFilterButton"_s, 40), qPrintable(rig.focusedObject()));
        QElapsedTimer opening;
        opening.start();
        rig.key(Qt::Key_Return);
        QTRY_VERIFY(sceneItem(rig.window(), u"audiobookFilterSheet"_s));
        QTRY_COMPARE(rig.focusedObject(), u"audiobookFilterChip"_s);
        // Informational only: the time depends on the machine's load, so no limit is checked.
        qInfo("filter sheet with 3000 authors focused after %lld ms (machine shared)", opening.elapsed());
        // With no filter chosen, the focus starts on the "全部" (all) chip.
        QCOMPARE(rig.focusedName(), u"全部"_s);
        QTRY_VERIFY(popupsSettled(rig.window()));
        rig.shot(u"audiobook-filter-sheet.png"_s);
        QVERIFY(rig.showsText(u"作者"_s));
        // The publisher group has no entries in this library, so its heading must be absent, not
        // shown above an empty row.
        QVERIFY(!rig.showsText(u"出版商"_s));

        // Down into the long author row, Right along it, Enter chooses.
        rig.key(Qt::Key_Down);
        QTRY_VERIFY(rig.focusedName().startsWith(u"作者 "_s));
        for (int i = 0; i < 3; ++i)
            QVERIFY(keyMovesFocus(rig.window(), Qt::Key_Right));
        const QString author = rig.focusedName();
        QVERIFY(author.startsWith(u"作者 "_s));
        // The count is taken before Return, so that asked + 1 below means exactly one request for
        // the choice.
        const qsizetype asked = rig.fake.requestsTo(u"/api/libraries/lib-books/items"_s).size();
        rig.key(Qt::Key_Return);
        QTRY_COMPARE(ctr->currentFilter()->label, author);
        QTRY_COMPARE(rig.fake.requestsTo(u"/api/libraries/lib-books/items"_s).size(), asked + 1);
        // A new filter has to begin at page 0 again; carrying on from the pages already loaded
        // would mix two result sets.
        QCOMPARE(rig.fake.requestsTo(u"/api/libraries/lib-books/items"_s).last().queryValue(u"page"_s), u"0"_s);
        QVERIFY(sceneItem(rig.window(), u"audiobookFilterSheet"_s));
        // Waits for the reload to finish, so that the walk below is not disturbed by rows still
        // changing.
        QTRY_VERIFY(!ctr->loading());
        // Down goes row by row, past the long ones, to the order row: descending.
        QVERIFY(rig.focusInView());
        QStringList visited;
        for (int i = 0; i < 12 && rig.focusedName() != u"升序"_s; ++i) {
            QVERIFY(keyMovesFocus(rig.window(), Qt::Key_Down));
            // The name is recorded after the focused chip has scrolled into view. Eight presses
            // are expected; the limit of 12 leaves a wrong route to the list comparison instead of
            // hanging.
            QTRY_VERIFY(rig.focusInView());
            visited << rig.focusedName();
        }
        // The current chip of each row, else its first; the publisher row has none.
        QCOMPARE(visited, (QStringList{u"X"_s, u"标签 0"_s, u"系列 0"_s, u"X"_s, u"中文"_s, u"1940"_s, u"作者姓名"_s,
                                       u"升序"_s}));
        QCOMPARE(rig.focusedName(), u"升序"_s);
        QVERIFY(rig.focusInView());
        rig.key(Qt::Key_Right);
        QTRY_COMPARE(rig.focusedName(), u"降序"_s);
        rig.key(Qt::Key_Return);
        // The last request is polled because the reload starts some time after the key press.
        QTRY_COMPARE(rig.fake.requestsTo(u"/api/libraries/lib-books/items"_s).last().queryValue(u"desc"_s), u"1"_s);
        QTRY_VERIFY(!ctr->loading());
        rig.shot(u"audiobook-filter-sheet-chosen.png"_s);
        rig.key(Qt::Key_Escape);
        QTRY_VERIFY(!sceneItem(rig.window(), u"audiobookFilterSheet"_s));
        // Gives a second, unwanted step back the time to happen before route and depth are
        // checked.
        QTest::qWait(300);
        QCOMPARE(rig.router()->currentRoute(), u"/audiobook_list"_s);
        QCOMPARE(rig.router()->depth(), 2);
        rig.key(Qt::Key_Escape);
        QTRY_COMPARE(rig.router()->currentRoute(), u"/home"_s);
        // Closing the page must also take its controller out of the registry, not merely hide the
        // page.
        QTRY_VERIFY(!rig.listCtr());
    }

    // Compares a book without a listening position to one that has it, then uses the played one to
    // follow a chip, start a chapter and press play while it is running.
    void theDetailByKeys()
    {
        BookPagesRig rig;
        QString error;
        QVERIFY2(rig.prepare(&error), qPrintable(error));
        QVERIFY(rig.openListByKeys());

        // A new book: no last point, "播放".
        QVERIFY(rig.openBookByKeys(u"有声书 04"_s));
        QCOMPARE(rig.detailCtr()->state().status, KStatusType::MAIN);
        QVERIFY(!sceneItem(rig.window(), u"lastPlayRow"_s));
        QVERIFY(!sceneItem(rig.window(), u"playToRow"_s));
        QCOMPARE(sceneItem(rig.window(), u"audiobookPlayText"_s)->property("text").toString(), u"播放"_s);
        // The cell in the list read "有声书 04", so a different title here shows that the page
        // displays the detail's own data.
        QCOMPARE(sceneItem(rig.window(), u"audiobookTitle"_s)->property("text").toString(), u"夜航西飞 <i>plain</i>"_s);
        QTest::qWait(300);
        rig.shot(u"audiobook-detail-new.png"_s);
        rig.key(Qt::Key_Escape);
        QVERIFY(rig.waitForPage(u"audiobookListPage"_s));

        // A book listened to before.
        QVERIFY(rig.openBookByKeys(u"有声书 03"_s));
        // Kept across the visit to the filtered list below: the detail stays in the stack under
        // that page, so its controller lives on.
        AudiobookDetailCtr *ctr = rig.detailCtr();
        QCOMPARE(ctr->state().status, KStatusType::MAIN);
        QVERIFY(sceneItem(rig.window(), u"lastPlayRow"_s));
        QVERIFY(sceneItem(rig.window(), u"playToRow"_s));
        QVERIFY(rig.showsText(u"part3.mp3"_s));
        // The stored position in readable form: 125 seconds are shown as 00:02:05.
        QVERIFY(rig.showsText(u"00:02:05"_s));
        QCOMPARE(sceneItem(rig.window(), u"audiobookPlayText"_s)->property("text").toString(), u"继续播放"_s);
        QTest::qWait(300);
        rig.shot(u"audiobook-detail-played.png"_s);

        // A chip by keys opens the list filtered by it; Back returns to the book.
        QVERIFY2(arrowFocusTo(rig.window(), u"audiobookChip"_s), qPrintable(rig.focusedObject()));
        rig.shot(u"audiobook-detail-chip-focus.png"_s);
        const QString chip = rig.focusedName();
        QCOMPARE(chip, u"作者 7"_s);
        rig.key(Qt::Key_Return);
        QVERIFY(rig.waitForPage(u"audiobookListPage"_s));
        // The list is registered under the author's id, au7, while its label is the name from the
        // chip. The label is polled, since it may become known later than the controller.
        QTRY_VERIFY(rig.listCtr(1, u"au7"_s));
        QTRY_COMPARE(rig.listCtr(1, u"au7"_s)->currentFilter()->label, u"作者 7"_s);
        rig.key(Qt::Key_Escape);
        QVERIFY(rig.waitForPage(u"audiobookDetailPage"_s));

        // A chapter row by keys plays it and marks it.
        QVERIFY2(arrowFocusTo(rig.window(), u"chapterRow"_s, 40), qPrintable(rig.focusedObject()));
        QVERIFY(rig.pressUntil(Qt::Key_Down, u"chapterRow"_s, 1));
        rig.key(Qt::Key_Down);
        QTRY_COMPARE(rig.focusedName(), u"part2.mp3"_s);
        rig.key(Qt::Key_Return);
        // Indexes count from zero, so part2.mp3, the second chapter, is 1.
        QTRY_COMPARE(ctr->playingIndex(), 1);
        QTRY_VERIFY(rig.player()->isPlaying());
        QTRY_VERIFY(sceneItem(rig.window(), u"audiobookMiniPlayer"_s));
        QTest::qWait(400);
        rig.shot(u"audiobook-detail-playing.png"_s);
        // Taken after the chapter has started, so a session opened by the play button below would
        // stand out.
        const qsizetype sessions = rig.fake.requestsTo(u"/api/items/li_03/play"_s).size();

        // The play button while it plays leaves it where it is.
        // Into the header by its first chip, then Down through it: the column scrolls along.
        QVERIFY2(arrowFocusTo(rig.window(), u"audiobookChip"_s, 40), qPrintable(rig.focusedObject()));
        QVERIFY(rig.pressUntil(Qt::Key_Down, u"audiobookPlayButton"_s, 12));
        QTRY_VERIFY(rig.focusInView());
        rig.shot(u"audiobook-detail-play-focus.png"_s);
        rig.key(Qt::Key_Return);
        QTest::qWait(500);
        QCOMPARE(ctr->playingIndex(), 1);
        // The stored position lies in part3.mp3, so a request for track 3 would mean that the
        // button had jumped back to it instead of leaving the playing chapter alone.
        QCOMPARE(rig.fake.trackRequests(u"ps_old"_s, 3).size(), 0);
        QCOMPARE(rig.fake.requestsTo(u"/api/items/li_03/play"_s).size(), sessions);

        rig.key(Qt::Key_Escape);
        QVERIFY(rig.waitForPage(u"audiobookListPage"_s));
        rig.key(Qt::Key_Escape);
        QTRY_COMPARE(rig.router()->currentRoute(), u"/home"_s);
        // Playback belongs to the player service and not to a page, so it goes on after both pages
        // are closed.
        QVERIFY(rig.player()->isPlaying());
    }

    // Both lists filter by the text "X" and differ in the filter type alone. The type therefore
    // has to be part of the tag, or the second page would take over the first one's controller.
    void aNarratorAndAGenreOfOneNameAreTwoLists()
    {
        BookPagesRig rig;
        QString error;
        QVERIFY2(rig.prepare(&error), qPrintable(error));
        const QVariantMap narrator{{u"libraryId"_s, rig.library.idValue()},
                                   {u"librariesId"_s, u"lib-books"_s},
                                   {u"filterType"_s, 2},
                                   {u"filter"_s, u"X"_s}};
        QVariantMap genre = narrator;
        genre.insert(u"filterType"_s, 3);
        QVERIFY(rig.router()->push(u"/audiobook_list"_s, narrator));
        QVERIFY(rig.waitForPage(u"audiobookListPage"_s));
        QVERIFY(rig.router()->push(u"/audiobook_list"_s, genre));
        // Both pages have the same object name, so waiting by name could be satisfied by the
        // narrator list. Depth 3 (home and two lists) with an idle stack tells them apart.
        QTRY_VERIFY(rig.stackIdle() && rig.router()->depth() == 3);
        AudiobookListCtr *byNarrator = rig.listCtr(2, u"X"_s);
        AudiobookListCtr *byGenre = rig.listCtr(3, u"X"_s);
        QVERIFY(byNarrator && byGenre && byNarrator != byGenre);
        QTRY_VERIFY(byGenre->state().status == KStatusType::EMPTY || byGenre->state().status == KStatusType::MAIN);
        // The value is Base64 and then percent-encoded: "X" becomes "WA==", and each "=" becomes
        // "%3D".
        QCOMPARE(byNarrator->currentFilter()->key, u"narrators.WA%3D%3D"_s);
        QCOMPARE(byGenre->currentFilter()->key, u"genres.WA%3D%3D"_s);
        rig.key(Qt::Key_Escape);
        QVERIFY(rig.waitForPage(u"audiobookListPage"_s));
        QTRY_VERIFY(!rig.listCtr(3, u"X"_s));
        // The surviving list must be the same object, not a fresh one registered in its place.
        QCOMPARE(rig.listCtr(2, u"X"_s), byNarrator);
        const qsizetype asked = rig.fake.requestsTo(u"/api/libraries/lib-books/items"_s).size();
        // Shows that the narrator list still works after its neighbour is gone: one more request,
        // with its own filter.
        byNarrator->refresh();
        QTRY_COMPARE(rig.fake.requestsTo(u"/api/libraries/lib-books/items"_s).size(), asked + 1);
        QCOMPARE(rig.fake.requestsTo(u"/api/libraries/lib-books/items"_s).last().queryValue(u"filter"_s),
                 u"narrators.WA%3D%3D"_s);
    }

    // A controller registered without a page sends nothing; the page it is opened with loads it
    // once, after its first frame.
    void readyHooksLoadOnceAfterTheFirstFrame()
    {
        BookPagesRig rig;
        QString error;
        QVERIFY2(rig.prepare(&error), qPrintable(error));
        // The tab's server library view loaded its controller once.
        QCOMPARE(rig.fake.requestsTo(u"/api/libraries/lib-books/personalized"_s).size(), 1);

        // The fake needs a session for li_07 before the page opens, as the detail is expected to
        // reach MAIN.
        rig.fake.setSession(u"li_07"_s, BookShelf::session(u"ps_07"_s, u"li_07"_s, 0));
        const qint64 id = rig.library.idValue();
        const QString listTag = buildAudiobookListTag(id, u"lib-books"_s, 2, u"X"_s);
        // This one gets no page at any point in the test, so the counts for lib-two must stay at
        // zero to the end.
        auto *home = rig.registry.registerService(
            std::make_unique<AudiobookHomeCtr>(rig.ctrDeps<AudiobookHomeCtr::Deps>(), id, u"lib-two"_s),
            AudiobookHomeCtr::tagFor(id, u"lib-two"_s));
        auto *list = rig.registry.registerService(
            std::make_unique<AudiobookListCtr>(rig.ctrDeps<AudiobookListCtr::Deps>(), id, u"lib-books"_s, 2, u"X"_s),
            listTag);
        auto *detail = rig.registry.registerService(
            std::make_unique<AudiobookDetailCtr>(rig.ctrDeps<AudiobookDetailCtr::Deps>(), id, u"li_07"_s),
            rig.detailTag(u"li_07"_s));
        // Without this the QML engine could claim a parentless object passed to it and delete it
        // while the registry still holds it. The list's type is written out because the three
        // pointers have different types.
        for (QObject *ctr : std::initializer_list<QObject *>{home, list, detail})
            QJSEngine::setObjectOwnership(ctr, QJSEngine::CppOwnership);
        // The tab may already have used these endpoints, so the checks below compare with these
        // counts and not with zero.
        const qsizetype filterData = rig.fake.requestsTo(u"/api/libraries/lib-books"_s).size();
        const qsizetype items = rig.fake.requestsTo(u"/api/libraries/lib-books/items"_s).size();
        // Frames go by meanwhile: none of them is a page of these controllers.
        rig.shot(u"audiobook-ready-before.png"_s);
        // Proving that nothing is sent needs a wait; an immediate check would pass before a late
        // request had left.
        QTest::qWait(500);
        QCOMPARE(rig.fake.requestsTo(u"/api/libraries/lib-two/personalized"_s).size(), 0);
        QCOMPARE(rig.fake.requestsTo(u"/api/libraries/lib-two/items"_s).size(), 0);
        QCOMPARE(rig.fake.requestsTo(u"/api/libraries/lib-books"_s).size(), filterData);
        QCOMPARE(rig.fake.requestsTo(u"/api/libraries/lib-books/items"_s).size(), items);
        QCOMPARE(rig.bookSessions(u"li_07"_s), 0);

        // The routes find them under their tags; each page's first frame loads once.
        QVERIFY(rig.router()->push(
            u"/audiobook_list"_s,
            {{u"libraryId"_s, id}, {u"librariesId"_s, u"lib-books"_s}, {u"filterType"_s, 2}, {u"filter"_s, u"X"_s}}));
        QQuickItem *listPage = rig.waitForPage(u"audiobookListPage"_s);
        QVERIFY(listPage);
        // The page has to adopt the controller registered above. If it made another, the request
        // counts would say nothing about this one.
        QCOMPARE(listPage->property("controller").value<QObject *>(), list);
        QTRY_VERIFY(list->state().status != KStatusType::LOADING && !list->loading());
        QVERIFY(rig.router()->push(u"/audiobook_detail"_s, {{u"libraryId"_s, id}, {u"audiobookId"_s, u"li_07"_s}}));
        QQuickItem *detailPage = rig.waitForPage(u"audiobookDetailPage"_s);
        QVERIFY(detailPage);
        QCOMPARE(detailPage->property("controller").value<QObject *>(), detail);
        QTRY_COMPARE(detail->state().status, KStatusType::MAIN);
        // Leaves time for a doubled load to reach the server before the exact counts are compared.
        QTest::qWait(500);
        QCOMPARE(rig.fake.requestsTo(u"/api/libraries/lib-books"_s).size(), filterData + 1);
        QCOMPARE(rig.fake.requestsTo(u"/api/libraries/lib-books/items"_s).size(), items + 1);
        QCOMPARE(rig.bookSessions(u"li_07"_s), 1);
        QCOMPARE(rig.fake.requestsTo(u"/api/libraries/lib-two/personalized"_s).size(), 0);
        rig.key(Qt::Key_Escape);
        QVERIFY(rig.waitForPage(u"audiobookListPage"_s));
        rig.key(Qt::Key_Escape);
        QVERIFY(rig.waitForPage(u"homePage"_s));
    }

    // Each book's page binds the controller registered under "<library id>&<book id>"; closing
    // the second leaves the first one's controller working.
    void eachBookBindsItsOwnController()
    {
        BookPagesRig rig;
        QString error;
        QVERIFY2(rig.prepare(&error), qPrintable(error));
        const qint64 id = rig.library.idValue();
        QVERIFY(rig.router()->push(u"/audiobook_detail"_s, {{u"libraryId"_s, id}, {u"audiobookId"_s, u"li_03"_s}}));
        QVERIFY(rig.waitForPage(u"audiobookDetailPage"_s));
        AudiobookDetailCtr *first = rig.detailCtr();
        QVERIFY(first);
        // The controller's own idea of its tag must agree with the key the registry knows it by.
        QCOMPARE(first->tag(), rig.detailTag(u"li_03"_s));
        QCOMPARE(rig.registry.lookup<AudiobookDetailCtr>(rig.detailTag(u"li_03"_s)), first);
        QTRY_COMPARE(first->state().status, KStatusType::MAIN);

        QVERIFY(rig.router()->push(u"/audiobook_detail"_s, {{u"libraryId"_s, id}, {u"audiobookId"_s, u"li_04"_s}}));
        // Waiting for the page name would not do: the first book's page already has it.
        QTRY_VERIFY(rig.stackIdle() && rig.router()->depth() == 3);
        AudiobookDetailCtr *second = rig.detailCtr();
        QVERIFY(second && second != first);
        QCOMPARE(rig.registry.lookup<AudiobookDetailCtr>(rig.detailTag(u"li_04"_s)), second);
        QTRY_COMPARE(second->state().status, KStatusType::MAIN);
        QCOMPARE(rig.bookSessions(u"li_03"_s), 1);
        QCOMPARE(rig.bookSessions(u"li_04"_s), 1);

        rig.key(Qt::Key_Escape);
        QVERIFY(rig.waitForPage(u"audiobookDetailPage"_s));
        QTRY_VERIFY(!rig.registry.lookup<AudiobookDetailCtr>(rig.detailTag(u"li_04"_s)));
        QCOMPARE(rig.detailCtr(), first);
        QCOMPARE(rig.registry.lookup<AudiobookDetailCtr>(rig.detailTag(u"li_03"_s)), first);
        // Loading again proves that the first controller still works, beyond merely being
        // registered; its session count goes from 1 to 2.
        first->loadBook();
        QTRY_COMPARE(rig.bookSessions(u"li_03"_s), 2);
        QTRY_COMPARE(first->state().status, KStatusType::MAIN);
        QCOMPARE(first->book().title, u"夜航西飞 <i>plain</i>"_s);
        rig.key(Qt::Key_Escape);
        QVERIFY(rig.waitForPage(u"homePage"_s));
    }

    // Covers two kinds of failure with different texts: a library id that cannot be found, and a
    // server answer that lacks its tracks.
    void detailErrorsShowTheirTexts()
    {
        BookPagesRig rig;
        QString error;
        QVERIFY2(rig.prepare(&error), qPrintable(error));
        QVERIFY(rig.router()->push(u"/audiobook_detail"_s, {{u"libraryId"_s, 999}, {u"audiobookId"_s, u"li_03"_s}}));
        QVERIFY(rig.waitForPage(u"audiobookDetailPage"_s));
        QTRY_VERIFY(rig.showsText(u"查询资源库失败"_s));
        rig.key(Qt::Key_Escape);
        QVERIFY(rig.waitForPage(u"homePage"_s));

        QJsonObject noTracks = BookShelf::session(u"ps_x"_s, u"li_09"_s, 0);
        // The session stays valid apart from the missing tracks, so the error text comes from this
        // gap alone.
        noTracks.remove(u"audioTracks"_s);
        rig.fake.setSession(u"li_09"_s, noTracks);
        // The error comes long after the page has opened, while its title bar holds the focus: the
        // retry button takes it all the same.
        rig.fake.setPlayDelay(1500);
        QVERIFY(rig.router()->push(u"/audiobook_detail"_s,
                                   {{u"libraryId"_s, rig.library.idValue()}, {u"audiobookId"_s, u"li_09"_s}}));
        QVERIFY(rig.waitForPage(u"audiobookDetailPage"_s));
        QTRY_VERIFY(rig.showsText(u"服务器异常"_s));
        QVERIFY(rig.showsText(u"重试"_s));
        QTRY_COMPARE(rig.focusedObject(), u"retryButton"_s);
        // Dropped before the retry so that the second answer is not held back for another 1500 ms.
        rig.fake.setPlayDelay(0);
        rig.shot(u"audiobook-detail-error.png"_s);
        const qsizetype asked = rig.fake.requestsTo(u"/api/items/li_09/play"_s).size();
        rig.key(Qt::Key_Return);
        // Return on the focused button must send a single new request; the answer still lacks its
        // tracks, so only the request is checked.
        QTRY_COMPARE(rig.fake.requestsTo(u"/api/items/li_09/play"_s).size(), asked + 1);
    }
};

TEST_CLASS_XVFB(AudiobookPagesUiTest);
#include "tst_audiobookpagesui.moc"
