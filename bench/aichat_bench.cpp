// The assistant chat sheet with a long conversation, against a fake endpoint that answers at
// once:
//  - the time from AiChatSheetState::send to the request's arrival at the endpoint (median and
//    best of 20 sends) for conversations of 10, 100 and 1,000 turns, beside the same with only
//    the welcome message (the floor);
//  - the message list's live delegates at each size (a virtualised list keeps near the visible
//    count);
//  - the resident set's growth per 1,000 turns added to the conversation.
//
// Usage: bench_aichat [sends=20]   (needs a display: xvfb-run -a)
#include "assistant/agent/aichatctr.h"
#include "assistant/chat/aichatsheetstate.h"
#include "core/platform/secretstore.h"
#include "core/registry/serviceregistry.h"
#include "core/settings/settingservice.h"
#include "procstatus.h"
#include "support/fakechatserver.h"
#include "support/tempxdg.h"

#include <QCoroTask>
#include <QElapsedTimer>
#include <QGuiApplication>
#include <QQmlComponent>
#include <QQmlEngine>
#include <QQuickItem>
#include <QQuickWindow>
#include <QSignalSpy>
#include <QTest>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <memory>
#include <vector>

using namespace Qt::StringLiterals;

namespace {

void fill(AiChatCtr &chat, int turns)
{
    chat.resetConversation();
    for (int i = 0; i < turns; ++i) {
        chat.addMessage(AiChatMessage{u"第 %1 个问题：推荐几部高分科幻电影"_s.arg(i), true, {}, false});
        chat.addMessage(
            AiChatMessage{u"第 %1 个回答：可以看看《星际穿越》《银翼杀手》和《降临》。"_s.arg(i), false, {}, false});
    }
}

int liveDelegates(QQuickItem *root)
{
    int n = 0;
    QList<QQuickItem *> todo{root};
    while (!todo.isEmpty()) {
        QQuickItem *item = todo.takeFirst();
        n += item->objectName() == u"aiChatBubble"_s ? 1 : 0;
        todo << item->childItems();
    }
    return n;
}

struct Figures
{
    double medianUs = 0;
    double bestUs = 0;
    int delegates = 0;
};

Figures measure(QQmlEngine &engine, ServiceRegistry &registry, SettingService &settings, FakeChatServer &server,
                int turns, int sends)
{
    fill(*AiChatCtr::forRun(registry), turns);
    AiChatSheetState::Deps deps;
    deps.registry = &registry;
    deps.settings = &settings;
    deps.makeTools = [] { return AiToolRegistry({}); };
    AiChatSheetState state(std::move(deps));
    QQmlComponent component(&engine, QUrl::fromLocalFile(QStringLiteral(BENCH_SOURCE_DIR "/aichat_sheet.qml")));
    std::unique_ptr<QObject> window(component.createWithInitialProperties({{u"state"_s, QVariant::fromValue(&state)}}));
    if (!window) {
        std::fprintf(stderr, "%s\n", qPrintable(component.errorString()));
        return {};
    }
    auto *quickWindow = qobject_cast<QQuickWindow *>(window.get());
    if (!QTest::qWaitForWindowExposed(quickWindow))
        return {};
    QTest::qWait(400);
    std::vector<double> v;
    for (int i = 0; i < sends; ++i) {
        QElapsedTimer t;
        bool arrived = false;
        qint64 ns = 0;
        const auto c = QObject::connect(&server.server(), &FixtureServer::requestReceived, [&] {
            if (!arrived) {
                arrived = true;
                ns = t.nsecsElapsed();
            }
        });
        state.input()->setText(u"你好"_s);
        t.start();
        state.send();
        if (!QTest::qWaitFor([&] { return arrived && !state.processing(); }, 10000))
            std::fprintf(stderr, "a send got no answer\n");
        QObject::disconnect(c);
        v.push_back(static_cast<double>(ns) / 1000.0);
        // The list settles (its scroll to the end) before the next send; the conversation grows
        // by one turn a send, the same for every size.
        QTest::qWait(250);
    }
    std::sort(v.begin(), v.end());
    Figures f{v[v.size() / 2], v.front(), 0};
    f.delegates = liveDelegates(quickWindow->contentItem());
    state.close();
    return f;
}

} // namespace

int main(int argc, char **argv)
{
    QGuiApplication app(argc, argv);
    const int sends = argc > 1 ? std::max(1, atoi(argv[1])) : 20;
    TempXdg xdg;
    auto secrets = std::make_shared<SecretStore>(u"tavolen-bench-aichat"_s, std::chrono::milliseconds(300));
    SettingService settings(secrets);
    FakeChatServer server;
    if (!server.start())
        return 1;
    server.setContent(u"好的"_s);
    QCoro::waitFor(settings.saveAiSetting(AiSettingBean{true, server.endpoint(), u"sk-test"_s, u"m"_s}));
    ServiceRegistry registry;
    QQmlEngine engine;
    engine.addImportPath(u"qrc:/"_s);

    const Figures floor = measure(engine, registry, settings, server, 0, sends);
    std::printf("send -> request arrival, median of %d sends (best), live delegates\n", sends);
    std::printf("  welcome only (floor): %8.0f us (%6.0f)  delegates %d\n", floor.medianUs, floor.bestUs,
                floor.delegates);
    for (const int turns : {10, 100, 1000}) {
        const Figures f = measure(engine, registry, settings, server, turns, sends);
        std::printf("  %5d turns:          %8.0f us (%6.0f)  delegates %d   %.2f x floor\n", turns, f.medianUs,
                    f.bestUs, f.delegates, floor.medianUs > 0 ? f.medianUs / floor.medianUs : 0.0);
    }

    // Resident set growth per 1,000 turns, without a view.
    AiChatCtr *chat = AiChatCtr::forRun(registry);
    fill(*chat, 0);
    const qint64 before = procStatusKiB("VmRSS:");
    fill(*chat, 1000);
    const qint64 after1 = procStatusKiB("VmRSS:");
    fill(*chat, 0);
    fill(*chat, 5000);
    const qint64 after5 = procStatusKiB("VmRSS:");
    std::printf("RSS growth: %lld KiB for 1,000 turns, %lld KiB for 5,000 turns (%.0f KiB per 1,000)\n",
                static_cast<long long>(after1 - before), static_cast<long long>(after5 - before),
                static_cast<double>(after5 - before) / 5.0);
    return 0;
}
