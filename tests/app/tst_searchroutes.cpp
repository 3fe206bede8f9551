#include "app/router.h"
#include "app/routes/routeopeners.h"
#include "app/routes/searchroutes.h"
#include "core/registry/serviceregistry.h"
#include "pages/search/searchctr.h"
#include "support/testregistry.h"

#include <QPointer>
#include <QSignalSpy>
#include <QTest>

using namespace Qt::StringLiterals;

// "/search" and its controller: arguments, the hand-over to an open search page, and what the
// result cards open. No services are registered: the controller works without them.
class SearchRoutesTest : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    void searchRouteBindsAController()
    {
        ServiceRegistry registry;
        Router router(registry);
        registerSearchRoutes(router, RouteOpeners{});
        QSignalSpy pushed(&router, &Router::pushRequested);

        // Both arguments may be left out.
        QVERIFY(router.push(u"/search"_s));
        auto *ctr = qobject_cast<SearchCtr *>(pushed.last().at(1).toMap().value(u"controller"_s).value<QObject *>());
        QVERIFY(ctr);
        QCOMPARE(registry.lookup<SearchCtr>(), ctr);
        QCOMPARE(ctr->currentType(), u"vod"_s);
        QVERIFY(ctr->text().isEmpty());
        QVERIFY(ctr->showHistory());

        // Opening the page again hands the search to the open controller at once, and the new
        // page shares it.
        QVERIFY(router.push(u"/search"_s, {{u"searchType"_s, u"music"_s}, {u"searchKey"_s, u"Foo"_s}}));
        QCOMPARE(ctr->text(), u"Foo"_s);
        QCOMPARE(ctr->currentType(), u"music"_s);
        QCOMPARE(pushed.last().at(1).toMap().value(u"controller"_s).value<QObject *>(), ctr);

        // A kind outside the list searches videos.
        QVERIFY(router.push(u"/search"_s, {{u"searchType"_s, u"live"_s}, {u"searchKey"_s, u"Bar"_s}}));
        QCOMPARE(ctr->currentType(), u"vod"_s);

        // An audiobook card opens the book's detail page of its library.
        LibraryBean shelf;
        shelf.id = 7;
        shelf.name = u"shelf"_s;
        AudiobookBean book;
        book.id = u"book-1"_s;
        ctr->audiobookResults()->append(LibraryAudiobookResultBean{shelf, {book}});
        ctr->openAudiobook(0, 0);
        QCOMPARE(router.currentRoute(), u"/audiobook_detail"_s);
        const QVariantMap args = pushed.last().at(1).toMap().value(u"args"_s).toMap();
        QCOMPARE(args.value(u"libraryId"_s).toLongLong(), 7);
        QCOMPARE(args.value(u"audiobookId"_s).toString(), u"book-1"_s);
    }
};

TEST_CLASS(SearchRoutesTest);

#include "tst_searchroutes.moc"
