#include "support/fakedanmakuserver.h"
#include "support/settledgrab.h"
#include "support/tempxdg.h"
#include "support/testregistry.h"

#include "core/http/httpclientfactory.h"
#include "core/i18n/languageservice.h"
#include "core/i18n/translate.h"
#include "core/settings/settingservice.h"
#include "player/danmaku/danmakuoption.h"
#include "player/danmaku/danmakuservice.h"
#include "player/videoplay/videoplayctr.h"
#include "player/videoplay/videoplayersettingholder.h"
#include "ui/theme/apptheme.h"
#include "ui/i18n/qmlretranslator.h"

#include <QCoroTask>
#include <QDir>
#include <QQmlComponent>
#include <QQmlEngine>
#include <QQuickItem>
#include <QQuickWindow>
#include <QTest>

#include <memory>

// Tavolen.Player and Tavolen.Ui are imported by other files of this executable.

using namespace Qt::StringLiterals;

namespace {

// Counts the times the controller's comments due now clear the screen.
struct PanelsRecordingRenderer
{
    int clears = 0;
};

// The visible item named `name` in the visual tree under `item`, or null.
QQuickItem *panelsFindItem(QQuickItem *item, const QString &name)
{
    if (!item || !item->isVisible())
        return nullptr;
    if (item->objectName() == name)
        return item;
    const QList<QQuickItem *> children = item->childItems();
    for (QQuickItem *child : children)
        if (QQuickItem *found = panelsFindItem(child, name))
            return found;
    return nullptr;
}

// The visible item named `name` anywhere in `window`, popups and list delegates included.
QQuickItem *panelsFind(QQuickWindow *window, const QString &name)
{
    return panelsFindItem(window->contentItem(), name);
}

// A fake API with three works for "Blue Harbor": one without episodes, one whose episodes have
// no comments, and one with comments for its second episode; the probe window over a player page
// controller of the video "Blue Harbor" and a service that knows this API, showing Chinese texts.
struct PanelsRig
{
    TempXdg xdg;
    SettingService settings;
    LanguageService language{&settings};
    HttpClientFactory http{&settings};
    FakeDanmakuServer api;
    std::unique_ptr<DanmakuService> service;
    PanelsRecordingRenderer renderer;
    std::unique_ptr<VideoPlayCtr> ctr;
    VideoPlayerSettingHolder *holder = nullptr;
    QQmlEngine engine;
    std::unique_ptr<QmlRetranslator> retranslator;
    std::unique_ptr<QQuickWindow> window;

    bool start()
    {
        if (!api.start())
            return false;
        QJsonObject bare = FakeDanmakuServer::anime(u"Blue Harbor 剧场版"_s, 0, u"70"_s);
        bare.insert(u"typeDescription"_s, u"剧场版"_s);
        api.addAnime(bare);
        api.addAnime(FakeDanmakuServer::anime(u"Blue Harbor <i>Quiet</i>"_s, 4, u"71"_s));
        api.addAnime(FakeDanmakuServer::anime(u"Blue Harbor: Second Voyage"_s, 12, u"72"_s));
        QJsonArray comments;
        for (int i = 0; i < 40; ++i)
            comments.append(FakeDanmakuServer::comment(i + 1, 61.5 * i, i % 3 == 0 ? 5 : 1, 0xFFFFFF,
                                                       i == 2 ? u"<b>不是粗体</b>"_s : u"第%1条弹幕"_s.arg(i + 1)));
        api.setComments(u"722"_s, comments);
        DanMuApiBean source;
        source.name = u"弹弹play"_s;
        source.url = api.baseUrl();
        settings.saveDanMuApiList({source});
        service = std::make_unique<DanmakuService>(DanmakuService::Deps{&settings, &http, nullptr});
        VideoPlayCtr::Deps deps;
        deps.settings = &settings;
        deps.danmaku = service.get();
        deps.player.settings = &settings;
        deps.player.mpvOptions = {{QByteArrayLiteral("ao"), QByteArrayLiteral("null")}};
        ctr = std::make_unique<VideoPlayCtr>(std::move(deps));
        QCoro::waitFor(ctr->initPlayer());
        holder = ctr->settingHolder();
        // Taken while the danmaku are hidden, the video starts no automatic match: the tests
        // start the one they need.
        holder->setDanmakuHidden(true);
        VideoBean video;
        video.name = u"Blue Harbor"_s;
        QCoro::waitFor(ctr->setPlayData(0, 0, video));
        holder->setDanmakuHidden(false);
        QObject::connect(ctr->dueComments(), &QAbstractItemModel::modelReset, ctr.get(), [this] { ++renderer.clears; });
        engine.addImportPath(u"qrc:/"_s);
        retranslator = std::make_unique<QmlRetranslator>(language, engine);
        QQmlComponent component(&engine, QUrl::fromLocalFile(QStringLiteral(TESTS_SOURCE_DIR "/qml/DanmakuProbe.qml")));
        QObject *made = component.createWithInitialProperties({{u"controller"_s,
                                                                QVariant::fromValue<QObject *>(ctr.get())}});
        window.reset(qobject_cast<QQuickWindow *>(made));
        if (!window) {
            qWarning() << component.errorString();
            delete made;
            return false;
        }
        return QTest::qWaitForWindowExposed(window.get());
    }

    QQuickItem *find(const QString &name) const { return panelsFind(window.get(), name); }
    void key(Qt::Key k) { QTest::keyClick(window.get(), k); }
    void shot(const QString &name)
    {
        grabSettled(window.get()).save(QDir(QCoreApplication::applicationDirPath()).filePath(name));
    }
    QStringList toasts() const { return window->property("toasts").toStringList(); }

    // Opens the menu with the keyboard; its first entry, the switch, takes the focus.
    bool openMenu()
    {
        auto *button = window->property("menuButton").value<QQuickItem *>();
        button->forceActiveFocus();
        key(Qt::Key_Return);
        QQuickItem *entry = nullptr;
        return QTest::qWaitFor([&] { return (entry = find(u"danmakuSwitchEntry"_s)) && entry->hasActiveFocus(); });
    }
    // Opens the menu and activates the entry `steps` below the switch.
    bool openEntry(int steps)
    {
        if (!openMenu())
            return false;
        for (int i = 0; i < steps; ++i)
            key(Qt::Key_Down);
        key(Qt::Key_Return);
        return true;
    }
    // The panel named `name` that the menu entry `steps` below the switch opens, or null.
    QQuickItem *openPanel(int steps, const QString &name)
    {
        QQuickItem *panel = nullptr;
        if (!openEntry(steps) || !QTest::qWaitFor([&] { return (panel = find(name)) != nullptr; }))
            return nullptr;
        return panel;
    }
};

} // namespace

// The danmaku menu and its panels in a window, driven by keys.
class DanmakuPanelsTest : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    void switchEntryFollowsTheSetting()
    {
        PanelsRig rig;
        QVERIFY(rig.start());
        QVERIFY(rig.openMenu());
        QQuickItem *entry = rig.find(u"danmakuSwitchEntry"_s);
        QCOMPARE(entry->property("label").toString(), translate(u"danmu_off"_s));
        rig.shot(u"danmaku-menu.png"_s);
        const int clears = rig.renderer.clears;
        rig.key(Qt::Key_Return);
        QTRY_COMPARE(entry->property("label").toString(), translate(u"danmu_on"_s));
        QVERIFY(rig.holder->danmakuHidden());
        QCOMPARE(rig.renderer.clears, clears + 1);
        // The menu stays open.
        QVERIFY(rig.find(u"danmakuSwitchEntry"_s));
        rig.shot(u"danmaku-menu-off.png"_s);
        // The settings entry closes the menu and opens the drawer.
        rig.key(Qt::Key_Down);
        rig.key(Qt::Key_Down);
        rig.key(Qt::Key_Down);
        rig.key(Qt::Key_Return);
        QTRY_COMPARE(rig.window->property("settingDrawerOpened").toInt(), 1);
        QTRY_VERIFY(!rig.find(u"danmakuSwitchEntry"_s));
    }

    // Opened right after the automatic match: its results at once, no request, its work marked.
    void searchAfterTheAutomaticMatch()
    {
        PanelsRig rig;
        QVERIFY(rig.start());
        QCoro::waitFor(rig.service->autoMatch(1, u"Blue Harbor"_s));
        QCOMPARE(rig.service->selectedAnime(), 2);
        const qsizetype searches = rig.api.searches().size();
        QQuickItem *panel = rig.openPanel(1, u"danmakuSearchPanel"_s);
        QVERIFY(panel);
        QQuickItem *third = nullptr;
        QTRY_VERIFY((third = rig.find(u"danmakuResult2"_s)));
        QCOMPARE(rig.api.searches().size(), searches);
        QVERIFY(third->property("selected").toBool());
        QVERIFY(!rig.find(u"danmakuResult1"_s)->property("selected").toBool());
        auto *field = panel->property("keywordField").value<QQuickItem *>();
        QCOMPARE(field->property("text").toString(), u"Blue Harbor"_s);
        // A title from the source is shown as it is written, not as markup.
        QQuickItem *second = rig.find(u"danmakuResult1"_s);
        const QList<QQuickItem *> titles = second->findChildren<QQuickItem *>(u"danmakuResultTitle"_s);
        QCOMPARE(titles.size(), 1);
        QCOMPARE(titles.at(0)->property("textFormat").toInt(), int(Qt::PlainText));
        rig.shot(u"danmaku-search-panel.png"_s);

        // A keyword of spaces sends nothing; spaces around a keyword are cut and every source is
        // asked again.
        field->setProperty("text", u"   "_s);
        auto *search = panel->property("searchButton").value<QQuickItem *>();
        search->forceActiveFocus();
        rig.key(Qt::Key_Return);
        QTest::qWait(50); // no search goes out
        QCOMPARE(rig.api.searches().size(), searches);
        field->setProperty("text", u"  Second  "_s);
        search->forceActiveFocus();
        rig.key(Qt::Key_Return);
        QTRY_COMPARE(rig.api.searches().size(), searches + 1);
        QCOMPARE(rig.api.searches().constLast().queryValue(u"anime"_s), u"Second"_s);
        QTRY_COMPARE(rig.service->resultCount(), 1);
        QTRY_VERIFY(rig.find(u"danmakuResult0"_s));
        QVERIFY(!rig.find(u"danmakuResult1"_s));
    }

    void episodeChoices()
    {
        PanelsRig rig;
        QVERIFY(rig.start());
        QVERIFY(rig.openPanel(1, u"danmakuSearchPanel"_s));
        QQuickItem *bare = nullptr;
        QTRY_VERIFY((bare = rig.find(u"danmakuResult0"_s)));
        QTRY_VERIFY(rig.find(u"danmakuResult2"_s));
        // A work without episodes.
        bare->forceActiveFocus();
        rig.key(Qt::Key_Return);
        QTRY_COMPARE(rig.toasts(), QStringList{u"查询弹幕失败"_s});
        QVERIFY(!rig.find(u"danmakuEpisodeDialog"_s));

        // An episode without comments: the panel stays open with "no danmaku found".
        rig.key(Qt::Key_Down);
        QTRY_VERIFY(rig.find(u"danmakuResult1"_s)->hasActiveFocus());
        rig.key(Qt::Key_Return);
        QQuickItem *episodes = nullptr;
        QTRY_VERIFY((episodes = rig.find(u"danmakuEpisodeDialog"_s)));
        QTRY_VERIFY(rig.find(u"danmakuEpisode0"_s) && rig.find(u"danmakuEpisode0"_s)->hasActiveFocus());
        rig.shot(u"danmaku-episode-dialog.png"_s);
        rig.key(Qt::Key_Down);
        QTRY_VERIFY(rig.find(u"danmakuEpisode1"_s)->hasActiveFocus());
        rig.key(Qt::Key_Return);
        QTRY_COMPARE(rig.toasts().size(), 2);
        QCOMPARE(rig.toasts().at(1), translate(u"no_danmu_found"_s));
        QCOMPARE(rig.window->property("loadingShown").toInt(), 1);
        QCOMPARE(rig.window->property("loadingHidden").toInt(), 1);
        QVERIFY(rig.find(u"danmakuSearchPanel"_s));
        QCOMPARE(rig.service->selectedAnime(), 1);
        QCOMPARE(rig.service->selectedEpisode(), 1);

        // The work with comments: its dialog scrolls to the selected episode (the second) after
        // 200 ms; the count is told and the panel closes.
        QTRY_VERIFY(rig.find(u"danmakuResult1"_s)->hasActiveFocus());
        rig.key(Qt::Key_Down);
        QTRY_VERIFY(rig.find(u"danmakuResult2"_s)->hasActiveFocus());
        rig.key(Qt::Key_Return);
        QTRY_VERIFY(rig.find(u"danmakuEpisode1"_s) && rig.find(u"danmakuEpisode1"_s)->hasActiveFocus());
        QVERIFY(rig.find(u"danmakuEpisode1"_s)->property("current").toBool());
        rig.key(Qt::Key_Return);
        QTRY_COMPARE(rig.toasts().size(), 3);
        QCOMPARE(rig.toasts().at(2), translate(u"danmu_count"_s, {{u"n"_s, 40}}));
        QTRY_VERIFY(!rig.find(u"danmakuSearchPanel"_s));
        QCOMPARE(rig.service->selectedAnime(), 2);
        QCOMPARE(rig.service->commentsBySecond().size(), 40);
        rig.shot(u"danmaku-search-closed.png"_s);

        // The data panel shows the match and its comments.
        QQuickItem *data = rig.openPanel(2, u"danmakuDataPanel"_s);
        QVERIFY(data);
        QVERIFY(rig.find(u"danmakuDataHeader"_s));
        QTRY_COMPARE(data->property("commentList").value<QQuickItem *>()->property("count").toInt(), 40);
        rig.shot(u"danmaku-data-panel.png"_s);
        rig.key(Qt::Key_Escape);
        QTRY_VERIFY(!rig.find(u"danmakuDataPanel"_s));
    }

    void dataPanelWithoutComments()
    {
        PanelsRig rig;
        QVERIFY(rig.start());
        QVERIFY(rig.openPanel(2, u"danmakuDataPanel"_s));
        QVERIFY(rig.find(u"emptyView"_s));
        QVERIFY(!rig.find(u"danmakuDataHeader"_s));
        QVERIFY(!rig.find(u"danmakuCommentList"_s));
        rig.shot(u"danmaku-data-empty.png"_s);
    }
};

TEST_CLASS_XVFB(DanmakuPanelsTest);

#include "tst_danmakupanels.moc"
