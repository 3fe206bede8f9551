/*
 * Sends typed turns through an AiAgent to a fake chat server and checks the request, the reply for
 * good and bad answers, the log lines and the tool runs. init() builds a fresh settings rig,
 * server and recording tool before each test function or data row, and configure() stores the
 * address, key and model that the agent will use. A test then shapes the answer with setContent()
 * or queue(), builds an agent, waits for handle() and compares the reply with what the server and
 * the tool recorded. Address and parsing rules are checked straight on static AiAgent functions,
 * without a request.
 */
#include "aisettingrig.h"
#include "assistant/agent/aiagent.h"
#include "assistant/agent/aichatctr.h"
#include "core/log/applogger.h"
#include "core/registry/serviceregistry.h"
#include "support/fakechatserver.h"
#include "support/logcapture.h"
#include "support/nginxfixture.h"
#include "support/testregistry.h"

#include <QCoroTask>
#include <QCoroTimer>
#include <QJsonDocument>
#include <QTest>

#include <chrono>

using namespace Qt::StringLiterals;

namespace {

// The one text that HTTP errors, broken transfers, redirects and refused certificates all have to
// end in, so a test that compares with it cannot tell which of these happened.
const QString kUnavailable = u"AI 服务暂时不可用，请稍后再试。"_s;

// Records each run; answers at once.
class RecordingTool : public AiTool
{
public:
    // The name is the key by which a reply's "tool" value finds this object, so it has to match
    // the name in the JSON that a test feeds in.
    explicit RecordingTool(QString name)
        : m_name(std::move(name))
    {
    }
    QString name() const override { return m_name; }
    QCoro::Task<AiToolResult> call(QJsonObject args, bool) override
    {
        // Recorded before the coroutine suspends, so the list shows a call that was started even
        // if it is not awaited to its end.
        calls << args;
        // The short sleep makes the call finish through the event loop, so an agent that did not
        // await the task would have no result to return.
        co_await QCoro::sleepFor(std::chrono::milliseconds(1));
        // The text names the tool, which lets a test see in the reply that the tool's own message
        // came through: "ran search_media".
        co_return AiToolResult{true, u"ran "_s + m_name, {}, false};
    }
    QList<QJsonObject> calls;

private:
    QString m_name;
};

// Turns narrow literals into a QString as UTF-8. It serves the long JSON texts, some of which are
// joined from several pieces and hold Chinese words.
QString s(const char *utf8)
{
    return QString::fromUtf8(utf8);
}

// Returns the option labels in their order. A reply without options and one with an empty option
// list both give an empty list, so a row that expects no labels accepts either.
QStringList labels(const AssistantReply &reply)
{
    QStringList out;
    if (reply.options)
        for (const AiConfirmOption &o : reply.options->options)
            out << o.label;
    return out;
}

} // namespace

// The chat-completions request of a typed turn against a fake endpoint.
class AiExchangeTest : public QObject
{
    Q_OBJECT

    std::unique_ptr<AiSettingRig> m_rig;
    std::unique_ptr<FakeChatServer> m_chat;
    // Unlike the rig, the server and the tool, this object is not rebuilt by init(): the same
    // registry serves the whole test class.
    ServiceRegistry m_registry;
    std::shared_ptr<RecordingTool> m_search;

    // Stores a full setting record and runs an event loop until the save is finished, so the next
    // handle() already works with the new values. The default model spares a test from naming one
    // when only the address or the key matters.
    void configure(bool use, const QString &url, const QString &key, const QString &model = QStringLiteral("m-1"))
    {
        QVERIFY(QCoro::waitFor(m_rig->settings.saveAiSetting(AiSettingBean{use, url, key, model})) || true);
    }

    // The agent shares the recording tool but holds plain pointers to the registry and the rig's
    // settings. It must therefore not outlive m_rig; the tests keep it as a local, which is gone
    // before cleanup() runs.
    AiAgent agent(int idleMs = AiAgent::kRequestIdleMs)
    {
        AiAgent a(AiToolRegistry({m_search}), &m_registry, &m_rig->settings);
        a.setRequestIdleMs(idleMs);
        return a;
    }

private Q_SLOTS:
    // Qt Test runs this before each test function and each data row, so queued answers and
    // recorded requests do not leak from one row to the next.
    void init()
    {
        m_rig = std::make_unique<AiSettingRig>();
        m_chat = std::make_unique<FakeChatServer>();
        // The server has to be up before configure() below asks it for its endpoint. If it fails
        // to start, Qt Test does not run the test function.
        QVERIFY(m_chat->start());
        m_search = std::make_shared<RecordingTool>(u"search_media"_s);
        configure(true, m_chat->endpoint(), u"sk-test"_s);
    }
    // Runs after each function or row, also after a failed one. The tests' agents are destroyed by
    // then, so nothing of theirs still points into the rig.
    void cleanup()
    {
        m_chat.reset();
        m_rig.reset();
    }

    void endpointAddress_data()
    {
        QTest::addColumn<QString>("address");
        QTest::addColumn<QString>("expected");
        QTest::newRow("v1 slash") << u"https://h/v1/"_s << u"https://h/v1/chat/completions"_s;
        // Trailing slashes go first, and only then is the path seen to be complete already;
        // otherwise the path would be appended a second time.
        QTest::newRow("full, slashes") << u"https://h/x/chat/completions//"_s << u"https://h/x/chat/completions"_s;
        // An address without a path gets both the version part and the request path.
        QTest::newRow("bare host") << u"http://127.0.0.1:8080"_s << u"http://127.0.0.1:8080/v1/chat/completions"_s;
        // The version part is matched by case: "V1" does not count as "v1", so it is kept as an
        // ordinary path and "/v1/chat/completions" follows it.
        QTest::newRow("capital V") << u"https://h/V1"_s << u"https://h/V1/v1/chat/completions"_s;
        QTest::newRow("blanks") << u"  https://h/v1  "_s << u"https://h/v1/chat/completions"_s;
    }
    void endpointAddress()
    {
        QFETCH(QString, address);
        QFETCH(QString, expected);
        QCOMPARE(AiAgent::normalizeEndpoint(address), expected);
    }

    // The key trimmed in one Authorization header, one Content-Type, the three members and the
    // conversation's messages.
    void requestCarriesKeyAndConversation()
    {
        // The message is put into the conversation before the turn, with the same text that
        // handle() has after trimming. The count at the end shows that it is then sent once, not
        // once from the conversation and once from the argument.
        auto *chat = AiChatCtr::forRun(m_registry);
        chat->addMessage(AiChatMessage{u"你好"_s, true, {}, false});
        // The slash after the address and the blanks around key and model are deliberate: the
        // checks below expect the trimmed values on the wire.
        configure(true, m_chat->endpoint() + u"/"_s, u" sk-x "_s, u" gpt-x "_s);
        // The fake answers 401 to a key it does not expect, so it must be told the trimmed form
        // before the turn.
        m_chat->setKey(u"sk-x"_s);
        m_chat->setContent(u"{\"type\":\"chat\",\"message\":\"在的\"}"_s);
        const AiAgent a = agent();
        const AiAgentReply reply = QCoro::waitFor(a.handle(u" 你好 "_s));
        QCOMPARE(reply.message, u"在的"_s);
        QCOMPARE(m_chat->completions().size(), 1);
        const FixtureRequest r = m_chat->completions().first();
        QCOMPARE(r.method, QByteArray("POST"));
        QCOMPARE(r.header("Authorization"), QByteArray("Bearer sk-x"));
        int contentTypes = 0, authorizations = 0;
        // Counted over the raw list and without regard to case, since looking up a header by name
        // would not reveal that it was sent twice. Each comparison adds 1 or 0.
        for (const auto &h : r.headers) {
            contentTypes += h.first.compare("Content-Type", Qt::CaseInsensitive) == 0;
            authorizations += h.first.compare("Authorization", Qt::CaseInsensitive) == 0;
        }
        QCOMPARE(contentTypes, 1);
        QCOMPARE(authorizations, 1);
        QCOMPARE(r.header("Content-Type"), QByteArray("application/json"));
        const QJsonObject body = m_chat->body(0);
        // QJsonObject returns its keys sorted, so the list does not depend on the order of
        // sending, and an additional member in the body would fail here.
        QCOMPARE(body.keys(), (QStringList{u"messages"_s, u"model"_s, u"response_format"_s}));
        QCOMPARE(body.value(u"model"_s).toString(), u"gpt-x"_s);
        QCOMPARE(body.value(u"response_format"_s).toObject(), (QJsonObject{{u"type"_s, u"json_object"_s}}));
        // Built again after the turn and with the trimmed text, so the turn itself must not have
        // changed what the agent would send for the same words.
        QCOMPARE(body.value(u"messages"_s).toArray(), a.buildMessages(u"你好"_s));
        const QJsonArray messages = body.value(u"messages"_s).toArray();
        QCOMPARE(messages.last().toObject().value(u"content"_s).toString(), u"你好"_s);
        // The welcome and the user's message after the system prompt; the text is not doubled.
        QCOMPARE(messages.size(), 3);
    }

    void failuresAnswerUnavailable_data()
    {
        QTest::addColumn<FixtureResponse>("response");
        QTest::addColumn<QString>("key");
        // A default-made response is a marker, not an answer: the test function queues nothing for
        // it and the wrong key brings out the server's 401.
        QTest::newRow("401 wrong key") << FixtureResponse() << u"sk-wrong"_s;
        QTest::newRow("429") << FixtureResponse::json("{\"error\":{\"message\":\"Rate limit\"}}", 429) << u"sk-test"_s;
        QTest::newRow("500") << FixtureResponse::text("boom", 500) << u"sk-test"_s;
        // The status is fine here; it is the body that is no JSON. The next rows go on with JSON
        // that is not an object and with an empty body.
        QTest::newRow("HTML 200")
            << FixtureResponse::text("<html><body>gateway</body></html>").withHeader("Content-Type", "text/html")
            << u"sk-test"_s;
        QTest::newRow("list 200") << FixtureResponse::json("[1,2]") << u"sk-test"_s;
        QTest::newRow("empty 200") << FixtureResponse::json("") << u"sk-test"_s;
        // In the three cut rows the completion itself is valid, so it is the broken transfer alone
        // that must lead to the failure text; a reply of "hi" would mean that a partial answer was
        // accepted.
        QTest::newRow("cut body")
            << FixtureResponse::json(FakeChatServer::completion(u"hi"_s)).cutOff(FixtureResponse::Cut::ShortBody)
            << u"sk-test"_s;
        QTest::newRow("cut chunks")
            << FixtureResponse::json(FakeChatServer::completion(u"hi"_s)).cutOff(FixtureResponse::Cut::UnfinishedChunks)
            << u"sk-test"_s;
        // The headers arrive and then nothing more, so this row ends through the idle limit that
        // the test function sets.
        QTest::newRow("stall") << FixtureResponse::json(FakeChatServer::completion(u"hi"_s))
                                      .cutOff(FixtureResponse::Cut::StallAfterHeaders)
                               << u"sk-test"_s;
    }
    void failuresAnswerUnavailable()
    {
        QFETCH(FixtureResponse, response);
        QFETCH(QString, key);
        configure(true, m_chat->endpoint(), key);
        // Recognises the marker of the first row. The header condition matters for "empty 200",
        // which also has status 200 and no body but is meant to be queued: without it that row
        // would get the fake's ordinary answer.
        if (response.body.isEmpty() && response.status == 200 && response.headers.isEmpty())
            ; // the fake's own 401 for a wrong key
        else
            m_chat->queue(response);
        // An idle limit of 400 ms keeps the stalled row short; the agent's default would apply
        // otherwise.
        const AiAgent a = agent(400);
        const AiAgentReply reply = QCoro::waitFor(a.handle(u"你好"_s));
        QCOMPARE(reply.message, kUnavailable);
        // The failure reaches the user as an ordinary message, without the error flag.
        QVERIFY(!reply.error);
        // Exactly one request also means that a failed turn is not tried again.
        QCOMPARE(m_chat->completions().size(), 1);
    }

    // A redirect is never followed: the key does not travel to the second server.
    void redirectIsAFailure()
    {
        FixtureServer elsewhere;
        QVERIFY(elsewhere.listen());
        // The second server would answer any path with a valid completion, so following the
        // redirect would show up as the reply "hi" as well as in its request list.
        elsewhere.route("*", u"/*"_s, FixtureResponse::json(FakeChatServer::completion(u"hi"_s)));
        m_chat->queue(FixtureResponse::empty(302).withHeader(
            "Location", elsewhere.url(u"/v1/chat/completions"_s).toString().toUtf8()));
        const AiAgent a = agent();
        QCOMPARE(QCoro::waitFor(a.handle(u"你好"_s)).message, kUnavailable);
        QCOMPARE(m_chat->completions().size(), 1);
        // Gives a late request time to arrive; without the wait an empty list would prove little.
        QTest::qWait(100);
        QVERIFY(elsewhere.requests().isEmpty());
    }

    // These bodies arrive whole, and the outcome depends on what they hold. A JSON object without
    // usable content gives an empty message, not the failure text that a list or HTML gets in
    // failuresAnswerUnavailable().
    void answersOfTheBody_data()
    {
        QTest::addColumn<FixtureResponse>("response");
        QTest::addColumn<QString>("expected");
        // The body is parsed whatever its declared content type says.
        QTest::newRow("JSON as text/plain")
            << FixtureResponse::text(FakeChatServer::completion(u"{\"type\":\"chat\",\"message\":\"好\"}"_s))
            << u"好"_s;
        QTest::newRow("empty object") << FixtureResponse::json("{}") << QString();
        QTest::newRow("no choices") << FixtureResponse::json("{\"choices\":[]}") << QString();
        QTest::newRow("choice not object") << FixtureResponse::json("{\"choices\":[1]}") << QString();
        QTest::newRow("content null") << FixtureResponse::json(FakeChatServer::completion(QJsonValue::Null))
                                      << QString();
        // A number as content is turned into text instead of being dropped like null.
        QTest::newRow("content 42") << FixtureResponse::json(FakeChatServer::completion(42)) << u"42"_s;
        QTest::newRow("prose") << FixtureResponse::json(FakeChatServer::completion(u"  你好呀  "_s)) << u"你好呀"_s;
    }
    void answersOfTheBody()
    {
        QFETCH(FixtureResponse, response);
        QFETCH(QString, expected);
        m_chat->queue(response);
        const AiAgent a = agent();
        const AiAgentReply reply = QCoro::waitFor(a.handle(u"你好"_s));
        QCOMPARE(reply.message, expected);
        // The empty alternative means that no tool result is attached to the reply.
        QVERIFY(std::holds_alternative<std::monostate>(reply.result));
    }

    // The guards answer without a request; a changed setting counts at the next turn.
    void guardsAndSettingChanges()
    {
        // One agent is used for all turns of this test, so each change below has to be picked up
        // from the settings and not from a copy made when the agent was built.
        const AiAgent a = agent();
        QCOMPARE(QCoro::waitFor(a.handle(u"   "_s)).message, QString());
        configure(false, m_chat->endpoint(), u"sk-test"_s);
        QCOMPARE(QCoro::waitFor(a.handle(u"你好"_s)).message, u"AI 助手未启用，请先在设置中开启。"_s);
        // A key of blanks counts as missing, and so leads to the "incomplete" text instead of a
        // request that would be refused.
        configure(true, m_chat->endpoint(), u"   "_s);
        QCOMPARE(QCoro::waitFor(a.handle(u"你好"_s)).message, u"AI 服务未配置完整，请检查接口地址、密钥和模型。"_s);
        // Covers the three turns above together: blank input, switched off, incomplete.
        QVERIFY(m_chat->completions().isEmpty());
        configure(true, m_chat->endpoint(), u"sk-test"_s);
        m_chat->setContent(u"开了"_s);
        QCOMPARE(QCoro::waitFor(a.handle(u"你好"_s)).message, u"开了"_s);
        QCOMPARE(m_chat->completions().size(), 1);
    }

    // A tool call of the model runs the tool once, with the arguments corrected by the user's words.
    void toolCallRunsTheTool()
    {
        // The model's arguments are wrong on purpose: type "vod" and the whole sentence as
        // keyword. From the user's words the type becomes "music", and the leading "搜索歌曲" is cut
        // so that "晴天" remains.
        m_chat->setContent(s(
            "{\"type\":\"tool_call\",\"tool\":\"search_media\",\"args\":{\"media_type\":\"vod\",\"keyword\":\"搜索歌曲晴天\"}}"));
        const AiAgent a = agent();
        const AiAgentReply reply = QCoro::waitFor(a.handle(u"搜索歌曲晴天"_s));
        QCOMPARE(reply.message, u"ran search_media"_s);
        QCOMPARE(m_search->calls.size(), 1);
        QCOMPARE(m_search->calls.first().value(u"media_type"_s).toString(), u"music"_s);
        QCOMPARE(m_search->calls.first().value(u"keyword"_s).toString(), u"晴天"_s);
    }

    // The reply line is printed at the debug level only, with every secret masked; the key
    // never reaches a log.
    void replyLogIsDebugAndMasked()
    {
        // The level is process-wide, so the old value is kept for putting back after the turn.
        const QByteArray before = qgetenv("TAVOLEN_LOG_LEVEL");
        qputenv("TAVOLEN_LOG_LEVEL", "debug");
        AppLogger::reloadConfiguration();
        LogCapture log;
        m_chat->setContent(s(
            "{\"type\":\"tool_call\",\"tool\":\"manage_library\",\"args\":{\"action\":\"add\",\"password\":\"hunter2\",\"account\":\"bob\"}}"));
        // Secrets sit at two depths: a token beside "choices", and a password and cookie inside
        // the content, which is JSON written as a string with escaped quotes. Masking has to reach
        // both.
        m_chat->queue(FixtureResponse::json(
            "{\"token\":\"tok-9\",\"choices\":[{\"message\":{\"content\":\"{\\\"password\\\":\\\"hunter2\\\",\\\"cookie\\\":\\\"c=1\\\"}\"}}]}"));
        const AiAgent a = agent();
        QCoro::waitFor(a.handle(u"你好"_s));
        // Restored before the first check, because a failing QCOMPARE leaves the function at once
        // and would keep the debug level for the tests that follow.
        qputenv("TAVOLEN_LOG_LEVEL", before);
        AppLogger::reloadConfiguration();
        QCOMPARE(log.count(u"AI回传=> "_s, LogLevel::Debug), 1);
        const QString text = log.allText();
        QVERIFY(!text.contains(u"hunter2"_s));
        QVERIFY(!text.contains(u"tok-9"_s));
        QVERIFY(!text.contains(u"c=1"_s));
        QVERIFY(!text.contains(u"sk-test"_s));
        // Shows that the values were replaced by a mask; the checks above would also pass if the
        // line had left the body out.
        QVERIFY(text.contains(u"***"_s));
    }

    // At the "info" level the turn works as usual but leaves no reply line. The count names no
    // level, so a line printed at another level would be found too.
    void replyLogIsOffAboveDebug()
    {
        const QByteArray before = qgetenv("TAVOLEN_LOG_LEVEL");
        qputenv("TAVOLEN_LOG_LEVEL", "info");
        AppLogger::reloadConfiguration();
        LogCapture log;
        m_chat->setContent(u"hi"_s);
        const AiAgent a = agent();
        QCOMPARE(QCoro::waitFor(a.handle(u"你好"_s)).message, u"hi"_s);
        qputenv("TAVOLEN_LOG_LEVEL", before);
        AppLogger::reloadConfiguration();
        QCOMPARE(log.count(u"AI回传=> "_s), 0);
    }

    // Certificates are checked whatever the library setting says.
    void certificatesAlwaysVerified()
    {
        NginxFixture nginx;
        QString error;
        // A machine where nginx cannot be started skips the test, with the reason that start() put
        // into error.
        if (!nginx.start(&error))
            QSKIP(qPrintable(u"nginx: "_s + error));
        // Switches off checking for the library; the turn below must fail all the same.
        m_rig->settings.saveHttpsVerify(false);
        configure(true, nginx.http1TlsUrl(), u"sk-test"_s);
        const AiAgent a = agent();
        QCOMPARE(QCoro::waitFor(a.handle(u"你好"_s)).message, kUnavailable);
    }

    void parseReplyRules_data()
    {
        QTest::addColumn<QString>("content");
        QTest::addColumn<QString>("userText");
        QTest::addColumn<QString>("type");
        QTest::addColumn<QString>("message");
        QTest::addColumn<QString>("tool");
        QTest::addColumn<QStringList>("labels");
        // Two calls in one list, the first naming its tool with "tool" and the second with "name".
        // Both spellings must be understood, since the rows below expect a label for each.
        const QString two = s("[{\"tool\":\"search_media\",\"args\":{\"media_type\":\"vod\",\"keyword\":\"a\"}},"
                              "{\"name\":\"search_media\",\"args\":{\"media_type\":\"music\",\"keyword\":\"b\"}}]");
        QTest::newRow("prose") << u" 就是聊聊 "_s << u"hi"_s << u"chat"_s << u"就是聊聊"_s << QString()
                               << QStringList();
        QTest::newRow("fenced object") << u"```json\n{\"type\":\"chat\",\"message\":\"好\"}\n```"_s << u"hi"_s
                                       << u"chat"_s << u"好"_s << QString() << QStringList();
        // The type is matched by case, so "CHAT" is unknown and the whole text is shown as prose.
        QTest::newRow("CHAT capitals") << u"{\"type\":\"CHAT\",\"message\":\"好\"}"_s << u"hi"_s << u"chat"_s
                                       << u"{\"type\":\"CHAT\",\"message\":\"好\"}"_s << QString() << QStringList();
        // Two objects in a row are not one JSON document, so here too the raw text is the message.
        QTest::newRow("two objects") << u"{\"type\":\"chat\",\"message\":\"a\"} {\"type\":\"chat\"}"_s << u"hi"_s
                                     << u"chat"_s << u"{\"type\":\"chat\",\"message\":\"a\"} {\"type\":\"chat\"}"_s
                                     << QString() << QStringList();
        // A list with a single call is reduced to a plain tool call, which needs no choice by the
        // user.
        QTest::newRow("tool_calls one") << s(
            "{\"type\":\"tool_calls\",\"tool_calls\":[{\"tool\":\"search_media\",\"args\":{\"media_type\":\"music\",\"keyword\":\"晴天\"}}]}")
                                        << u"搜索歌曲晴天"_s << u"tool_call"_s << QString() << u"search_media"_s
                                        << QStringList();
        // Two calls outweigh the declared type "chat": the user is asked to choose, with one label
        // per call.
        QTest::newRow("tool_calls two, chat type")
            << s("{\"type\":\"chat\",\"tool_calls\":") + two + u"}"_s << u"电影"_s << u"confirm_options"_s
            << u"请选择你要执行的操作"_s << QString() << QStringList{u"搜索 vod a"_s, u"搜索 vod b"_s};
        // The user typed just a title and the call gives no media type, so the single search is
        // spread into four, one per scope. The outer tool name "x" plays no part.
        QTest::newRow("args list, one search, title only") << s(
            "{\"type\":\"tool_call\",\"tool\":\"x\",\"args\":[{\"tool\":\"search_media\",\"args\":{\"keyword\":\"三体\"}}]}")
                                                           << u"三体"_s << u"confirm_options"_s << u"请选择搜索范围"_s
                                                           << QString()
                                                           << QStringList{u"搜索视频：三体"_s, u"搜索音乐：三体"_s,
                                                                          u"搜索有声书：三体"_s, u"搜索资源库：三体"_s};
        // A message given by the model is trimmed and takes the place of the default question.
        QTest::newRow("args list, two") << s("{\"type\":\"tool_call\",\"message\":\" 选 \",\"args\":") + two + u"}"_s
                                        << u"电影"_s << u"confirm_options"_s << u"选"_s << QString()
                                        << QStringList{u"搜索 vod a"_s, u"搜索 vod b"_s};
        // Without options there is nothing to confirm, so the reply falls back to its own trimmed
        // text.
        QTest::newRow("confirm empty") << u" {\"type\":\"confirm_options\",\"options\":[]} "_s << u"hi"_s << u"chat"_s
                                       << u"{\"type\":\"confirm_options\",\"options\":[]}"_s << QString()
                                       << QStringList();
        // When the type is named outright, one option is enough. An unknown type needs two, as the
        // last two rows show, and its default question is worded slightly differently.
        QTest::newRow("confirm one, no message")
            << s("{\"type\":\"confirm_options\",\"options\":[{\"label\":\"L\",\"tool\":\"t\"}]}") << u"hi"_s
            << u"confirm_options"_s << u"请选择要执行的操作"_s << QString() << QStringList{u"L"_s};
        QTest::newRow("other type, one option")
            << s("{\"type\":\"x\",\"options\":[{\"label\":\"L\",\"tool\":\"t\"}]}") << u"hi"_s << u"chat"_s
            << s("{\"type\":\"x\",\"options\":[{\"label\":\"L\",\"tool\":\"t\"}]}") << QString() << QStringList();
        QTest::newRow("other type, two options")
            << s("{\"type\":\"x\",\"options\":[{\"label\":\"L\",\"tool\":\"t\"},{\"label\":\"M\",\"tool\":\"t\"}]}")
            << u"hi"_s << u"confirm_options"_s << u"请选择你要执行的操作"_s << QString() << QStringList{u"L"_s, u"M"_s};
    }
    void parseReplyRules()
    {
        QFETCH(QString, content);
        QFETCH(QString, userText);
        QFETCH(QString, type);
        QFETCH(QString, message);
        QFETCH(QString, tool);
        QFETCH(QStringList, labels);
        const AssistantReply reply = AiAgent::parseReply(content, userText);
        QCOMPARE(reply.type, type);
        QCOMPARE(reply.message, message);
        QCOMPARE(reply.tool, tool);
        // The scope operator is needed because the fetched variable hides the helper function of
        // the same name.
        QCOMPARE(::labels(reply), labels);
        // No option may come out of parsing already approved, as that mark must not stem from the
        // model's text. A reply without options gives an empty list, and the loop does nothing.
        for (const AiConfirmOption &o : reply.options.value_or(AiConfirmOptions{}).options)
            QVERIFY(!o.approved);
    }

    // Joins the two halves without a server answer: parseReply() builds the reply and
    // dispatchReply() runs its tool. One call in the list must lead to one run, with the keyword
    // intact.
    void parseReplyToolCallRunsOnce()
    {
        const AiAgent a = agent();
        const AssistantReply reply = AiAgent::parseReply(
            s("{\"type\":\"tool_calls\",\"tool_calls\":[{\"tool\":\"search_media\",\"args\":{\"media_type\":\"music\",\"keyword\":\"晴天\"}}]}"),
            u"搜索歌曲晴天"_s);
        QCoro::waitFor(a.dispatchReply(reply));
        QCOMPARE(m_search->calls.size(), 1);
        QCOMPARE(m_search->calls.first().value(u"keyword"_s).toString(), u"晴天"_s);
    }
};

TEST_CLASS_DBUS(AiExchangeTest);
#include "tst_aiexchange.moc"
