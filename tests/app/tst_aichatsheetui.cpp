#include "shellrig.h"

#include "assistant/agent/aichatctr.h"
#include "core/i18n/languageservice.h"
#include "core/settings/settingservice.h"
#include "library/driver/drivermanager.h"
#include "library/facade/libraryfacade.h"
#include "library/records/librarytype.h"
#include "support/fakechatserver.h"
#include "support/fakemediabrowserserver.h"
#include "support/fakesubsonicserver.h"
#include "support/ffmpegmedia.h"
#include "library/store/libraryrepository.h"
#include "music/audioplayerservice.h"
#include "music/musicplayerservice.h"
#include "player/kplayer.h"
#include "support/logcapture.h"
#include "support/testregistry.h"

#include <QQuickItem>
#include <QTest>

using namespace Qt::StringLiterals;

namespace {

struct ChatRig : WindowRig
{
    FakeChatServer chat;

    // The players (the shared audio player among them) play to no sound device.
    ChatRig()
        : WindowRig([] {
            AppShell::Options o;
            o.playerMpvOptions = {{"ao", "null"}};
            return o;
        }())
    {
    }

    SettingService &settings() { return *registry.lookup<SettingService>(); }

    bool startWithAssistant()
    {
        if (!chat.start() || !startAndShow())
            return false;
        QCoro::waitFor(settings().saveAiSetting(AiSettingBean{true, chat.endpoint(), u"sk-test"_s, u"m"_s}));
        return waitForPage(u"homePage"_s) != nullptr;
    }
    // Stores a library of alice's on the server at `url`; the stored record, or nothing.
    std::optional<LibraryBean> addLibrary(LibraryType::Code type, const QString &name, const QString &url,
                                          const QString &password)
    {
        LibraryBean l;
        l.type = type;
        l.name = name;
        l.url = url;
        l.account = u"alice"_s;
        l.password = password;
        LibraryRepository repository(*registry.lookup<DatabaseService>(), &settings());
        const auto added = QCoro::waitFor(repository.insertLibrary(l));
        if (!added.ok())
            return std::nullopt;
        return added.value();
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
    // Whether a visible item named `name` lies wholly inside the conversation's view: the
    // scroll to the newest message has brought it in.
    bool shownInConversation(const QString &name) const
    {
        QQuickItem *list = sheet() ? sheet()->property("messageList").value<QQuickItem *>() : nullptr;
        QQuickItem *item = sceneItem(window(), name);
        if (!list || !item)
            return false;
        const QRectF r = item->mapRectToItem(list, QRectF(0, 0, item->width(), item->height()));
        return r.top() >= -0.5 && r.bottom() <= list->height() + 0.5;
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

    // A song found by the real search tool: the model's keyword corrected locally, one card
    // captioned with its kind and library; Left and Right move along the cards, Enter plays it.
    void searchCardsByKeys()
    {
        FakeSubsonicServer subsonic{FakeSubsonicServer::Flavor::Subsonic};
        QVERIFY(subsonic.start());
        subsonic.addUser(u"alice"_s, u"secret"_s, u"u-alice"_s, u"nd-a"_s);
        QJsonArray songs;
        for (const QString &title : {u"晴天"_s, u"晴天 (Live)"_s}) {
            songs.append(QJsonObject{{u"id"_s, u"s-"_s + title},
                                     {u"title"_s, title},
                                     {u"album"_s, u"叶惠美"_s},
                                     {u"albumId"_s, u"al1"_s},
                                     {u"artist"_s, u"周杰伦"_s},
                                     {u"artistId"_s, u"ar1"_s},
                                     {u"duration"_s, 269},
                                     {u"isDir"_s, false},
                                     {u"type"_s, u"music"_s}});
        }
        subsonic.setSearchResult(QJsonObject{{u"song"_s, songs}});
        subsonic.setStreamFile(FfmpegMedia::make(u"ai-chat-tone.mp3"_s,
                                                 {u"-f"_s, u"lavfi"_s, u"-i"_s, u"sine=f=440:d=60"_s}));
        ChatRig rig;
        QVERIFY(rig.startWithAssistant());
        QVERIFY(rig.addLibrary(LibraryType::Subsonic, u"家里的音乐"_s, subsonic.baseUrl(), u"secret"_s));

        rig.chat.setContent(
            u"{\"type\":\"tool_call\",\"tool\":\"search_media\",\"args\":{\"media_type\":\"vod\",\"keyword\":\"搜索歌曲晴天\"}}"_s);
        QVERIFY(arrowFocusTo(rig.window(), u"aiFloatingButton"_s, 60));
        rig.key(Qt::Key_Return);
        QTRY_COMPARE(rig.focusedObject(), u"aiChatInput"_s);
        // The field takes what an input method commits; the send is the Enter key.
        sceneItem(rig.window(), u"aiChatInput"_s)->setProperty("text", u"搜索歌曲晴天"_s);
        rig.key(Qt::Key_Return);
        QTRY_COMPARE(rig.visibleCount(u"aiSearchCard"_s), 2);
        bool searched = false;
        for (const FixtureRequest &r : subsonic.server().requests())
            searched = searched || (r.path.contains(u"search"_s) && r.queryValue(u"query"_s) == u"晴天"_s);
        QVERIFY(searched);
        QStringList captions;
        for (QQuickItem *c : sceneItems(rig.window(), u"aiSearchCaption"_s))
            captions << c->property("text").toString();
        QCOMPARE(captions, (QStringList{u"歌曲 / 家里的音乐"_s, u"歌曲 / 家里的音乐"_s}));
        QTest::qWait(400);
        rig.shot(u"ai-cards.png"_s);

        QVERIFY(keyMovesFocus(rig.window(), Qt::Key_Up));
        QTRY_COMPARE(rig.focusedObject(), u"aiSearchCard"_s);
        // Up lands on the card nearest the field; Left and Right move along the strip.
        if (rig.focusedName() != u"晴天"_s)
            QVERIFY(keyMovesFocus(rig.window(), Qt::Key_Left));
        QCOMPARE(rig.focusedName(), u"晴天"_s);
        QVERIFY(keyMovesFocus(rig.window(), Qt::Key_Right));
        QCOMPARE(rig.focusedObject(), u"aiSearchCard"_s);
        QCOMPARE(rig.focusedName(), u"晴天 (Live)"_s);
        QVERIFY(keyMovesFocus(rig.window(), Qt::Key_Left));
        QCOMPARE(rig.focusedName(), u"晴天"_s);
        rig.shot(u"ai-cards-focus.png"_s);
        rig.key(Qt::Key_Return);
        auto *player = rig.registry.lookup<MusicPlayerService>();
        QTRY_VERIFY(player->currentMusic() && player->currentMusic()->nameText() == u"晴天"_s);
        // The play page above the sheet; Back shows the sheet again with its conversation.
        QTRY_COMPARE(rig.router()->currentRoute(), u"/music_play"_s);
        QTRY_VERIFY(rig.stackIdle());
        QVERIFY(!rig.sheet());
        // The song really plays: the shared player moves on through the streamed tone, and the
        // server hears of the stream and the play.
        KPlayer *audio = rig.registry.lookup<AudioPlayerService>()->player();
        QVERIFY(audio);
        QTRY_VERIFY_WITH_TIMEOUT(audio->value().position() > KDuration(0), 30000);
        const KDuration at = audio->value().position();
        QTRY_VERIFY_WITH_TIMEOUT(audio->value().position() > at + KDuration(500), 30000);
        const QList<FixtureRequest> streams = subsonic.requestsTo(u"/rest/stream"_s);
        QVERIFY(!streams.isEmpty());
        QCOMPARE(streams.first().queryValue(u"id"_s), u"s-晴天"_s);
        QTRY_VERIFY_WITH_TIMEOUT(!subsonic.requestsTo(u"/rest/scrobble"_s).isEmpty(), 20000);
        const FixtureRequest scrobble = subsonic.requestsTo(u"/rest/scrobble"_s).first();
        QCOMPARE(scrobble.queryValue(u"id"_s), u"s-晴天"_s);
        QCOMPARE(scrobble.queryValue(u"submission"_s), u"true"_s);
        rig.shot(u"ai-music-play.png"_s);
        rig.key(Qt::Key_Escape);
        QVERIFY(rig.waitForPage(u"homePage"_s));
        QTRY_VERIFY(rig.sheetShown());
        QTRY_COMPARE(rig.visibleCount(u"aiSearchCard"_s), 2);
        rig.shot(u"ai-back-from-play.png"_s);
        rig.key(Qt::Key_Escape);
        QTRY_VERIFY(!rig.sheet());
    }

    // A video card opens the video's detail page above the sheet; Back shows the sheet again
    // with its conversation.
    void videoCardByKeys()
    {
        FakeMediaBrowserServer emby{FakeMediaBrowserServer::Flavor::Emby};
        QVERIFY(emby.start());
        emby.addUser(u"alice"_s, u"pw"_s, u"u-alice"_s, u"tok-a"_s);
        ChatRig rig;
        QVERIFY(rig.startWithAssistant());
        const auto video = rig.addLibrary(LibraryType::Emby, u"家里的 Emby"_s, emby.baseUrl(), u"pw"_s);
        QVERIFY(video);
        // Signed in, as the library's edit page leaves it.
        const auto login = QCoro::waitFor(VideoFacade(*rig.registry.lookup<DriverManager>(), *video).login());
        QVERIFY(login.success && login.data);
        LibraryRepository repository(*rig.registry.lookup<DatabaseService>(), &rig.settings());
        QVERIFY(QCoro::waitFor(repository.updateLibrary(*login.data)).ok());

        rig.chat.setContent(
            u"{\"type\":\"tool_call\",\"tool\":\"search_media\",\"args\":{\"media_type\":\"vod\",\"keyword\":\"Arrival\"}}"_s);
        QVERIFY(arrowFocusTo(rig.window(), u"aiFloatingButton"_s, 60));
        rig.key(Qt::Key_Return);
        QTRY_COMPARE(rig.focusedObject(), u"aiChatInput"_s);
        // The text names the kind: no question about where to search.
        rig.type(u"movie arrival"_s);
        rig.key(Qt::Key_Return);
        QTRY_COMPARE(rig.visibleCount(u"aiSearchCard"_s), 1);
        const QStringList conversation = rig.texts();
        QVERIFY(conversation.contains(u"movie arrival"_s));
        QTRY_VERIFY_WITH_TIMEOUT(rig.shownInConversation(u"aiSearchCard"_s), 10000);

        QVERIFY(keyMovesFocus(rig.window(), Qt::Key_Up));
        QTRY_COMPARE(rig.focusedObject(), u"aiSearchCard"_s);
        QCOMPARE(rig.focusedName(), u"Arrival"_s);
        rig.key(Qt::Key_Return);
        // "auto_play" is off: the detail page, on top of the home page and the sheet it keeps.
        QVERIFY(rig.waitForPage(u"videoDetailPage"_s));
        QCOMPARE(rig.router()->currentRoute(), u"/videoDetail"_s);
        QVERIFY(!rig.sheet());
        QCOMPARE(sceneItems(rig.window(), u"aiChatSheet"_s).size(), 1);
        QTRY_VERIFY(rig.focused() && rig.focused()->isVisible());
        QTest::qWait(400);
        rig.shot(u"ai-video-detail.png"_s);

        rig.key(Qt::Key_Escape);
        QVERIFY(rig.waitForPage(u"homePage"_s));
        QTRY_VERIFY(rig.sheetShown());
        QTRY_COMPARE(rig.visibleCount(u"aiSearchCard"_s), 1);
        QCOMPARE(rig.texts(), conversation);
        QTest::qWait(400);
        rig.shot(u"ai-back-from-video.png"_s);
        rig.key(Qt::Key_Escape);
        QTRY_VERIFY(!rig.sheet());
        QTRY_COMPARE(rig.focusedObject(), u"aiFloatingButton"_s);
    }
};

TEST_CLASS_XVFB(AiChatSheetUiTest);
#include "tst_aichatsheetui.moc"
