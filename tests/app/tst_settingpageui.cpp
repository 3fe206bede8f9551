/*
 * Drives the settings page in a real window by key presses and checks what follows in the scene,
 * the stored settings and the router. Each test builds its own SettingUiRig, waits for an active
 * window, brings up the page, then steers by the accessible name of the focused item. Focus,
 * dialogs and bindings may settle only after further event processing, so most checks poll with
 * the QTRY macros and usually hold back the next key until the expected name has arrived.
 * Screenshots are saved along the way but are not compared here.
 */
#include "settingrig.h"

#include "app/router.h"
#include "core/i18n/languageservice.h"
#include "support/testregistry.h"
#include "ui/theme/themeservice.h"

#include <QPointer>
#include <QQuickItem>
#include <QSignalSpy>
#include <QTest>

using namespace Qt::StringLiterals;

namespace {

// Walks the item tree breadth first, taking the head of the queue and appending its children.
// isVisible() is false for an item under a hidden parent, so a closed dialog's leftovers do not
// count. A match inside another match counts again, so the prefix has to belong to the options
// alone.
int settingUiCount(QQuickWindow *window, const QString &prefix)
{
    int n = 0;
    QList<QQuickItem *> todo{window->contentItem()};
    while (!todo.isEmpty()) {
        QQuickItem *item = todo.takeFirst();
        if (item->objectName().startsWith(prefix) && item->isVisible())
            ++n;
        todo << item->childItems();
    }
    return n;
}

struct SettingUiRig : SettingRig
{
    // Active focus needs an active window, so the helpers below are usable only after this
    // returned true. It gives false when the start fails or the window does not become active
    // within Qt's timeout.
    bool startAndShow()
    {
        if (!startUp())
            return false;
        window()->requestActivate();
        return QTest::qWaitForWindowActive(window());
    }

    void key(int k) { QTest::keyClick(window(), Qt::Key(k)); }
    // Sends one click per character through the char overload, so the text must be plain ASCII.
    // The keys go to whatever holds the focus at that moment.
    void type(const char *text)
    {
        for (const char *c = text; *c; ++c)
            QTest::keyClick(window(), *c);
    }

    // Gives an empty string both without a focused item and for an item without the property, so a
    // comparison with a real name fails in either case. The names are translated: the same row
    // reads "语言" first and "Language" after the switch.
    QString focusedName() const
    {
        QQuickItem *f = window()->activeFocusItem();
        return f ? f->property("accessibleName").toString() : QString();
    }

    QString focusedObject() const
    {
        QQuickItem *f = window()->activeFocusItem();
        return f ? f->objectName() : QString();
    }

    // Presses Down until the row named `name` has the focus.
    bool downTo(const QString &name)
    {
        // The focus is tested before each press, so a row that already has it costs no key. The
        // limit of 45 ends the walk when the name is not there; a longer list would need a higher
        // one.
        for (int i = 0; i < 45 && focusedName() != name; ++i)
            keyMovesFocus(window(), Qt::Key_Down);
        return focusedName() == name;
    }

    // Moves the focus by arrows (down, up, right, left in turn) until `name` has it.
    bool reach(const QString &name)
    {
        // Makes up to four presses per direction, 16 in all. Once the name is found the remaining
        // loops press nothing, so the focus stays there. The result depends on where the focus
        // starts.
        for (const int k : {Qt::Key_Down, Qt::Key_Up, Qt::Key_Right, Qt::Key_Left}) {
            for (int i = 0; i < 4 && focusedName() != name; ++i)
                keyMovesFocus(window(), Qt::Key(k));
        }
        return focusedName() == name;
    }

    void shot(const QString &name) { grabSettled(window()).save(shotPath(name)); }

    // Opens the settings page from the home page by keyboard.
    QQuickItem *openByKeyboard() { return openSettingPageByKeyboard(*this); }

    // Null while the page has no controller or one of another type, so callers wait for it or
    // check it. A current page must exist, since it is dereferenced at once.
    SettingCtr *pageCtr() const
    {
        return qobject_cast<SettingCtr *>(currentPage()->property("controller").value<QObject *>());
    }
};

} // namespace

// The settings page in the real window, driven by the keyboard.
class SettingPageUiTest : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    void pageInChineseAndEnglish()
    {
        SettingUiRig rig;
        QVERIFY(rig.startAndShow());
        // Mode 2 is the dark segment, as the appearance test below shows. It is set before the
        // page opens, so the captures start from a known theme.
        rig.registry.lookup<ThemeService>()->setThemeMode(2);
        QQuickItem *page = rig.openByKeyboard();
        QVERIFY(page);
        QTRY_COMPARE(rig.focusedName(), u"外观"_s);
        QTRY_VERIFY(rig.pageCtr());
        rig.shot(u"setting-zh_CN.png"_s);

        // The language dialog: a choice applies at once and closes the dialog.
        rig.key(Qt::Key_Down);
        QTRY_COMPARE(rig.focusedName(), u"语言"_s);
        rig.key(Qt::Key_Return);
        QTRY_VERIFY(sceneItem(rig.window(), u"languageChooseDialog"_s));
        QTRY_COMPARE(rig.focusedName(), u"简体中文"_s);
        // Arrows move by the laid-out places: wait until the dialog's column has placed its rows.
        QTRY_VERIFY(sceneItem(rig.window(), u"language_en_US"_s)
                    && sceneItem(rig.window(), u"language_en_US"_s)->y() > 0);
        rig.key(Qt::Key_Down);
        QTRY_COMPARE(rig.focusedName(), u"English"_s);
        rig.key(Qt::Key_Return);
        QTRY_COMPARE(rig.settings()->store()->value(u"app_language"_s).toString(), u"en_US"_s);
        QTRY_VERIFY(!sceneItem(rig.window(), u"languageChooseDialog"_s));
        QTRY_COMPARE(sceneItem(rig.window(), u"setting_languageChoose"_s)->property("value").toString(), u"English"_s);
        // The focus is back on the row that opened the dialog, now under its translated name. The
        // page pointer is still the one from the opening, so the switch translates the live page
        // and does not open a new one.
        QTRY_COMPARE(rig.focusedName(), u"Language"_s);
        QCOMPARE(rig.currentPage(), page);
        // Opened again it marks English; Back closes the dialog only.
        rig.key(Qt::Key_Return);
        QTRY_VERIFY(sceneItem(rig.window(), u"languageChooseDialog"_s));
        QTRY_VERIFY(sceneItem(rig.window(), u"language_en_US"_s)->property("current").toBool());
        rig.shot(u"setting-language-dialog.png"_s);
        rig.key(Qt::Key_Escape);
        QTRY_VERIFY(!sceneItem(rig.window(), u"languageChooseDialog"_s));
        // That nothing happens cannot be polled for. The pause gives a Back that leaked through
        // the dialog time to leave the page; depth 2 is home plus settings.
        QTest::qWait(100); // the page stays
        QCOMPARE(rig.currentPage(), page);
        QCOMPARE(rig.router()->depth(), 2);
        rig.shot(u"setting-en_US.png"_s);

        // Down walks to the last row, which scrolls into view.
        QVERIFY(rig.downTo(u"Version"_s));
        QQuickItem *focused = rig.window()->activeFocusItem();
        QQuickItem *list = sceneItem(rig.window(), u"settingList"_s);
        QVERIFY(list);
        // Assigned inside the polled condition, so each retry maps the row again while the list
        // may still be scrolling. One pixel of slack absorbs rounding: in a list 600 high a bottom
        // edge at 600.5 passes, one at 640 does not.
        QRectF inList;
        QTRY_VERIFY((inList = focused->mapRectToItem(list, focused->boundingRect())).top() >= -1
                    && inList.bottom() <= list->height() + 1);
        rig.shot(u"setting-en_US-bottom.png"_s);
        rig.registry.lookup<LanguageService>()->setLanguage(u"zh_CN"_s);
        rig.shot(u"setting-zh_CN-bottom.png"_s);

        rig.key(Qt::Key_Escape);
        QVERIFY(rig.waitForPage(u"homePage"_s));
        QCOMPARE(rig.router()->depth(), 1);
    }

    void appearanceRowCyclesByEnter()
    {
        SettingUiRig rig;
        QVERIFY(rig.startAndShow());
        rig.registry.lookup<ThemeService>()->setThemeMode(0);
        QVERIFY(rig.openByKeyboard());
        QTRY_COMPARE(rig.focusedName(), u"外观"_s);
        // From 0, three presses give 1, 2 and 0 again: a full turn with the wrap. Waiting after
        // each press ties every change to its own key.
        for (const int expected : {1, 2, 0}) {
            rig.key(Qt::Key_Return);
            QTRY_COMPARE(rig.settings()->getThemeModel().themeMode, expected);
        }
        // Right reaches the segments; Enter on "dark" chooses it.
        rig.key(Qt::Key_Right);
        QTRY_COMPARE(rig.focusedName(), u"自动"_s);
        // From the first segment two steps pass the middle one and reach the last. The loop left
        // the mode at 0, so the 2 checked at the end comes from this Enter.
        rig.key(Qt::Key_Right);
        rig.key(Qt::Key_Right);
        QTRY_COMPARE(rig.focusedName(), u"深色"_s);
        rig.key(Qt::Key_Return);
        QTRY_COMPARE(rig.settings()->getThemeModel().themeMode, 2);
    }

    void kernelDialogOffersThreeAndKeepsAnOldKernel()
    {
        SettingUiRig rig;
        QVERIFY(rig.startAndShow());
        // Stored before the page opens, so the row has to show a value that the dialog does not
        // offer.
        rig.settings()->savePlayerType(u"EXO"_s);
        QVERIFY(rig.openByKeyboard());
        QQuickItem *row = sceneItem(rig.window(), u"setting_kernel"_s);
        QTRY_COMPARE(row->property("value").toString(), u"EXO"_s);
        QVERIFY(rig.downTo(u"内核"_s));
        rig.key(Qt::Key_Return);
        QTRY_VERIFY(sceneItem(rig.window(), u"playerKernelDialog"_s));
        // The row itself is named setting_kernel, which does not start with this prefix, so only
        // the dialog's options are counted.
        QCOMPARE(settingUiCount(rig.window(), u"kernel_"_s), 3);
        for (const QString &name : {u"MPV"_s, u"MDK"_s, u"AV"_s}) {
            QQuickItem *option = sceneItem(rig.window(), u"kernel_"_s + name);
            QVERIFY(option);
            QVERIFY2(!option->property("current").toBool(), qPrintable(name));
        }
        rig.shot(u"setting-kernel-dialog.png"_s);
        // With no option marked as current, the focus starts on the first one.
        QTRY_COMPARE(rig.focusedName(), u"MPV"_s);
        rig.key(Qt::Key_Down);
        QTRY_COMPARE(rig.focusedName(), u"MDK"_s);
        rig.key(Qt::Key_Return);
        QTRY_VERIFY(!sceneItem(rig.window(), u"playerKernelDialog"_s));
        QCOMPARE(row->property("value").toString(), u"MDK"_s);
        QCOMPARE(rig.settings()->store()->value(u"player_type"_s).toString(), u"MDK"_s);
        QCOMPARE(rig.router()->depth(), 2);
    }

    void teenModeDialogByKeyboard()
    {
        SettingUiRig rig;
        QVERIFY(rig.startAndShow());
        QVERIFY(rig.openByKeyboard());
        SettingCtr *ctr = rig.pageCtr();
        QVERIFY(ctr);
        QVERIFY(rig.downTo(u"青少年模式"_s));
        rig.key(Qt::Key_Return);
        QTRY_VERIFY(sceneItem(rig.window(), u"teenModePasswordDialog"_s));
        // No key moves the focus beforehand, so the dialog has to open with the password field
        // focused.
        rig.type("2468");
        rig.shot(u"setting-teen-dialog.png"_s);
        // Back closes only the dialog; nothing is stored.
        rig.key(Qt::Key_Escape);
        QTRY_VERIFY(!sceneItem(rig.window(), u"teenModePasswordDialog"_s));
        QTest::qWait(100); // the page stays
        QCOMPARE(rig.router()->depth(), 2);
        QVERIFY(!ctr->teenMode());
        QVERIFY(rig.settings()->getTeenagerPwd().isEmpty());

        // Again: the password, Down to "sure", Enter.
        QTRY_COMPARE(rig.focusedName(), u"青少年模式"_s);
        rig.key(Qt::Key_Return);
        QTRY_VERIFY(sceneItem(rig.window(), u"teenModePasswordDialog"_s));
        rig.type("2468");
        // Change mode shows the second field.
        QVERIFY(rig.reach(u"修改密码"_s));
        rig.key(Qt::Key_Return);
        QTRY_VERIFY(sceneItem(rig.window(), u"teenNewPassword"_s));
        rig.shot(u"setting-teen-change.png"_s);
        // The focus is still on the same button, so a second Enter leaves change mode. The second
        // field must be gone before confirming, so that only the one password is submitted.
        rig.key(Qt::Key_Return);
        QTRY_VERIFY(!sceneItem(rig.window(), u"teenNewPassword"_s));
        QVERIFY(rig.reach(u"确认"_s));
        rig.key(Qt::Key_Return);
        QTRY_VERIFY(!sceneItem(rig.window(), u"teenModePasswordDialog"_s));
        QVERIFY(ctr->teenMode());
        QTRY_VERIFY(sceneItem(rig.window(), u"setting_teenMode"_s)->property("value").toBool());
        rig.shot(u"setting-teen-on.png"_s);
    }

    void windowTopChangesTheWindowAtOnce()
    {
        SettingUiRig rig;
        QVERIFY(rig.startAndShow());
        QVERIFY(rig.openByKeyboard());
        QVERIFY(!rig.window()->flags().testFlag(Qt::WindowStaysOnTopHint));
        QVERIFY(rig.downTo(u"窗口顶置"_s));
        rig.key(Qt::Key_Return);
        // Checked without polling: the flag and the stored setting must both have changed by the
        // time the key click returns.
        QVERIFY(rig.window()->flags().testFlag(Qt::WindowStaysOnTopHint));
        QVERIFY(rig.settings()->getAlwaysOnTop());
        // The next key needs a shown window, so visibility is awaited after the flag change.
        QTRY_VERIFY(rig.window()->isVisible());
        rig.key(Qt::Key_Return);
        QVERIFY(!rig.window()->flags().testFlag(Qt::WindowStaysOnTopHint));
        QVERIFY(!rig.settings()->getAlwaysOnTop());
        // The teen-mode row above does not flip its switch: it opens the dialog.
        rig.key(Qt::Key_Up);
        QTRY_COMPARE(rig.focusedName(), u"青少年模式"_s);
        rig.key(Qt::Key_Return);
        QTRY_VERIFY(sceneItem(rig.window(), u"teenModePasswordDialog"_s));
        QVERIFY(!sceneItem(rig.window(), u"setting_teenMode"_s)->property("value").toBool());
        rig.key(Qt::Key_Escape);
        QTRY_VERIFY(!sceneItem(rig.window(), u"teenModePasswordDialog"_s));
        QCOMPARE(rig.router()->depth(), 2);
    }

    void mineTabShowsTheSettingsPage()
    {
        SettingUiRig rig;
        QVERIFY(rig.startAndShow());
        // The probe page is set for the route before the push, so that the push opens it. The
        // settings page then sits inside another page instead of being a route of its own.
        rig.usePage(u"/history"_s, "setting_tab_probe.qml");
        QVERIFY(rig.router()->push(u"/history"_s));
        QVERIFY(rig.waitForPage(u"settingTabProbe"_s));
        QQuickItem *tab = sceneItem(rig.window(), u"settingPage"_s);
        QVERIFY(tab);
        // A QPointer turns null when its object is destroyed. That lets the last check prove that
        // the controller dies with the page around it; it is polled because the deletion may come
        // later than the page change.
        QPointer<QObject> ctr = tab->property("controller").value<QObject *>();
        QVERIFY(qobject_cast<SettingCtr *>(ctr));
        QTRY_COMPARE(rig.focusedName(), u"外观"_s);
        rig.shot(u"setting-mine-tab.png"_s);
        rig.key(Qt::Key_Escape);
        QVERIFY(rig.waitForPage(u"homePage"_s));
        QTRY_VERIFY(!ctr);
    }
};

TEST_CLASS_XVFB(SettingPageUiTest);
#include "tst_settingpageui.moc"
