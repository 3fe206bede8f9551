/*
 * Drives the home settings page and the source list pages in a real window through key and mouse
 * events, then checks both what the items show and what SettingService has stored. Each test
 * builds its own SubpageUiRig, starts the window, pushes a route and waits for the page by its
 * object name. From there a test is one continuous session: each step relies on the focus, list
 * order and toasts left by the steps before it, so steps can't be reordered freely. Results that
 * arrive later are polled with the QTRY macros, while fixed waits stand where the expected result
 * is that nothing happens.
 */
#include "shellrig.h"
#include "core/i18n/languageservice.h"
#include "core/settings/settingservice.h"
#include "support/testregistry.h"
#include "ui/shell/toastservice.h"

#include <QSignalSpy>

using namespace Qt::StringLiterals;

namespace {

struct SubpageUiRig : WindowRig
{
    // The lookup result is dereferenced unchecked, so the service must be registered by then; the
    // tests call this only after startAndShow() has succeeded.
    SettingService &settings() { return *registry.lookup<SettingService>(); }

    // Keys go to the window, which hands them to whatever item has the active focus, so the target
    // field must be focused first. A character outside Latin-1 becomes 0 here, which is why the
    // typed names and addresses are plain ASCII.
    void type(const QString &text)
    {
        for (const QChar c : text)
            QTest::keyClick(window(), c.toLatin1());
    }

    // The visible item named `name` that holds the active focus (or contains it).
    bool focusIn(const QString &name) const
    {
        QQuickItem *f = window()->activeFocusItem();
        // Walks up the visual parents, so a field wrapper matches when the input inside it holds
        // the focus. With no focus item the loop is skipped and the answer is false.
        for (QQuickItem *i = f; i; i = i->parentItem()) {
            if (i->objectName() == name)
                return true;
        }
        return false;
    }

    // The add and edit dialogs of all the source pages share this object name, so a null result is
    // how the tests see that no dialog is open.
    QQuickItem *dialog() const { return sceneItem(window(), u"apiSourceEditDialog"_s); }

    // Clicks the window at a point of the dim layer, outside any dialog.
    void clickOutside() { QTest::mouseClick(window(), Qt::LeftButton, {}, QPoint(8, window()->height() - 8)); }
};

} // namespace

// The home settings page and the source list pages in the real window, driven by keys.
class SettingSubpagesUiTest : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    void homeSettingsByKeyboard()
    {
        SubpageUiRig rig;
        QVERIFY(rig.startAndShow());
        QVERIFY(rig.waitForPage(u"homePage"_s));
        QVERIFY(rig.router()->push(u"/homeSetting"_s));
        QQuickItem *page = rig.waitForPage(u"homeSettingPage"_s);
        QVERIFY(page);
        QTRY_COMPARE(rig.focusedName(), u"推荐"_s);
        rig.shot(u"home-setting.png"_s);

        // Down to "vod", Enter switches it off; then "live" off; "music" would leave one tab.
        rig.key(Qt::Key_Down);
        QTRY_COMPARE(rig.focusedName(), u"点播"_s);
        rig.key(Qt::Key_Return);
        // Waiting on the stored value, not on the switch, proves that the row writes its change
        // through before the next key is sent.
        QTRY_VERIFY(!rig.settings().getHomeSetting().show_vod);
        rig.key(Qt::Key_Down);
        QTRY_COMPARE(rig.focusedName(), u"直播"_s);
        rig.key(Qt::Key_Return);
        QTRY_VERIFY(!rig.settings().getHomeSetting().show_live);
        rig.key(Qt::Key_Down);
        QTRY_COMPARE(rig.focusedName(), u"音乐"_s);
        rig.key(Qt::Key_Return);
        // The whole toast list is compared, so this also proves that the two accepted switches
        // before it raised no toast.
        QTRY_COMPARE(rig.toasts, QStringList{u"至少开启两个Tab"_s});
        // A refused change must leave both sides alone: the stored setting here and the row's own
        // switch in the next check.
        QVERIFY(rig.settings().getHomeSetting().show_music);
        QVERIFY(sceneItem(rig.window(), u"homeSetting_music"_s)->property("value").toBool());
        // A mouse click on a row's switch goes through the same rule.
        QQuickItem *history = sceneItem(rig.window(), u"homeSetting_history"_s);
        // The point lies 40 pixels in from the row's right edge at half its height, where the
        // switch is; mapToScene turns it into the window coordinates that mouseClick takes.
        QTest::mouseClick(rig.window(), Qt::LeftButton, {},
                          history->mapToScene(QPointF(history->width() - 40, history->height() / 2)).toPoint());
        QTRY_VERIFY(rig.settings().getHomeSetting().show_history);
        rig.shot(u"home-setting-refused.png"_s);

        // Nothing is compared while English is on: the switch serves the picture and is undone
        // before the page is left.
        rig.registry.lookup<LanguageService>()->setLanguage(u"en_US"_s);
        rig.shot(u"home-setting-en.png"_s);
        rig.registry.lookup<LanguageService>()->setLanguage(u"zh_CN"_s);

        rig.key(Qt::Key_Escape);
        QVERIFY(rig.waitForPage(u"homePage"_s));
    }

    void danmakuPageAndItsDialogs()
    {
        SubpageUiRig rig;
        QVERIFY(rig.startAndShow());
        // Written as raw JSON so that the second entry can lack a "type", which the page then
        // treats as type 0. This happens before the route is pushed, so the page finds both
        // entries when it opens.
        rig.settings().store()->setValue(
            u"danmu_apis"_s,
            u"[{\"name\":\"弹弹镜像\",\"url\":\"https://danmu.example\",\"type\":1},{\"name\":\"导入的源\",\"url\":\"http://read.example\"}]"_s);
        QVERIFY(rig.waitForPage(u"homePage"_s));
        QVERIFY(rig.router()->push(u"/danMuApi"_s));
        QQuickItem *page = rig.waitForPage(u"danMuApiPage"_s);
        QVERIFY(page);
        QQuickItem *list = sceneItem(rig.window(), u"apiSourceList"_s);
        QTRY_COMPARE(list->property("count").toInt(), 2);
        QVERIFY(sceneItem(rig.window(), u"apiSourceTips"_s));
        QTRY_COMPARE(rig.focusedName(), u"弹弹镜像"_s);
        rig.shot(u"danmu-page.png"_s);

        // The imported row (type 0) opens nothing.
        rig.key(Qt::Key_Down);
        QTRY_COMPARE(rig.focusedName(), u"导入的源"_s);
        rig.key(Qt::Key_Return);
        // A fixed wait is needed: polling for "no dialog" would succeed at once and miss one that
        // opens late.
        QTest::qWait(300); // no dialog opens
        QVERIFY(!rig.dialog());

        // The first row's dialog: Back closes only the dialog.
        rig.key(Qt::Key_Up);
        QTRY_COMPARE(rig.focusedName(), u"弹弹镜像"_s);
        rig.key(Qt::Key_Return);
        QTRY_VERIFY(rig.dialog());
        // The delete button tells the edit dialog from the add dialog, which is checked below to
        // have none.
        QVERIFY(sceneItem(rig.window(), u"deleteButton"_s));
        QVERIFY(!sceneItem(rig.window(), u"field_userAgent"_s));
        QCOMPARE(sceneItem(rig.window(), u"field_url"_s)->property("text").toString(), u"https://danmu.example"_s);
        // The cursor waits in the name.
        QTRY_COMPARE(rig.window()->activeFocusItem(),
                     sceneItem(rig.window(), u"field_name"_s)->property("field").value<QQuickItem *>());
        // Each field's icon sits level with its input box.
        for (const QString &name : {u"field_name"_s, u"field_url"_s}) {
            QQuickItem *field = sceneItem(rig.window(), name);
            auto *input = field->property("field").value<QQuickItem *>();
            QQuickItem *icon = nullptr;
            // Both fields have an icon of the same object name, so the one inside this field is
            // picked by ancestry.
            for (QQuickItem *i : sceneItems(rig.window(), u"fieldIcon"_s))
                if (field->isAncestorOf(i))
                    icon = i;
            QVERIFY(icon && input);
            // The icon and the input have different parents, so their middles are compared in
            // scene coordinates. Middles at 120.5 and 121 pass; a gap of 2 or more fails.
            const qreal iconMid = icon->mapToScene(QPointF(0, icon->height() / 2)).y();
            const qreal inputMid = input->mapToScene(QPointF(0, input->height() / 2)).y();
            QVERIFY2(qAbs(iconMid - inputMid) < 2,
                     qPrintable(u"%1: icon at %2, box at %3"_s.arg(name).arg(iconMid).arg(inputMid)));
        }
        rig.shot(u"danmu-edit-dialog.png"_s);
        rig.key(Qt::Key_Escape);
        QTRY_VERIFY(!rig.dialog());
        // Compares item pointers: the same page instance is still current, so Escape was not also
        // taken as leaving the page.
        QCOMPARE(rig.currentPage(), page);
        // A tap outside closes a row's dialog without changes.
        rig.key(Qt::Key_Return);
        QTRY_VERIFY(rig.dialog());
        rig.clickOutside();
        QTRY_VERIFY(!rig.dialog());
        QCOMPARE(rig.settings().getDanMuApiList().size(), 2);
        QVERIFY(rig.toasts.isEmpty());

        // The add dialog from the title bar's button; a tap outside leaves it open.
        QQuickItem *add = sceneItem(rig.window(), u"addButton"_s);
        add->forceActiveFocus();
        rig.key(Qt::Key_Return);
        QTRY_VERIFY(rig.dialog());
        QVERIFY(!sceneItem(rig.window(), u"deleteButton"_s));
        rig.clickOutside();
        QTest::qWait(300); // the dialog does not close
        QVERIFY(rig.dialog());
        QTRY_VERIFY(rig.focusIn(u"field_name"_s));
        // "sure" with empty fields: both complaints, nothing stored.
        QQuickItem *sure = sceneItem(rig.window(), u"sureButton"_s);
        sure->forceActiveFocus();
        rig.key(Qt::Key_Return);
        QTRY_COMPARE(sceneItem(rig.window(), u"field_name"_s)->property("errorText").toString(), u"请输入名称"_s);
        QCOMPARE(sceneItem(rig.window(), u"field_url"_s)->property("errorText").toString(), u"请输入服务器地址"_s);
        rig.shot(u"danmu-add-errors.png"_s);
        sceneItem(rig.window(), u"field_name"_s)->property("field").value<QQuickItem *>()->forceActiveFocus();
        rig.type(u"Mine"_s);
        // The complaint goes away while typing, without another press of "sure".
        QTRY_COMPARE(sceneItem(rig.window(), u"field_name"_s)->property("errorText").toString(), QString());
        rig.key(Qt::Key_Down);
        QTRY_VERIFY(rig.focusIn(u"field_url"_s));
        rig.type(u"ftp://x"_s);
        QTRY_COMPARE(sceneItem(rig.window(), u"field_url"_s)->property("errorText").toString(), u"服务器地址不合法"_s);
        QQuickItem *urlInput = sceneItem(rig.window(), u"field_url"_s)->property("field").value<QQuickItem *>();
        urlInput->setProperty("text", QString());
        urlInput->forceActiveFocus();
        rig.type(u"http://127.0.0.1:9/dm//"_s);
        sure->forceActiveFocus();
        rig.key(Qt::Key_Return);
        QTRY_VERIFY(!rig.dialog());
        QCOMPARE(rig.toasts, QStringList{u"添加成功"_s});
        QTRY_COMPARE(list->property("count").toInt(), 3);
        // The page stored the list it shows: the imported row too, the slashes gone.
        const QList<DanMuApiBean> stored = rig.settings().getDanMuApiList();
        QCOMPARE(stored.size(), 3);
        // The new entry is appended with type 1, unlike the imported row.
        QCOMPARE(stored.last(), (DanMuApiBean{u"Mine"_s, u"http://127.0.0.1:9/dm"_s, 1}));

        // Delete from the row's dialog.
        QQuickItem *first = sceneItems(rig.window(), u"apiSourceRow"_s).first();
        first->forceActiveFocus();
        rig.key(Qt::Key_Return);
        QTRY_VERIFY(rig.dialog());
        sceneItem(rig.window(), u"deleteButton"_s)->forceActiveFocus();
        rig.key(Qt::Key_Return);
        QTRY_VERIFY(!rig.dialog());
        // Only the last toast is compared, since the one from adding is still in the list.
        QCOMPARE(rig.toasts.last(), u"删除成功"_s);
        QTRY_COMPARE(list->property("count").toInt(), 2);
        QCOMPARE(rig.settings().getDanMuApiList().first().url, u"http://read.example"_s);
    }

    void epgAndCmsPages()
    {
        SubpageUiRig rig;
        QVERIFY(rig.startAndShow());
        rig.settings().saveEpgApiList({EpgApiBean{u"央视节目单"_s, u"http://127.0.0.1:9/e.xml"_s, 1}});
        // Three distinct names make each later order unambiguous; the second entry has an empty
        // user agent.
        rig.settings().saveCmsParseApiList({CmsParseApiBean{u"解析一"_s, u"http://127.0.0.1:9/a?url="_s,
                                                            u"Mozilla/5.0 (X11; Linux x86_64)"_s},
                                            CmsParseApiBean{u"解析二"_s, u"http://127.0.0.1:9/b/"_s, {}},
                                            CmsParseApiBean{u"解析三"_s, u"http://127.0.0.1:9/c="_s, u"okhttp/4.9"_s}});
        QVERIFY(rig.waitForPage(u"homePage"_s));

        QVERIFY(rig.router()->push(u"/epgApi"_s));
        QVERIFY(rig.waitForPage(u"epgApiPage"_s));
        QVERIFY(!sceneItem(rig.window(), u"apiSourceTips"_s));
        QTRY_COMPARE(rig.focusedName(), u"央视节目单"_s);
        rig.shot(u"epg-page.png"_s);
        rig.key(Qt::Key_Return);
        QTRY_VERIFY(rig.dialog());
        rig.shot(u"epg-edit-dialog.png"_s);
        rig.key(Qt::Key_Escape);
        QTRY_VERIFY(!rig.dialog());
        // The first Escape closed the dialog, and this one leaves the page.
        rig.key(Qt::Key_Escape);
        QVERIFY(rig.waitForPage(u"homePage"_s));

        QVERIFY(rig.router()->push(u"/cmsParseApi"_s));
        QQuickItem *page = rig.waitForPage(u"cmsParseApiPage"_s);
        QVERIFY(page);
        QTRY_COMPARE(rig.focusedName(), u"解析一"_s);
        rig.shot(u"cms-page.png"_s);
        rig.key(Qt::Key_Return);
        QTRY_VERIFY(rig.dialog());
        QVERIFY(sceneItem(rig.window(), u"field_userAgent"_s));
        QCOMPARE(sceneItem(rig.window(), u"field_userAgent"_s)->property("text").toString(),
                 u"Mozilla/5.0 (X11; Linux x86_64)"_s);
        rig.shot(u"cms-edit-dialog.png"_s);
        rig.registry.lookup<LanguageService>()->setLanguage(u"en_US"_s);
        rig.shot(u"cms-edit-dialog-en.png"_s);
        rig.registry.lookup<LanguageService>()->setLanguage(u"zh_CN"_s);
        rig.key(Qt::Key_Escape);
        QTRY_VERIFY(!rig.dialog());
        QCOMPARE(rig.currentPage(), page);

        // By keyboard: Right to the first row's handle, Enter picks it up, Down twice, Enter.
        QTRY_COMPARE(rig.focusedName(), u"解析一"_s);
        rig.key(Qt::Key_Right);
        QTRY_VERIFY(rig.focusIn(u"apiSourceHandle"_s));
        rig.key(Qt::Key_Return);
        rig.key(Qt::Key_Down);
        rig.key(Qt::Key_Down);
        // Each Down moves the held entry by one place: 一二三, 二一三, 二三一. The new order is already
        // stored here, before the Enter that drops the entry.
        QTRY_COMPARE(rig.settings().getCmsParseApiList().last().name, u"解析一"_s);
        rig.shot(u"cms-moved.png"_s);
        rig.key(Qt::Key_Return);
        QStringList names;
        for (const CmsParseApiBean &b : rig.settings().getCmsParseApiList())
            names << b.name;
        QCOMPARE(names, (QStringList{u"解析二"_s, u"解析三"_s, u"解析一"_s}));
        // Dropped: Up moves the focus, not the entry.
        rig.key(Qt::Key_Up);
        QTest::qWait(200); // no move is stored
        QCOMPARE(rig.settings().getCmsParseApiList().last().name, u"解析一"_s);

        // By mouse: drag the last row's handle to the top.
        QList<QQuickItem *> handles = sceneItems(rig.window(), u"apiSourceHandle"_s);
        // The rows have just changed places, so the lowest handle is found by its scene position
        // and not by its index in the list.
        QQuickItem *lastHandle = nullptr;
        for (QQuickItem *h : handles) {
            if (!lastHandle || h->mapToScene({0, 0}).y() > lastHandle->mapToScene({0, 0}).y())
                lastHandle = h;
        }
        const QPoint from =
            lastHandle->mapToScene(QPointF(lastHandle->width() / 2, lastHandle->height() / 2)).toPoint();
        QQuickItem *firstRow = nullptr;
        for (QQuickItem *r : sceneItems(rig.window(), u"apiSourceRow"_s)) {
            if (!firstRow || r->mapToScene({0, 0}).y() < firstRow->mapToScene({0, 0}).y())
                firstRow = r;
        }
        const int topY = qRound(firstRow->mapToScene(QPointF(0, firstRow->height() / 2)).y());
        QTest::mousePress(rig.window(), Qt::LeftButton, {}, from);
        // The drag is sent as a series of moves, 10 pixels and 5 ms apart, with x kept on the
        // handle. From y 300 to a topY of 195 the last move is at 200, and the release covers the
        // rest.
        for (int y = from.y(); y >= topY; y -= 10)
            QTest::mouseMove(rig.window(), QPoint(from.x(), y), 5);
        QTest::mouseRelease(rig.window(), Qt::LeftButton, {}, QPoint(from.x(), topY));
        // The entry moved down by keys is back on top, so the mouse drag is stored as well.
        QTRY_COMPARE(rig.settings().getCmsParseApiList().first().name, u"解析一"_s);
        QVERIFY(rig.toasts.isEmpty());
    }
};

TEST_CLASS_XVFB(SettingSubpagesUiTest);
#include "tst_settingsubpagesui.moc"
