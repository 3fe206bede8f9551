#pragma once

#include "assistant/agent/aichatrecords.h"

#include <QList>
#include <QObject>
#include <QtQml/qqmlregistration.h>

#include <optional>

class ServiceRegistry;

// The assistant's conversation for the whole run: kept in the service registry, so it survives
// closing and opening the chat sheet. Only in memory.
class AiChatCtr : public QObject
{
    Q_OBJECT
    QML_ELEMENT
    QML_UNCREATABLE("AiChatCtr is kept in the service registry")
    Q_PROPERTY(int count READ count NOTIFY messagesChanged)
public:
    explicit AiChatCtr(QObject *parent = nullptr);

    // The run's conversation: the one registered in `registry`, else a new one registered now.
    static AiChatCtr *forRun(ServiceRegistry &registry);

    // The assistant's greeting, the first message of every conversation.
    static QString welcomeText();
    static AiChatMessage welcomeMessage();

    const QList<AiChatMessage> &messages() const { return m_messages; }
    int count() const { return static_cast<int>(m_messages.size()); }
    // The result of the last message that carried a media search; none at the start.
    const std::optional<MediaSearchResult> &lastSearchResult() const { return m_lastSearchResult; }

    // Appends `message`; a media search result becomes lastSearchResult.
    void addMessage(AiChatMessage message);
    // Removes every loading message.
    void removeLoadingMessages();
    // Back to the greeting alone, with no search result.
    void resetConversation();

Q_SIGNALS:
    void messagesChanged();
    void lastSearchResultChanged();

private:
    QList<AiChatMessage> m_messages;
    std::optional<MediaSearchResult> m_lastSearchResult;
};
