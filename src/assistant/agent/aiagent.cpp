/*
 * Builds the message list for the model, turns its replies into answers or options, and corrects
 * search requests by the user's own words. For a request, buildMessages() reads the conversation
 * through the registry. For a reply, the option parsers send arguments through adjustToolArgs()
 * and each finished option through guarded(), while dispatchReply() passes a tool call to
 * runTool(). The text helpers are static and share one set of patterns; the member functions
 * defined here are const and leave the agent's fields alone.
 */
#include "assistant/agent/aiagent.h"

#include "assistant/agent/aichatctr.h"
#include "assistant/tools/managelibrarytool.h"
#include "core/json/jsonutil.h"
#include "core/registry/serviceregistry.h"

#include <QFile>
#include <QJsonDocument>
#include <QRegularExpression>

#include <algorithm>

using namespace Qt::StringLiterals;

namespace {

// An absent key reads as undefined and an explicit null as null; both count as missing. An empty
// text does not, so it stops a fallback to another key.
bool isMissing(const QJsonValue &v)
{
    return v.isUndefined() || v.isNull();
}

// The value as text: a text unchanged, a number its decimal text; empty when missing.
QString textOf(const QJsonObject &map, const QString &key)
{
    return JsonUtil::toStr(map.value(key)).trimmed();
}

// "media_type", or "type" when that is missing.
QString kindOf(const QJsonObject &args)
{
    const QJsonValue mediaType = args.value(u"media_type"_s);
    return isMissing(mediaType) ? textOf(args, u"type"_s) : JsonUtil::toStr(mediaType).trimmed();
}

// The patterns were written for Unicode text: \s takes a full-width space too.
QRegularExpression pattern(const QString &source)
{
    return QRegularExpression(source, QRegularExpression::UseUnicodePropertiesOption);
}

// The first four patterns look anywhere in the text. Those starting with "^" match only at the
// front, so one remove() takes off one word at most, which is why stripSearchWords() repeats them.
struct IntentPatterns
{
    QRegularExpression music = pattern(u"(音乐|歌曲|歌手|专辑|歌单|搜歌|找歌|听歌|播放音乐|music|song|album|artist)"_s);
    QRegularExpression audiobook = pattern(u"(有声书|听书|播客|audiobook|audio\\s*book)"_s);
    QRegularExpression vod = pattern(u"(电影|剧集|电视剧|视频|影片|动漫|番剧|movie|series|video|vod)"_s);
    QRegularExpression library = pattern(u"(资源库|媒体库|库列表|library)"_s);
    QRegularExpression polite = pattern(u"^(帮我|请|麻烦|我想|我要|给我|能不能|可以)?\\s*"_s);
    // The first alternative that fits wins, so a longer word has to stand before its own
    // beginning: with "搜" first, "搜索三体" would leave "索三体".
    QRegularExpression verbs = pattern(u"^(搜索一下|搜索|搜一下|搜|查找|查|找一下|找|播放|打开|听)\\s*"_s);
    QRegularExpression punctuation = pattern(u"^[：:，,。.\\s]+"_s);
    QRegularExpression musicWords = pattern(u"^(音乐|歌曲|歌手|专辑|歌单|歌)\\s*"_s);
    QRegularExpression audiobookWords = pattern(u"^(有声书|听书|播客)\\s*"_s);
    QRegularExpression vodWords = pattern(u"^(电影|剧集|电视剧|视频|影片|动漫|番剧)\\s*"_s);
    QRegularExpression anyWords =
        pattern(u"^(音乐|歌曲|歌手|专辑|歌单|有声书|听书|电影|剧集|电视剧|视频|影片|动漫|番剧|资源库|媒体库)\\s*"_s);

    const QRegularExpression &kindWords(const QString &kind) const
    {
        if (kind == u"music"_s)
            return musicWords;
        if (kind == u"audiobook"_s)
            return audiobookWords;
        if (kind == u"vod"_s)
            return vodWords;
        // Reached for an empty or unknown kind: these words come from several kinds and the
        // library store together.
        return anyWords;
    }
};

// Compiled once for the run.
const IntentPatterns &patterns()
{
    static const IntentPatterns p;
    return p;
}

// An option the model wrote that would change the library store only asks the tool for its own
// confirmation: it gets a label of the arguments and says so, whatever the model called it.
AiConfirmOption guarded(AiConfirmOption option)
{
    if (option.tool == u"manage_library"_s
        && ManageLibraryTool::changesLibraries(JsonUtil::toStr(option.args.value(u"action"_s)))) {
        // Built from the arguments that will really run, so the text on the button cannot differ
        // from the action behind it.
        option.label = AiAgent::defaultOptionLabel(option.tool, option.args);
        option.description = u"执行前会再次请你确认"_s;
    }
    // Cleared for every tool, not only for library changes: the options passed in here come from
    // model output, and approval belongs to a tool's own confirmation.
    option.approved = false;
    return option;
}

AiConfirmOption scopeOption(const QString &label, const QString &description, const QString &tool,
                            const QJsonObject &args)
{
    return AiConfirmOption{label, description, tool, args, false};
}

} // namespace

// Takes over the tools, but keeps `registry` and `settings` as plain pointers it does not own;
// when given, they must outlive the agent.
AiAgent::AiAgent(AiToolRegistry tools, const ServiceRegistry *registry, SettingService *settings)
    : m_tools(std::move(tools))
    , m_registry(registry)
    , m_settings(settings)
{
}

const QString &AiAgent::systemPrompt()
{
    // Read on the first call and kept for the run. If the resource cannot be opened, the empty
    // text is kept as well and no second attempt follows.
    static const QString prompt = [] {
        QFile file(u":/assistant/systemprompt.txt"_s);
        return file.open(QIODevice::ReadOnly) ? QString::fromUtf8(file.readAll()) : QString();
    }();
    return prompt;
}

QJsonArray AiAgent::buildMessages(const QString &userText) const
{
    QJsonArray out;
    out.append(QJsonObject{{u"role"_s, u"system"_s}, {u"content"_s, systemPrompt()}});
    const AiChatCtr *chat = m_registry ? m_registry->lookup<AiChatCtr>() : nullptr;
    bool lastIsUserText = false;
    if (chat) {
        // From the end backwards: a long conversation costs no more than a short one.
        const QList<AiChatMessage> &messages = chat->messages();
        // Pointers into the conversation's own list, newest first; they stay valid because nothing
        // here changes that list. With 15 plain messages, picked[0] is the 15th and picked[11] the
        // 4th.
        const AiChatMessage *picked[kHistoryLimit] = {};
        int count = 0;
        for (auto it = messages.crbegin(); it != messages.crend() && count < kHistoryLimit; ++it) {
            // Skipped messages do not use up the limit, so results in between do not shorten the
            // history.
            if (!it->isLoading && !it->hasResult())
                picked[count++] = &*it;
        }
        // Walks the picks backwards to put them in the order they were said.
        for (int i = count - 1; i >= 0; --i) {
            out.append(QJsonObject{{u"role"_s, picked[i]->isUser ? u"user"_s : u"assistant"_s},
                                   {u"content"_s, picked[i]->text}});
        }
        // Compares with the newest plain message only. A loading message behind the user's text
        // was skipped above and does not hide it; the same question asked earlier and answered
        // since is appended again.
        lastIsUserText = count > 0 && picked[0]->isUser && picked[0]->text == userText;
    }
    if (!lastIsUserText)
        out.append(QJsonObject{{u"role"_s, u"user"_s}, {u"content"_s, userText}});
    return out;
}

// `reply` is taken by value so that it lives in the coroutine's frame; a reference could dangle
// once the caller goes on during the wait. A tool call from the model runs with runTool()'s
// default of no approval.
QCoro::Task<AiAgentReply> AiAgent::dispatchReply(AssistantReply reply) const
{
    AiAgentReply answer;
    if (reply.type == u"tool_call"_s) {
        const QJsonObject args = reply.args;
        const QString tool = reply.tool;
        auto running = runTool(args, tool);
        answer = co_await std::move(running);
        co_return answer;
    }
    answer.message = reply.message;
    if (reply.type == u"confirm_options"_s && reply.options)
        answer.result = *reply.options;
    co_return answer;
}

// The tool's `success` flag is not carried over: a run that finished without success is told by
// its message alone, and only `error` marks one that could not finish.
QCoro::Task<AiAgentReply> AiAgent::runTool(QJsonObject args, QString tool, bool approved) const
{
    auto calling = m_tools.call(std::move(args), std::move(tool), approved);
    const AiToolResult result = co_await std::move(calling);
    AiAgentReply answer;
    answer.message = result.message;
    answer.result = toChatResult(result.data);
    answer.error = result.error;
    co_return answer;
}

QList<AiConfirmOption> AiAgent::parseToolCallList(const QJsonValue &value, const QString &userText)
{
    QList<AiConfirmOption> out;
    if (!value.isArray())
        return out;
    for (const QJsonValue &entry : value.toArray()) {
        if (!entry.isObject())
            continue;
        const QJsonObject o = entry.toObject();
        const QJsonValue toolValue = o.value(u"tool"_s);
        // "name" is read only when "tool" is absent or null. An empty "tool" text does not fall
        // back, and the entry is dropped below.
        const QString tool =
            (isMissing(toolValue) ? JsonUtil::toStr(o.value(u"name"_s)) : JsonUtil::toStr(toolValue)).trimmed();
        // Arguments that are no object count as empty; a search can still get its keyword from
        // `userText` in adjustToolArgs().
        const QJsonValue argsValue = o.value(u"args"_s);
        const QJsonObject args = adjustToolArgs(tool, argsValue.isObject() ? argsValue.toObject() : QJsonObject(),
                                                userText);
        QString label = textOf(o, u"label"_s);
        if (tool.isEmpty())
            continue;
        // Uses the adjusted arguments, so the label shows the corrected keyword and kind.
        if (label.isEmpty())
            label = defaultOptionLabel(tool, args);
        out.append(guarded(AiConfirmOption{label, textOf(o, u"description"_s), tool, args}));
    }
    return out;
}

// Stricter than parseToolCallList(): "name" is not accepted for the tool, and a missing label
// drops the entry instead of being filled in.
QList<AiConfirmOption> AiAgent::parseConfirmOptions(const QJsonValue &value, const QString &userText)
{
    QList<AiConfirmOption> out;
    if (!value.isArray())
        return out;
    for (const QJsonValue &entry : value.toArray()) {
        if (!entry.isObject())
            continue;
        const QJsonObject o = entry.toObject();
        const QString label = textOf(o, u"label"_s);
        const QString tool = textOf(o, u"tool"_s);
        if (label.isEmpty() || tool.isEmpty())
            continue;
        const QJsonValue argsValue = o.value(u"args"_s);
        const QJsonObject args = argsValue.isObject() ? argsValue.toObject() : QJsonObject();
        out.append(guarded(AiConfirmOption{label, textOf(o, u"description"_s), tool,
                                           adjustToolArgs(tool, args, userText)}));
    }
    return out;
}

// `message` is ignored when there are no options; with the default `fallback` the chat text is
// then empty.
AssistantReply AiAgent::buildConfirmReply(const QString &message, const QList<AiConfirmOption> &options,
                                          const QString &fallback)
{
    if (options.isEmpty())
        return AssistantReply{u"chat"_s, fallback.trimmed(), {}, {}, std::nullopt};
    return AssistantReply{u"confirm_options"_s,
                          message.isEmpty() ? u"请选择你要执行的操作"_s : message,
                          {},
                          {},
                          AiConfirmOptions{options}};
}

QString AiAgent::defaultOptionLabel(const QString &tool, const QJsonObject &args)
{
    // A keyword "三体" with media type "vod" gives "搜索 vod 三体".
    if (tool == u"search_media"_s) {
        const QString keyword = textOf(args, u"keyword"_s);
        return keyword.isEmpty() ? u"搜索内容"_s : u"搜索 "_s + kindOf(args) + u' ' + keyword;
    }
    if (tool == u"manage_library"_s) {
        const QString action = textOf(args, u"action"_s);
        QString target;
        // The first key that is present decides, even when its text is empty: an empty "name"
        // beside a filled "url" gives a label with the action alone.
        for (const QString &key : {u"name"_s, u"keyword"_s, u"url"_s}) {
            if (!isMissing(args.value(key))) {
                target = textOf(args, key);
                break;
            }
        }
        return target.isEmpty() ? u"资源库操作 "_s + action : u"资源库 "_s + action + u' ' + target;
    }
    return tool;
}

// The order of the tests settles mixed wording: "电影音乐" fits both the video and the music words and
// answers "music". Lower-casing lets "Movie" match as well.
QString AiAgent::detectMediaType(const QString &userText)
{
    const QString s = userText.trimmed().toLower();
    if (s.isEmpty())
        return {};
    const IntentPatterns &p = patterns();
    if (s.contains(p.music))
        return u"music"_s;
    if (s.contains(p.audiobook))
        return u"audiobook"_s;
    if (s.contains(p.vod))
        return u"vod"_s;
    return {};
}

bool AiAgent::hasLibraryWord(const QString &userText)
{
    return userText.trimmed().toLower().contains(patterns().library);
}

QString AiAgent::stripSearchWords(const QString &text, const QString &mediaType)
{
    QString s = text.trimmed();
    if (s.isEmpty())
        return {};
    const IntentPatterns &p = patterns();
    // Goes first because the verb pattern matches only at the front: in "帮我搜索电影《三体》" the leading
    // "帮我" would block it. With kind "vod" the loop then removes "搜索" and "电影", leaving "《三体》".
    s.remove(p.polite);
    const QRegularExpression &kindWords = p.kindWords(mediaType);
    // Repeats until a pass changes nothing, since words can alternate: for music, "搜索音乐 播放晴天"
    // becomes "播放晴天", then "晴天". Each pass can only shorten the text, so the loop ends.
    for (;;) {
        const QString before = s;
        s.remove(p.verbs);
        s.remove(p.punctuation);
        s.remove(kindWords);
        s.remove(p.punctuation);
        if (s == before)
            break;
    }
    return s.trimmed();
}

QString AiAgent::resolveKeyword(const QString &keyword, const QString &mediaType, const QString &userText)
{
    // The model's keyword stripped of search words, when anything is left of it; else the user's
    // own words stripped the same way.
    const QString k = stripSearchWords(keyword, mediaType);
    if (!k.isEmpty())
        return k;
    // Reached when the keyword was nothing but search words: for "vod", the keyword "电影" strips to
    // nothing, and the user's "搜索电影三体" gives "三体".
    return stripSearchWords(userText, mediaType);
}

QJsonObject AiAgent::adjustToolArgs(const QString &tool, const QJsonObject &args, const QString &userText)
{
    if (tool != u"search_media"_s)
        return args;
    const QString detected = detectMediaType(userText);
    // The user's words outrank the model's kind. Without such a word the model's kind only selects
    // what to strip and is not rewritten.
    const QString kind = detected.isEmpty() ? kindOf(args) : detected;
    const QString keyword = resolveKeyword(JsonUtil::toStr(args.value(u"keyword"_s)), kind, userText);
    QJsonObject out = args;
    // When nothing is left, the model's own keyword stays rather than being overwritten with an
    // empty one.
    if (!keyword.isEmpty())
        out.insert(u"keyword"_s, keyword);
    // A "type" the model wrote stays in place, but kindOf() reads "media_type" first. For
    // "搜索歌曲晴天", a request with type "vod" and keyword "歌曲晴天" gets media type "music" and keyword
    // "晴天".
    if (!detected.isEmpty())
        out.insert(u"media_type"_s, detected);
    return out;
}

QList<AiConfirmOption> AiAgent::searchScopeOptions(const QJsonObject &args, const QString &tool,
                                                   const QString &userText)
{
    // A kind the model chose by itself does not count here: only the user's own words make the
    // question needless.
    if (tool != u"search_media"_s || !detectMediaType(userText).isEmpty() || hasLibraryWord(userText))
        return {};
    // Used without stripping, so search words still in the keyword would show up in all four
    // options.
    const QString k = textOf(args, u"keyword"_s);
    if (k.isEmpty())
        return {};
    const auto search = [&k](const QString &kind) { return QJsonObject{{u"media_type"_s, kind}, {u"keyword"_s, k}}; };
    return {
        scopeOption(u"搜索视频："_s + k, u"在电影和剧集资源库中搜索"_s, u"search_media"_s, search(u"vod"_s)),
        scopeOption(u"搜索音乐："_s + k, u"在音乐资源库中搜索歌曲、专辑或歌手"_s, u"search_media"_s,
                    search(u"music"_s)),
        scopeOption(u"搜索有声书："_s + k, u"在有声书资源库中搜索"_s, u"search_media"_s, search(u"audiobook"_s)),
        scopeOption(u"搜索资源库："_s + k, u"按名称、地址、账号或类型查询资源库"_s, u"manage_library"_s,
                    QJsonObject{{u"action"_s, u"query"_s}, {u"keyword"_s, k}}),
    };
}
