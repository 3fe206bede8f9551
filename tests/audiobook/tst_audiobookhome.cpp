/*
 * Runs AudiobookHomeCtr against a fake audiobook server and checks what it shows, what it asks for
 * and how long it lives. HomeCtrRig signs one library in, then attach() gets the controller
 * through AudiobookLibraryViews and gives it its first frame. Loading is asynchronous, so the
 * tests wait in loaded() before they read state, shelves or books. The controller finds its
 * library and navigates through lambdas of the rig, steered by libraryGone and recorded in pushed.
 * Tests that change the server's answers do so before attach(), ahead of the first load.
 */
#include "audiobook/home/audiobookhomectr.h"
#include "bookrig.h"
#include "core/http/httpclientfactory.h"
#include "core/http/useragentservice.h"
#include "core/i18n/translate.h"
#include "core/registry/serviceregistry.h"
#include "core/settings/settingservice.h"
#include "drivers/builtin/builtindrivers.h"
#include "library/driver/drivermanager.h"
#include "library/facade/libraryfacade.h"
#include "library/records/librarytype.h"
#include "support/fakeaudiobookshelfserver.h"
#include "support/logcapture.h"
#include "support/tempxdg.h"
#include "support/testregistry.h"

#include <QCoroTask>
#include <QJsonArray>
#include <QJsonDocument>
#include <QSignalSpy>
#include <QTest>

using namespace Qt::StringLiterals;

namespace {

const QString kShelvesPath = u"/api/libraries/lib-books/personalized"_s;
const QString kItemsPath = u"/api/libraries/lib-books/items"_s;

// The label doubles as the id. With withEntities false the key is left out altogether, which is a
// different input from an empty array.
QJsonObject shelf(const QString &type, const QString &label, const QJsonArray &entities, bool withEntities = true)
{
    QJsonObject s{{u"id"_s, label}, {u"type"_s, type}, {u"labelStringKey"_s, label}};
    if (withEntities)
        s.insert(u"entities"_s, entities);
    return s;
}

// One server library over the fake, its controller made as the tab's views make it.
struct HomeCtrRig
{
    // Members are destroyed in reverse order, so views goes before the registry and drivers it
    // holds pointers to, and http goes before the settings it was built on.
    TempXdg xdg;
    SettingService settings;
    HttpClientFactory http{&settings};
    UserAgentService ua;
    FakeAudiobookshelfServer fake;
    DriverManager drivers;
    ServiceRegistry registry;
    LibraryBean library;
    // Read at every lookup, so a test may set it after the rig is built, as long as that happens
    // before attach().
    bool libraryGone = false;
    QList<QPair<QString, QVariantMap>> pushed;
    std::unique_ptr<AudiobookLibraryViews> views;

    // The order matters: the drivers are registered and the record has its url and account before
    // signedIn() takes both. The record it returns replaces library, and the lookup lambda hands
    // out that signed-in one.
    explicit HomeCtrRig(int bookCount = 25)
    {
        QCoro::waitFor(settings.init());
        fake.start();
        fake.addUser(u"alice"_s, u"pw"_s, u"tok-home-1"_s);
        QJsonArray books;
        // Numbers are padded to two digits, so i = 7 gives li_07 and "Book 07". The default of 25
        // is more than the 20 books the home page takes.
        for (int i = 0; i < bookCount; ++i)
            books.append(FakeAudiobookshelfServer::book(u"li_%1"_s.arg(i, 2, 10, QLatin1Char('0')),
                                                        u"Book %1"_s.arg(i, 2, 10, QLatin1Char('0'))));
        fake.addLibrary(u"lib-books"_s, u"Books"_s, books);
        registerBuiltinDrivers(drivers, DriverServices{&http, &settings, &ua, nullptr});
        library.id = 21;
        library.type = LibraryType::Audiobookshelf;
        library.url = fake.baseUrl();
        library.account = u"alice"_s;
        library.password = u"pw"_s;
        library = signedIn(drivers, library, fake);
        AudiobookHomeCtr::Deps deps;
        deps.drivers = &drivers;
        // The lambda captures the rig by pointer, so the rig must stay at its address for as long
        // as views lives.
        deps.findLibrary = [this](qint64 id) -> QCoro::Task<std::optional<LibraryBean>> {
            if (libraryGone || id != library.idValue())
                co_return std::nullopt;
            co_return library;
        };
        // Nothing is opened; the call is recorded in order and reported as done.
        deps.navigate = [this](const QString &route, const QVariantMap &args) {
            pushed << qMakePair(route, args);
            return true;
        };
        views = std::make_unique<AudiobookLibraryViews>(&registry, deps);
    }

    // A view attaching and showing its first frame.
    AudiobookHomeCtr *attach()
    {
        // Every call counts as one more view on the same controller and needs its own detach()
        // before the controller can go.
        AudiobookHomeCtr *ctr = views->attach(library.idValue(), u"lib-books"_s);
        ctr->onReady();
        return ctr;
    }
    static bool loaded(AudiobookHomeCtr *ctr)
    {
        // Any status other than LOADING ends the wait, EMPTY included, so callers still check
        // which one it was. False means ten seconds passed.
        return QTest::qWaitFor([ctr] { return ctr->state().status != KStatusType::LOADING; }, 10000);
    }
    // Counts the shelves and the books requests together, so an unchanged sum means neither list
    // was asked for again.
    qsizetype requests() const { return fake.requestsTo(kShelvesPath).size() + fake.requestsTo(kItemsPath).size(); }
};

QStringList labels(const AudiobookHomeCtr *ctr)
{
    QStringList out;
    for (const AudiobookShelfBean &s : ctr->shelves())
        out << s.label;
    return out;
}

} // namespace

// The shelves and first books of one server library of the audiobook tab.
class AudiobookHomeCtrTest : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    void onlyBookShelvesWithBooksShow()
    {
        // Of four shelves two survive: the series shelf has the wrong type and LabelRecentlyAdded
        // has no entities. A known label key is translated, while an unknown one is shown as it
        // came.
        HomeCtrRig rig;
        const QJsonArray one{FakeAudiobookshelfServer::book(u"li_s"_s, u"On The Shelf"_s)};
        rig.fake.setShelves(u"lib-books"_s, QJsonArray{shelf(u"book"_s, u"LabelContinueListening"_s, one),
                                                       shelf(u"series"_s, u"LabelNewestSeries"_s, one),
                                                       shelf(u"book"_s, u"LabelRecentlyAdded"_s, {}, false),
                                                       shelf(u"book"_s, u"LabelFromTheFuture"_s, one)});
        AudiobookHomeCtr *ctr = rig.attach();
        QVERIFY(HomeCtrRig::loaded(ctr));
        QCOMPARE(ctr->state().status, KStatusType::MAIN);
        QCOMPARE(labels(ctr), (QStringList{translate(u"continue_listening"_s), u"LabelFromTheFuture"_s}));
        // The library holds 25 books, and the home page stops at its first 20.
        QCOMPARE(ctr->books().size(), 20);
        // The tag joins the record's id and the server's library id with an ampersand, and the
        // registry knows the controller by the same string.
        QCOMPARE(ctr->tag(), u"21&lib-books"_s);
        QCOMPARE(rig.registry.lookup<AudiobookHomeCtr>(u"21&lib-books"_s), ctr);
    }

    void whatTheServerHoldsDecidesTheState_data()
    {
        QTest::addColumn<int>("books");
        QTest::addColumn<bool>("shelves");
        QTest::addColumn<int>("status");
        QTest::newRow("nothing at all") << 0 << false << int(KStatusType::EMPTY);
        // A shelf that is dropped for lack of entities must not count as content, so the state
        // stays EMPTY.
        QTest::newRow("a shelf without entities only") << 0 << true << int(KStatusType::EMPTY);
        QTest::newRow("books alone") << 3 << false << int(KStatusType::MAIN);
    }
    void whatTheServerHoldsDecidesTheState()
    {
        QFETCH(int, books);
        QFETCH(bool, shelves);
        QFETCH(int, status);
        HomeCtrRig rig(books);
        if (shelves)
            rig.fake.setShelves(u"lib-books"_s, QJsonArray{shelf(u"book"_s, u"LabelInProgress"_s, {}, false)});
        AudiobookHomeCtr *ctr = rig.attach();
        QVERIFY(HomeCtrRig::loaded(ctr));
        QCOMPARE(int(ctr->state().status), status);
        QVERIFY(ctr->shelves().isEmpty());
        // The counts here, 0 and 3, are below the page size of 20, so the whole library is
        // expected.
        QCOMPARE(ctr->books().size(), books);
    }

    void cardsAndMoreOpenTheirRoutes()
    {
        HomeCtrRig rig;
        AudiobookHomeCtr *ctr = rig.attach();
        QVERIFY(HomeCtrRig::loaded(ctr));
        ctr->openMore();
        ctr->openBook(u"li_07"_s);
        QCOMPARE(rig.pushed.size(), 2);
        QCOMPARE(rig.pushed[0].first, u"/audiobook_list"_s);
        const QVariantMap list = rig.pushed[0].second;
        QCOMPARE(list.value(u"libraryId"_s).toLongLong(), 21);
        QCOMPARE(list.value(u"librariesId"_s).toString(), u"lib-books"_s);
        QCOMPARE(list.value(u"filterType"_s).toInt(), 0);
        // value() on a missing key is null as well, so contains() is needed to prove that the
        // filter is passed on as an explicit null.
        QVERIFY(list.contains(u"filter"_s));
        QVERIFY(list.value(u"filter"_s).isNull());
        QCOMPARE(rig.pushed[1].first, u"/audiobook_detail"_s);
        // The whole map is compared, so an extra argument would fail here too.
        QCOMPARE(rig.pushed[1].second, (QVariantMap{{u"libraryId"_s, qint64(21)}, {u"audiobookId"_s, u"li_07"_s}}));
    }

    void aViewThatComesBackFindsItsListsWithoutAsking()
    {
        HomeCtrRig rig;
        AudiobookHomeCtr *ctr = rig.attach();
        QVERIFY(HomeCtrRig::loaded(ctr));
        const qsizetype asked = rig.requests();
        // Two views are now attached to one controller, and the second first frame must not start
        // a load.
        QCOMPARE(rig.attach(), ctr);
        rig.views->detach(ctr->tag());
        // Removal happens on a later turn of the event loop, so the wait gives a wrong removal the
        // time to show.
        QTest::qWait(50);
        QCOMPARE(rig.registry.lookup<AudiobookHomeCtr>(u"21&lib-books"_s), ctr);
        QCOMPARE(rig.requests(), asked);
        // The last view gone, the controller goes on a later turn.
        rig.views->detach(ctr->tag());
        // From here on ctr may be dangling, so the test looks it up by its tag and no longer
        // touches the pointer.
        QTRY_VERIFY(!rig.registry.lookup<AudiobookHomeCtr>(u"21&lib-books"_s));
    }

    void aPullDownDuringASlowLoadShowsTheSecondLoadOnly()
    {
        HomeCtrRig rig;
        int calls = 0;
        rig.fake.server().route("GET", kItemsPath, [&calls](const FixtureRequest &) {
            // The first answer is held back 600 ms and the second goes out at once, so the older
            // one arrives last.
            const bool first = ++calls == 1;
            const QJsonArray results{
                FakeAudiobookshelfServer::book(first ? u"old"_s : u"new"_s, first ? u"Old"_s : u"New"_s)};
            const QJsonObject body{{u"results"_s, results}, {u"total"_s, 1}};
            return FixtureResponse::json(QJsonDocument(body).toJson()).withDelay(first ? 600 : 0);
        });
        AudiobookHomeCtr *ctr = rig.attach();
        // The first request must have reached the server before loadData(), or the two loads would
        // not overlap.
        QTRY_COMPARE(calls, 1);
        ctr->loadData();
        QVERIFY(HomeCtrRig::loaded(ctr));
        // 900 ms outlasts the 600 ms delay, so the old answer has had its chance to overwrite the
        // new book.
        QTest::qWait(900);
        QCOMPARE(ctr->books().size(), 1);
        QCOMPARE(ctr->books().first().id, u"new"_s);
        QCOMPARE(ctr->state().status, KStatusType::MAIN);
    }

    void aShelvesBodyCutShortStillShowsTheBooks()
    {
        // The two lists fail separately: a shelves answer that cannot be read costs the shelves,
        // while the books still bring the state to MAIN.
        HomeCtrRig rig;
        rig.fake.server().route(
            "GET", kShelvesPath,
            FixtureResponse::json(R"([{"type":"book","labelStringKey":"LabelDiscover","entities":[{"id":"x")")
                .cutOff(FixtureResponse::Cut::ShortBody));
        AudiobookHomeCtr *ctr = rig.attach();
        QVERIFY(HomeCtrRig::loaded(ctr));
        QCOMPARE(ctr->state().status, KStatusType::MAIN);
        QVERIFY(ctr->shelves().isEmpty());
        QCOMPARE(ctr->books().size(), 20);
    }

    void aMissingLibraryRecordAsksNothing()
    {
        LogCapture log;
        HomeCtrRig rig;
        rig.libraryGone = true;
        AudiobookHomeCtr *ctr = rig.attach();
        QVERIFY(HomeCtrRig::loaded(ctr));
        QCOMPARE(ctr->state().status, KStatusType::EMPTY);
        // The state is compared without a wait, so this call must not even pass through LOADING.
        ctr->loadData();
        QCOMPARE(ctr->state().status, KStatusType::EMPTY);
        // This counts requests to any path, so the rig's own sign-in must leave nothing recorded
        // either.
        QCOMPARE(rig.fake.server().requests().size(), 0);
        // Still one line after the second load, so the miss is logged once.
        QCOMPARE(log.count(u"AudiobookHomeCtr initData => library 21 not found"_s), 1);
    }
};

// The moc include below is needed because the Q_OBJECT class is defined in this source file and
// not in a header.
TEST_CLASS(AudiobookHomeCtrTest);
#include "tst_audiobookhome.moc"
