/*
 * Answers chat-completion posts with canned text, either as one JSON object or as an event stream.
 * The route is set up in the constructor, and each request then runs through respond(), which
 * tries the queued answers first, then the key, then the "stream" flag. Settings are read when a
 * request arrives, so a test can change them between requests.
 */
#include "support/fakechatserver.h"

#include <QJsonArray>
#include <QJsonDocument>

using namespace Qt::StringLiterals;

FakeChatServer::FakeChatServer()
{
    // The handler captures `this`, so the object must stay at its address for as long as the
    // server runs.
    m_server.route("POST", u"/v1/chat/completions"_s, [this](const FixtureRequest &r) { return respond(r); });
}

QJsonObject FakeChatServer::body(int index) const
{
    const QList<FixtureRequest> all = completions();
    // An index out of range gives an empty object, the same result as a body that isn't a JSON
    // object.
    if (index < 0 || index >= all.size())
        return {};
    return QJsonDocument::fromJson(all.at(index).body).object();
}

QByteArray FakeChatServer::completion(const QJsonValue &content)
{
    const QJsonObject message{{u"role"_s, u"assistant"_s}, {u"content"_s, content}};
    const QJsonObject choice{{u"index"_s, 0}, {u"message"_s, message}, {u"finish_reason"_s, u"stop"_s}};
    const QJsonObject out{
        {u"id"_s, u"chatcmpl-1"_s},
        {u"object"_s, u"chat.completion"_s},
        {u"created"_s, 1700000000},
        {u"model"_s, u"fake-model"_s},
        {u"choices"_s, QJsonArray{choice}},
        {u"usage"_s, QJsonObject{{u"prompt_tokens"_s, 1}, {u"completion_tokens"_s, 1}, {u"total_tokens"_s, 2}}},
    };
    return QJsonDocument(out).toJson(QJsonDocument::Compact);
}

FixtureResponse FakeChatServer::respond(const FixtureRequest &request)
{
    // A queued answer skips the key check and keeps its own delay; m_latencyMs isn't added.
    if (!m_queued.isEmpty())
        return m_queued.takeFirst();
    if (request.header("Authorization") != "Bearer " + m_key.toUtf8()) {
        const QJsonObject error{{u"message"_s, u"Incorrect API key provided."_s},
                                {u"type"_s, u"invalid_request_error"_s},
                                {u"code"_s, u"invalid_api_key"_s}};
        return FixtureResponse::json(QJsonDocument(QJsonObject{{u"error"_s, error}}).toJson(), 401)
            .withDelay(m_latencyMs);
    }
    const QJsonObject asked = QJsonDocument::fromJson(request.body).object();
    if (asked.value(u"stream"_s).toBool()) {
        // Server-sent events: the content in two deltas, then the end marker.
        QByteArray events;
        // "Hello" is cut into "He" and "llo"; joined in order, the deltas give back the exact
        // content.
        const QString half = m_content.left(m_content.size() / 2);
        for (const QString &piece : {half, m_content.mid(half.size())}) {
            const QJsonObject delta{{u"content"_s, piece}};
            const QJsonObject chunk{{u"object"_s, u"chat.completion.chunk"_s},
                                    {u"choices"_s, QJsonArray{QJsonObject{{u"index"_s, 0}, {u"delta"_s, delta}}}}};
            events += "data: " + QJsonDocument(chunk).toJson(QJsonDocument::Compact) + "\n\n";
        }
        events += "data: [DONE]\n\n";
        FixtureResponse sse;
        sse.body = events;
        sse.withHeader("Content-Type", "text/event-stream").withHeader("Cache-Control", "no-cache");
        return sse.withDelay(m_latencyMs);
    }
    return FixtureResponse::json(completion(m_content)).withDelay(m_latencyMs);
}
