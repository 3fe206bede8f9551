/*
 * Drives the search page in the real shell window, mostly by key presses, with fake media servers
 * and a fake suggestion endpoint behind it. The rig starts the servers, shows the window, stores
 * three libraries and waits for the home page; a test then pushes the search route and gets the
 * page's controller. Checks go two ways from there: the controller tells what is searched, and
 * scene items found by object name tell what is shown and focused. Results arrive through the
 * event loop, so they are awaited with the QTRY macros, while direct effects of a key are mostly
 * compared at once.
 */
#include "shellrig.h"
#include "core/db/databaseservice.h"
#include "core/settings/settingservice.h"
#include "library/driver/drivermanager.h"
#include "library/facade/libraryfacade.h"
#include "library/records/librarytype.h"
#include "library/store/libraryrepository.h"
#include "music/musicplayerservice.h"
#include "pages/search/searchctr.h"
#include "support/fakemediabrowserserver.h"
#include "support/fakesubsonicserver.h"
#include "support/fixtureserver.h"
#include "support/testregistry.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QSignalSpy>

using namespace Qt::StringLiterals;

namespace searchpage_test {

// The real shell with two Emby libraries and a Subsonic library, all searchable, and a video
// suggestion endpoint on loopback; driven by keys.
struct SearchUiRig : WindowRig
{
    // Video searches are expected to list the two Emby libraries and music searches the Subsonic
    // one, so the tests know which entries belong to which kind.
    FakeMediaBrowserServer embyA{FakeMediaBrowserServer::Flavor::Emby};
    FakeMediaBrowserServer embyB{FakeMediaBrowserServer::Flavor::Emby};
    FakeSubsonicServer subsonic{FakeSubsonicServer::Flavor::Subsonic};
    FixtureServer suggest;

    // Inserts the library and, if asked, signs in to its server and stores the signed-in record
    // over the first one. QCoro::waitFor() runs a nested event loop until the task ends, so the
    // steps run strictly one after another and the work is complete on return. A failing step
    // gives false.
    bool addLibrary(LibraryBean l, bool signIn)
    {
        auto *database = registry.lookup<DatabaseService>();
        LibraryRepository repository(*database, registry.lookup<SettingService>());
        const auto added = QCoro::waitFor(repository.insertLibrary(l));
        if (!added.ok())
            return false;
        if (!signIn)
            return true;
        // The login works on the record the repository answered, not on `l`. The temporary facade
        // lives until the end of the full expression, so it outlasts the coroutine that waitFor()
        // is running.
        const auto login = QCoro::waitFor(VideoFacade(*registry.lookup<DriverManager>(), added.value()).login());
        return login.success && login.data && QCoro::waitFor(repository.updateLibrary(*login.data)).ok();
    }

    // The servers have to listen before the libraries are built, because baseUrl() goes into the
    // records and the sign-in already talks to the servers. The result is false at the first step
    // that fails, and true once the home page is on top, which is where the tests start.
    bool prepare()
    {
        for (FakeMediaBrowserServer *emby : {&embyA, &embyB}) {
            if (!emby->start())
                return false;
            // Name and password must match the account and password in the Emby records below, or
            // the sign-in in addLibrary() fails.
            emby->addUser(u"alice"_s, u"pw"_s, u"u-alice"_s, u"tok-a"_s);
        }
        if (!subsonic.start() || !suggest.listen())
            return false;
        subsonic.addUser(u"alice"_s, u"secret"_s, u"u-alice"_s, u"nd-a"_s);
        // One artist, one album and one song, tied together by the ids "9" and "al9". Their names
        // differ, so finding "Nine", "Ninth" or "Nine Lives" also tells which kind of row was
        // found.
        const QJsonObject song{{u"id"_s, u"s1"_s},       {u"title"_s, u"Nine Lives"_s}, {u"album"_s, u"Ninth"_s},
                               {u"albumId"_s, u"al9"_s}, {u"artist"_s, u"Nine"_s},      {u"artistId"_s, u"9"_s},
                               {u"duration"_s, 200},     {u"isDir"_s, false},           {u"type"_s, u"music"_s}};
        subsonic.setSearchResult(QJsonObject{
            {u"artist"_s, QJsonArray{QJsonObject{{u"id"_s, u"9"_s}, {u"name"_s, u"Nine"_s}}}},
            {u"album"_s,
             QJsonArray{QJsonObject{{u"id"_s, u"al9"_s}, {u"name"_s, u"Ninth"_s}, {u"artist"_s, u"Nine"_s}}}},
            {u"song"_s, QJsonArray{song}}});
        // The video suggestion endpoint: every keyword gets the same two names.
        suggest.route("GET", u"/"_s, [](const FixtureRequest &) {
            const QJsonObject body{{u"code"_s, u"A00000"_s},
                                   {u"data"_s, QJsonArray{QJsonObject{{u"name"_s, u"Arrival"_s}},
                                                          QJsonObject{{u"name"_s, u"Arrival 2"_s}}}}};
            return FixtureResponse::json(QJsonDocument(body).toJson(QJsonDocument::Compact));
        });
        if (!startAndShow())
            return false;
        auto *settings = registry.lookup<SettingService>();
        // The fake endpoint answers at the path "/", so the slash is added to the base URL to
        // reach that route.
        settings->saveSuggestVideoUrl(suggest.baseUrl() + u"/"_s);
        settings->saveSuggestMusicUrl(QString());

        const auto library = [](LibraryType::Code type, const QString &name, const QString &url,
                                const QString &password) {
            LibraryBean l;
            l.type = type;
            l.name = name;
            l.url = url;
            l.account = u"alice"_s;
            l.password = password;
            return l;
        };
        const LibraryBean a = library(LibraryType::Emby, u"Emby A"_s, embyA.baseUrl(), u"pw"_s);
        const LibraryBean b = library(LibraryType::Emby, u"Emby B"_s, embyB.baseUrl(), u"pw"_s);
        const LibraryBean music = library(LibraryType::Subsonic, u"Subsonic 音乐"_s, subsonic.baseUrl(), u"secret"_s);
        // The Emby libraries are signed in at once; the Subsonic one is just inserted with its
        // account and password.
        if (!addLibrary(a, true) || !addLibrary(b, true) || !addLibrary(music, false))
            return false;
        return waitForPage(u"homePage"_s) != nullptr;
    }

    // Opens "/search" with `args`; answers its controller once the page is on top.
    SearchCtr *open(const QVariantMap &args)
    {
        // Null means that the route was refused, the page did not come up or its controller has
        // another type, so callers check the result before use. The caller does not own the
        // controller and must not use it after the page is gone.
        if (!router()->push(u"/search"_s, args))
            return nullptr;
        QQuickItem *page = waitForPage(u"searchPage"_s);
        return page ? qobject_cast<SearchCtr *>(page->property("controller").value<QObject *>()) : nullptr;
    }

    // Null while nothing has the focus; focusedObject() then answers an empty name.
    QQuickItem *focused() const { return window()->activeFocusItem(); }
    QString focusedObject() const { return focused() ? focused()->objectName() : QString(); }
    QQuickItem *field() const { return sceneItem(window(), u"searchField"_s); }
    // The text input inside the search field.
    QQuickItem *input() const { return field() ? field()->property("field").value<QQuickItem *>() : nullptr; }
    // isVisible() is also false when a parent is hidden, so items of a page that stays in the
    // scene without being shown are left out. This lets a test count the cards of the selected
    // library alone.
    QStringList visibleNames(const QString &objectName) const
    {
        QStringList out;
        for (QQuickItem *item : sceneItems(window(), objectName))
            if (item->isVisible())
                out << item->property("accessibleName").toString();
        return out;
    }
};

} // namespace searchpage_test

using namespace searchpage_test;

// The search page in the real window: what the route arguments open, the index keyboard in TV
// mode, and a whole search driven by keys alone.
class SearchPageUiTest : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    void routeArgumentsChooseKindAndKeyword_data()
    {
        // An empty `libraries` marks the history case, which ends early, and an empty `shot` means
        // that no picture is taken at the end.
        QTest::addColumn<QVariantMap>("args");
        QTest::addColumn<QString>("type");
        QTest::addColumn<QString>("view");
        QTest::addColumn<QString>("text");
        QTest::addColumn<QStringList>("libraries");
        QTest::addColumn<QString>("shot");
        QTest::newRow("no arguments: vod history, empty field")
            << QVariantMap() << u"vod"_s << u"searchHistoryView"_s << QString() << QStringList() << QString();
        QTest::newRow("music with a keyword: music results")
            << QVariantMap{{u"searchType"_s, u"music"_s}, {u"searchKey"_s, u"Nine"_s}} << u"music"_s
            << u"musicSearchResultView"_s << u"Nine"_s << QStringList{u"Subsonic 音乐"_s} << u"search-music.png"_s;
        // An unknown kind falls back to "vod" but keeps the keyword, so the search still runs and
        // both Emby libraries answer.
        QTest::newRow("unknown kind: vod results")
            << QVariantMap{{u"searchType"_s, u"films"_s}, {u"searchKey"_s, u"Arrival"_s}} << u"vod"_s
            << u"videoSearchResultView"_s << u"Arrival"_s << QStringList{u"Emby A"_s, u"Emby B"_s} << QString();
    }

    void routeArgumentsChooseKindAndKeyword()
    {
        QFETCH(QVariantMap, args);
        QFETCH(QString, type);
        QFETCH(QString, view);
        QFETCH(QString, text);
        QFETCH(QStringList, libraries);
        QFETCH(QString, shot);
        SearchUiRig rig;
        QVERIFY(rig.prepare());
        SearchCtr *ctr = rig.open(args);
        QVERIFY(ctr);
        QTRY_COMPARE(ctr->currentType(), type);
        QTRY_VERIFY_WITH_TIMEOUT(sceneItem(rig.window(), view), 20000);
        QCOMPARE(rig.input()->property("text").toString(), text);
        // typeKeys() and typeLabels() run in parallel: the position of the kind's key picks its
        // label, so the expected text is not fixed to one language here.
        QCOMPARE(sceneItem(rig.window(), u"searchKindText"_s)->property("text").toString(),
                 ctr->typeLabels().at(ctr->typeKeys().indexOf(type)));
        // Without a keyword there is no search, so the history shows and the library list does not
        // exist; the checks below need results.
        if (libraries.isEmpty()) {
            QVERIFY(ctr->showHistory());
            QVERIFY(!sceneItem(rig.window(), u"searchLibraryList"_s));
            return;
        }
        // Every library that answered has its entry; the first one's page is shown.
        QTRY_VERIFY_WITH_TIMEOUT(ctr->pageState().status == KStatusType::MAIN
                                     && rig.visibleNames(u"searchLibraryEntry"_s).size() >= libraries.size(),
                                 20000);
        // Compared by name, so the order of the entries does not matter.
        for (const QString &name : libraries)
            QVERIFY2(rig.visibleNames(u"searchLibraryEntry"_s).contains(name), qPrintable(name));
        if (type == u"music"_s) {
            // The Subsonic library's page shows its artist, album and song rows.
            QVERIFY(arrowFocusTo(rig.window(), u"searchLibraryEntry"_s));
            // The entries share one object name, so the arrows prove only that the list can be
            // reached; the wanted library's entry is then focused by its accessible name.
            for (QQuickItem *entry : sceneItems(rig.window(), u"searchLibraryEntry"_s))
                if (entry->property("accessibleName").toString() == libraries.first())
                    entry->forceActiveFocus();
            rig.key(Qt::Key_Return);
            // The first comparison waits for the page to fill; the album and song rows are on the
            // same page and are compared without a wait.
            QTRY_COMPARE(rig.visibleNames(u"artistCard"_s), QStringList{u"Nine"_s});
            QCOMPARE(rig.visibleNames(u"albumCard"_s), QStringList{u"Ninth"_s});
            QCOMPARE(rig.visibleNames(u"songRow"_s), QStringList{u"Nine Lives"_s});
            QVERIFY(arrowFocusTo(rig.window(), u"albumCard"_s));
            rig.shot(u"search-music-album.png"_s);
            // Enter on the song plays it.
            QVERIFY(arrowFocusTo(rig.window(), u"songRow"_s));
            rig.key(Qt::Key_Return);
            auto *player = rig.registry.lookup<MusicPlayerService>();
            // The wait comes first because currentMusic() is dereferenced on the next line and has
            // nothing to give until the song is taken up.
            QTRY_VERIFY_WITH_TIMEOUT(player->hasCurrentMusic(), 10000);
            QCOMPARE(player->currentMusic()->nameText(), u"Nine Lives"_s);
            QTRY_COMPARE_WITH_TIMEOUT(rig.router()->currentRoute(), u"/music_play"_s, 10000);
            rig.key(Qt::Key_Escape);
            QVERIFY(rig.waitForPage(u"searchPage"_s));
        }
        // For the music row this comes after the return from the player, so the picture shows the
        // result page as it was come back to.
        if (!shot.isEmpty())
            rig.shot(shot);
    }

    void tvModeFieldTakesOnlyTheIndexKeyboard()
    {
        SearchUiRig rig;
        QVERIFY(rig.prepare());
        // After the start-up, which reads the flag from the host and the settings.
        rig.registry.lookup<SettingService>()->setTvMode(true);
        SearchCtr *ctr = rig.open({});
        QVERIFY(ctr);
        QVERIFY(ctr->tvMode());
        QQuickItem *input = rig.input();
        QVERIFY(input);
        // Typing into the field is refused.
        input->forceActiveFocus();
        // The keys go straight to the window while the input has the focus. Both the controller's
        // text and the item's own are compared, so a character taken by just one of them is
        // noticed.
        QTest::keyClick(rig.window(), Qt::Key_X);
        QTest::keyClick(rig.window(), Qt::Key_Y);
        QCOMPARE(ctr->textController()->text(), QString());
        QCOMPARE(input->property("text").toString(), QString());

        // Backspace on the empty field does nothing; A, 1, space and backspace edit it.
        const auto press = [&](const QString &key) {
            QQuickItem *k = sceneItem(rig.window(), key);
            // When a check in here fails it leaves the lambda, not the test: the failure is
            // recorded and the test goes on with its next line.
            QVERIFY2(k, qPrintable(key));
            // Moving by arrows instead of setting the focus proves that the key can be reached
            // from the one pressed before it.
            QVERIFY2(arrowFocusTo(rig.window(), key), qPrintable(key + u" from "_s + rig.focusedObject()));
            rig.key(Qt::Key_Return);
        };
        // The focus was in the input; this gives the first press a starting point inside the
        // keyboard.
        sceneItem(rig.window(), u"key_A"_s)->forceActiveFocus();
        press(u"keyBackspace"_s);
        QCOMPARE(ctr->textController()->text(), QString());
        // From here the text goes "A", "A1", "A", "A ": the trailing space is kept, not trimmed.
        press(u"key_A"_s);
        press(u"key_1"_s);
        QCOMPARE(ctr->textController()->text(), u"A1"_s);
        QCOMPARE(input->property("text").toString(), u"A1"_s);
        press(u"keyBackspace"_s);
        QCOMPARE(ctr->textController()->text(), u"A"_s);
        press(u"keySpace"_s);
        QCOMPARE(ctr->textController()->text(), u"A "_s);
        // The text asks for suggestions; they appear beside the keyboard.
        QTRY_COMPARE_WITH_TIMEOUT(rig.visibleNames(u"suggestionChip"_s), (QStringList{u"Arrival"_s, u"Arrival 2"_s}),
                                  20000);
        sceneItem(rig.window(), u"key_A"_s)->forceActiveFocus();
        rig.shot(u"search-tv-mode.png"_s);
    }

    void searchByKeysAlone()
    {
        SearchUiRig rig;
        QVERIFY(rig.prepare());
        SearchCtr *ctr = rig.open({});
        QVERIFY(ctr);
        // A stored history entry, and the keyboard's A: suggestions for "A" come up.
        ctr->addHistory(u"Dark"_s);
        QTRY_COMPARE(rig.visibleNames(u"historyChip"_s), QStringList{u"Dark"_s});
        QVERIFY(arrowFocusTo(rig.window(), u"key_A"_s));
        rig.key(Qt::Key_Return);
        QCOMPARE(ctr->textController()->text(), u"A"_s);
        // The parentheses around the list are needed: braces do not group for the preprocessor,
        // which would split the macro's argument at the comma.
        QTRY_COMPARE_WITH_TIMEOUT(rig.visibleNames(u"suggestionChip"_s), (QStringList{u"Arrival"_s, u"Arrival 2"_s}),
                                  20000);
        rig.shot(u"search-history.png"_s);

        // Right from the keyboard's edge reaches the chips; Enter on a suggestion searches it.
        QVERIFY(arrowFocusTo(rig.window(), u"suggestionChip"_s));
        QCOMPARE(rig.focusedName(), u"Arrival"_s);
        rig.key(Qt::Key_Return);
        QTRY_VERIFY_WITH_TIMEOUT(sceneItem(rig.window(), u"videoSearchResultView"_s), 20000);
        QCOMPARE(ctr->textController()->text(), u"Arrival"_s);
        // Two entries, because the kind is still "vod" and the Subsonic library is no part of that
        // search. The focus then moves to the list without another key.
        QTRY_COMPARE_WITH_TIMEOUT(rig.visibleNames(u"searchLibraryEntry"_s).size(), 2, 20000);
        QTRY_COMPARE(rig.focusedObject(), u"searchLibraryEntry"_s);

        // The library list and the cards: Right to the first library's card, Left back, Down to
        // the second library, Enter shows its page.
        QTRY_VERIFY(sceneItem(rig.window(), u"videoResultCard"_s));
        // Which library comes first is not assumed: the name is read from the focus, then used to
        // check that Left comes back to this entry and that Down leaves it.
        const QString first = rig.focusedName();
        rig.key(Qt::Key_Right);
        QCOMPARE(rig.focusedObject(), u"videoResultCard"_s);
        QCOMPARE(rig.focusedName(), u"Arrival"_s);
        rig.shot(u"search-video-results.png"_s);
        rig.key(Qt::Key_Left);
        QCOMPARE(rig.focusedName(), first);
        rig.key(Qt::Key_Down);
        QCOMPARE(rig.focusedObject(), u"searchLibraryEntry"_s);
        const QString second = rig.focusedName();
        QVERIFY(second != first);
        rig.key(Qt::Key_Return);
        QTRY_VERIFY(sceneItems(rig.window(), u"searchLibraryEntry"_s).size() == 2);
        rig.key(Qt::Key_Right);
        QCOMPARE(rig.focusedObject(), u"videoResultCard"_s);
        // Only the selected library's page is on screen.
        QCOMPARE(rig.visibleNames(u"videoResultCard"_s).size(), 1);

        // Enter opens the video; Back comes back to the results, Back again leaves the page.
        rig.key(Qt::Key_Return);
        QVERIFY(rig.waitForPage(u"videoDetailPage"_s));
        rig.key(Qt::Key_Escape);
        QVERIFY(rig.waitForPage(u"searchPage"_s));
        QVERIFY(sceneItem(rig.window(), u"videoSearchResultView"_s));

        // The kind chooser: Enter opens its list on the current kind, Down and Enter choose
        // music, which searches the same text there.
        QVERIFY(arrowFocusTo(rig.window(), u"searchKindButton"_s));
        rig.key(Qt::Key_Return);
        QTRY_COMPARE(rig.focusedObject(), u"searchKind_vod"_s);
        rig.key(Qt::Key_Down);
        QCOMPARE(rig.focusedObject(), u"searchKind_music"_s);
        rig.key(Qt::Key_Return);
        QTRY_COMPARE(ctr->currentType(), u"music"_s);
        QTRY_VERIFY(!sceneItem(rig.window(), u"searchKindMenu"_s));
        QTRY_VERIFY_WITH_TIMEOUT(sceneItem(rig.window(), u"musicSearchResultView"_s), 20000);
        // The label is compared in Chinese, so this holds only while the shell runs with its
        // Chinese texts.
        QCOMPARE(sceneItem(rig.window(), u"searchKindText"_s)->property("text").toString(), u"音乐"_s);

        // A single Back reaches the home page: changing the kind searched again within the same
        // page and put no new one on the stack.
        rig.key(Qt::Key_Escape);
        QVERIFY(rig.waitForPage(u"homePage"_s));
    }

    // A library's result page keeps its place while another library's page shows.
    void resultPagesKeepTheirPlace()
    {
        SearchUiRig rig;
        QJsonArray many;
        // Thirty hits per library make a list long enough to scroll. The number in the name is
        // padded to two digits, so 7 gives "Arrival 07", while the id stays "sr7".
        for (int i = 0; i < 30; ++i)
            many.append(QJsonObject{{u"Id"_s, u"sr%1"_s.arg(i)},
                                    {u"Name"_s, u"Arrival %1"_s.arg(i, 2, 10, QChar(u'0'))},
                                    {u"Type"_s, u"Movie"_s},
                                    {u"ProductionYear"_s, 2016}});
        rig.embyA.setSearchItems(many);
        rig.embyB.setSearchItems(many);
        QVERIFY(rig.prepare());
        QVERIFY(rig.open({{u"searchKey"_s, u"Arrival"_s}}));
        QTRY_COMPARE_WITH_TIMEOUT(rig.visibleNames(u"searchLibraryEntry"_s).size(), 2, 20000);
        QVERIFY(arrowFocusTo(rig.window(), u"searchLibraryEntry"_s));
        // Lists of both libraries can be in the scene at once, and the visible one belongs to the
        // selected library. The return type is spelled out because `list` and nullptr would deduce
        // two different types.
        const auto shownList = [&]() -> QQuickItem * {
            for (QQuickItem *list : sceneItems(rig.window(), u"videoResultList"_s))
                if (list->isVisible())
                    return list;
            return nullptr;
        };
        QTRY_VERIFY(shownList() && shownList()->property("count").toInt() == 30);
        rig.key(Qt::Key_Right);
        QCOMPARE(rig.focusedObject(), u"videoResultCard"_s);
        // The focus starts on "Arrival 00", so twelve steps down end on "Arrival 12".
        for (int i = 0; i < 12; ++i)
            rig.key(Qt::Key_Down);
        QTRY_COMPARE(rig.focusedName(), u"Arrival 12"_s);
        // Kept to compare identity later: the same item has to come back, not a new list scrolled
        // to a similar place.
        QQuickItem *firstList = shownList();
        // Makes sure the list has really scrolled; with a list still at its top the comparison at
        // the end would prove nothing.
        QTRY_VERIFY(firstList->property("contentY").toDouble() > 100);
        QTest::qWait(400); // the list glides to the card
        // Read once the glide has ended, since a value taken on the way would differ from the
        // place where the list comes to rest.
        const double kept = firstList->property("contentY").toDouble();
        rig.shot(u"search-results-scrolled.png"_s);

        // Left to the library list, the other library, then back to the first.
        rig.key(Qt::Key_Left);
        QCOMPARE(rig.focusedObject(), u"searchLibraryEntry"_s);
        rig.key(Qt::Key_Down);
        rig.key(Qt::Key_Return);
        QTRY_VERIFY(shownList() && shownList() != firstList);
        // The other library's list stands at its top, so the position is not shared between them.
        // The top is originY minus topMargin: an origin of 0 and a margin of 10 would put contentY
        // at -10.
        QCOMPARE(shownList()->property("contentY").toDouble(),
                 shownList()->property("originY").toDouble() - shownList()->property("topMargin").toDouble());
        rig.key(Qt::Key_Up);
        rig.key(Qt::Key_Return);
        QTRY_COMPARE(shownList(), firstList);
        // Compared without a wait: the list must already stand at its old place when it shows, not
        // scroll back to it.
        QCOMPARE(firstList->property("contentY").toDouble(), kept);
        rig.shot(u"search-results-back.png"_s);
    }

    // Another search with fewer libraries: the result view starts again at its first library,
    // so a page is shown (the selection stayed on a library that no longer answered before).
    void resultViewStartsAgainAtTheFirstLibrary()
    {
        SearchUiRig rig;
        QVERIFY(rig.prepare());
        SearchCtr *ctr = rig.open({{u"searchKey"_s, u"Arrival"_s}});
        QVERIFY(ctr);
        QTRY_COMPARE_WITH_TIMEOUT(rig.visibleNames(u"searchLibraryEntry"_s).size(), 2, 20000);
        QVERIFY(arrowFocusTo(rig.window(), u"searchLibraryEntry"_s));
        const QString first = rig.focusedName();
        // Selects the second library, so that an index left at 1 would point past the end once a
        // single library remains.
        rig.key(Qt::Key_Down);
        rig.key(Qt::Key_Return);
        const QString second = rig.focusedName();
        QVERIFY(second != first);
        QTRY_COMPARE(sceneItem(rig.window(), u"videoSearchResultView"_s)->property("selectedIndex").toInt(), 1);

        // The second library stops being searchable; the search button searches again.
        auto *database = rig.registry.lookup<DatabaseService>();
        LibraryRepository repository(*database, rig.registry.lookup<SettingService>());
        const auto all = QCoro::waitFor(repository.getAllLibraries());
        QVERIFY(all.ok());
        // A copy, because the record is edited before it is stored. The entries carry the library
        // names as accessible names, so the name read from the focus finds the record.
        for (LibraryBean l : all.value()) {
            if (l.nameText() == second) {
                l.isSearch = 0;
                QVERIFY(QCoro::waitFor(repository.updateLibrary(l)).ok());
            }
        }
        QVERIFY(arrowFocusTo(rig.window(), u"searchButton"_s));
        // Attached before the key press, so the end of the new search cannot be missed.
        QSignalSpy finished(ctr, &SearchCtr::searchFinished);
        rig.key(Qt::Key_Return);
        QTRY_COMPARE_WITH_TIMEOUT(finished.size(), 1, 20000);
        QTRY_COMPARE(rig.visibleNames(u"searchLibraryEntry"_s), QStringList{first});
        QQuickItem *view = sceneItem(rig.window(), u"videoSearchResultView"_s);
        // With one entry left, 0 is the only valid index. The card check that follows shows that
        // the page behind that index is really on screen.
        QCOMPARE(view->property("selectedIndex").toInt(), 0);
        QTRY_COMPARE(rig.visibleNames(u"videoResultCard"_s), QStringList{u"Arrival"_s});
    }
};

TEST_CLASS_XVFB(SearchPageUiTest);

#include "tst_searchpageui.moc"
