#include "shellrig.h"

#include "core/i18n/languageservice.h"
#include "core/settings/settingservice.h"
#include "support/logcapture.h"
#include "support/testregistry.h"

#include <QPointer>
#include <QQuickItem>
#include <QTest>

using namespace Qt::StringLiterals;

namespace {

struct AiPageRig : WindowRig
{
    SettingService &settings() { return *registry.lookup<SettingService>(); }

    void type(const QString &text)
    {
        for (const QChar c : text)
            QTest::keyClick(window(), c.toLatin1());
    }

    // The text input of the form field named `name`.
    QQuickItem *input(const QString &name) const
    {
        QQuickItem *field = sceneItem(window(), name);
        return field ? field->property("field").value<QQuickItem *>() : nullptr;
    }

    bool inputFocused(const QString &name) const { return input(name) && input(name)->hasActiveFocus(); }

    QString rowValue() const
    {
        QQuickItem *row = sceneItem(window(), u"setting_ai_assistant"_s);
        return row ? row->property("value").toString() : QString();
    }

    QQuickItem *openFromSettings()
    {
        if (!arrowFocusTo(window(), u"setting_ai_assistant"_s, 60))
            return nullptr;
        key(Qt::Key_Return);
        return waitForPage(u"aiSettingPage"_s);
    }
};

} // namespace

// The assistant's settings page in the real window, opened from the settings page and driven by
// keys only. Without a session bus there is no credential store: a new key serves this run.
class AiSettingPageUiTest : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    void initTestCase() { qunsetenv("DBUS_SESSION_BUS_ADDRESS"); }

    void pageByKeys()
    {
        AiPageRig rig;
        QVERIFY(rig.startAndShow());
        QVERIFY(openSettingPageByKeyboard(rig));
        QTRY_COMPARE(rig.rowValue(), u"已禁用"_s);
        QQuickItem *page = rig.openFromSettings();
        QVERIFY(page);
        QTRY_COMPARE(rig.focusedObject(), u"aiEnableRow"_s);
        QQuickItem *row = sceneItem(rig.window(), u"aiEnableRow"_s);
        QVERIFY(!row->property("value").toBool());
        rig.shot(u"ai-setting-zh_CN.png"_s);

        // Enter toggles the row.
        rig.key(Qt::Key_Return);
        QTRY_VERIFY(row->property("value").toBool());
        rig.key(Qt::Key_Return);
        QTRY_VERIFY(!row->property("value").toBool());
        rig.key(Qt::Key_Return);
        QTRY_VERIFY(row->property("value").toBool());

        // Down through the fields; a plain http address to another host is named under it.
        QVERIFY(keyMovesFocus(rig.window(), Qt::Key_Down));
        QTRY_VERIFY(rig.inputFocused(u"aiUrlField"_s));
        QVERIFY(!sceneItem(rig.window(), u"aiUrlPlainHttp"_s));
        rig.type(u"http://ai.example/v1"_s);
        QTRY_VERIFY(sceneItem(rig.window(), u"aiUrlPlainHttp"_s));
        rig.shot(u"ai-setting-url.png"_s);

        QVERIFY(keyMovesFocus(rig.window(), Qt::Key_Down));
        QTRY_VERIFY(rig.inputFocused(u"aiKeyField"_s));
        LogCapture log;
        rig.type(u"sk-TEST-123"_s);
        QQuickItem *keyInput = rig.input(u"aiKeyField"_s);
        QCOMPARE(keyInput->property("echoMode").toInt(), 2); // dots
        // Right at the end of the key reaches the eye, which shows the key and hides it again.
        QVERIFY(keyMovesFocus(rig.window(), Qt::Key_Right));
        QTRY_COMPARE(rig.focusedObject(), u"aiKeyEye"_s);
        rig.key(Qt::Key_Return);
        QTRY_COMPARE(keyInput->property("echoMode").toInt(), 0);
        QCOMPARE(keyInput->property("text").toString(), u"sk-TEST-123"_s);
        rig.shot(u"ai-setting-key-shown.png"_s);
        // Keys typed into the shown key stay out of the key log too.
        QVERIFY(keyMovesFocus(rig.window(), Qt::Key_Left));
        QTRY_VERIFY(rig.inputFocused(u"aiKeyField"_s));
        rig.key(Qt::Key_Home);
        rig.key(Qt::Key_End);
        QCOMPARE(log.count(u"key: "_s), 0);
        QVERIFY(keyMovesFocus(rig.window(), Qt::Key_Right));
        QTRY_COMPARE(rig.focusedObject(), u"aiKeyEye"_s);
        rig.key(Qt::Key_Return);
        QTRY_COMPARE(keyInput->property("echoMode").toInt(), 2);
        rig.shot(u"ai-setting-eye.png"_s);

        QVERIFY(keyMovesFocus(rig.window(), Qt::Key_Down));
        QTRY_VERIFY(rig.inputFocused(u"aiModelField"_s));
        rig.type(u"gpt-4.1-mini"_s);
        QVERIFY(keyMovesFocus(rig.window(), Qt::Key_Down));
        QTRY_COMPARE(rig.focusedObject(), u"aiSaveButton"_s);
        rig.shot(u"ai-setting-save-focus.png"_s);

        // Enter in the model field saves; with no credential store the key serves this run only.
        QVERIFY(keyMovesFocus(rig.window(), Qt::Key_Up));
        QTRY_VERIFY(rig.inputFocused(u"aiModelField"_s));
        rig.key(Qt::Key_Return);
        QTRY_COMPARE(rig.toasts, QStringList{u"凭据存储不可用，秘钥仅在本次运行中有效"_s});
        QVERIFY(rig.settings().aiUse());
        QCOMPARE(rig.settings().aiSetting().aiModel, u"gpt-4.1-mini"_s);
        QCOMPARE(rig.settings().aiSetting().aiUrl, u"http://ai.example/v1"_s);
        QCOMPARE(rig.settings().aiSetting().aiKey, u"sk-TEST-123"_s);
        QVERIFY(rig.inputFocused(u"aiModelField"_s));
        QCOMPARE(rig.currentPage(), page);
        QVERIFY(!log.contains(u"sk-TEST-123"_s));

        // An edit left unsaved is dropped by Back; the settings row shows the saved switch.
        rig.type(u"-x"_s);
        const QPointer<QObject> edited = page->property("controller").value<QObject *>();
        QVERIFY(edited);
        rig.key(Qt::Key_Escape);
        QVERIFY(rig.waitForPage(u"settingPage"_s));
        QTRY_VERIFY(!edited); // the page's controller goes with it
        QTRY_COMPARE(rig.rowValue(), u"已启用"_s);
        QVERIFY(rig.openFromSettings());
        QTRY_COMPARE(rig.input(u"aiModelField"_s)->property("text").toString(), u"gpt-4.1-mini"_s);
        QTRY_COMPARE(rig.input(u"aiKeyField"_s)->property("text").toString(), u"sk-TEST-123"_s);

        rig.registry.lookup<LanguageService>()->setLanguage(u"en_US"_s);
        QTRY_COMPARE(sceneItem(rig.window(), u"aiEnableRow"_s)->property("text").toString(), u"Enable AI Assistant"_s);
        rig.shot(u"ai-setting-en_US.png"_s);
        rig.registry.lookup<LanguageService>()->setLanguage(u"zh_CN"_s);
    }
};

TEST_CLASS_XVFB(AiSettingPageUiTest);
#include "tst_aisettingpageui.moc"
