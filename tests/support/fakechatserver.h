#pragma once

#include "support/fixtureserver.h"

#include <QJsonObject>
#include <QList>
#include <QString>

// A fake OpenAI-compatible chat-completions endpoint on the fixture server, after the public
// API reference: POST "/v1/chat/completions" with {"model", "messages", ...} answers a
// "chat.completion" object whose choices[0].message is {"role": "assistant", "content"}; with
// "stream": true it answers "text/event-stream" chunks ("chat.completion.chunk" with
// choices[0].delta) ending in "data: [DONE]". A wrong or missing "Authorization: Bearer <key>"
// answers 401 with the documented error object. A queued fixed answer (429, HTML, a cut body,
// a stall) replaces the next one. Every request is recorded by the fixture server.
class FakeChatServer
{
public:
    FakeChatServer();

    bool start() { return m_server.listen(); }
    FixtureServer &server() { return m_server; }
    QString baseUrl() const { return m_server.baseUrl(); }
    // The endpoint to configure: "<base>/v1".
    QString endpoint() const { return m_server.baseUrl() + QStringLiteral("/v1"); }
    QList<FixtureRequest> completions() const { return m_server.requestsTo(QStringLiteral("/v1/chat/completions")); }
    // The decoded body of the `index`th request.
    QJsonObject body(int index) const;

    // The key every request must carry.
    void setKey(const QString &key) { m_key = key; }
    // The content of every following answer (the model's text).
    void setContent(const QString &content) { m_content = content; }
    // The next answers, in turn, instead of a completion.
    void queue(const FixtureResponse &response) { m_queued.append(response); }
    // Answers wait this long (always on a later event-loop turn).
    void setLatency(int ms) { m_latencyMs = ms; }

    // A completion body carrying `content` as the message content.
    static QByteArray completion(const QJsonValue &content);

private:
    FixtureResponse respond(const FixtureRequest &request);

    FixtureServer m_server;
    QString m_key = QStringLiteral("sk-test");
    QString m_content;
    QList<FixtureResponse> m_queued;
    int m_latencyMs = 0;
};
