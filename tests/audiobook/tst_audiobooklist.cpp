/*
 * Checks AudiobookListCtr by the page requests it sends to a fake server and the rows, books and
 * state it ends with. ListRig signs one library in, and open() builds the controller, hands it to
 * the registry and gives it its first frame. The controller first finds the library, then reads
 * the filter data, then asks for page 0. Later pages, choices and retries start further requests,
 * and the tests call settled() between such steps because a choice made during a load is dropped.
 * Tests that replace a server answer do so before open().
 */
#include "audiobook/list/audiobooklistctr.h"
#include "bookrig.h"
#include "core/i18n/translate.h"
#include "core/registry/serviceregistry.h"
#include "support/logcapture.h"
#include "support/testregistry.h"

#include <QJsonDocument>
#include <QTest>

using namespace Qt::StringLiterals;

namespace {

const QString kItemsPath = u"/api/libraries/lib-books/items"_s;
// The filter data comes from this path; making it fail stops the first load before any page is
// asked for.
const QString kLibraryPath = u"/api/libraries/lib-books"_s;

// A library of `bookCount` books with the filter data of a small server, and the list controller
// made as its route makes it.
struct ListRig
{
    // The registry is declared after drivers and http, so it is destroyed before them, along with
    // the controllers that point to the drivers.
    TempXdg xdg;
    SettingService settings;
    HttpClientFactory http{&settings};
    UserAgentService ua;
    FakeAudiobookshelfServer fake;
    DriverManager drivers;
    ServiceRegistry registry;
    LibraryBean library;
    bool libraryGone = false;
    // Counts every call of findLibrary, failed ones too, which shows whether an action looked for
    // the library again.
    int lookups = 0;

    explicit ListRig(int bookCount = 25)
    {
        QCoro::waitFor(settings.init());
        fake.start();
        fake.addUser(u"alice"_s, u"pw"_s, u"tok-list-1"_s);
        QJsonArray books;
        // Odd numbers belong to author a1 and even ones to a2, so 25 books split into 12 and 13.
        for (int i = 0; i < bookCount; ++i)
            books.append(FakeAudiobookshelfServer::book(u"li_%1"_s.arg(i, 2, 10, QLatin1Char('0')),
                                                        u"Book %1"_s.arg(i, 2, 10, QLatin1Char('0')),
                                                        i % 2 ? u"a1"_s : u"a2"_s));
        fake.addLibrary(u"lib-books"_s, u"Books"_s, books);
        // X is both a genre and a narrator, so a preset must be matched by its type and not by its
        // text alone. Authors and series have ids apart from their names, the other groups are
        // plain strings, and publishers is empty to give a row without chips.
        fake.setFilterData(
            u"lib-books"_s,
            QJsonObject{{u"authors"_s, QJsonArray{QJsonObject{{u"id"_s, u"a1"_s}, {u"name"_s, u"Ann"_s}},
                                                  QJsonObject{{u"id"_s, u"a2"_s}, {u"name"_s, u"Bo"_s}}}},
                        {u"genres"_s, QJsonArray{u"X"_s, u"Drama"_s}},
                        {u"tags"_s, QJsonArray{u"童话"_s}},
                        {u"series"_s, QJsonArray{QJsonObject{{u"id"_s, u"se1"_s}, {u"name"_s, u"Saga"_s}}}},
                        {u"narrators"_s, QJsonArray{u"X"_s}},
                        {u"languages"_s, QJsonArray{u"zh"_s}},
                        {u"publishers"_s, QJsonArray()},
                        {u"publishedDecades"_s, QJsonArray{u"1990"_s}}});
        registerBuiltinDrivers(drivers, DriverServices{&http, &settings, &ua, nullptr});
        library.id = 31;
        library.type = LibraryType::Audiobookshelf;
        library.url = fake.baseUrl();
        library.account = u"alice"_s;
        library.password = u"pw"_s;
        library = signedIn(drivers, library, fake);
    }

    // The defaults stand for the plain list: type 0 and no filter.
    AudiobookListCtr *open(std::optional<int> filterType = 0, std::optional<QString> filter = std::nullopt)
    {
        AudiobookListCtr::Deps deps;
        deps.drivers = &drivers;
        deps.findLibrary = [this](qint64 id) -> QCoro::Task<std::optional<LibraryBean>> {
            ++lookups;
            if (libraryGone || id != library.idValue())
                co_return std::nullopt;
            co_return library;
        };
        auto ctr = std::make_unique<AudiobookListCtr>(deps, library.idValue(), u"lib-books"_s, filterType, filter);
        // The tag is read before the move, since ctr is null once it has been handed over.
        const QString tag = ctr->tag();
        AudiobookListCtr *registered = registry.registerService(std::move(ctr), tag);
        // Its page's first frame.
        registered->onReady();
        return registered;
    }
    static bool settled(AudiobookListCtr *ctr)
    {
        // Both conditions are needed, since loading() also covers a next page. The flag goes up
        // inside loadMore() itself, so a call right after it does not return too early.
        return QTest::qWaitFor([ctr] { return ctr->state().status != KStatusType::LOADING && !ctr->loading(); }, 10000);
    }
    QList<FixtureRequest> pages() const { return fake.requestsTo(kItemsPath); }
    // The query of the n-th page request as sent.
    QByteArray query(qsizetype n) const
    {
        // value() gives an empty request when n is out of range, so the result is then an empty
        // query and not a crash. A target without a question mark comes back whole, because
        // indexOf() is -1 and the cut starts at 0.
        const QByteArray target = pages().value(n).target;
        return target.mid(target.indexOf('?') + 1);
    }
    // Pages answered by the test: `answer(page)` for the wire page number.
    void answerPages(std::function<FixtureResponse(int page)> answer)
    {
        // The lambda keeps its own copy of answer, as it runs long after this function has
        // returned. Pages count from 0 on the wire.
        fake.server().route("GET", kItemsPath,
                            [answer](const FixtureRequest &r) { return answer(r.queryValue(u"page"_s).toInt()); });
    }
    static FixtureResponse booksPage(int count, int from = 0)
    {
        // Ids run on from `from`: booksPage(5, 20) gives p20 to p24. The body carries no total, so
        // the controller has to do without one.
        QJsonArray results;
        for (int i = 0; i < count; ++i)
            results.append(FakeAudiobookshelfServer::book(u"p%1"_s.arg(from + i), u"P %1"_s.arg(from + i)));
        return FixtureResponse::json(QJsonDocument(QJsonObject{{u"results"_s, results}}).toJson());
    }
};

} // namespace

// The book list: its preset filter, its paging, its sort and order, and its failures.
class AudiobookListCtrTest : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    void openedFromMoreListsAllByAuthorAscending()
    {
        LogCapture log;
        ListRig rig;
        AudiobookListCtr *ctr = rig.open(0, std::nullopt);
        QVERIFY(ListRig::settled(ctr));
        QCOMPARE(ctr->state().status, KStatusType::MAIN);
        // The "all" choice has an empty key, which goes out as "filter=" with nothing behind it.
        QCOMPARE(ctr->currentFilter()->key, QString());
        QCOMPARE(ctr->currentFilter()->label, u"all"_s);
        QCOMPARE(ctr->currentSort()->key, u"media.metadata.authorName"_s);
        QCOMPARE(ctr->currentOrder()->label, u"order_ascending"_s);
        QCOMPARE(rig.pages().size(), 1);
        QCOMPARE(rig.query(0), "page=0&limit=20&filter=&sort=media.metadata.authorName&desc=0&minified=0");
        QCOMPARE(ctr->books().size(), 20);
        // The tag ends in the filter type and the filter, and a filter that is not given is
        // written as null.
        QCOMPARE(ctr->tag(), u"31&lib-books&0&null"_s);
        QCOMPARE(log.count(u"0  ===>  null"_s), 1);

        // The sheet: eleven rows in order, the built-in ones translated, empty lists without chips.
        const QVariantList rows = ctr->filterRows();
        QCOMPARE(rows.size(), 11);
        QStringList labels;
        for (const QVariant &r : rows)
            labels << r.toMap().value(u"label"_s).toString();
        QStringList keys{u"default_filter"_s, u"author"_s,    u"category"_s,     u"tag"_s,  u"series"_s, u"narrator"_s,
                         u"lang"_s,           u"publisher"_s, u"publish_date"_s, u"sort"_s, u"order"_s};
        // The keys are translated in place, so the comparison holds in whatever language the test
        // runs.
        for (QString &k : keys)
            k = translate(k);
        QCOMPARE(labels, keys);
        QCOMPARE(rows[0].toMap().value(u"options"_s).toStringList(), QStringList{translate(u"all"_s)});
        QCOMPARE(rows[AudiobookListCtr::PublisherRow].toMap().value(u"options"_s).toStringList(), QStringList());
        QCOMPARE(rows[AudiobookListCtr::OrderRow].toMap().value(u"options"_s).toStringList(),
                 (QStringList{translate(u"order_ascending"_s), translate(u"order_descending"_s)}));
        // One entry per row, with -1 for a row where nothing is chosen. The filter starts on "all"
        // in row 0, so the eight rows between it and sort stand at -1.
        QCOMPARE(ctr->currentIndexes(), (QVariantList{0, -1, -1, -1, -1, -1, -1, -1, -1, 0, 0}));
    }

    void aPresetFilterIsChosenFromTheFilterData_data()
    {
        QTest::addColumn<int>("type");
        QTest::addColumn<QString>("filter");
        // The key is the group's name, a dot and an encoded value: the id for authors and series,
        // the plain text for the rest. X gives the same encoded part for narrators and genres, so
        // the type alone decides the prefix.
        QTest::addColumn<QString>("key");
        QTest::addColumn<int>("row");
        QTest::newRow("author chip a1") << 1 << u"a1"_s << u"authors.YTE%3D"_s << int(AudiobookListCtr::AuthorRow);
        QTest::newRow("narrator X") << 2 << u"X"_s << u"narrators.WA%3D%3D"_s << int(AudiobookListCtr::NarratorRow);
        QTest::newRow("genre X") << 3 << u"X"_s << u"genres.WA%3D%3D"_s << int(AudiobookListCtr::GenreRow);
        QTest::newRow("tag by its name") << 4 << u"童话"_s << u"tags.56ul6K%2Bd"_s << int(AudiobookListCtr::TagRow);
        QTest::newRow("series by its id") << 5 << u"se1"_s << u"series.c2Ux"_s << int(AudiobookListCtr::SeriesRow);
        // A value that is not in the filter data falls back to "all": an empty key, with the
        // choice on row 0.
        QTest::newRow("a narrator the data lacks") << 2 << u"Nobody"_s << QString() << 0;
        // The value exists as an author id, but type 9 belongs to no group, so it falls back in
        // the same way.
        QTest::newRow("an unknown filter type") << 9 << u"a1"_s << QString() << 0;
    }
    void aPresetFilterIsChosenFromTheFilterData()
    {
        QFETCH(int, type);
        QFETCH(QString, filter);
        QFETCH(QString, key);
        QFETCH(int, row);
        ListRig rig;
        AudiobookListCtr *ctr = rig.open(type, filter);
        QVERIFY(ListRig::settled(ctr));
        QCOMPARE(ctr->currentFilter()->key, key);
        // Index 0 suits every case, because each preset value is the first chip of its row and the
        // fallback is the first chip of row 0.
        QCOMPARE(ctr->currentIndexes().at(row).toInt(), 0);
        // A single request shows that the preset is in place before the first page is asked for,
        // not applied by a second load.
        QCOMPARE(rig.pages().size(), 1);
        QCOMPARE(rig.pages().first().queryValue(u"filter"_s), key);
    }

    void fortyBooksEndWithAnEmptyThirdPage()
    {
        // 40 books fill exactly two pages of 20, so the second page cannot tell that the list has
        // ended.
        ListRig rig(40);
        AudiobookListCtr *ctr = rig.open();
        QVERIFY(ListRig::settled(ctr));
        ctr->loadMore();
        QVERIFY(ListRig::settled(ctr));
        QCOMPARE(ctr->books().size(), 40);
        // A full page leaves the end open; it takes the empty third page to set noMore.
        QVERIFY(!ctr->noMore());
        ctr->loadMore();
        QVERIFY(ListRig::settled(ctr));
        QVERIFY(ctr->noMore());
        QCOMPARE(ctr->books().size(), 40);
        QCOMPARE(ctr->state().status, KStatusType::MAIN);
        // With noMore set this sends nothing, which is why the wire pages below stop at 2.
        ctr->loadMore();
        QVERIFY(ListRig::settled(ctr));
        QStringList wirePages;
        for (const FixtureRequest &r : rig.pages())
            wirePages << r.queryValue(u"page"_s);
        QCOMPARE(wirePages, (QStringList{u"0"_s, u"1"_s, u"2"_s}));
    }

    void descendingKeepsTheSortOnTheNextPage()
    {
        ListRig rig(40);
        AudiobookListCtr *ctr = rig.open();
        QVERIFY(ListRig::settled(ctr));
        // Each choice reloads from page 0, and the test must settle before the next one, or that
        // one would be dropped.
        ctr->choose(AudiobookListCtr::SortRow, 2);
        QVERIFY(ListRig::settled(ctr));
        ctr->choose(AudiobookListCtr::OrderRow, 1);
        QVERIFY(ListRig::settled(ctr));
        QCOMPARE(ctr->currentOrder()->label, u"order_descending"_s);
        ctr->loadMore();
        QVERIFY(ListRig::settled(ctr));
        // The four requests are the opening, the sort, the order and the next page, so indexes 2
        // and 3 are the last two. They differ in the page number alone.
        QCOMPARE(rig.pages().size(), 4);
        QCOMPARE(rig.query(2), "page=0&limit=20&filter=&sort=media.metadata.addedAt&desc=1&minified=0");
        QCOMPARE(rig.query(3), "page=1&limit=20&filter=&sort=media.metadata.addedAt&desc=1&minified=0");
        // Back to ascending by choosing it, whatever its key.
        ctr->choose(AudiobookListCtr::OrderRow, 0);
        QVERIFY(ListRig::settled(ctr));
        QCOMPARE(rig.pages().last().queryValue(u"desc"_s), u"0"_s);
    }

    void aChoiceWhileAPageLoadsIsDropped()
    {
        ListRig rig;
        // Page 0 gives p0 to p19 and page 1 gives p20 to p24, 25 books in all. The 400 ms delay
        // leaves room to act while a page is on its way.
        rig.answerPages([](int page) { return ListRig::booksPage(page == 0 ? 20 : 5, page * 20).withDelay(400); });
        AudiobookListCtr *ctr = rig.open();
        QTRY_VERIFY(ctr->loading());
        QVERIFY(ListRig::settled(ctr));
        ctr->loadMore();
        QVERIFY(ctr->loading());
        const QVariantList before = ctr->currentIndexes();
        ctr->choose(AudiobookListCtr::AuthorRow, 1);
        ctr->refresh();
        // Compared while page 1 is still loading: the dropped choice must not move the chips
        // either.
        QCOMPARE(ctr->currentIndexes(), before);
        QVERIFY(ListRig::settled(ctr));
        // Gives a choice that was queued instead of dropped the time to send its request.
        QTest::qWait(100);
        QCOMPARE(rig.pages().size(), 2);
        QCOMPARE(ctr->currentFilter()->key, QString());
        QCOMPARE(ctr->books().size(), 25);
    }

    void failedFilterDataRetriesInTitleOrder()
    {
        ListRig rig;
        // The route stays broken for the whole test, so the retry succeeds without the filter
        // data.
        rig.fake.server().route("GET", kLibraryPath, FixtureResponse::text("oops", 500));
        AudiobookListCtr *ctr = rig.open(1, u"a1"_s);
        QVERIFY(ListRig::settled(ctr));
        QCOMPARE(ctr->state().status, KStatusType::ERROR);
        // No message is set here, unlike the missing library, which brings a text of its own.
        QVERIFY(!ctr->state().errorMessage);
        QCOMPARE(rig.pages().size(), 0);
        ctr->retry();
        QVERIFY(ListRig::settled(ctr));
        QCOMPARE(ctr->state().status, KStatusType::MAIN);
        QCOMPARE(rig.pages().size(), 1);
        // The retry differs from a normal opening: it sorts by title instead of author name, and
        // the preset a1 is gone from the filter.
        QCOMPARE(rig.query(0), "page=0&limit=20&filter=&sort=media.metadata.title&desc=0&minified=0");
    }

    void aFailedNextPageShowsTheErrorAndRetriesFromTheStart_data()
    {
        QTest::addColumn<int>("status");
        QTest::addColumn<QByteArray>("body");
        QTest::newRow("500") << 500 << QByteArray("{}");
        // The status is 200, so the failure has to be noticed from the body, which is not JSON.
        QTest::newRow("an HTML page") << 200 << QByteArray("<!DOCTYPE html><html><body>login</body></html>");
    }
    void aFailedNextPageShowsTheErrorAndRetriesFromTheStart()
    {
        QFETCH(int, status);
        QFETCH(QByteArray, body);
        ListRig rig;
        rig.answerPages([status, body](int page) {
            if (page == 1) {
                FixtureResponse html = FixtureResponse::text(body, status);
                // This assignment replaces the whole header list of the answer, so it is sent as
                // HTML in both cases.
                html.headers = {{"Content-Type", "text/html"}};
                return html;
            }
            return ListRig::booksPage(20, page * 20);
        });
        AudiobookListCtr *ctr = rig.open();
        QVERIFY(ListRig::settled(ctr));
        ctr->loadMore();
        QVERIFY(ListRig::settled(ctr));
        QCOMPARE(ctr->state().status, KStatusType::ERROR);
        // A failure is not the end of the list, so noMore must stay false.
        QVERIFY(!ctr->noMore());
        ctr->retry();
        QVERIFY(ListRig::settled(ctr));
        QCOMPARE(ctr->state().status, KStatusType::MAIN);
        QCOMPARE(rig.pages().last().queryValue(u"page"_s), u"0"_s);
        // 20 and not 40: the retry starts the list over and does not append page 0 to the books
        // already there.
        QCOMPARE(ctr->books().size(), 20);
    }

    void aMissingLibraryAsksNothingAndItsRetryLooksAgain()
    {
        ListRig rig;
        rig.libraryGone = true;
        AudiobookListCtr *ctr = rig.open();
        QVERIFY(ListRig::settled(ctr));
        QCOMPARE(ctr->state().status, KStatusType::ERROR);
        QCOMPARE(ctr->state().errorMessage.value_or(QString()), translate(u"query_library_fail"_s));
        QCOMPARE(rig.fake.server().requests().size(), 0);
        // Without a library neither the next page nor a choice may reach the server.
        ctr->loadMore();
        ctr->choose(AudiobookListCtr::SortRow, 1);
        QCOMPARE(rig.fake.server().requests().size(), 0);
        rig.libraryGone = false;
        ctr->retry();
        QVERIFY(ListRig::settled(ctr));
        // One lookup from opening and one from retry(), so loadMore() and choose() did not look
        // for the library themselves.
        QCOMPARE(rig.lookups, 2);
        QCOMPARE(ctr->state().status, KStatusType::MAIN);
        QCOMPARE(rig.pages().size(), 1);
    }
};

TEST_CLASS(AudiobookListCtrTest);
#include "tst_audiobooklist.moc"
