/*
 * Tests the router and its route table without a view: what a page would receive is read from the
 * router's signals. A test binds a fake factory to a route and pushes it; the router checks the
 * arguments, hands the factory a context with tag, arguments and owner, and then emits
 * pushRequested with the page URL and a property map that carries the controller. Signal spies
 * catch the emission, and the list filled by the factory shows the binding's side of the same
 * push. A spy has to be attached before the push or start it watches, as it records nothing
 * earlier.
 */
#include "app/routes/approutes.h"
#include "app/router.h"
#include "core/i18n/apptranslations.h"
#include "core/registry/serviceregistry.h"
#include "support/logcapture.h"
#include "support/testregistry.h"

#include <QPointer>
#include <QSignalSpy>
#include <QTest>

using namespace Qt::StringLiterals;

namespace {

// Stands in for a page controller: records what its binding gave it.
class FakeCtr : public QObject
{
    Q_OBJECT
public:
    explicit FakeCtr(QVariantMap a)
        : args(std::move(a))
    {
    }
    QVariantMap args;
    int closes = 0;
    void onClose() { ++closes; }
};

// The tag and arguments a binding was given.
struct Seen
{
    QString tag;
    QVariantMap args;
};

// Builds a binding that registers a FakeCtr under the context's tag and owner. The entry is added
// before registerService runs, so the list counts calls of the binding, not controllers, which can
// be shared by tag. The lambda keeps the bare pointer, so the list must live as long as the router
// may call the binding; null means no recording.
RouteFactory fakeFactory(QList<Seen> *seen = nullptr)
{
    return [seen](RouteContext &ctx) -> QObject * {
        if (seen)
            seen->append({ctx.tag, ctx.args});
        return ctx.registry.registerService(std::make_unique<FakeCtr>(ctx.args), ctx.tag, ctx.owner);
    };
}

// Argument 0 of pushRequested is the page URL, argument 1 the property map for the page. The spy
// must hold at least one emission, because last() may not be called on an empty list.
QVariantMap lastProperties(const QSignalSpy &spy)
{
    return spy.last().at(1).toMap();
}

} // namespace

// Tests that need a router build their own registry and router, so nothing carries over between
// tests or data rows. The registry is declared first: locals are destroyed in reverse order, so
// the router goes while the registry it was given still exists.
class RouterTest : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    void tableHasTheRoutesInOrder()
    {
        // The order counts, not just the set of names, so adding or moving a page in the table
        // means changing this list too. The unknown page is not among these 32 and is checked
        // apart.
        const QStringList expected{u"/home"_s,           u"/videoDetail"_s,  u"/videoPlay"_s,    u"/library"_s,
                                   u"/libraryEdit"_s,    u"/libraryBatch"_s, u"/setting"_s,      u"/search"_s,
                                   u"/history"_s,        u"/agree"_s,        u"/livePlayer"_s,   u"/dataCenter"_s,
                                   u"/dataShare"_s,      u"/dataSend"_s,     u"/dataReceive"_s,  u"/danMuApi"_s,
                                   u"/epgApi"_s,         u"/sponsor"_s,      u"/homeSetting"_s,  u"/aiSetting"_s,
                                   u"/music_play"_s,     u"/music_list"_s,   u"/album_list"_s,   u"/artist_list"_s,
                                   u"/artist_detail"_s,  u"/playlist"_s,     u"/album_detail"_s, u"/audiobook_detail"_s,
                                   u"/audiobook_list"_s, u"/cmsParseApi"_s,  u"/tvboxImport"_s,  u"/trend_list"_s};
        QStringList names;
        for (const RouteDef &r : AppRoutes::pages())
            names << r.name;
        QCOMPARE(names, expected);
        QCOMPARE(AppRoutes::unknownRoute().name, u"/notFound"_s);
    }

    void everyRouteOpensWithItsArguments()
    {
        ServiceRegistry registry;
        Router router(registry);
        QSignalSpy pushed(&router, &Router::pushRequested);
        const AppTranslations tables = AppTranslations::builtIn();
        router.start();
        QCOMPARE(lastProperties(pushed).value(u"routeName"_s).toString(), u"/home"_s);
        // The smallest argument map each route takes.
        for (const RouteDef &r : AppRoutes::pages()) {
            // Only required arguments are filled in: 7 for an Int, the text "x" otherwise. The
            // loop thereby also shows that optional ones may be left out.
            QVariantMap args;
            for (const RouteArg &a : r.args) {
                if (!a.optional)
                    args.insert(a.name, a.kind == RouteArg::Kind::Int ? QVariant(7) : QVariant(u"x"_s));
            }
            QVERIFY2(router.push(r.name, args), qPrintable(r.name));
            QCOMPARE(lastProperties(pushed).value(u"routeName"_s).toString(), r.name);
            // The page's title is a text of both tables, not the route's name.
            const QString titleKey = lastProperties(pushed).value(u"titleKey"_s).toString();
            for (const QString &locale : {u"zh_CN"_s, u"en_US"_s})
                QVERIFY2(tables.table(locale)->contains(titleKey), qPrintable(r.name + u' ' + locale));
            // Later issues bring the pages: until then each route shows the placeholder.
            QCOMPARE(pushed.last().at(0).toUrl(), QUrl(u"qrc:/Tavolen/App/qml/PlaceholderPage.qml"_s));
        }
        // start() puts "/home" on the stack and the loop pushes all 32 routes, "/home" a second
        // time among them: 1 + 32 = 33.
        QCOMPARE(router.depth(), 33);
        QCOMPARE(router.currentRoute(), u"/trend_list"_s);
    }

    void unknownNameOpensTheUnknownPage()
    {
        ServiceRegistry registry;
        Router router(registry);
        QSignalSpy pushed(&router, &Router::pushRequested);
        // push() answers true although the table has no such name, and the current route becomes
        // "/notFound", not the name asked for. Arguments meant for another page do not stop it.
        QVERIFY(router.push(u"/nowhere"_s, {{u"libraryId"_s, 3}}));
        QCOMPARE(pushed.last().at(0).toUrl(), QUrl(u"qrc:/Tavolen/App/qml/NotFoundPage.qml"_s));
        QCOMPARE(lastProperties(pushed).value(u"title"_s).toString(), u"Unknown"_s);
        QCOMPARE(router.currentRoute(), u"/notFound"_s);
    }

    void argumentsAreChecked_data()
    {
        QTest::addColumn<QString>("route");
        QTest::addColumn<QVariantMap>("args");
        QTest::addColumn<bool>("opens");
        QTest::addColumn<QVariantMap>("given"); // what the binding receives

        QTest::newRow("new library: no id")
            << u"/libraryEdit"_s << QVariantMap{{u"libraryType"_s, 3}} << true << QVariantMap{{u"libraryType"_s, 3}};
        QTest::newRow("library id from QML as a double")
            << u"/libraryEdit"_s << QVariantMap{{u"libraryType"_s, 3.0}, {u"libraryId"_s, 12.0}} << true
            << QVariantMap{{u"libraryType"_s, 3}, {u"libraryId"_s, 12}};
        // The key itself is gone from what the binding receives, so a binding can ask whether the
        // id is there and need not handle null.
        QTest::newRow("null id counts as absent")
            << u"/libraryEdit"_s << QVariantMap{{u"libraryType"_s, 5}, {u"libraryId"_s, QVariant::fromValue(nullptr)}}
            << true << QVariantMap{{u"libraryType"_s, 5}};
        QTest::newRow("no type") << u"/libraryEdit"_s << QVariantMap{{u"libraryId"_s, 1}} << false << QVariantMap{};
        // Kinds are not converted into each other: the text "3" does not pass for a number here,
        // nor the number 4 for a text in the last row.
        QTest::newRow("type as text") << u"/libraryEdit"_s << QVariantMap{{u"libraryType"_s, u"3"_s}} << false
                                      << QVariantMap{};
        // libraryId may be left out, as the first row shows, but a present value of the wrong form
        // refuses the whole push instead of being dropped: 12.0 is whole and passes as 12, 1.5 is
        // not.
        QTest::newRow("fractional id") << u"/libraryEdit"_s << QVariantMap{{u"libraryType"_s, 3}, {u"libraryId"_s, 1.5}}
                                       << false << QVariantMap{};
        QTest::newRow("classify id missing")
            << u"/music_list"_s << QVariantMap{{u"libraryId"_s, 1}} << false << QVariantMap{};
        QTest::newRow("classify id as a number")
            << u"/music_list"_s << QVariantMap{{u"libraryId"_s, 1}, {u"classifyId"_s, 4}} << false << QVariantMap{};
    }

    void argumentsAreChecked()
    {
        QFETCH(QString, route);
        QFETCH(QVariantMap, args);
        QFETCH(bool, opens);
        QFETCH(QVariantMap, given);
        LogCapture log;
        ServiceRegistry registry;
        Router router(registry);
        QList<Seen> seen;
        router.setBinding(route, fakeFactory(&seen));
        QSignalSpy pushed(&router, &Router::pushRequested);
        QCOMPARE(router.push(route, args), opens);
        // start() is not called in this test, so no first page adds an emission: the count is 1
        // when the route opens and 0 when it is refused.
        QCOMPARE(pushed.size(), opens ? 1 : 0);
        QCOMPARE(seen.size(), opens ? 1 : 0);
        if (opens) {
            QCOMPARE(seen.first().args, given);
            QCOMPARE(lastProperties(pushed).value(u"args"_s).toMap(), given);
            auto *ctr = qobject_cast<FakeCtr *>(lastProperties(pushed).value(u"controller"_s).value<QObject *>());
            QVERIFY(ctr);
            QCOMPARE(ctr->args, given);
        } else {
            // A refused push leaves no controller behind and is reported exactly once.
            QCOMPARE(registry.size(), 0);
            QCOMPARE(log.count(u"not opened"_s, LogLevel::Error), 1);
        }
    }

    void tagsOfTheTaggedRoutes()
    {
        ServiceRegistry registry;
        Router router(registry);
        QList<Seen> seen;
        router.setBinding(u"/audiobook_detail"_s, fakeFactory(&seen));
        router.setBinding(u"/audiobook_list"_s, fakeFactory(&seen));
        router.push(u"/audiobook_detail"_s, {{u"libraryId"_s, 4}, {u"audiobookId"_s, u"b-1"_s}});
        // The list's tag joins libraryId, librariesId, filterType and filter with "&"; 0 and
        // "null" fill in for an absent type and filter, so 4 and "lib" give "4&lib&0&null".
        router.push(u"/audiobook_list"_s, {{u"libraryId"_s, 4}, {u"librariesId"_s, u"lib"_s}});
        router.push(u"/audiobook_list"_s, {{u"libraryId"_s, 4},
                                           {u"librariesId"_s, u"lib"_s},
                                           {u"filter"_s, u"genres.x"_s},
                                           {u"filterType"_s, 2}});
        router.push(u"/audiobook_list"_s, {{u"libraryId"_s, 4},
                                           {u"librariesId"_s, u"lib"_s},
                                           {u"filter"_s, u"genres.x"_s},
                                           {u"filterType"_s, 3}});
        // No fake binding is set for this route, so its push adds no entry: five pushes, four
        // entries.
        router.push(u"/library"_s);
        QCOMPARE(seen.size(), 4);
        QCOMPARE(seen.at(0).tag, u"4&b-1"_s);
        QCOMPARE(seen.at(1).tag, u"4&lib&0&null"_s);
        // A narrator and a genre of the same name are two lists.
        QCOMPARE(seen.at(2).tag, u"4&lib&2&genres.x"_s);
        QCOMPARE(seen.at(3).tag, u"4&lib&3&genres.x"_s);
        QCOMPARE(seen.at(2).args.value(u"filterType"_s), QVariant(2));
    }

    void sharedTaggedControllerLivesUntilTheLastRouteCloses()
    {
        ServiceRegistry registry;
        Router router(registry);
        router.setBinding(u"/audiobook_list"_s, fakeFactory());
        QSignalSpy pushed(&router, &Router::pushRequested);
        router.start();
        const QVariantMap same{{u"libraryId"_s, 1}, {u"librariesId"_s, u"a"_s}};
        const auto controllerOfLastPush = [&] {
            return lastProperties(pushed).value(u"controller"_s).value<QObject *>();
        };
        router.push(u"/audiobook_list"_s, same);
        // A QPointer turns null when its object is destroyed, so the test can see the release
        // without touching a dead object.
        QPointer<QObject> first = controllerOfLastPush();
        // Equal arguments give an equal tag, so the second route gets the controller already
        // registered.
        router.push(u"/audiobook_list"_s, same);
        QCOMPARE(controllerOfLastPush(), first.data());
        QVariantMap filtered = same;
        filtered.insert(u"filter"_s, u"f"_s);
        router.push(u"/audiobook_list"_s, filtered);
        QPointer<QObject> other = controllerOfLastPush();
        QVERIFY(other && other != first);

        // Without a view there is no page to wait for: released on the next turn, never inside goBack.
        router.goBack(); // the filtered page
        // Still alive directly after goBack(), so a controller that calls goBack() from its own
        // method can finish that method.
        QVERIFY(other);
        QTRY_VERIFY(!other);
        QVERIFY(first);
        router.goBack();  // the second page with the shared controller
        QTest::qWait(10); // a release would come on this later turn
        QVERIFY(first);
        // Neither destroyed nor told to close, because the first route still holds it.
        QCOMPARE(qobject_cast<FakeCtr *>(first.data())->closes, 0);
        router.goBack(); // the first one
        QTRY_VERIFY(!first);
        QCOMPARE(router.depth(), 1);
    }

    // goBack() closes one thing per call, in the order snackbar, overlay, page.
    void goBackClosesTheTopmostThing()
    {
        ServiceRegistry registry;
        Router router(registry);
        QSignalSpy popped(&router, &Router::popRequested);
        QSignalSpy snackbar(&router, &Router::snackbarCloseRequested);
        QSignalSpy overlays(&router, &Router::overlayCloseRequested);
        router.start();
        router.goBack(); // nothing under the first page
        QCOMPARE(popped.size(), 0);
        QCOMPARE(router.depth(), 1);

        router.push(u"/setting"_s);
        const int dialog = router.openOverlay();
        router.setSnackbarShowing(true);
        router.goBack();
        QCOMPARE(snackbar.size(), 1);
        QCOMPARE(overlays.size(), 0);
        QCOMPARE(popped.size(), 0);
        // The router clears the flag itself; were it still set, the next goBack() would go to the
        // snackbar again and not reach the dialog.
        QVERIFY(!router.snackbarShowing());

        router.goBack();
        QCOMPARE(overlays.size(), 1);
        QCOMPARE(overlays.last().at(0).toInt(), dialog);
        QCOMPARE(popped.size(), 0);

        // A dialog closed by its own buttons is gone from the stack.
        const int popover = router.openOverlay();
        // The earlier dialog was never reported through overlayClosed(), yet the next goBack()
        // does not ask for it again: it left the stack when its close was requested. With the
        // popover reported closed, the page is next.
        router.overlayClosed(popover);
        router.goBack();
        QCOMPARE(overlays.size(), 1);
        QCOMPARE(popped.size(), 1);
        QCOMPARE(router.currentRoute(), u"/home"_s);
    }
};

TEST_CLASS(RouterTest);
#include "tst_router.moc"
