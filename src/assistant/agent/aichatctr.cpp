/*
 * Keeps the conversation as a list that starts with the greeting, plus a separate copy of the
 * latest media search result. Each change is completed before its signals go out, so a directly
 * connected slot reads the new state.
 */
#include "assistant/agent/aichatctr.h"

#include "core/registry/serviceregistry.h"

#include <algorithm>

using namespace Qt::StringLiterals;

AiChatCtr::AiChatCtr(QObject *parent)
    : QObject(parent)
{
    m_messages.append(welcomeMessage());
}

AiChatCtr *AiChatCtr::forRun(ServiceRegistry &registry)
{
    return registry.findOrRegister<AiChatCtr>(QString(), [] { return std::make_unique<AiChatCtr>(); });
}

QString AiChatCtr::welcomeText()
{
    static const QString text =
        u"你好，我是 Tavolen AI 👋\n\n"
        u"我可以帮你搜索、发现和管理媒体内容，包括电影、剧集、音乐、有声书等，也能协助管理资源库。\n\n"
        u"你可以这样问我：\n\n"
        u"• 搜索电影《三体》\n"
        u"• 搜索歌曲《晴天》\n"
        u"• 查找欧阳清禾的专辑\n"
        u"• 列出全部资源库\n"
        u"• 添加一个 Emby 资源库\n"
        u"• 推荐几部高分科幻电影\n\n"
        u"搜索结果支持直接查看详情、播放或跳转观看。\n\n"
        u"试着告诉我你想看什么吧！\n"_s.trimmed();
    return text;
}

AiChatMessage AiChatCtr::welcomeMessage()
{
    return AiChatMessage{welcomeText(), false, std::monostate{}, false};
}

void AiChatCtr::addMessage(AiChatMessage message)
{
    const auto *search = std::get_if<MediaSearchResult>(&message.result);
    // Copied before the move below, which empties what `search` points to; afterwards the pointer
    // is only tested, not read. A message without a search leaves the earlier result in place.
    if (search)
        m_lastSearchResult = *search;
    m_messages.append(std::move(message));
    Q_EMIT messagesChanged();
    if (search)
        Q_EMIT lastSearchResultChanged();
}

void AiChatCtr::removeLoadingMessages()
{
    const auto removed = m_messages.removeIf([](const AiChatMessage &m) { return m.isLoading; });
    // No signal when nothing was loading.
    if (removed > 0)
        Q_EMIT messagesChanged();
}

void AiChatCtr::resetConversation()
{
    m_messages.clear();
    m_messages.append(welcomeMessage());
    // Noted before the reset, so the second signal is sent only when a result was really dropped.
    const bool hadResult = m_lastSearchResult.has_value();
    m_lastSearchResult.reset();
    Q_EMIT messagesChanged();
    if (hadResult)
        Q_EMIT lastSearchResultChanged();
}
