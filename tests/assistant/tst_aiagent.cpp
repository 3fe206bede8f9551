/*
 * Checks the assistant's agent and its chat controller without a model: the replies, search
 * arguments and option lists a model would send are written out in the tests. The static helpers
 * of AiAgent correct arguments, strip search words and build options from them. Where an agent
 * object is needed, it gets its tools directly and finds the conversation through a
 * ServiceRegistry. The scripted tools really suspend, so tests that run them wait on an event
 * loop. Expected texts are compared exactly, so a change of wording in the agent has to be made
 * here too.
 */
#include "assistant/agent/aiagent.h"
#include "assistant/agent/aichatctr.h"
#include "core/registry/serviceregistry.h"
#include "support/testregistry.h"

#include <QCoroTask>
#include <QCoroTimer>
#include <QCryptographicHash>
#include <QJsonDocument>
#include <QTest>

#include <chrono>

using namespace Qt::StringLiterals;

namespace {

// The parse error is not looked at, so malformed JSON gives an empty object. A typing slip in a
// literal shows up as a failed comparison and not as a parse failure.
QJsonObject obj(const char *json)
{
    return QJsonDocument::fromJson(json).object();
}

// Returns a QJsonValue because the option parsers also have to cope with values that are no list
// at all.
QJsonValue arr(const char *json)
{
    return QJsonDocument::fromJson(json).array();
}

// A tool of the test's own: answers its result on a later turn of the event loop and records its
// arguments.
class ScriptedTool : public AiTool
{
public:
    ScriptedTool(QString name, AiToolResult result)
        : m_name(std::move(name))
        , m_result(std::move(result))
    {
    }
    QString name() const override { return m_name; }
    // The arguments are taken by value, so the coroutine frame holds its own copy and they stay
    // valid over the suspension. The approval flag is ignored.
    QCoro::Task<AiToolResult> call(QJsonObject args, bool) override
    {
        calls << args;
        co_await QCoro::sleepFor(std::chrono::milliseconds(1));
        // A copy: co_return moves from what it is given.
        co_return AiToolResult(m_result);
    }
    QList<QJsonObject> calls;

private:
    QString m_name;
    AiToolResult m_result;
};

// Blocks in a nested event loop until the task is done. ScriptedTool finishes from a timer, so
// without a running loop the reply would not come.
AiAgentReply run(const AiAgent &agent, const QJsonObject &args, const QString &tool)
{
    return QCoro::waitFor(agent.runTool(args, tool));
}

// The one hit shared by the conversation, history, tool and JSON tests. Its cover and overview are
// left unset, and toolResultsHaveTheirJsonForm() expects null for both.
MediaSearchResult searchResult()
{
    MediaSearchItem item;
    item.mediaType = u"music"_s;
    item.itemType = u"song"_s;
    item.libraryId = 3;
    item.libraryName = u"家里的音乐"_s;
    item.id = u"s1"_s;
    item.title = u"晴天"_s;
    item.subtitle = u"周杰伦"_s;
    return MediaSearchResult{u"晴天"_s, u"music"_s, 2, {item}};
}

QStringList labels(const QList<AiConfirmOption> &options)
{
    QStringList out;
    for (const AiConfirmOption &o : options)
        out << o.label;
    return out;
}

} // namespace

// The conversation sent to the model, the running of tools, the reading of option lists and the
// local corrections of the model's search requests.
class AiAgentTest : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    // Pins the prompt byte for byte. Any edit of the text changes the digest, and the expected
    // size, digest and line facts have to be updated together with it.
    void systemPromptIsTheFixedText()
    {
        const QByteArray bytes = AiAgent::systemPrompt().toUtf8();
        QCOMPARE(bytes.size(), 5045);
        QCOMPARE(QCryptographicHash::hash(bytes, QCryptographicHash::Sha256).toHex(),
                 QByteArray("57c62667f330137f88af82fe9fc841f0a5f7ec30659b52ce3ec79e81f5ff2c08"));
        const QStringList lines = AiAgent::systemPrompt().split(u'\n');
        QCOMPARE(lines.size(), 45); // 44 lines and the final line feed
        // The loop stops before element 44, the empty piece that split() leaves after the final
        // line feed. Of the 44 real lines, the one at index 35 must end in a blank and the others
        // must not, which an editor that trims trailing blanks would break.
        for (int i = 0; i < 44; ++i)
            QCOMPARE(lines.at(i).endsWith(u' '), i == 35);
    }

    void conversationStartsAndResetsWithTheWelcome()
    {
        AiChatCtr chat;
        // size() counts UTF-16 units, so the waving hand in the greeting counts as two.
        QCOMPARE(AiChatCtr::welcomeText().size(), 186);
        QVERIFY(AiChatCtr::welcomeText().startsWith(u"你好，我是 Tavolen AI 👋\n\n"_s));
        QVERIFY(AiChatCtr::welcomeText().endsWith(u"试着告诉我你想看什么吧！"_s));
        QCOMPARE(chat.messages().size(), 1);
        QVERIFY(!chat.messages().at(0).isUser);
        QVERIFY(!chat.lastSearchResult());

        chat.addMessage({u"搜索歌曲晴天"_s, true, std::monostate{}, false});
        chat.addMessage({u"正在处理..."_s, false, std::monostate{}, true});
        chat.addMessage({u"找到 1 首"_s, false, searchResult(), false});
        QVERIFY(chat.lastSearchResult());
        QCOMPARE(chat.lastSearchResult()->keyword, u"晴天"_s);
        // A later message without a search result leaves the last one.
        chat.addMessage({u"好的"_s, false, LibraryQueryResult{}, false});
        QCOMPARE(chat.lastSearchResult()->keyword, u"晴天"_s);
        // Five messages are held at this point: the welcome, the user's text, the loading row, the
        // hit and the last answer. Taking out the loading row leaves four.
        chat.removeLoadingMessages();
        QCOMPARE(chat.messages().size(), 4);
        chat.resetConversation();
        QCOMPARE(chat.messages().size(), 1);
        QCOMPARE(chat.messages().at(0).text, AiChatCtr::welcomeText());
        QVERIFY(!chat.lastSearchResult());

        // One conversation for the run: a second opening finds the first.
        ServiceRegistry registry;
        // The first call puts the controller into the registry and the second returns the same
        // pointer. The count of two is the welcome and the one message added here, so the second
        // call has not started the conversation anew.
        AiChatCtr *first = AiChatCtr::forRun(registry);
        first->addMessage({u"你好"_s, true, std::monostate{}, false});
        QCOMPARE(AiChatCtr::forRun(registry), first);
        QCOMPARE(first->messages().size(), 2);
    }

    // Each letter of a conversation becomes one message whose text is its index, so an expected
    // entry such as assistant:19 names the exact turn that was kept. The element count includes
    // the system message and is thus one more than the expected list.
    void historyForTheModel_data()
    {
        QTest::addColumn<QString>("conversation"); // u: user, a: assistant, r: with a result, l: loading
        QTest::addColumn<bool>("registered");
        QTest::addColumn<int>("elements");
        QTest::addColumn<QStringList>("expected"); // role:content after the system message
        QStringList thirty;
        QString turns;
        // Even indexes are the user's and odd ones the assistant's. With the closing u the string
        // has 31 turns, 0 to 30, and 19 to 30 are the 12 that are sent. The welcome lies before
        // that window and drops out.
        for (int i = 0; i < 30; ++i)
            turns += i % 2 ? u'a' : u'u';
        turns += u'u'; // the current text, already added by the sheet
        for (int i = 19; i < 31; ++i)
            thirty << (i % 2 ? u"assistant:"_s : u"user:"_s) + QString::number(i);
        thirty.last() = u"user:now"_s;
        QTest::newRow("30 plain turns") << turns << true << 13 << thirty;
        // Turn 2 carries a result and turn 3 is a loading row, and neither reaches the model. What
        // stays is the welcome, turns 0 and 1 and the current text, four entries after the system
        // message.
        QTest::newRow("results and loading left out")
            << u"uarlu"_s << true << 5
            << QStringList{u"assistant:welcome"_s, u"user:0"_s, u"assistant:1"_s, u"user:now"_s};
        // The conversation ends with the assistant here, so buildMessages() has to append the
        // current text itself. In the rows ending in u the text is already there and must not
        // appear twice.
        QTest::newRow("current text not yet added")
            << u"ua"_s << true << 5
            << QStringList{u"assistant:welcome"_s, u"user:0"_s, u"assistant:1"_s, u"user:now"_s};
        QTest::newRow("no conversation") << u"ua"_s << false << 2 << QStringList{u"user:now"_s};
    }
    void historyForTheModel()
    {
        QFETCH(QString, conversation);
        QFETCH(bool, registered);
        QFETCH(int, elements);
        QFETCH(QStringList, expected);
        ServiceRegistry registry;
        auto chat = std::make_unique<AiChatCtr>();
        for (int i = 0; i < conversation.size(); ++i) {
            const QChar c = conversation.at(i);
            const bool last = i == conversation.size() - 1;
            AiChatMessage m{last && c == u'u' ? u"now"_s : QString::number(i), c == u'u', std::monostate{}, c == u'l'};
            // The kind of result alternates with the index: odd turns carry a search result, even
            // ones an option list. In uarlu the r is at index 2 and so carries options.
            if (c == u'r')
                m.result = i % 2 ? AiChatResult(searchResult()) : AiChatResult(AiConfirmOptions{});
            chat->addMessage(m);
        }
        // Ownership moves to the registry, which is declared before the agent and so outlives it.
        if (registered)
            registry.registerService(std::move(chat));
        const AiAgent agent(AiToolRegistry({}), &registry);
        const QJsonArray messages = agent.buildMessages(u"now"_s);
        QCOMPARE(messages.size(), elements);
        QCOMPARE(messages.at(0).toObject().value(u"role"_s).toString(), u"system"_s);
        QCOMPARE(messages.at(0).toObject().value(u"content"_s).toString(), AiAgent::systemPrompt());
        QStringList got;
        for (qsizetype i = 1; i < messages.size(); ++i) {
            const QJsonObject m = messages.at(i).toObject();
            QString content = m.value(u"content"_s).toString();
            if (content == AiChatCtr::welcomeText())
                content = u"welcome"_s;
            got << m.value(u"role"_s).toString() + u':' + content;
        }
        QCOMPARE(got, expected);
    }

    // The user's words decide over the model's arguments. A kind found in them sets media_type,
    // search words are stripped from the keyword, and the scope question is asked when the words
    // name neither a kind nor the library.
    void localSearchIntent_data()
    {
        QTest::addColumn<QString>("user");
        QTest::addColumn<QJsonObject>("args"); // the model's search_media arguments
        QTest::addColumn<QJsonObject>("adjusted");
        QTest::addColumn<QStringList>("scopes"); // labels of the search-scope question
        const QStringList sanTi{u"搜索视频：三体"_s, u"搜索音乐：三体"_s, u"搜索有声书：三体"_s, u"搜索资源库：三体"_s};
        // The model guessed vod, but the user said 歌曲, so the type becomes music. The keyword
        // loses 搜索 and 歌曲, and 晴天 is left.
        QTest::newRow("song named by the user")
            << u"搜索歌曲晴天"_s << obj(R"({"media_type":"vod","keyword":"搜索歌曲晴天"})")
            << obj(R"({"media_type":"music","keyword":"晴天"})") << QStringList();
        QTest::newRow("colon after the kind")
            << u"搜索音乐：棉花糖"_s << obj(R"({"media_type":"music","keyword":"搜索音乐：棉花糖"})")
            << obj(R"({"media_type":"music","keyword":"棉花糖"})") << QStringList();
        QTest::newRow("full-width space") << u"搜索\u3000歌曲晴天"_s << obj(R"({"keyword":""})")
                                          << obj(R"({"media_type":"music","keyword":"晴天"})") << QStringList();
        QTest::newRow("a bare title") << u"三体"_s << obj(R"({"media_type":"music","keyword":"三体"})")
                                      << obj(R"({"media_type":"music","keyword":"三体"})") << sanTi;
        QTest::newRow("the library named") << u"资源库 三体"_s << obj(R"({"media_type":"vod","keyword":"三体"})")
                                           << obj(R"({"media_type":"vod","keyword":"三体"})") << QStringList();
        QTest::newRow("upper-case kind") << u"MUSIC x"_s << obj(R"({"keyword":"x"})")
                                         << obj(R"({"media_type":"music","keyword":"x"})") << QStringList();
        QTest::newRow("audio book with blanks") << u"Audio  Book x"_s << obj(R"({"keyword":"x"})")
                                                << obj(R"({"media_type":"audiobook","keyword":"x"})") << QStringList();
        QTest::newRow("music wins over video") << u"电影和歌曲"_s << obj(R"({"keyword":"和"})")
                                               << obj(R"({"media_type":"music","keyword":"和"})") << QStringList();
        QTest::newRow("model's type kept, nothing detected") << u"三体"_s << obj(R"({"type":"vod","keyword":"三体"})")
                                                             << obj(R"({"type":"vod","keyword":"三体"})") << sanTi;
        QTest::newRow("model's type kept, kind detected")
            << u"听歌 晴天"_s << obj(R"({"type":"vod","keyword":"晴天"})")
            << obj(R"({"type":"vod","media_type":"music","keyword":"晴天"})") << QStringList();
        // With no keyword from the model, the user's sentence is stripped instead: the polite
        // words, the verb and 电影 go, and 流浪地球 remains.
        QTest::newRow("empty keyword from the user's words")
            << u"帮我搜一下电影流浪地球"_s << obj(R"({"media_type":"vod"})")
            << obj(R"({"media_type":"vod","keyword":"流浪地球"})") << QStringList();
    }
    void localSearchIntent()
    {
        QFETCH(QString, user);
        QFETCH(QJsonObject, args);
        QFETCH(QJsonObject, adjusted);
        QFETCH(QStringList, scopes);
        const QJsonObject got = AiAgent::adjustToolArgs(u"search_media"_s, args, user);
        QCOMPARE(got, adjusted);
        const QList<AiConfirmOption> options = AiAgent::searchScopeOptions(got, u"search_media"_s, user);
        QCOMPARE(labels(options), scopes);
        // Other tools pass unchanged and never ask for the scope.
        QCOMPARE(AiAgent::adjustToolArgs(u"manage_library"_s, args, user), args);
        QVERIFY(AiAgent::searchScopeOptions(got, u"manage_library"_s, user).isEmpty());
        // These checks name 三体 outright and pick options by position, so a new row that expects
        // the question has to use that keyword, and the order of the four scopes matters.
        if (!scopes.isEmpty()) {
            QCOMPARE(options.at(1).tool, u"search_media"_s);
            QCOMPARE(options.at(1).args, obj(R"({"media_type":"music","keyword":"三体"})"));
            QCOMPARE(options.at(1).description, u"在音乐资源库中搜索歌曲、专辑或歌手"_s);
            QCOMPARE(options.at(3).tool, u"manage_library"_s);
            QCOMPARE(options.at(3).args, obj(R"({"action":"query","keyword":"三体"})"));
        }
    }

    // The stripping works from the front: polite word, verb, kind word, with blanks and colons
    // between them. An empty kind strips the words of any kind, while a given kind strips its own.
    void searchWordsAreStripped_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<QString>("kind");
        QTest::addColumn<QString>("stripped");
        // One polite word is taken off and no more. 请 goes, 帮我 then stands in front of the verb,
        // and so 找 stays as well.
        QTest::newRow("one polite word only") << u"请帮我找X"_s << QString() << u"帮我找X"_s;
        QTest::newRow("polite word and verb") << u"帮我找一下 三体"_s << QString() << u"三体"_s;
        QTest::newRow("kind words of the kind") << u"搜索歌曲晴天"_s << u"music"_s << u"晴天"_s;
        QTest::newRow("another kind's words stay") << u"搜索歌曲晴天"_s << u"vod"_s << u"歌曲晴天"_s;
        QTest::newRow("any kind's words") << u"查找：资源库 家庭影院"_s << QString() << u"家庭影院"_s;
        QTest::newRow("full-width space") << u"搜索\u3000歌曲晴天"_s << u"music"_s << u"晴天"_s;
        QTest::newRow("only search words") << u"搜索一下，"_s << u"music"_s << QString();
        QTest::newRow("blank") << u"  "_s << QString() << QString();
    }
    void searchWordsAreStripped()
    {
        QFETCH(QString, text);
        QFETCH(QString, kind);
        QFETCH(QString, stripped);
        QCOMPARE(AiAgent::stripSearchWords(text, kind), stripped);
    }

    // Both parsers get the user's text 三体. The tool call list accepts name in place of tool and
    // makes up missing labels; the confirm options require tool and label and drop an entry
    // without them.
    void optionLists_data()
    {
        QTest::addColumn<bool>("toolCalls"); // parseToolCallList, else parseConfirmOptions
        QTest::addColumn<QJsonValue>("value");
        QTest::addColumn<QStringList>("expected"); // label|tool for each option
        QTest::newRow("tool call with name") << true << arr(R"([{"name":"manage_library","args":{"action":"list"}}])")
                                             << QStringList{u"资源库操作 list|manage_library"_s};
        QTest::newRow("confirm option with name dropped")
            << false << arr(R"([{"label":"列出","name":"manage_library","args":{"action":"list"}}])") << QStringList();
        QTest::newRow("strings and numbers skipped, order kept")
            << true << arr(R"(["x", 3, {"tool":"foo","label":"B"}, null, {"tool":"bar","label":" A "}])")
            << QStringList{u"B|foo"_s, u"A|bar"_s};
        // The arguments of the second option are a list and not an object, and the option is kept
        // all the same. Entries that are no objects are skipped without ending the walk.
        QTest::newRow("confirm options in order")
            << false << arr(R"([1, {"tool":"foo","label":"B"}, "y", {"tool":"bar","label":"A","args":[1]}])")
            << QStringList{u"B|foo"_s, u"A|bar"_s};
        // The search without arguments takes 三体 from the user's text, and its label has two blanks
        // because the media type between them is empty. For the library, the keyword is preferred
        // to the url. A tool name of blanks drops the entry even though it has a label.
        QTest::newRow("default labels")
            << true
            << arr(R"([{"tool":"search_media","args":{"media_type":"music","keyword":"晴天"}},{"tool":"manage_library","args":{"action":"delete","keyword":"家庭影院","url":"x.example"}},{"tool":"manage_library","args":{"action":"list"}},{"tool":"search_media","args":{}},{"tool":"play_media"},{"tool":" ","label":"no tool"}])")
            << QStringList{u"搜索 music 晴天|search_media"_s, u"资源库 delete 家庭影院|manage_library"_s,
                           u"资源库操作 list|manage_library"_s, u"搜索  三体|search_media"_s,
                           u"play_media|play_media"_s};
        QTest::newRow("a confirm option needs a label")
            << false << arr(R"([{"tool":"search_media","args":{"keyword":"x"}}])") << QStringList();
        QTest::newRow("not a list") << true << QJsonValue(obj(R"({"tool":"x"})")) << QStringList();
    }
    void optionLists()
    {
        QFETCH(bool, toolCalls);
        QFETCH(QJsonValue, value);
        QFETCH(QStringList, expected);
        const QList<AiConfirmOption> options = toolCalls ? AiAgent::parseToolCallList(value, u"三体"_s)
                                                         : AiAgent::parseConfirmOptions(value, u"三体"_s);
        QStringList got;
        for (const AiConfirmOption &o : options)
            got << o.label + u'|' + o.tool;
        QCOMPARE(got, expected);
    }

    void defaultLabels()
    {
        QCOMPARE(AiAgent::defaultOptionLabel(u"search_media"_s, obj(R"({"type":"vod","keyword":" 三体 "})")),
                 u"搜索 vod 三体"_s);
        QCOMPARE(AiAgent::defaultOptionLabel(u"search_media"_s, obj(R"({"media_type":"music"})")), u"搜索内容"_s);
        QCOMPARE(AiAgent::defaultOptionLabel(u"manage_library"_s, obj(R"({"action":"add","url":"h.example"})")),
                 u"资源库 add h.example"_s);
        // The null name is passed over, and the number 7 is turned into text instead of being
        // dropped.
        QCOMPARE(AiAgent::defaultOptionLabel(u"manage_library"_s, obj(R"({"action":"query","name":null,"keyword":7})")),
                 u"资源库 query 7"_s);
        QCOMPARE(AiAgent::defaultOptionLabel(QString(), {}), QString());
    }

    // Parsed options get the same correction as direct tool calls: vod becomes music and 搜索歌曲晴天
    // becomes 晴天, so the option carries a search for what the user named.
    void optionsAreCorrectedByTheUsersWords()
    {
        const QList<AiConfirmOption> options = AiAgent::parseConfirmOptions(
            arr(R"([{"label":"搜","tool":"search_media","description":" d ","args":{"media_type":"vod","keyword":"搜索歌曲晴天"}}])"),
            u"搜索歌曲晴天"_s);
        QCOMPARE(options.size(), 1);
        QCOMPARE(options.at(0).args, obj(R"({"media_type":"music","keyword":"晴天"})"));
        QCOMPARE(options.at(0).description, u"d"_s);

        // With no options the reply turns into plain chat with the third argument, trimmed, as its
        // text, and 选一个 is not used.
        const AssistantReply none = AiAgent::buildConfirmReply(u"选一个"_s, {}, u" 没有可选的操作 "_s);
        QCOMPARE(none.type, u"chat"_s);
        QCOMPARE(none.message, u"没有可选的操作"_s);
        QVERIFY(!none.options);
        const AssistantReply some = AiAgent::buildConfirmReply(QString(), options);
        QCOMPARE(some.type, u"confirm_options"_s);
        QCOMPARE(some.message, u"请选择你要执行的操作"_s);
        QCOMPARE(some.options->options, options);
    }

    void toolsRunByName()
    {
        auto search = std::make_shared<ScriptedTool>(u"search_media"_s,
                                                     AiToolResult{true, u"找到 1 首歌曲"_s, searchResult(), false});
        auto failing = std::make_shared<ScriptedTool>(u"manage_library"_s,
                                                      AiToolResult{false, u"资源库读取失败"_s, std::monostate{}, true});
        ServiceRegistry registry;
        AiChatCtr *chat = registry.registerService(std::make_unique<AiChatCtr>());
        const AiAgent agent(AiToolRegistry({search, failing}), &registry);

        const AiAgentReply unknown = run(agent, obj(R"({"a":1})"), u"foo"_s);
        QCOMPARE(unknown.message, u"未知工具：foo"_s);
        QVERIFY(std::holds_alternative<std::monostate>(unknown.result));
        QVERIFY(!unknown.error);
        QCOMPARE(run(agent, {}, QString()).message, u"未知工具："_s);

        const AiAgentReply found = run(agent, obj(R"({"keyword":"晴天"})"), u"search_media"_s);
        QCOMPARE(search->calls, QList<QJsonObject>{obj(R"({"keyword":"晴天"})")});
        QCOMPARE(found.message, u"找到 1 首歌曲"_s);
        QVERIFY(std::holds_alternative<MediaSearchResult>(found.result));
        chat->addMessage({found.message, false, found.result, false});
        QVERIFY(chat->lastSearchResult());
        QCOMPARE(chat->lastSearchResult()->items.at(0).title, u"晴天"_s);

        // A tool that could not finish says so; the agent passes it on.
        const AiAgentReply failed = run(agent, obj(R"({"action":"list"})"), u"manage_library"_s);
        QVERIFY(failed.error);
        QCOMPARE(failed.message, u"资源库读取失败"_s);

        // A tool call runs its tool; a chat or an option list answers without one.
        AssistantReply call{u"tool_call"_s, QString(), u"search_media"_s, obj(R"({"keyword":"x"})"), std::nullopt};
        QCOMPARE(QCoro::waitFor(agent.dispatchReply(call)).message, u"找到 1 首歌曲"_s);
        QCOMPARE(search->calls.size(), 2);
        AssistantReply options{u"confirm_options"_s,
                               u"选吧"_s,
                               QString(),
                               {},
                               AiConfirmOptions{{AiConfirmOption{u"A"_s, {}, u"foo"_s, {}}}}};
        const AiAgentReply offered = QCoro::waitFor(agent.dispatchReply(options));
        QCOMPARE(offered.message, u"选吧"_s);
        QCOMPARE(std::get<AiConfirmOptions>(offered.result).options.size(), 1);
        // The type decides, not the tool name. This reply names search_media but is chat, so the
        // tool's call count must stay at two.
        AssistantReply chatReply{u"chat"_s, u"你好"_s, u"search_media"_s, {}, std::nullopt};
        const AiAgentReply said = QCoro::waitFor(agent.dispatchReply(chatReply));
        QCOMPARE(said.message, u"你好"_s);
        QVERIFY(std::holds_alternative<std::monostate>(said.result));
        QCOMPARE(search->calls.size(), 2);
    }

    // Compares bytes, so the order of the keys counts as well as their values; QJsonObject would
    // sort them. A result without data has no data key at all, while unset fields of an item are
    // written as null.
    void toolResultsHaveTheirJsonForm()
    {
        const AiToolResult plain{false, u"未知工具：x"_s, std::monostate{}, false};
        QCOMPARE(plain.toJson().toJson(), QByteArray(R"({"success":false,"message":"未知工具：x"})"));
        const AiToolResult found{true, u"ok"_s, searchResult(), false};
        QCOMPARE(
            found.toJson().toJson(),
            QByteArray(R"({"success":true,"message":"ok","data":{"keyword":"晴天","type":"music","libraryCount":2,)"
                       R"("items":[{"mediaType":"music","itemType":"song","libraryId":3,"libraryName":"家里的音乐",)"
                       R"("id":"s1","title":"晴天","subtitle":"周杰伦","cover":null,"overview":null}]}})"));
        LibraryQueryItem row{7, 2, u"Emby"_s, u"家庭影院"_s, u"h.example"_s, u"me"_s, true, false, true};
        const AiToolResult listed{true, u"ok"_s, LibraryQueryResult{u"query"_s, 1, 1, {row}}, false};
        QCOMPARE(listed.toJson().toJson(),
                 QByteArray(R"({"success":true,"message":"ok","data":{"action":"query","totalCount":1,"limit":1,)"
                            R"("items":[{"id":7,"type":2,"typeName":"Emby","name":"家庭影院","url":"h.example",)"
                            R"("account":"me","isMain":true,"isSearch":false,"isAdult":true}]}})"));
    }
};

TEST_CLASS(AiAgentTest);
#include "tst_aiagent.moc"
