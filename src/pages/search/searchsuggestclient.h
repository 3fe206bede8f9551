#pragma once

#include "core/http/canceltoken.h"

#include <QCoroTask>
#include <QStringList>

class HttpClientFactory;
class SettingService;
class UserAgentService;

// Search suggestions while the user types: names from a music service's and a video service's
// public suggestion endpoints ("suggest_music_url", "suggest_video_url"; a blank address sends
// nothing). Never fails: a cancelled or failed request, or an answer of another shape, gives no
// suggestions.
class SearchSuggestClient
{
public:
    struct Deps
    {
        HttpClientFactory *http = nullptr;
        SettingService *settings = nullptr;
        UserAgentService *userAgent = nullptr;
    };

    explicit SearchSuggestClient(Deps deps)
        : m_deps(deps)
    {
    }

    // Album names, then singer names, then song names, in the answer's order.
    QCoro::Task<QStringList> getMusicSuggestions(QString keyword, CancelTokenPtr cancel);
    // The names of the answer's "data" list.
    QCoro::Task<QStringList> getVideoSuggestions(QString keyword, CancelTokenPtr cancel);

    // The parsing of the two answers (JSON text): the suggestions, or empty for any other shape.
    static QStringList parseMusicSuggestions(const QByteArray &body);
    static QStringList parseVideoSuggestions(const QByteArray &body);

private:
    Deps m_deps;
};
