#pragma once

#include "assistant/agent/aichatrecords.h"
#include "assistant/agent/aitool.h"

#include <QCoroTask>
#include <QJsonArray>
#include <QJsonObject>
#include <QJsonValue>
#include <QList>
#include <QString>

class ServiceRegistry;

// The assistant's core: the history sent to the model, the running of tools and the local
// corrections of the model's search requests. Keeps no conversation of its own: the history is
// the registered AiChatCtr's.
class AiAgent
{
public:
    // Messages of the conversation sent with each request, at most.
    static constexpr int kHistoryLimit = 12;

    // `registry` holds the conversation (an AiChatCtr) once the chat sheet made it; may be null.
    explicit AiAgent(AiToolRegistry tools, const ServiceRegistry *registry = nullptr);

    // The fixed system message of every request.
    static const QString &systemPrompt();

    // {"role", "content"} objects: the system message, the last plain messages of the
    // conversation (no loading ones, none that carry a result) and `userText` unless it is the
    // last of them already.
    QJsonArray buildMessages(const QString &userText) const;

    // Runs a tool call; a chat or an option list answers at once.
    QCoro::Task<AiAgentReply> dispatchReply(AssistantReply reply) const;
    // Runs the tool `tool` once; its message is the answer and its data the result. `approved`
    // is the tapped option's flag (false for a model's tool call).
    QCoro::Task<AiAgentReply> runTool(QJsonObject args, QString tool, bool approved = false) const;

    // Options from a list of tool calls ("tool" or "name", "args", "label", "description");
    // entries without a tool are dropped, a missing label gets defaultOptionLabel().
    static QList<AiConfirmOption> parseToolCallList(const QJsonValue &value, const QString &userText);
    // Options from a list of choices; entries without a label or a "tool" are dropped.
    static QList<AiConfirmOption> parseConfirmOptions(const QJsonValue &value, const QString &userText);
    // A chat reply of `fallback` when there are no options, else the options under `message`.
    static AssistantReply buildConfirmReply(const QString &message, const QList<AiConfirmOption> &options,
                                            const QString &fallback = {});
    static QString defaultOptionLabel(const QString &tool, const QJsonObject &args);

    // The media kind the user's own words name: "music", "audiobook", "vod" or empty.
    static QString detectMediaType(const QString &userText);
    // Whether the user's words name the library store.
    static bool hasLibraryWord(const QString &userText);
    // `text` without leading polite words, search verbs, punctuation and the kind's words.
    static QString stripSearchWords(const QString &text, const QString &mediaType);
    // The search keyword: the model's stripped of search words, else what is left of the user's.
    static QString resolveKeyword(const QString &keyword, const QString &mediaType, const QString &userText);
    // A search request corrected by the user's words (kind and keyword); other tools unchanged.
    static QJsonObject adjustToolArgs(const QString &tool, const QJsonObject &args, const QString &userText);
    // The four search scopes to choose from when the user's words name neither a kind nor the
    // library store; empty otherwise.
    static QList<AiConfirmOption> searchScopeOptions(const QJsonObject &args, const QString &tool,
                                                     const QString &userText);

private:
    AiToolRegistry m_tools;
    const ServiceRegistry *m_registry = nullptr;
};
