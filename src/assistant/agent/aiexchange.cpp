// The chat-completions side of the agent: the guards of a typed turn, the request to the
// endpoint and the reading of the model's reply.
#include "assistant/agent/aiagent.h"

#include "core/http/httpclient.h"
#include "core/json/jsonutil.h"
#include "core/log/applogger.h"
#include "core/settings/settingservice.h"

#include <QJsonDocument>
#include <QJsonParseError>
#include <QRegularExpression>

using namespace Qt::StringLiterals;

namespace {

// These texts are what the user sees when handle stops before or after the request; the model's
// own words never pass through them.
const QString kDisabledText = u"AI 助手未启用，请先在设置中开启。"_s;
const QString kIncompleteText = u"AI 服务未配置完整，请检查接口地址、密钥和模型。"_s;
const QString kUnavailableText = u"AI 服务暂时不可用，请稍后再试。"_s;
const QString kChooseText = u"请选择你要执行的操作"_s;

// A missing key and an explicit JSON null count the same, so "tool_calls": null does not stop
// parseReply from looking at the next key.
bool absent(const QJsonValue &v)
{
    return v.isUndefined() || v.isNull();
}

QString rawTextOf(const QJsonObject &map, const QString &key)
{
    return JsonUtil::toStr(map.value(key));
}

// The member "message" trimmed, or `fallback` when that leaves nothing.
QString messageOr(const QJsonObject &obj, const QString &fallback)
{
    const QString m = rawTextOf(obj, u"message"_s).trimmed();
    return m.isEmpty() ? fallback : m;
}

// A reply of text alone: tool and args stay empty and there are no options to choose from.
AssistantReply chat(const QString &message)
{
    return AssistantReply{u"chat"_s, message, {}, {}, std::nullopt};
}

// Rule 8: the search-scope question when the user's words name no kind, else the tool call.
AssistantReply toolCallOrScope(const QString &tool, const QJsonObject &args, const QString &userText)
{
    // An empty list means no question is needed, and the call goes on with its arguments
    // unchanged.
    const QList<AiConfirmOption> scope = AiAgent::searchScopeOptions(args, tool, userText);
    if (!scope.isEmpty())
        return AssistantReply{u"confirm_options"_s, u"请选择搜索范围"_s, {}, {}, AiConfirmOptions{scope}};
    return AssistantReply{u"tool_call"_s, {}, tool, args, std::nullopt};
}

// Matches by substring and ignores case, so "accessToken" is caught by "token". The match is
// deliberately wide: a usage count such as "prompt_tokens" is masked too.
bool isSecretKey(const QString &key)
{
    const QString k = key.toLower();
    for (const char *word : {"password", "account", "cookie", "token", "authorization"}) {
        if (k.contains(QLatin1String(word)))
            return true;
    }
    return false;
}

} // namespace

// Guards run from cheapest to dearest: blank text gets an empty reply before the settings are
// read, and a disabled or incomplete setup answers before anything is sent. Only a reply that
// requestReply could read reaches dispatchReply.
QCoro::Task<AiAgentReply> AiAgent::handle(QString text) const
{
    const QString trimmed = text.trimmed();
    if (trimmed.isEmpty())
        co_return AiAgentReply{};
    if (!m_settings)
        co_return AiAgentReply{kDisabledText, {}, false};
    auto reading = m_settings->getAiSetting();
    const AiSettingBean setting = co_await std::move(reading);
    if (!setting.isUse)
        co_return AiAgentReply{kDisabledText, {}, false};
    if (!setting.isComplete())
        co_return AiAgentReply{kIncompleteText, {}, false};
    auto requesting = requestReply(trimmed, setting);
    const std::optional<AssistantReply> reply = co_await std::move(requesting);
    // Transport errors, bad statuses and unreadable bodies all arrive here as nullopt, so the user
    // gets one text for them.
    if (!reply)
        co_return AiAgentReply{kUnavailableText, {}, false};
    auto dispatching = dispatchReply(*reply);
    AiAgentReply answer = co_await std::move(dispatching);
    co_return answer;
}

// Accepts a base address, one ending in /v1 or the full path. After trailing slashes go, "…/v1/"
// becomes "…/v1" and gains "/chat/completions"; an address with neither ending gains
// "/v1/chat/completions"; a full path comes back as it is. The endings are compared with case.
QString AiAgent::normalizeEndpoint(const QString &address)
{
    // Static, so the pattern is built once and shared by later calls.
    static const QRegularExpression trailingSlashes(u"/+$"_s);
    QString s = address.trimmed();
    s.remove(trailingSlashes);
    if (s.endsWith(u"/chat/completions"_s))
        return s;
    if (s.endsWith(u"/v1"_s))
        return s + u"/chat/completions"_s;
    return s + u"/v1/chat/completions"_s;
}

// Takes its arguments by value because the coroutine frame must own them across the await; text is
// needed again after the response. Nullopt means that no JSON object came back with a 2xx status.
// An object without a usable message is not a failure: it goes to parseReply as empty content.
QCoro::Task<std::optional<AssistantReply>> AiAgent::requestReply(QString text, AiSettingBean setting) const
{
    // A client of this request alone: strict certificates whatever the library setting says,
    // HTTP/1.1, and no connection shared with any other traffic.
    const auto client = std::make_shared<HttpClient>(nullptr, QString(), true, false);
    HttpRequest request;
    request.method = "POST";
    request.url = normalizeEndpoint(setting.aiUrl);
    // Trimmed so that a blank or line break pasted with the key does not end up in the header.
    request.headers.insert(u"Authorization"_s, u"Bearer "_s + setting.aiKey.trimmed());
    request.headers.insert(u"Content-Type"_s, u"application/json"_s);
    const QJsonObject payload{
        {u"model"_s, setting.aiModel.trimmed()},
        {u"messages"_s, buildMessages(text)},
        {u"response_format"_s, QJsonObject{{u"type"_s, u"json_object"_s}}},
    };
    request.body = QJsonDocument(payload).toJson(QJsonDocument::Compact);
    // The key goes to the endpoint and nowhere else: a redirect is a failure.
    request.followRedirects = false;
    request.timeoutMs = m_requestIdleMs;
    request.maxBodyBytes = kMaxReplyBytes;
    auto sending = client->send(std::move(request));
    const HttpResponse response = co_await std::move(sending);
    // The status is optional, so its presence is tested before it is dereferenced; keep this
    // order.
    if (!response.error.isEmpty() || !response.status || *response.status < 200 || *response.status > 299)
        co_return std::nullopt;
    // Compatible proxies send JSON under any content type: the body decides.
    QJsonParseError error{};
    const QJsonDocument doc = QJsonDocument::fromJson(response.body, &error);
    // A top-level array parses without error, hence the separate test for an object.
    if (error.error != QJsonParseError::NoError || !doc.isObject())
        co_return std::nullopt;
    const QJsonObject body = doc.object();
    // Asked first so that masking and serialising a whole body costs nothing when debug lines are
    // off. The body passes through redactSecrets before it is logged.
    if (AppLogger::isPrinted(LogLevel::Debug)) {
        AppLogger::debug(
            u"AI回传=> "_s
            + QString::fromUtf8(QJsonDocument(redactSecrets(body).toObject()).toJson(QJsonDocument::Compact)));
    }
    const QJsonValue content = readMessage(body).value(u"content"_s);
    co_return parseReply(absent(content) ? QString() : JsonUtil::toStr(content), text);
}

// Walks to choices[0].message and checks the type at each step. Any gap gives an empty object,
// whose "content" then reads as absent; further choices are ignored.
QJsonObject AiAgent::readMessage(const QJsonObject &body)
{
    const QJsonValue choices = body.value(u"choices"_s);
    if (!choices.isArray() || choices.toArray().isEmpty())
        return {};
    const QJsonValue first = choices.toArray().first();
    if (!first.isObject())
        return {};
    const QJsonValue message = first.toObject().value(u"message"_s);
    return message.isObject() ? message.toObject() : QJsonObject();
}

// Cuts from the first { to the last }, which drops prose or a code fence around the object. In `ok
// {"a":1}` open is 3 and close is 9, so 7 characters are parsed. Two separate objects in one text
// fall into a single cut, fail to parse and give an empty object.
QJsonObject AiAgent::extractJsonObject(const QString &text)
{
    const QString s = text.trimmed();
    const qsizetype open = s.indexOf(u'{');
    const qsizetype close = s.lastIndexOf(u'}');
    if (open < 0 || close < 0 || open >= close)
        return {};
    QJsonParseError error{};
    const QJsonDocument doc = QJsonDocument::fromJson(s.mid(open, close - open + 1).toUtf8(), &error);
    if (error.error != QJsonParseError::NoError || !doc.isObject())
        return {};
    return doc.object();
}

// Tries the shapes of a reply in a fixed order: lists of calls, a single call, chat, then options.
// Text without a JSON object yields an empty obj, matches none of the named types and normally
// ends as plain chat. userText goes along because arguments and search scope are judged against
// the user's own words.
AssistantReply AiAgent::parseReply(const QString &content, const QString &userText)
{
    const QJsonObject obj = extractJsonObject(content);
    const QString type = rawTextOf(obj, u"type"_s);
    QList<AiConfirmOption> calls;
    // The first key present decides, even if its list yields no calls; the later keys are then not
    // read.
    for (const QString &key : {u"tool_calls"_s, u"tools"_s, u"calls"_s}) {
        const QJsonValue v = obj.value(key);
        if (!absent(v)) {
            calls = parseToolCallList(v, userText);
            break;
        }
    }
    // Several calls are never run together: whatever the type says, they become a choice for the
    // user.
    if (calls.size() >= 2)
        return buildConfirmReply(messageOr(obj, kChooseText), calls);
    // A lone call counts only when the type names a list. With type "chat" it is ignored and the
    // message is shown.
    if ((type == u"tool_calls"_s || type == u"tools"_s || type == u"calls"_s) && calls.size() == 1)
        return toolCallOrScope(calls.first().tool, calls.first().args, userText);
    if (type == u"tool_call"_s) {
        const QString tool = rawTextOf(obj, u"tool"_s);
        const QJsonValue argsValue = obj.value(u"args"_s);
        QJsonObject args;
        // Some replies put a list of calls into args. Two or more become a choice, a single entry
        // replaces the outer tool and arguments, and an empty list falls through to the outer tool
        // with empty arguments.
        if (argsValue.isArray()) {
            const QList<AiConfirmOption> entries = parseToolCallList(argsValue, userText);
            if (entries.size() >= 2)
                return buildConfirmReply(messageOr(obj, kChooseText), entries);
            if (entries.size() == 1)
                return toolCallOrScope(entries.first().tool, entries.first().args, userText);
        } else if (argsValue.isObject()) {
            args = adjustToolArgs(tool, argsValue.toObject(), userText);
        }
        return toolCallOrScope(tool, args, userText);
    }
    if (type == u"chat"_s)
        return chat(rawTextOf(obj, u"message"_s).trimmed());
    if (type == u"confirm_options"_s) {
        // Here the options go on whatever their number, with the raw content passed as well,
        // unlike the other calls of buildConfirmReply.
        const QList<AiConfirmOption> options = parseConfirmOptions(obj.value(u"options"_s), userText);
        return buildConfirmReply(messageOr(obj, u"请选择要执行的操作"_s), options, content);
    }
    // For an unknown or missing type, two options are enough to ask; with fewer, the raw text is
    // shown as chat.
    const QList<AiConfirmOption> options = parseConfirmOptions(obj.value(u"options"_s), userText);
    if (options.size() >= 2)
        return buildConfirmReply(messageOr(obj, kChooseText), options);
    return chat(content.trimmed());
}

// Returns a masked copy and leaves its input alone. Arrays and objects are walked recursively, and
// other values come back unchanged, so an object in always gives an object out.
QJsonValue AiAgent::redactSecrets(const QJsonValue &value)
{
    if (value.isArray()) {
        QJsonArray out;
        for (const QJsonValue &v : value.toArray())
            out.append(redactSecrets(v));
        return out;
    }
    if (!value.isObject())
        return value;
    QJsonObject out = value.toObject();
    for (auto it = out.begin(); it != out.end(); ++it) {
        // The key is tested before the value, so a whole object or array under such a key is
        // replaced at once.
        if (isSecretKey(it.key())) {
            it.value() = u"***"_s;
        } else if (it.key() == u"content"_s && it.value().isString()) {
            const QString text = it.value().toString();
            // The model's answer is often JSON inside a string, where a walk over the outer body
            // would not see its keys. It is parsed, masked and written back without any text
            // around it; content without an object stays as it is.
            const QJsonObject inner = extractJsonObject(text);
            if (!inner.isEmpty())
                it.value() =
                    QString::fromUtf8(QJsonDocument(redactSecrets(inner).toObject()).toJson(QJsonDocument::Compact));
        } else {
            it.value() = redactSecrets(it.value());
        }
    }
    return out;
}
