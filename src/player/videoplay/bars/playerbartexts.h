#pragma once

#include "core/i18n/translate.h"
#include "library/records/videobean.h"
#include "player/api/ktracks.h"

#include <QList>
#include <QString>
#include <QStringList>
#include <QVariantMap>

#include <optional>

// The texts of the video player's bars and panels: track labels, the resolution badge, the
// media information lines and the play-source cards. Labels are translated at the call.
namespace PlayerBarTexts {

// "auto" and "no" read as the translated "auto" and "cancel"; else the title; else the translated
// `builtinKey`, "-" and the id, or the index when there is no id.
QString trackLabel(const std::optional<QString> &id, const std::optional<QString> &title,
                   const std::optional<int> &index, const QString &builtinKey);
QString audioTrackLabel(const KAudioTrack &track);
QString subtitleTrackLabel(const KSubtitleTrack &track);

// The subtitle panel's entries: the engine's tracks, then (for engines other than mpv, which has
// loaded them already) the external subtitles of link `urlIndex` of the current episode.
QList<KSubtitleTrack> subtitleEntries(const QString &driverName, const std::optional<QList<KSubtitleTrack>> &tracks,
                                      const std::optional<VideoPlayBean> &episode, int urlIndex);

// "1920x1080" of the first real video track; empty when there is none or its size is unknown.
QString resolutionText(const std::optional<QList<KVideoTrack>> &tracks);

// Bits per second as megabits with one decimal ("8.5Mbps"); "N/A" when absent or not above 0.
QString bitRateText(std::optional<qint64> bitRate);

// The shortest exact decimal form; an integral value ends in ".0" ("25.0", "23.976").
QString frameRateText(double frameRate);

// The information panels show no card for the pseudo-tracks "", "auto" and "no".
bool isRealTrackId(const std::optional<QString> &id);

// The lines of one information card. A track's language is labelled "track_language": the key
// "language" names the interface language itself.
QStringList videoTrackLines(const KVideoTrack &track);
QStringList audioTrackLines(const KAudioTrack &track);
QStringList subtitleTrackLines(const KSubtitleTrack &track);

// The live player's audio cards: the lines above without the codec.
QStringList liveAudioTrackLines(const KAudioTrack &track);

// One section of an information panel: {title, missing (the translated `missingKey` when the
// engine gave no list, else ""), cards: [[line]]}, one card per real track.
template<typename Track, typename Lines>
QVariantMap infoSection(const QString &titleKey, const QString &missingKey, const std::optional<QList<Track>> &tracks,
                        Lines lines)
{
    QVariantList cards;
    if (tracks)
        for (const Track &t : *tracks)
            if (isRealTrackId(t.id))
                cards.append(QVariant(lines(t)));
    return {{QStringLiteral("title"), translate(titleKey)},
            {QStringLiteral("missing"), tracks ? QString() : translate(missingKey)},
            {QStringLiteral("cards"), cards}};
}

// One card of the play-source sheet: name, address (the link's file path), containerRow and
// streamRow (lists of texts, empty when the link has no container or no video stream), current.
QVariantMap playSourceCard(const PlayLinkBean &link, bool current);

} // namespace PlayerBarTexts
