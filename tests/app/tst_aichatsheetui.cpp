#include "shellrig.h"

#include "assistant/agent/aichatctr.h"
#include "core/i18n/languageservice.h"
#include "core/settings/settingservice.h"
#include "library/records/librarytype.h"
#include "support/fakechatserver.h"
#include "support/logcapture.h"
#include "support/testregistry.h"

#include <QQuickItem>
#include <QTest>

using namespace Qt::StringLiterals;

namespace {

struct ChatRig : WindowRig
{
    FakeChatServer chat;

    SettingService &settings() { return *registry.lookup<SettingService>(); }

    bool startWithAssistant()
    {
        if (!chat.start() || !startAndShow())
            return false;
        QCoro::waitFor(settings().saveAiSetting(AiSettingBean{true, chat.endpoint(), u"sk-test"_s, u"m"_s}));
        return waitForPage(u"homePage"_s) != nullptr;
    }
    // Types ASCII text into the focused field.
    void type(const QString &text)
    {
        for (const QChar c : text)
            QTest::keyClick(window(), c.toLatin1());
    }
    QQuickItem *sheet() const { return sceneItem(window(), u"aiChatSheet"_s); }
    int visibleCount(const QString &name) const
    {
        int n = 0;
        for (QQuickItem *i : sceneItems(window(), name))
            n += i->isVisible() ? 1 : 0;
        return n;
    }
    bool sheetShown() const
    {
        QQuickItem *panel = sceneItem(window(), u"aiChatPanel"_s);
        return panel && panel->property("slide").toReal() == 0.0;
    }
    QStringList texts() const
    {
        QStringList out;
        for (QQuickItem *i : sceneItems(window(), u"aiChatText"_s))
            if (i->isVisible())
                out << i->property("text").toString();
        return out;
    }
};

} // namespace

// The assistant's button and chat sheet on the real home page, driven by keys alone.
class AiChatSheetUiTest : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    void initTestCase() { qunsetenv("DBUS_SESSION_BUS_ADDRESS"); }

    void sheetByKeys_data()
    {
        QTest::addColumn<QString>("language");
        QTest::newRow("zh_CN") << u"zh_CN"_s;
        QTest::newRow("en") << u"en"_s;
    }
    void sheetByKeys()
    {
        QFETCH(QString, language);
        ChatRig rig;
        QVERIFY(rig.startWithAssistant());
        rig.registry.lookup<LanguageService>()->setLanguage(language);
        LibraryBean library;
        library.type = LibraryType::Emby;
        library.name = u"家里的 Emby"_s;
        library.url = u"http://127.0.0.1:9"_s;
        library.isMain = 1;
        QVERIFY(rig.storeLibraryForTab(u"vod"_s, library));

        // Arrows reach the button; Enter opens the sheet with the focus in the field.
        QVERIFY(arrowFocusTo(rig.window(), u"aiFloatingButton"_s, 60));
        rig.shot(u"ai-button-%1.png"_s.arg(language));
        rig.key(Qt::Key_Return);
        QTRY_VERIFY(rig.sheet());
        QTRY_VERIFY(rig.sheetShown());
        QTRY_COMPARE(rig.focusedObject(), u"aiChatInput"_s);
        QTRY_COMPARE(rig.texts(), QStringList{AiChatCtr::welcomeText()});
        rig.shot(u"ai-welcome-%1.png"_s.arg(language));

        // Options: the one without description shows its label alone.
        rig.chat.setContent(
            u"{\"type\":\"confirm_options\",\"message\":\"选一个\",\"options\":["
            "{\"label\":\"搜索视频 三体\",\"description\":\"在电影和剧集资源库中搜索\",\"tool\":\"search_media\",\"args\":{\"media_type\":\"vod\",\"keyword\":\"三体\"}},"
            "{\"label\":\"列出资源库\",\"tool\":\"manage_library\",\"args\":{\"action\":\"list\"}}]}"_s);
        rig.type(u"hello"_s);
        rig.key(Qt::Key_Return);
        QTRY_COMPARE(rig.visibleCount(u"aiOptionCard"_s), 2);
        QTRY_COMPARE(rig.visibleCount(u"aiOptionDescription"_s), 1);
        QTest::qWait(400);
        rig.shot(u"ai-options-%1.png"_s.arg(language));

        // Up reaches the last option; Enter runs it (no model request): the library grid.
        QVERIFY(keyMovesFocus(rig.window(), Qt::Key_Up));
        QTRY_COMPARE(rig.focusedObject(), u"aiOptionCard"_s);
        QCOMPARE(rig.focusedName(), u"列出资源库"_s);
        rig.key(Qt::Key_Return);
        QTRY_COMPARE(rig.visibleCount(u"aiLibraryCard"_s), 1);
        QCOMPARE(rig.chat.completions().size(), 1);
        QTRY_COMPARE(rig.focusedObject(), u"aiOptionCard"_s);
        // The chips of a main, unsearchable, non-adult library.
        QStringList chips;
        for (QQuickItem *chip : sceneItems(rig.window(), u"aiLibraryChip"_s))
            chips << chip->property("chipText").toString();
        QCOMPARE(chips.size(), 3);
        QVERIFY(chips.contains(u"首页"_s) && chips.contains(u"搜索"_s) && !chips.contains(u"成人"_s));
        QTest::qWait(400);
        rig.shot(u"ai-libraries-%1.png"_s.arg(language));

        // Up to the library card, Enter: the sheet closes and the edit page opens.
        QVERIFY(arrowFocusTo(rig.window(), u"aiLibraryCard"_s, 20));
        rig.shot(u"ai-library-focus-%1.png"_s.arg(language));
        rig.key(Qt::Key_Return);
        QVERIFY(rig.waitForPage(u"libraryEditPage"_s));
        QCOMPARE(rig.currentPage()->property("args").toMap().value(u"libraryId"_s).toInt(), 1);
        QTRY_VERIFY(rig.focused() && rig.focused()->isVisible());
        QTRY_COMPARE(sceneItems(rig.window(), u"aiChatSheet"_s).size(), 0);
        rig.key(Qt::Key_Escape);
        QVERIFY(rig.waitForPage(u"homePage"_s));

        // Reopened: the same conversation; Back closes it and the focus is on the button again.
        QVERIFY(arrowFocusTo(rig.window(), u"aiFloatingButton"_s, 60));
        rig.key(Qt::Key_Return);
        QTRY_VERIFY(rig.sheetShown());
        QTRY_COMPARE(rig.focusedObject(), u"aiChatInput"_s);
        // Markup from the model shows as its characters and loads nothing.
        const QString markup = u"<b>x</b><img src='%1'>"_s.arg(rig.chat.server().url(u"/pixel.png"_s).toString());
        rig.chat.setContent(markup);
        rig.type(u"show"_s);
        rig.key(Qt::Key_Return);
        QTRY_VERIFY(rig.texts().contains(markup));
        QTest::qWait(300);
        QVERIFY(rig.chat.server().requestsTo(u"/pixel.png"_s).isEmpty());

        rig.shot(u"ai-markup-%1.png"_s.arg(language));
        rig.key(Qt::Key_Escape);
        QTRY_VERIFY(!rig.sheet());
        QTRY_COMPARE(rig.focusedObject(), u"aiFloatingButton"_s);
        QCOMPARE(rig.router()->currentRoute(), u"/home"_s);

        // Switched off: the button goes.
        QCoro::waitFor(rig.settings().saveAiSetting(AiSettingBean{false, rig.chat.endpoint(), u"sk-test"_s, u"m"_s}));
        QTRY_VERIFY(!sceneItem(rig.window(), u"aiFloatingButton"_s));
    }
};

TEST_CLASS_XVFB(AiChatSheetUiTest);
#include "tst_aichatsheetui.moc"
