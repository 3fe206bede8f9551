#include "probeview.h"
#include "support/tempxdg.h"
#include "support/testregistry.h"

#include "core/settings/settingservice.h"
#include "player/videoplay/videoplayctr.h"

#include <QQmlEngine>
#include <QQmlEngineExtensionPlugin>
#include <QQuickItem>
#include <QQuickView>
#include <QTest>

#include <memory>

// Tavolen.Player is imported by the surface test's file of this executable, Tavolen.Ui by the
// player controls test's file (one import each per executable).

using namespace Qt::StringLiterals;

namespace {

// `count` episodes "E1".."E<count>" with ids "e0".., as the bars hand them to the panel.
QVariantList barsUiEpisodes(int count)
{
    QVariantList out;
    for (int i = 0; i < count; ++i)
        out.append(QVariantMap{{u"id"_s, u"e%1"_s.arg(i)}, {u"name"_s, u"E%1"_s.arg(i + 1)}});
    return out;
}

QVariantList barsUiSources(const QVariantList &episodes)
{
    return {QVariantMap{{u"name"_s, u"线路一"_s}, {u"episodes"_s, episodes}},
            QVariantMap{{u"name"_s, u"线路二"_s}, {u"episodes"_s, barsUiEpisodes(3)}}};
}

QQuickItem *barsUiItem(QObject *object, const char *name)
{
    return object ? object->property(name).value<QQuickItem *>() : nullptr;
}

// The episode panel of source `index` once its tab has been made.
QQuickItem *barsUiSourcePanel(QQuickItem *panel, int index)
{
    QVariant result;
    QMetaObject::invokeMethod(panel, "sourcePanel", Q_RETURN_ARG(QVariant, result), Q_ARG(QVariant, index));
    return result.value<QQuickItem *>();
}

QQuickItem *barsUiChip(QQuickItem *selectPanel, int displayIndex)
{
    QVariant result;
    QMetaObject::invokeMethod(selectPanel, "chipAt", Q_RETURN_ARG(QVariant, result), Q_ARG(QVariant, displayIndex));
    return result.value<QQuickItem *>();
}

QVariantList barsUiChosen(QQuickView &view)
{
    return view.rootObject()->property("chosen").toList();
}

} // namespace

// The episode drawer's panel and the bottom bar in a window, driven by keys.
class PlayerBarsUiTest : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    // Reversing twelve episodes puts the twelfth first; Enter on it plays index 11, and the
    // highlight follows the episode that plays, not the position on screen. The lists handed
    // in keep their order.
    void reversedOrderPlaysTheEpisodeShown()
    {
        const QVariantList sources = barsUiSources(barsUiEpisodes(12));
        auto view = openProbeView(u"EpisodeProbe.qml"_s, {{u"sources"_s, sources}});
        QVERIFY(view);
        QQuickItem *panel = barsUiItem(view->rootObject(), "panel");
        QQuickItem *select = nullptr;
        QTRY_VERIFY((select = barsUiSourcePanel(panel, 0)));
        QObject *panelState = select->property("panelState").value<QObject *>();
        QVERIFY(panelState->property("ascending").toBool());
        QQuickItem *order = barsUiItem(select, "orderButton");
        QVERIFY(order);
        order->forceActiveFocus();
        QTest::keyClick(view.get(), Qt::Key_Return);
        QTRY_COMPARE(panelState->property("ascending").toBool(), false);
        QCOMPARE(view->rootObject()->property("sources").toList(), sources);
        QCOMPARE(select->property("episodes").toList(), barsUiEpisodes(12));
        QCOMPARE(panelState->property("episodes").toList(), barsUiEpisodes(12));
        QQuickItem *first = nullptr;
        QTRY_VERIFY((first = barsUiChip(select, 0)));
        QCOMPARE(first->property("accessibleName").toString(), u"E12"_s);
        QVERIFY(!first->property("current").toBool());
        first->forceActiveFocus();
        QTest::keyClick(view.get(), Qt::Key_Return);
        QCOMPARE(barsUiChosen(*view), (QVariantList{QVariant(QVariantList{0, 11})}));

        view->rootObject()->setProperty("selectedEpisodeIndex", 11);
        QTRY_VERIFY((first = barsUiChip(select, 0)) && first->property("current").toBool());
        QQuickItem *last = barsUiChip(select, 11);
        QVERIFY(last);
        QCOMPARE(last->property("accessibleName").toString(), u"E1"_s);
        QVERIFY(!last->property("current").toBool());
        // The second source's panel marks nothing: it is not the source that plays.
        panel->property("tabBar").value<QObject *>()->setProperty("currentIndex", 1);
        QQuickItem *other = nullptr;
        QTRY_VERIFY((other = barsUiSourcePanel(panel, 1)));
        QQuickItem *otherChip = nullptr;
        QTRY_VERIFY((otherChip = barsUiChip(other, 0)));
        QVERIFY(!otherChip->property("current").toBool());
    }

    // Two episodes with one id: either chip plays the first of them.
    void equalIdsPlayTheFirst()
    {
        const QVariantList episodes{QVariantMap{{u"id"_s, u"x"_s}, {u"name"_s, u"第1集"_s}},
                                    QVariantMap{{u"id"_s, u"y"_s}, {u"name"_s, u"第2集"_s}},
                                    QVariantMap{{u"id"_s, u"x"_s}, {u"name"_s, u"第1集(重复)"_s}}};
        auto view = openProbeView(u"EpisodeProbe.qml"_s, {{u"sources"_s, barsUiSources(episodes)}});
        QVERIFY(view);
        QQuickItem *select = nullptr;
        QTRY_VERIFY((select = barsUiSourcePanel(barsUiItem(view->rootObject(), "panel"), 0)));
        QQuickItem *chip = nullptr;
        QTRY_VERIFY((chip = barsUiChip(select, 2)));
        chip->forceActiveFocus();
        QTest::keyClick(view.get(), Qt::Key_Return);
        QTest::keyClick(view.get(), Qt::Key_Left);
        QTest::keyClick(view.get(), Qt::Key_Return);
        QCOMPARE(barsUiChosen(*view), (QVariantList{QVariantList{0, 0}, QVariantList{0, 1}}));
    }

    void drawerWidth_data()
    {
        QTest::addColumn<int>("windowWidth");
        QTest::addColumn<double>("expected");
        QTest::newRow("1000 px") << 1000 << 460.0;
        QTest::newRow("500 px") << 500 << 400.0;
    }
    void drawerWidth()
    {
        QFETCH(int, windowWidth);
        QFETCH(double, expected);
        auto view = openProbeView(u"EpisodeProbe.qml"_s, {{u"sources"_s, barsUiSources(barsUiEpisodes(3))}},
                                  QSize(windowWidth, 600));
        QVERIFY(view);
        QQuickItem *panel = barsUiItem(view->rootObject(), "panel");
        QTRY_COMPARE(panel->width(), expected);
    }

    void noSourcesShowNoData()
    {
        auto view = openProbeView(u"EpisodeProbe.qml"_s, {});
        QVERIFY(view);
        QQuickItem *panel = barsUiItem(view->rootObject(), "panel");
        auto *empty = panel->findChild<QQuickItem *>(u"episodeListEmpty"_s);
        QVERIFY(empty && empty->isVisible());
        QCOMPARE(empty->property("text").toString(), u"noData"_s);
    }

    void fullScreenButtonOutsideTvMode_data()
    {
        QTest::addColumn<bool>("tv");
        QTest::newRow("desktop") << false;
        QTest::newRow("TV") << true;
    }
    void fullScreenButtonOutsideTvMode()
    {
        QFETCH(bool, tv);
        TempXdg xdg;
        SettingService settings;
        settings.setTvMode(tv);
        VideoPlayCtr::Deps deps;
        deps.settings = &settings;
        VideoPlayCtr ctr(std::move(deps));
        auto view = openProbeView(u"BottomBarProbe.qml"_s, {{u"controller"_s, QVariant::fromValue<QObject *>(&ctr)}});
        QVERIFY(view);
        QQuickItem *bar = barsUiItem(view->rootObject(), "bar");
        QQuickItem *fullScreen = barsUiItem(bar, "fullScreenButton");
        QVERIFY(fullScreen);
        QCOMPARE(fullScreen->isVisible(), !tv);
        // The episode-list button is there either way and opens the drawer given to the bar.
        QQuickItem *episodes = barsUiItem(bar, "episodeButton");
        episodes->forceActiveFocus();
        QTest::keyClick(view.get(), Qt::Key_Return);
        QCOMPARE(view->rootObject()->property("episodeDrawerOpened").toInt(), 1);
    }
};

TEST_CLASS_XVFB(PlayerBarsUiTest);

#include "tst_playerbarsui.moc"
