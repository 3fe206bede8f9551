/*
 * Drives the state behind the chat sheet through whole turns: text set on its input goes to a
 * local fake endpoint, and the answer comes back as a row of the chat controller, which the
 * message model mirrors. A tapped option skips the endpoint and runs its tool directly. The
 * controller belongs to the registry and not to the sheet, so a conversation outlives the sheet
 * that began it. Turns finish on later passes of the event loop, so the tests check the pending
 * state right after send() and then wait.
 */
#include "aisettingrig.h"
#include "assistant/agent/aichatctr.h"
#include "assistant/chat/aichatsheetstate.h"
#include "core/registry/serviceregistry.h"
#include "support/fakechatserver.h"
#include "support/testregistry.h"

#include <QCoroTask>
#include <QCoroTimer>
#include <QSignalSpy>
#include <QTest>

#include <chrono>

using namespace Qt::StringLiterals;

namespace {

// Records each run and its approval; answers on a later turn with a fixed result.
class OptionTool : public AiTool
{
public:
    QString name() const override { return u"search_media"_s; }
    // Both lists are filled before the suspension, so entries at the same index belong to the same
    // run.
    QCoro::Task<AiToolResult> call(QJsonObject args, bool approved) override
    {
        calls << args;
        approvals << approved;
        co_await QCoro::sleepFor(std::chrono::milliseconds(1));
        co_return AiToolResult{true, u"找到了"_s, {}, false};
    }
    QList<QJsonObject> calls;
    QList<bool> approvals;
};

// Hit 3 has the id v3, so a test can tell from the id which card was opened.
MediaSearchResult hits(int n)
{
    MediaSearchResult r{u"k"_s, u"vod"_s, 1, {}};
    for (int i = 0; i < n; ++i) {
        MediaSearchItem item;
        item.mediaType = u"vod"_s;
        item.itemType = u"video"_s;
        item.libraryId = 7;
        item.libraryName = u"影视库"_s;
        item.id = u"v%1"_s.arg(i);
        item.title = u"片%1"_s.arg(i);
        r.items << item;
    }
    return r;
}

} // namespace

// The chat sheet's turns against a fake endpoint, without a window.
class AiChatSheetStateTest : public QObject
{
    Q_OBJECT

    std::unique_ptr<AiSettingRig> m_rig;
    std::unique_ptr<FakeChatServer> m_chat;
    // Owns the chat controller, so it has to outlive the sheet states opened on it, which are
    // given a bare pointer to it.
    std::unique_ptr<ServiceRegistry> m_registry;
    std::shared_ptr<OptionTool> m_tool;
    QList<QPair<qint64, QString>> m_videos;
    QList<QPair<int, int>> m_edits;
    int m_toolsMade = 0;

    // The openers record instead of navigating. The state gets bare pointers to the registry and
    // the settings, so it must be gone before cleanup(); the tests keep it in a local variable for
    // that.
    std::unique_ptr<AiChatSheetState> open()
    {
        AiChatSheetState::Deps deps;
        deps.registry = m_registry.get();
        deps.settings = &m_rig->settings;
        deps.makeTools = [this] {
            ++m_toolsMade;
            return AiToolRegistry({m_tool});
        };
        deps.openVideo = [this](qint64 library, const QString &id) { m_videos.append({library, id}); };
        deps.openLibraryEdit = [this](int type, int id) { m_edits.append({type, id}); };
        return std::make_unique<AiChatSheetState>(std::move(deps));
    }

    static QStringList texts(const AiChatCtr *chat)
    {
        QStringList out;
        for (const AiChatMessage &m : chat->messages())
            out << m.text;
        return out;
    }

private Q_SLOTS:
    void init()
    {
        m_rig = std::make_unique<AiSettingRig>();
        m_chat = std::make_unique<FakeChatServer>();
        QVERIFY(m_chat->start());
        m_registry = std::make_unique<ServiceRegistry>();
        m_tool = std::make_shared<OptionTool>();
        m_videos.clear();
        m_edits.clear();
        m_toolsMade = 0;
        // Comes after start() because the setting needs the endpoint of the running server.
        QCoro::waitFor(m_rig->settings.saveAiSetting(AiSettingBean{true, m_chat->endpoint(), u"sk-test"_s, u"m"_s}));
    }
    // Takes the fixture down in reverse order: the conversation first, then the server, and the
    // settings last.
    void cleanup()
    {
        m_registry.reset();
        m_chat.reset();
        m_rig.reset();
    }

    // Blanks are not sent and stay; Enter while a turn runs keeps the new text; the reply
    // replaces the loading row.
    void turnTaking()
    {
        auto state = open();
        AiChatCtr *chat = state->chat();
        QVERIFY(chat);
        state->input()->setText(u"   "_s);
        state->send();
        QCOMPARE(state->input()->text(), u"   "_s);
        QCOMPARE(chat->count(), 1);
        // Keeps the first turn pending long enough for the second send() to meet a running turn.
        m_chat->setLatency(150);
        m_chat->setContent(u"你好呀"_s);
        state->input()->setText(u" 你好 "_s);
        state->send();
        QVERIFY(state->processing());
        QCOMPARE(state->input()->text(), QString());
        // Checked without an event loop pass in between, so send() itself must have trimmed the
        // text, added both rows and emptied the input.
        QCOMPARE(texts(chat), (QStringList{AiChatCtr::welcomeText(), u"你好"_s, u"正在处理..."_s}));
        QVERIFY(chat->messages().last().isLoading);
        state->input()->setText(u"再来"_s);
        state->send();
        QCOMPARE(state->input()->text(), u"再来"_s);
        QTRY_VERIFY(!state->processing());
        QCOMPARE(texts(chat), (QStringList{AiChatCtr::welcomeText(), u"你好"_s, u"你好呀"_s}));
        // One request in all: the blank text and the second send() did not reach the endpoint.
        QCOMPARE(m_chat->completions().size(), 1);
        QCOMPARE(state->messages()->count(), 3);
    }

    // Clear while a reply is pending: the welcome alone, a new turn at once, the old reply
    // never shown.
    void clearWhilePending()
    {
        auto state = open();
        AiChatCtr *chat = state->chat();
        m_chat->setLatency(300);
        m_chat->setContent(u"旧的回答"_s);
        state->input()->setText(u"第一"_s);
        state->send();
        state->clearChat();
        // Clearing takes effect at once and does not wait for the pending reply. The state is
        // ready for the next turn straight away.
        QCOMPARE(texts(chat), QStringList{AiChatCtr::welcomeText()});
        QVERIFY(!state->processing());
        m_chat->setLatency(0);
        m_chat->setContent(u"新的回答"_s);
        state->input()->setText(u"第二"_s);
        state->send();
        QTRY_VERIFY(!state->processing());
        QTest::qWait(400); // the first reply has come by now
        QCOMPARE(texts(chat), (QStringList{AiChatCtr::welcomeText(), u"第二"_s, u"新的回答"_s}));
        // Both questions were asked, so the old answer was really dropped and not just left
        // unfetched.
        QCOMPARE(m_chat->completions().size(), 2);
    }

    // Close while pending leaves no loading row; a reopened sheet has the same conversation, held
    // by the one chat controller of the run, and an agent with tools of its own.
    void closeAndReopen()
    {
        auto state = open();
        AiChatCtr *chat = state->chat();
        QCOMPARE(m_toolsMade, 1);
        m_chat->setLatency(200);
        m_chat->setContent(u"晚到"_s);
        state->input()->setText(u"问"_s);
        state->send();
        QSignalSpy scroll(state.get(), &AiChatSheetState::scrollToEndRequested);
        state->close();
        const QStringList kept = texts(state->chat());
        QCOMPARE(kept, (QStringList{AiChatCtr::welcomeText(), u"问"_s}));
        // The state is destroyed with its reply still due. The wait of 300 ms is longer than the
        // latency of 200, so a late reply would have shown up before the conversation is compared.
        state.reset();
        QTest::qWait(300);
        QCOMPARE(m_registry->lookup<AiChatCtr>(), chat);
        auto again = open();
        QCOMPARE(again->chat(), chat);
        QCOMPARE(m_toolsMade, 2);
        QCOMPARE(texts(again->chat()), kept);
        QCOMPARE(again->messages()->count(), 2);
        again.reset();
        QCOMPARE(m_registry->lookup<AiChatCtr>(), chat);
    }

    // A tapped option adds its label and runs its tool with its own approval, no request.
    void optionRunsTheTool()
    {
        auto state = open();
        // The two options differ in label and approval alone, so the recorded approvals show that
        // the flag comes from the tapped option.
        AiConfirmOption plain{u"搜索音乐：晴天"_s, QString(), u"search_media"_s, {{u"keyword"_s, u"晴天"_s}}, false};
        AiConfirmOption approved = plain;
        approved.label = u"确认"_s;
        approved.approved = true;
        state->chat()->addMessage(AiChatMessage{u"选"_s, false, AiConfirmOptions{{plain, approved}}, false});
        const int row = state->messages()->count() - 1;
        const QVariantList options =
            state->messages()->data(state->messages()->index(row), AiChatMessageModel::OptionsRole).toList();
        QCOMPARE(options.size(), 2);
        QCOMPARE(options.first().toMap().value(u"description"_s).toString(), QString());
        state->runOptionAt(row, 0);
        QTRY_VERIFY(!state->processing());
        // The first turn is over by now, so the two runs are recorded in the order of the taps.
        state->runOptionAt(row, 1);
        QTRY_VERIFY(!state->processing());
        QCOMPARE(m_tool->approvals, (QList<bool>{false, true}));
        QCOMPARE(m_tool->calls.first().value(u"keyword"_s).toString(), u"晴天"_s);
        QVERIFY(m_chat->completions().isEmpty());
        QVERIFY(texts(state->chat()).contains(u"搜索音乐：晴天"_s));
        QCOMPARE(texts(state->chat()).last(), u"找到了"_s);
    }

    // 20 hits give 8 cards, none gives the text alone; a video card opens through the opener.
    void searchCards()
    {
        auto state = open();
        state->chat()->addMessage(AiChatMessage{u"找到 20 个"_s, false, hits(20), false});
        state->chat()->addMessage(AiChatMessage{u"没找到"_s, false, hits(0), false});
        AiChatMessageModel *model = state->messages();
        const QVariantList cards = model->data(model->index(1), AiChatMessageModel::CardsRole).toList();
        QCOMPARE(cards.size(), 8);
        QCOMPARE(cards.first().toMap().value(u"caption"_s).toString(), u"视频 / 影视库"_s);
        QCOMPARE(model->data(model->index(2), AiChatMessageModel::CardsRole).toList().size(), 0);
        state->openCard(1, 3);
        // The search had 20 hits, but 8 cards means positions 0 to 7. Position 9 is therefore
        // ignored although a tenth hit exists, and just v3 is opened.
        state->openCard(1, 9);
        QCOMPARE(m_videos, (QList<QPair<qint64, QString>>{{7, u"v3"_s}}));
    }

    // The caption joins the kind and the library with a slash. A missing library or an unknown
    // kind drops its part along with the slash.
    void captions_data()
    {
        QTest::addColumn<QString>("itemType");
        QTest::addColumn<QString>("library");
        QTest::addColumn<QString>("caption");
        QTest::newRow("song") << u"song"_s << u"家"_s << u"歌曲 / 家"_s;
        QTest::newRow("artist, no library") << u"artist"_s << QString() << u"歌手"_s;
        QTest::newRow("unknown kind") << u"x"_s << u"家"_s << u"家"_s;
    }
    void captions()
    {
        QFETCH(QString, itemType);
        QFETCH(QString, library);
        QFETCH(QString, caption);
        MediaSearchItem item;
        item.itemType = itemType;
        item.libraryName = library;
        QCOMPARE(AiChatMessageModel::caption(item), caption);
    }

    // A library card with id 0 does nothing; with id 5 the sheet closes, then the edit page opens.
    void libraryCards()
    {
        auto state = open();
        LibraryQueryResult result;
        result.items << LibraryQueryItem{0, 3, u"Emby"_s, u"新"_s, u"http://a"_s, {}, false, false, false};
        result.items << LibraryQueryItem{5, 3, u"Emby"_s, u"家"_s, u"http://b"_s, {}, true, false, false};
        state->chat()->addMessage(AiChatMessage{u"库"_s, false, result, false});
        QSignalSpy closing(state.get(), &AiChatSheetState::closeRequested);
        state->openLibrary(1, 0);
        // An opening would come on a later turn of the event loop, so its absence is checked after
        // giving it time.
        QTest::qWait(20);
        QCOMPARE(closing.size(), 0);
        QVERIFY(m_edits.isEmpty());
        state->openLibrary(1, 1);
        QCOMPARE(closing.size(), 1);
        QVERIFY(m_edits.isEmpty()); // after the next turn
        QTRY_COMPARE(m_edits, (QList<QPair<int, int>>{{3, 5}}));
    }

    void sheetSize()
    {
        // The height is what the second number leaves of the first, within bounds: 1000 less 400
        // gives 600, 1000 less 0 is cut to 720, and 1000 less 900 is raised to 260.
        QCOMPARE(AiChatSheetState::sheetHeight(1000, 400), 600.0);
        QCOMPARE(AiChatSheetState::sheetHeight(1000, 0), 720.0);
        QCOMPARE(AiChatSheetState::sheetHeight(1000, 900), 260.0);
        QCOMPARE(AiChatSheetState::sheetWidth(1280), 720.0);
        // The width has a lower bound as well, and it wins even when the given width is smaller:
        // 300 gives 420.
        QCOMPARE(AiChatSheetState::sheetWidth(300), 420.0);
    }

    // Switching the assistant off: an open sheet answers the disabled text.
    void switchedOffWhileOpen()
    {
        auto state = open();
        // Saved after open(), so the disabled reply proves that the setting is read when the turn
        // runs and not when the sheet is opened.
        QCoro::waitFor(m_rig->settings.saveAiSetting(AiSettingBean{false, m_chat->endpoint(), u"sk-test"_s, u"m"_s}));
        state->input()->setText(u"你好"_s);
        state->send();
        QTRY_VERIFY(!state->processing());
        QCOMPARE(texts(state->chat()).last(), u"AI 助手未启用，请先在设置中开启。"_s);
        QVERIFY(m_chat->completions().isEmpty());
    }
};

TEST_CLASS_DBUS(AiChatSheetStateTest);
#include "tst_aichatsheetstate.moc"
