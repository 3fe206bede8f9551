// The assistant's per-turn work on the UI loop:
//  - AiAgent::buildMessages on conversations of 13, 1,000 and 100,000 messages (every third
//    carrying a result), per call, beside copying 13 prepared history elements into the array
//    (the floor); the long conversations should cost no more than twice the short one;
//  - 10,000 AiAgent::adjustToolArgs plus AiAgent::searchScopeOptions calls on mixed user texts,
//    beside matching the first media-kind pattern alone on the same texts.
// Times are medians (and bests) of the rounds.
//
// Usage: bench_assistant [rounds=7]
#include "assistant/agent/aiagent.h"
#include "assistant/agent/aichatctr.h"
#include "core/registry/serviceregistry.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QJsonArray>
#include <QJsonObject>
#include <QRegularExpression>

#include <algorithm>
#include <cstdio>
#include <functional>
#include <vector>

using namespace Qt::StringLiterals;

namespace {

struct Figures
{
    double median = 0;
    double best = 0;
};

// Nanoseconds per call of `work` (called `calls` times a round).
Figures perCall(int rounds, int calls, const std::function<void()> &work)
{
    std::vector<double> v;
    for (int r = 0; r < rounds; ++r) {
        QElapsedTimer t;
        t.start();
        for (int i = 0; i < calls; ++i)
            work();
        v.push_back(static_cast<double>(t.nsecsElapsed()) / calls);
    }
    std::sort(v.begin(), v.end());
    return {v[v.size() / 2], v.front()};
}

void fill(AiChatCtr &chat, int messages)
{
    chat.resetConversation();
    for (int i = 1; i < messages; ++i) {
        AiChatMessage m{u"第 %1 条消息：搜索歌曲晴天"_s.arg(i), i % 2 == 1, std::monostate{}, false};
        if (i % 3 == 0)
            m.result = MediaSearchResult{u"晴天"_s, u"music"_s, 1, {}};
        chat.addMessage(std::move(m));
    }
    chat.addMessage({u"现在"_s, true, std::monostate{}, false});
}

} // namespace

int main(int argc, char *argv[])
{
    QCoreApplication app(argc, argv);
    const int rounds = argc > 1 ? std::max(1, QString::fromLocal8Bit(argv[1]).toInt()) : 7;

    ServiceRegistry registry;
    AiChatCtr *chat = registry.registerService(std::make_unique<AiChatCtr>());
    const AiAgent agent(AiToolRegistry({}), &registry);
    std::printf("buildMessages, ns per call (median / best of %d rounds)\n", rounds);
    double shortCase = 0;
    for (const int size : {13, 1000, 100000}) {
        fill(*chat, size);
        qsizetype sink = 0;
        const Figures f = perCall(rounds, 20000, [&] { sink += agent.buildMessages(u"现在"_s).size(); });
        if (size == 13)
            shortCase = f.median;
        std::printf("  %7d messages: %8.0f / %8.0f  (%.2f x the 13 case, %lld elements)\n", size, f.median, f.best,
                    f.median / shortCase, static_cast<long long>(sink / (20000LL * rounds)));
    }
    // The floor: the system message and 12 prepared elements copied into a new array.
    QJsonArray prepared;
    prepared.append(QJsonObject{{u"role"_s, u"system"_s}, {u"content"_s, AiAgent::systemPrompt()}});
    for (int i = 0; i < 12; ++i)
        prepared.append(QJsonObject{{u"role"_s, i % 2 ? u"assistant"_s : u"user"_s}, {u"content"_s, u"消息"_s}});
    qsizetype floorSink = 0;
    const Figures floor = perCall(rounds, 20000, [&] {
        QJsonArray out;
        for (const QJsonValue &v : prepared)
            out.append(v);
        floorSink += out.size();
    });
    std::printf("  floor (copy 13 prepared elements): %8.0f / %8.0f\n", floor.median, floor.best);

    const QStringList texts{u"搜索歌曲晴天"_s,           u"三体"_s,
                            u"搜索音乐：棉花糖"_s,       u"资源库 三体"_s,
                            u"帮我搜一下电影流浪地球"_s, u"Audio  Book x"_s,
                            u"请帮我找\u3000星际穿越"_s, u"推荐几部高分科幻电影"_s};
    const QJsonObject args{{u"media_type"_s, u"vod"_s}, {u"keyword"_s, u"搜索歌曲晴天"_s}};
    qsizetype optionSink = 0;
    int n = 0;
    const Figures intent = perCall(rounds, 1, [&] {
        for (int i = 0; i < 10000; ++i) {
            const QString &text = texts.at(n++ % texts.size());
            const QJsonObject adjusted = AiAgent::adjustToolArgs(u"search_media"_s, args, text);
            optionSink += AiAgent::searchScopeOptions(adjusted, u"search_media"_s, text).size() + adjusted.size();
        }
    });
    const QRegularExpression first(u"(音乐|歌曲|歌手|专辑|歌单|搜歌|找歌|听歌|播放音乐|music|song|album|artist)"_s,
                                   QRegularExpression::UseUnicodePropertiesOption);
    qsizetype matchSink = 0;
    const Figures match = perCall(rounds, 1, [&] {
        for (int i = 0; i < 10000; ++i)
            matchSink += first.match(texts.at(n++ % texts.size()).toLower()).hasMatch();
    });
    std::printf("10,000 adjustToolArgs + searchScopeOptions: %.2f / %.2f ms\n", intent.median / 1e6, intent.best / 1e6);
    std::printf("10,000 matches of the first pattern alone:  %.2f / %.2f ms  (%.1f x)\n", match.median / 1e6,
                match.best / 1e6, intent.median / match.median);
    std::printf("(checks: %lld %lld %lld)\n", static_cast<long long>(floorSink), static_cast<long long>(optionSink),
                static_cast<long long>(matchSink));
    return 0;
}
