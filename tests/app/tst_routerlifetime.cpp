#include "shellrig.h"
#include "support/fixtureserver.h"
#include "support/logcapture.h"
#include "support/testregistry.h"

#include <QCoroNetworkReply>
#include <QCoroTask>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QPointer>
#include <QQuickItem>
#include <QQuickWindow>
#include <QRegularExpression>
#include <QTest>

using namespace Qt::StringLiterals;

namespace {

// What the test sees of its controllers' lives.
struct Probe
{
    Router *router = nullptr;
    QUrl answerUrl;
    int closes = 0;
    int destroyed = 0;
    // Pages of the route that still existed when a controller's close hook ran.
    int pagesAliveAtClose = 0;
    QList<QPointer<QQuickItem>> pages;
};

// A page controller as later pages have them: properties the page binds to, an intent that leaves
// its own page, and a load that awaits the network.
class LifetimeCtr : public QObject
{
    Q_OBJECT
    Q_PROPERTY(QString label READ label NOTIFY labelChanged)
    Q_PROPERTY(int answers READ answers NOTIFY labelChanged)
public:
    explicit LifetimeCtr(Probe &probe)
        : m_probe(probe)
    {
    }
    ~LifetimeCtr() override { ++m_probe.destroyed; }

    QString label() const { return m_label; }
    int answers() const { return m_answers; }

    // Leaves the page and goes on using its own state afterwards, as a save-and-close does.
    Q_INVOKABLE void leave()
    {
        m_probe.router->goBack();
        ++m_leaves;
        QString text = u"left "_s + QString::number(m_leaves);
        m_label = std::move(text);
        Q_EMIT labelChanged();
    }

    void load()
    {
        QCoro::connect(fetch(), this, [this](const QByteArray &body) {
            m_label = QString::fromUtf8(body);
            ++m_answers;
            Q_EMIT labelChanged();
        });
    }

    void onClose()
    {
        ++m_probe.closes;
        for (const auto &page : std::as_const(m_probe.pages))
            m_probe.pagesAliveAtClose += page ? 1 : 0;
    }

Q_SIGNALS:
    void labelChanged();

private:
    QCoro::Task<QByteArray> fetch()
    {
        // The reply belongs to the controller: it goes when the controller goes.
        QNetworkReply *reply = m_network.get(QNetworkRequest(m_probe.answerUrl));
        co_await qCoro(reply).waitForFinished();
        co_return reply->readAll();
    }

    Probe &m_probe;
    QNetworkAccessManager m_network{this};
    QString m_label = u"open"_s;
    int m_answers = 0;
    int m_leaves = 0;
};

// The real root view with its page stack and transitions, and the test's controllers bound.
struct Rig : ShellRig
{
    Probe probe;

    bool start()
    {
        if (!ShellRig::start())
            return false;
        probe.router = router();
        for (const QString &route : {u"/library"_s, u"/audiobook_list"_s}) {
            usePage(route, "lifetime_page.qml");
            router()->setBinding(route, [this](RouteContext &ctx) -> QObject * {
                auto *ctr = ctx.registry.registerService(std::make_unique<LifetimeCtr>(probe), ctx.tag, ctx.owner);
                if (!probe.answerUrl.isEmpty())
                    ctr->load();
                return ctr;
            });
        }
        return true;
    }

    // The page on top once it is there; its life is followed from then on.
    QQuickItem *topPage()
    {
        QQuickItem *top = waitForPage(u"lifetimePage"_s);
        if (top)
            probe.pages.append(top);
        return top;
    }
};

bool noTypeError(const LogCapture &log)
{
    return !log.allText().contains(u"TypeError"_s) && !log.allText().contains(u"of null"_s);
}

} // namespace

// Page controllers live until their page is gone: the router releases them only after the page's
// pop transition has ended and the page item is destroyed.
class RouterLifetimeTest : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    void init() { QTest::failOnWarning(QRegularExpression(u"TypeError|of null|undefined"_s)); }

    void aControllerLeavesItsOwnPage()
    {
        LogCapture log;
        Rig rig;
        QVERIFY(rig.start());
        QVERIFY(rig.router()->push(u"/library"_s));
        QQuickItem *page = rig.topPage();
        QVERIFY(page);
        auto *leave = page->findChild<QQuickItem *>(u"leaveButton"_s);
        QVERIFY(leave);
        leave->forceActiveFocus();
        QTest::keyClick(rig.window(), Qt::Key_Return);

        // The controller outlives its own call and the slide of its page.
        QCOMPARE(rig.router()->depth(), 1);
        QCOMPARE(rig.probe.closes, 0);
        QTRY_VERIFY(!rig.probe.pages.first());
        QTRY_COMPARE(rig.probe.closes, 1);
        QCOMPARE(rig.probe.destroyed, 1);
        QCOMPARE(rig.probe.pagesAliveAtClose, 0);
        QVERIFY2(noTypeError(log), qPrintable(log.allText()));
    }

    void aPageClosesWhileItsControllerAwaits_data()
    {
        QTest::addColumn<int>("delayMs");
        QTest::newRow("answer while the page slides out") << 100;
        QTest::newRow("answer after the page is gone") << 900;
    }

    void aPageClosesWhileItsControllerAwaits()
    {
        QFETCH(int, delayMs);
        LogCapture log;
        FixtureServer server;
        QVERIFY(server.listen());
        server.route("GET", u"/slow"_s, FixtureResponse::text("answered").withDelay(delayMs));
        Rig rig;
        rig.probe.answerUrl = server.url(u"/slow"_s);
        QVERIFY(rig.start());
        QVERIFY(rig.router()->push(u"/library"_s));
        QVERIFY(rig.topPage());
        QTRY_COMPARE(server.requests().size(), 1);
        rig.router()->goBack();

        QTRY_VERIFY(!rig.probe.pages.first());
        QTRY_COMPARE(rig.probe.closes, 1);
        QCOMPARE(rig.probe.pagesAliveAtClose, 0);
        // Whatever the answer's time, nothing touches the gone page or controller.
        QTest::qWait(delayMs + 200);
        QCOMPARE(rig.probe.closes, 1);
        QCOMPARE(rig.probe.destroyed, 1);
        QVERIFY2(noTypeError(log), qPrintable(log.allText()));
    }

    void aControllerSharedByTwoRoutes()
    {
        LogCapture log;
        Rig rig;
        QVERIFY(rig.start());
        const QVariantMap args{{u"libraryId"_s, 2}, {u"librariesId"_s, u"lib"_s}};
        QVERIFY(rig.router()->push(u"/audiobook_list"_s, args));
        QQuickItem *first = rig.topPage();
        QVERIFY(first);
        QVERIFY(rig.router()->push(u"/audiobook_list"_s, args));
        QQuickItem *second = rig.topPage();
        QVERIFY(second && second != first);
        QPointer<QObject> shared = first->property("controller").value<QObject *>();
        QVERIFY(shared);
        QCOMPARE(second->property("controller").value<QObject *>(), shared.data());
        QTRY_VERIFY(rig.stackIdle());

        rig.router()->goBack();
        QTRY_VERIFY(!rig.probe.pages.at(1));
        QTRY_VERIFY(rig.stackIdle());
        QTest::qWait(50);              // no close comes late
        QCOMPARE(rig.probe.closes, 0); // the first page still shows it
        QVERIFY(shared);

        rig.router()->goBack();
        QTRY_VERIFY(!rig.probe.pages.at(0));
        QTRY_COMPARE(rig.probe.closes, 1);
        QVERIFY(!shared);
        QCOMPARE(rig.probe.pagesAliveAtClose, 0);
        QVERIFY2(noTypeError(log), qPrintable(log.allText()));
    }
};

TEST_CLASS(RouterLifetimeTest);
#include "tst_routerlifetime.moc"
