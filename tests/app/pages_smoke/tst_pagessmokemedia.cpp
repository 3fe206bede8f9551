#include "pages_smoke/pagewalker.h"
#include "pages_smoke/routefixtures.h"
#include "support/testregistry.h"

using namespace Qt::StringLiterals;

namespace {

// The category bar of the home tab shown (the video tab's categories, the live tab's groups, the
// audiobook tab's libraries), or nullptr when the tab has none.
QQuickItem *categoryBar(ShellRig &rig)
{
    for (QQuickItem *p = sceneItem(rig.window(), u"tabStrip"_s); p; p = p->parentItem()) {
        if (p->property("tabStrip").isValid())
            return p;
    }
    return nullptr;
}

// The bar's pill of the category `index`.
QQuickItem *tabPill(QQuickItem *bar, int index)
{
    QVariant pill;
    QMetaObject::invokeMethod(bar, "tabAt", Q_RETURN_ARG(QVariant, pill), Q_ARG(QVariant, index));
    return pill.value<QQuickItem *>();
}

// Which part of the home page a class walks: the video tab's category grids (its categories
// from the third on), or everything else (every tab, the video tab's recommendations and
// overview, every category of the other tabs). Each part of each frame is a class of its own, so
// that the four run side by side, none much longer than the others.
enum class HomePart { videoCategories, rest };
constexpr int kFirstVideoGrid = 2;

// The home page in one frame (`tv` or desktop) over a fake Emby, a served live list, a local
// folder and an audiobookshelf server of two libraries: the tabs shown in turn, and in each tab
// the categories of its category bar, as far as `part` takes them.
void walkHome(bool tv, HomePart part)
{
    SmokeMediaRig rig;
    QString error;
    QVERIFY2(rig.prepareAll(&error), qPrintable(error));
    auto *settings = rig.registry.lookup<SettingService>();
    HomeSettingBean all;
    all.show_history = true;
    all.show_library = true;
    all.show_audiobook = true;
    settings->saveHomeSetting(all);
    settings->setTvMode(tv);
    HomeCtr *home = rig.reloadHome();
    QVERIFY(home);
    const QStringList tabs = home->tabNames();
    QVERIFY2(tabs.size() >= 7, qPrintable(tabs.join(u' ')));
    waitForQuietLog();
    PageWalker walker(rig);
    // Each tab chosen as a keyboard user does: Enter on its side bar entry or chip; then each
    // category of its bar, where it has one, by Right from the one before and Enter.
    for (int i = 0; i < tabs.size(); ++i) {
        const bool video = tabs.at(i) == u"vod"_s;
        if (part == HomePart::videoCategories && !video)
            continue;
        pressOn(rig, (tv ? u"tabChip_"_s : u"sideItem_"_s) + tabs.at(i))();
        QTRY_COMPARE(home->currentIndex(), i);
        const QString name = u"/home %1 %2"_s.arg(tv ? u"tv"_s : u"desktop"_s, tabs.at(i));
        if (part == HomePart::rest)
            walker.checkShown(name);
        else
            QVERIFY(walker.waitForPageStates(name));
        const auto titles = [&rig] {
            QQuickItem *bar = categoryBar(rig);
            return bar ? bar->property("titles").toStringList() : QStringList();
        };
        if (video)
            QTRY_VERIFY2(titles().size() > 1, qPrintable(name + u": no categories"_s));
        QQuickItem *bar = categoryBar(rig);
        const QStringList categories = titles();
        for (int c = 1; c < categories.size(); ++c) {
            if (video && (c >= kFirstVideoGrid) != (part == HomePart::videoCategories))
                continue;
            QQuickItem *before = tabPill(bar, c - 1);
            QVERIFY2(before, qPrintable(name + u": no tab "_s + categories.at(c - 1)));
            before->forceActiveFocus(Qt::TabFocusReason);
            rig.key(Qt::Key_Right);
            QTRY_VERIFY2(rig.window()->activeFocusItem() == tabPill(bar, c),
                         qPrintable(name + u": Right does not reach the category "_s + categories.at(c)));
            rig.key(Qt::Key_Return);
            QTRY_COMPARE(bar->property("currentIndex").toInt(), c);
            // Numbered: the screenshot's file name keeps only Latin letters of the title.
            walker.checkShown(u"%1 %2 %3"_s.arg(name).arg(c).arg(categories.at(c)));
        }
    }
    QVERIFY2(walker.faults().isEmpty(), qPrintable(walker.report()));
}

} // namespace

class PagesSmokeHomeDesktopTest : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    void tabs() { walkHome(false, HomePart::rest); }
};

class PagesSmokeHomeDesktopVideoTest : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    void videoCategories() { walkHome(false, HomePart::videoCategories); }
};

class PagesSmokeHomeTvTest : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    void tabs() { walkHome(true, HomePart::rest); }
};

class PagesSmokeHomeTvVideoTest : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    void videoCategories() { walkHome(true, HomePart::videoCategories); }
};

// The video pages through their openers, the search page for videos and for music, and the live
// player on a served channel.
class PagesSmokeVideoTest : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    void mediaPages_data()
    {
        QTest::addColumn<int>("which");
        QTest::newRow("/videoDetail") << 0;
        QTest::newRow("/videoPlay") << 1;
        QTest::newRow("/search vod") << 2;
        QTest::newRow("/search music") << 3;
        QTest::newRow("/livePlayer") << 4;
    }
    void mediaPages()
    {
        QFETCH(int, which);
        SmokeMediaRig rig;
        QString error;
        QVERIFY2(rig.prepareAll(&error), qPrintable(error));
        PageWalker walker(rig);
        const QString name = QString::fromLatin1(QTest::currentDataTag());
        switch (which) {
        case 0:
            walker.checkPage(name, [&] { rig.openSeries(); });
            break;
        case 1:
            walker.expectFocusOnPage();
            walker.checkPage(name, [&] { rig.forcePlay(); });
            break;
        case 2:
            walker.checkPage(name, pushRoute(rig, u"/search"_s,
                                             {{u"searchType"_s, u"vod"_s}, {u"searchKey"_s, u"Arrival"_s}}));
            break;
        case 3:
            walker.checkPage(name, pushRoute(rig, u"/search"_s,
                                             {{u"searchType"_s, u"music"_s}, {u"searchKey"_s, u"晴天"_s}}));
            break;
        default:
            walker.expectFocusOnPage();
            walker.checkPage(name, [&] { QVERIFY(rig.openLive()); });
            break;
        }
        QVERIFY2(walker.faults().isEmpty(), qPrintable(walker.report()));
    }
};

TEST_CLASS_XVFB_DBUS(PagesSmokeHomeDesktopTest);
TEST_CLASS_XVFB_DBUS(PagesSmokeHomeDesktopVideoTest);
TEST_CLASS_XVFB_DBUS(PagesSmokeHomeTvTest);
TEST_CLASS_XVFB_DBUS(PagesSmokeHomeTvVideoTest);
TEST_CLASS_XVFB_DBUS(PagesSmokeVideoTest);
#include "tst_pagessmokemedia.moc"
