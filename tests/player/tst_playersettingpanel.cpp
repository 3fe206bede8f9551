/*
 * Drives the settings drawer's state object and the danmaku layer without a window. Most tests
 * build a page controller over stored settings, attach a PlayerSettingPanelState and read back
 * what was shown, stored and handed on. A change goes from the state to the controller's setting
 * holder, and from there to the settings service and, for danmaku options, to the DanmakuView
 * inside the QML layer. SettingPanelRig owns the settings that these objects share, so it is
 * declared first and outlives each page. A test that needs special settings stores them before it
 * asks for the page.
 */
#include "support/tempxdg.h"
#include "support/testregistry.h"

#include "core/settings/settingservice.h"
#include "player/danmaku/danmakuview.h"
#include "player/videoplay/playersettingpanelstate.h"
#include "player/videoplay/videoplayctr.h"
#include "player/videoplay/videoplayersettingholder.h"

#include <QJsonDocument>
#include <QJsonObject>
#include <QCoroTask>
#include <QPointer>
#include <QQmlComponent>
#include <QQmlEngine>
#include <QQuickItem>
#include <QSignalSpy>
#include <QTest>

#include <memory>

using namespace Qt::StringLiterals;

namespace {

// The page's danmaku layer over `ctr`, without a window.
std::unique_ptr<QObject> settingPanelLayer(QQmlEngine &engine, VideoPlayCtr *ctr)
{
    engine.addImportPath(u"qrc:/"_s);
    QQmlComponent component(&engine);
    // The QML source is inline; the URL only names it in error messages and serves as the base for
    // relative paths.
    component.setData("import QtQuick\nimport Tavolen.Player\nDanmakuLayer { width: 640; height: 300 }",
                      QUrl::fromLocalFile(QStringLiteral(TESTS_SOURCE_DIR "/qml/DanmakuLayerProbe.qml")));
    // The controller is set as an initial property, so the layer's bindings see it from their
    // first evaluation. The new object has no parent, so the caller owns it and must destroy it
    // before the engine, which is why callers declare the engine first.
    std::unique_ptr<QObject> layer(component.createWithInitialProperties({{u"controller"_s,
                                                                           QVariant::fromValue<QObject *>(ctr)}}));
    // A null layer is returned as it is, and callers check it; the warning puts the QML errors
    // into the test log.
    if (!layer)
        qWarning() << component.errorString();
    return layer;
}

// Records each option the page's danmaku renderer takes.
struct SettingPanelRecorder
{
    // One entry per optionChanged signal, in order, so the size counts the handovers and last() is
    // the newest option.
    QList<DanmakuOption> options;
    void watch(DanmakuView *view)
    {
        // An option the view already had before this call is not recorded, so counting starts at
        // zero here. The view is the context object, so the connection ends with it; the lambda
        // holds this recorder's address, so the recorder must not be moved while it watches.
        QObject::connect(view, &DanmakuView::optionChanged, view, [this, view] { options.append(view->option()); });
    }
};

// A player page controller over fresh settings, prepared as the opener prepares it.
struct SettingPanelRig
{
    // Declared before the settings, so it is set up before the service exists and torn down after
    // it is gone.
    TempXdg xdg;
    SettingService settings;

    // The page and its player both get a raw pointer to the rig's settings, so the returned
    // controller must be destroyed before the rig. Several pages can be made in turn over the same
    // settings.
    std::unique_ptr<VideoPlayCtr> page()
    {
        VideoPlayCtr::Deps deps;
        deps.settings = &settings;
        deps.player.settings = &settings;
        // mpv's null audio output needs no sound device and plays nothing aloud.
        deps.player.mpvOptions = {{QByteArrayLiteral("ao"), QByteArrayLiteral("null")}};
        auto ctr = std::make_unique<VideoPlayCtr>(std::move(deps));
        // Runs the event loop until the coroutine has finished, so callers can use ctr->player()
        // right away.
        QCoro::waitFor(ctr->initPlayer());
        return ctr;
    }

    // Stores `json` (nested or flat keys) as the player settings.
    void store(const QByteArray &json)
    {
        // Keys left out take the bean's defaults: with `{}` the speed starts at 1.0 and the letter
        // spacing at 0.6. Text that does not parse to an object gives an empty one, so a typo in a
        // row would quietly test the defaults.
        settings.saveVideoPlayerSetting(VideoPlayerSettingBean::fromJson(QJsonDocument::fromJson(json).object()));
    }
};

} // namespace

// The settings drawer's rows: limits, rounding, what is stored and what reaches the renderer.
class PlayerSettingPanelStateTest : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    // A row stores a record, taps one button several times and lists the value after each tap.
    // `values` needs exactly `taps` entries, because steps() compares the whole list.
    void steps_data()
    {
        using S = PlayerSettingPanelState;
        QTest::addColumn<QByteArray>("stored");
        // The row number also serves as the index into texts().
        QTest::addColumn<int>("row");
        QTest::addColumn<int>("direction");
        QTest::addColumn<int>("taps");
        // The value after each tap, and the text shown at the end.
        QTest::addColumn<QList<double>>("values");
        QTest::addColumn<QString>("shown");
        QTest::newRow("speed 0.5: minus does nothing")
            << QByteArray(R"({"speed":0.5})") << int(S::Speed) << -1 << 1 << QList<double>{0.5} << u"0.5"_s;
        QTest::newRow("speed 10: plus does nothing")
            << QByteArray(R"({"speed":10})") << int(S::Speed) << 1 << 1 << QList<double>{10} << u"10.0"_s;
        QTest::newRow("speed 1.0, five plus")
            << QByteArray("{}") << int(S::Speed) << 1 << 5 << QList<double>{1.5, 2, 2.5, 3, 3.5} << u"3.5"_s;
        // A stored value beyond the limit is not pulled back: plus leaves 12 at 12 instead of
        // setting it to 10.
        QTest::newRow("stored speed 12 only goes down")
            << QByteArray(R"({"speed":12})") << int(S::Speed) << 1 << 1 << QList<double>{12} << u"12.0"_s;
        // From the default 0.6 each tap takes 0.2 away, and the fourth finds 0.0 and stays there.
        QTest::newRow("letter spacing 0.6, four minus")
            << QByteArray("{}") << int(S::LetterSpacing) << -1 << 4 << QList<double>{0.4, 0.2, 0.0, 0.0} << u"0.0"_s;
        // Each expected value is one division, not a running sum: i = 3 gives 6 / 10.0 = 0.6,
        // while adding 0.2 three times gives 0.6000000000000001. The twentieth is 40 / 10.0 = 4.0,
        // the upper limit.
        QList<double> up;
        for (int i = 1; i <= 20; ++i)
            up.append(i * 2 / 10.0);
        QTest::newRow("letter spacing 0.0, twenty plus")
            << QByteArray(R"({"subtitleLetterSpacing":0})") << int(S::LetterSpacing) << 1 << 20 << up << u"4.0"_s;
        QTest::newRow("word spacing stops at 4.0")
            << QByteArray(R"({"subtitleWordSpacing":3.8})") << int(S::WordSpacing) << 1 << 2 << QList<double>{4.0, 4.0}
            << u"4.0"_s;
        QTest::newRow("subtitle font size stops at 80")
            << QByteArray(R"({"subtitleFontSize":79})") << int(S::SubtitleFontSize) << 1 << 2 << QList<double>{80, 80}
            << u"80.0"_s;
        // Intro and outro together may take at most 600 seconds. With 590 for the outro the intro
        // has 600 - 590 = 10 left, so 8 goes to 9, then 10, and stays.
        QTest::newRow("jumpEnd 590: skip_intro stops at 10")
            << QByteArray(R"({"jumpStart":8,"jumpEnd":590})") << int(S::SkipIntro) << 1 << 4
            << QList<double>{9, 10, 10, 10} << u"10s"_s;
        QTest::newRow("skip_intro minus stops at 0")
            << QByteArray(R"({"jumpStart":1})") << int(S::SkipIntro) << -1 << 2 << QList<double>{0, 0} << u"0s"_s;
        // The same sum seen from the other side: 600 - 570 = 30, so 28 goes to 29, then 30, and
        // stays.
        QTest::newRow("jumpStart 570: skip_outro stops at 30")
            << QByteArray(R"({"jumpStart":570,"jumpEnd":28})") << int(S::SkipOutro) << 1 << 4
            << QList<double>{29, 30, 30, 30} << u"30s"_s;
        // The stored value keeps its fraction, 12.7 + 1 = 13.7, while the text cuts it off;
        // rounding would show 14s.
        QTest::newRow("skip values show whole seconds")
            << QByteArray(R"({"jumpEnd":12.7})") << int(S::SkipOutro) << 1 << 1 << QList<double>{13.7} << u"13s"_s;
        QTest::newRow("area 0.1 stays on minus") << QByteArray(R"({"danMuArea":0.1})") << int(S::DanmakuArea) << -1 << 2
                                                 << QList<double>{0.1, 0.1} << u"0.1"_s;
        QTest::newRow("area 1.0: plus does nothing")
            << QByteArray("{}") << int(S::DanmakuArea) << 1 << 1 << QList<double>{1.0} << u"1.0"_s;
        QTest::newRow("area 0.7 up to 1.0") << QByteArray(R"({"danMuArea":0.7})") << int(S::DanmakuArea) << 1 << 4
                                            << QList<double>{0.8, 0.9, 1.0, 1.0} << u"1.0"_s;
        // The weight is shown as a whole number, "8", unlike the other danmaku rows here, which
        // show a decimal.
        QTest::newRow("weight 8 stays on plus") << QByteArray(R"({"danMuFontWeight":8})") << int(S::DanmakuFontWeight)
                                                << 1 << 1 << QList<double>{8} << u"8"_s;
        QTest::newRow("weight 4 reaches 8 in four")
            << QByteArray("{}") << int(S::DanmakuFontWeight) << 1 << 5 << QList<double>{5, 6, 7, 8, 8} << u"8"_s;
        QTest::newRow("weight stops at 1 going down")
            << QByteArray(R"({"danMuFontWeight":2})") << int(S::DanmakuFontWeight) << -1 << 2 << QList<double>{1, 1}
            << u"1"_s;
        QTest::newRow("opacity 1.0, three minus")
            << QByteArray("{}") << int(S::DanmakuOpacity) << -1 << 3 << QList<double>{0.9, 0.8, 0.7} << u"0.7"_s;
        QTest::newRow("danmaku font size stops at 10")
            << QByteArray(R"({"danMuFontSize":11})") << int(S::DanmakuFontSize) << -1 << 2 << QList<double>{10, 10}
            << u"10.0"_s;
        QTest::newRow("duration stops at 20") << QByteArray(R"({"danMuDuration":19})") << int(S::DanmakuDuration) << 1
                                              << 2 << QList<double>{20, 20} << u"20.0"_s;
        QTest::newRow("duration stops at 1") << QByteArray(R"({"danMuDuration":2})") << int(S::DanmakuDuration) << -1
                                             << 2 << QList<double>{1, 1} << u"1.0"_s;
    }
    // Each tap is applied to the holder and saved at once: the stored record follows every value
    // exactly (0.6 - 0.2 stores 0.4, not 0.39999999999999997).
    void steps()
    {
        QFETCH(QByteArray, stored);
        QFETCH(int, row);
        QFETCH(int, direction);
        QFETCH(int, taps);
        QFETCH(QList<double>, values);
        QFETCH(QString, shown);
        SettingPanelRig rig;
        rig.store(stored);
        // Made after store(), so the page starts from the row's record.
        const auto ctr = rig.page();
        PlayerSettingPanelState state;
        state.setController(ctr.get());
        QList<double> seen;
        for (int i = 0; i < taps; ++i) {
            state.step(row, direction);
            seen.append(state.value(row));
            // Saved at once, the whole record.
            VideoPlayerSettingHolder reader(&rig.settings);
            // A second holder loads from the service, so the comparison is with what was stored
            // and not with the page's own copy. It runs after each tap, so a save put off until
            // the last one would fail.
            reader.load();
            QCOMPARE(reader.settings(), ctr->settingHolder()->settings());
        }
        QCOMPARE(seen, values);
        QCOMPARE(state.texts().at(row), shown);
        // The speed is set on the page's player too.
        if (row == PlayerSettingPanelState::Speed)
            QTRY_COMPARE(ctr->player()->value().speed(), values.last());
    }

    // The end thumb at 540 leaves 60 s for the outro; the start thumb gives the intro.
    void rangeSliderSetsTheSkip()
    {
        SettingPanelRig rig;
        const auto ctr = rig.page();
        PlayerSettingPanelState state;
        state.setController(ctr.get());
        // The arguments are thumb positions on a 600-second scale, not lengths: the intro is the
        // start position itself, 45, and the outro is 600 - 540 = 60.
        state.setSkipRange(45, 540);
        QCOMPARE(state.jumpStart(), 45.0);
        QCOMPARE(state.jumpEnd(), 60.0);
        QCOMPARE(rig.settings.getVideoPlayerSetting().jumpEnd, 60.0);
        QCOMPARE(state.texts().at(PlayerSettingPanelState::SkipOutro), u"60s"_s);
    }

    // "scroll_danmu" off stores hideScroll and hands the renderer the option at once; on again
    // stores false and hands it over with scrolling shown. The other switches likewise.
    void switchesReachTheRenderer()
    {
        SettingPanelRig rig;
        const auto ctr = rig.page();
        QQmlEngine engine;
        const std::unique_ptr<QObject> layer = settingPanelLayer(engine, ctr.get());
        QVERIFY(layer);
        SettingPanelRecorder renderer;
        // Watched only after the layer is built, so the option it got while loading is not counted
        // below.
        renderer.watch(layer->findChild<DanmakuView *>(u"danmakuView"_s));
        PlayerSettingPanelState state;
        state.setController(ctr.get());
        QVERIFY(state.showScroll());
        // The state speaks of showing while the record and the option speak of hiding, so the
        // value is inverted on its way: false here is stored as hideScroll true.
        state.setShowScroll(false);
        QVERIFY(!state.showScroll());
        QVERIFY(rig.settings.getVideoPlayerSetting().danMu->hideScroll);
        // One switch gives exactly one handover, not one per changed or saved field.
        QCOMPARE(renderer.options.size(), 1);
        QVERIFY(renderer.options.last().hideScroll);
        state.setShowScroll(true);
        QVERIFY(!rig.settings.getVideoPlayerSetting().danMu->hideScroll);
        QVERIFY(!renderer.options.last().hideScroll);

        state.setShowTop(false);
        state.setShowBottom(false);
        // Massive mode is not inverted: false is stored as false.
        state.setMassiveMode(false);
        // Each handover carries the complete option, so the last one shows all three switches
        // together, with scrolling still shown from before.
        const DanmakuOption last = renderer.options.last();
        QVERIFY(last.hideTop && last.hideBottom && !last.massiveMode && !last.hideScroll);
        // Copied out, because the record it is read from is a temporary that ends with this
        // statement.
        const DanmakuSettingBean saved = *rig.settings.getVideoPlayerSetting().danMu;
        QVERIFY(saved.hideTop && saved.hideBottom && !saved.massiveMode);
        // A style step reaches the renderer the same way.
        state.step(PlayerSettingPanelState::DanmakuFontSize, 1);
        // One step of 1 above the default size of 20.
        QCOMPARE(renderer.options.last().fontSize, 21.0);
    }

    // The values set on one page are where the next page starts.
    void secondPageStartsWithTheChanges()
    {
        // The rig outlives both pages. The inner scope destroys the first page before the second
        // is made, so the values can only come through the settings service.
        SettingPanelRig rig;
        {
            const auto first = rig.page();
            PlayerSettingPanelState state;
            state.setController(first.get());
            state.step(PlayerSettingPanelState::Speed, 1);
            state.step(PlayerSettingPanelState::LetterSpacing, -1);
            state.step(PlayerSettingPanelState::DanmakuOpacity, -1);
            state.step(PlayerSettingPanelState::DanmakuDuration, 1);
            // 500 is the end thumb's position, so the outro becomes 600 - 500 = 100, the value
            // expected from the second page.
            state.setSkipRange(30, 500);
            state.setShowTop(false);
        }
        const auto second = rig.page();
        PlayerSettingPanelState state;
        state.setController(second.get());
        QCOMPARE(state.texts().at(PlayerSettingPanelState::Speed), u"1.5"_s);
        QCOMPARE(state.texts().at(PlayerSettingPanelState::LetterSpacing), u"0.4"_s);
        QCOMPARE(state.texts().at(PlayerSettingPanelState::DanmakuOpacity), u"0.9"_s);
        QCOMPARE(state.texts().at(PlayerSettingPanelState::DanmakuDuration), u"11.0"_s);
        QCOMPARE(state.jumpStart(), 30.0);
        QCOMPARE(state.jumpEnd(), 100.0);
        QVERIFY(!state.showTop());
        // Polled, because the player may take the speed a little after the page is ready.
        QTRY_COMPARE(second->player()->value().speed(), 1.5);
        // The renderer option of the new page carries the style.
        QCOMPARE(second->settingHolder()->danmakuOption().opacity, 0.9);
        QCOMPARE(second->settingHolder()->danmakuOption().duration, 11.0);
        QVERIFY(second->settingHolder()->danmakuOption().hideTop);
    }

    // A whole number gets one decimal, so 16 reads "16.0", but further decimals are kept: 0.25 is
    // not cut to one place.
    void decimalText_data()
    {
        QTest::addColumn<double>("value");
        QTest::addColumn<QString>("text");
        QTest::newRow("1") << 1.0 << u"1.0"_s;
        QTest::newRow("0.6") << 0.6 << u"0.6"_s;
        QTest::newRow("16") << 16.0 << u"16.0"_s;
        QTest::newRow("0.25") << 0.25 << u"0.25"_s;
        QTest::newRow("0") << 0.0 << u"0.0"_s;
    }
    void decimalText()
    {
        QFETCH(double, value);
        QFETCH(QString, text);
        QCOMPARE(PlayerSettingPanelState::decimalText(value), text);
    }
};

// The danmaku layer binds its renderer to the page controller's comments due now and its setting
// holder's option; a layer that goes leaves the controller working.
class DanmakuLayerTest : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    void handsTheRendererToThePage()
    {
        SettingPanelRig rig;
        // Uses the nested form of the danmaku keys, where the step rows use the flat one.
        rig.store(R"({"danMu":{"fontSize":26,"hideBottom":true}})");
        const auto ctr = rig.page();
        QQmlEngine engine;
        std::unique_ptr<QObject> layer = settingPanelLayer(engine, ctr.get());
        QVERIFY(layer);
        // The layer owns the view, so this pointer is valid only until layer.reset() below.
        auto *view = layer->findChild<DanmakuView *>(u"danmakuView"_s);
        QVERIFY(view);
        // A disabled item takes no mouse or touch input, so the layer does not catch what is meant
        // for the controls around it.
        QVERIFY(!qobject_cast<QQuickItem *>(layer.get())->isEnabled());
        // The view must hold the controller's own model, not a copy, or comments set later would
        // not reach it.
        QCOMPARE(view->comments(), ctr->dueComments());
        // Nothing plays yet.
        QVERIFY(view->isPaused());
        QCOMPARE(view->option(), ctr->settingHolder()->danmakuOption());
        QCOMPARE(view->option().fontSize, 26.0);
        // Not in the stored record, so this is the default coming through the same path.
        QCOMPARE(view->option().strokeWidth, 1.0);

        // Changing the holder alone is enough: the binding passes the new option on with no call
        // to the view.
        ctr->settingHolder()->setDanmakuFontSize(30);
        QCOMPARE(view->option().fontSize, 30.0);
        view->addItem(DanmakuContentItem{u"hi"_s, Qt::yellow, DanmakuItemType::Scroll});
        QCOMPARE(view->shownCount(), 1);
        // Hiding also clears what is already on screen, so the count drops from 1 to 0.
        ctr->settingHolder()->setDanmakuHidden(true);
        QCOMPARE(view->shownCount(), 0);

        // From here no view listens. Setting a due comment and showing danmaku again must still
        // work on the controller alone, and the model must end with no rows.
        layer.reset();
        ctr->dueComments()->setDue({DanmakuContentItem{u"late"_s, Qt::red, DanmakuItemType::Top}});
        ctr->settingHolder()->setDanmakuHidden(false);
        QCOMPARE(ctr->dueComments()->rowCount(), 0);
    }
};

TEST_CLASS(PlayerSettingPanelStateTest);
TEST_CLASS(DanmakuLayerTest);

#include "tst_playersettingpanel.moc"
