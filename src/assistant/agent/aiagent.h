#pragma once

#include "assistant/agent/aichatrecords.h"
#include "assistant/agent/aitool.h"
#include "core/settings/settingbeans.h"

#include <QCoroTask>
#include <QJsonArray>
#include <QJsonObject>
#include <QJsonValue>
#include <QList>
#include <QString>

#include <optional>

class ServiceRegistry;
class SettingService;

// The assistant's core: the history sent to the model, the running of tools and the local
// corrections of the model's search requests. Keeps no conversation of its own: the history is
// the registered AiChatCtr's.
class AiAgent
{
public:
    // Messages of the conversation sent with each request, at most.
    static constexpr int kHistoryLimit = 12;

    // Inactivity limit of a model request, and the largest reply body read.
    static constexpr int kRequestIdleMs = 120000;
    static constexpr qint64 kMaxReplyBytes = 4 * 1024 * 1024;

    // `registry` holds the conversation (an AiChatCtr) once the chat sheet made it; may be null.
    // `settings` gives the endpoint, key and model of every turn; without it no turn is sent.
    explicit AiAgent(AiToolRegistry tools, const ServiceRegistry *registry = nullptr,
                     SettingService *settings = nullptr);

    // Tests shorten the inactivity limit.
    void setRequestIdleMs(int ms) { m_requestIdleMs = ms; }

    // One typed turn: the guards (nothing typed, switched off, incomplete settings), one model
    // request and the dispatch of its reading. A failed request answers the unavailable text.
    QCoro::Task<AiAgentReply> handle(QString text) const;

    // The request address of an endpoint: "/chat/completions" or "/v1/chat/completions" appended
    // unless it ends so already (exact, case-sensitive; trailing "/" dropped first).
    static QString normalizeEndpoint(const QString &address);
    // The model's reply to `text`, read; none when the transport fails, the status is not 2xx or
    // the body is no JSON object. The key travels only to the endpoint: no redirect is followed.
    QCoro::Task<std::optional<AssistantReply>> requestReply(QString text, AiSettingBean setting) const;
    // choices[0].message of a decoded reply body, or an empty object.
    static QJsonObject readMessage(const QJsonObject &body);
    // The object between the first "{" and the last "}" of `text`; empty when there is none.
    static QJsonObject extractJsonObject(const QString &text);
    // The model's content read as a chat answer, a tool call or options to choose from.
    static AssistantReply parseReply(const QString &content, const QString &userText);
    // `value` with every member named like a secret (password, account, cookie, token,
    // authorization) as "***", at any depth and inside a "content" text that holds an object.
    static QJsonValue redactSecrets(const QJsonValue &value);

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
    SettingService *m_settings = nullptr;
    int m_requestIdleMs = kRequestIdleMs;
};
