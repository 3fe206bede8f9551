#pragma once

#include <QString>

#include <optional>

// One video stream of the opened media. Ids are the engine's own (mpv ids, "auto", "no").
struct KVideoTrack
{
    QString id{};
    QString title{};
    QString codec{};
    int width = 0;
    int height = 0;
    double fps = 0;

    QString toString() const;
    bool operator==(const KVideoTrack &) const = default;
};

// One audio stream. Every field may be absent; the empty record means "no current track". An id
// starting with "http" names an external track to load from that address.
struct KAudioTrack
{
    std::optional<QString> id = std::nullopt;
    std::optional<QString> title = std::nullopt;
    std::optional<QString> language = std::nullopt;
    std::optional<int> index = std::nullopt; // plugin engines: the number used to select the track
    std::optional<QString> codec = std::nullopt;
    std::optional<int> channels = std::nullopt;
    std::optional<QString> channelLayout = std::nullopt;
    std::optional<int> sampleRate = std::nullopt;
    std::optional<int> bitRate = std::nullopt;
    std::optional<int> audioChannels = std::nullopt;

    bool isEmpty() const { return *this == KAudioTrack{}; }
    QString toString() const;
    bool operator==(const KAudioTrack &) const = default;
};

// One subtitle stream; same conventions as KAudioTrack.
struct KSubtitleTrack
{
    std::optional<QString> id = std::nullopt;
    std::optional<QString> title = std::nullopt;
    std::optional<QString> language = std::nullopt;
    std::optional<int> index = std::nullopt;
    std::optional<QString> format = std::nullopt; // file format of an external subtitle ("srt")

    bool isEmpty() const { return *this == KSubtitleTrack{}; }
    QString toString() const;
    bool operator==(const KSubtitleTrack &) const = default;
};

// True for ids that name an external track by address.
inline bool isExternalTrackId(const std::optional<QString> &id)
{
    return id && id->startsWith(QStringLiteral("http"));
}
