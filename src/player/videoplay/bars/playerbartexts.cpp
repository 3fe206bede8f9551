/*
 * Builds display strings from track, link and episode records, without keeping any state. Two
 * conventions for missing values run side by side: information lines go through infoLine(), which
 * shows a translated word, while source cards go through cardValue() and cardPart(), which show
 * "null". Track labels and subtitle entries feed the selection panels, and the line builders are
 * handed to infoSection() as callbacks. The ids "auto" and "no" stand for choices rather than
 * streams, so the labels translate them and the resolution search passes over them.
 */
#include "player/videoplay/bars/playerbartexts.h"

#include "core/i18n/translate.h"
#include "core/util/textformat.h"

#include <QLocale>

using namespace Qt::StringLiterals;

namespace PlayerBarTexts {

namespace {

// tr(key) + ": " + value, the translated "unknow" standing for an absent value.
QString infoLine(const QString &key, const std::optional<QString> &value)
{
    // An empty string counts as absent here, whereas cardValue() prints it as it is.
    const QString shown = value && !value->isEmpty() ? *value : translate(u"unknow"_s);
    return translate(key) + u": "_s + shown;
}

QString infoLine(const QString &key, const std::optional<int> &value)
{
    // The number becomes text first, so that absence is handled in one place. A present 0 is shown
    // as "0" and not as unknown.
    return infoLine(key, value ? std::optional<QString>(QString::number(*value)) : std::nullopt);
}

// The play-source cards print an absent value as "null".
QString cardValue(const std::optional<QString> &value)
{
    return value ? *value : u"null"_s;
}

QString cardValue(const std::optional<int> &value)
{
    return value ? QString::number(*value) : u"null"_s;
}

QString cardPart(const QString &key, const QString &value)
{
    // No space follows the colon, unlike in infoLine().
    return translate(key) + u":"_s + value;
}

} // namespace

QString trackLabel(const std::optional<QString> &id, const std::optional<QString> &title,
                   const std::optional<int> &index, const QString &builtinKey)
{
    // Comparing an optional with a string is false when the optional is empty, so a track without
    // an id falls through to its title or index.
    if (id == u"auto"_s)
        return translate(u"auto"_s);
    if (id == u"no"_s)
        return translate(u"cancel"_s);
    if (title && !title->isEmpty())
        return *title;
    // An untitled audio track with id "3" reads as the translated "builtin_audio" followed by
    // "-3". With neither id nor index the ending is "-null".
    const QString number = id ? *id : (index ? QString::number(*index) : u"null"_s);
    return translate(builtinKey) + u"-"_s + number;
}

QString audioTrackLabel(const KAudioTrack &track)
{
    return trackLabel(track.id, track.title, track.index, u"builtin_audio"_s);
}

QString subtitleTrackLabel(const KSubtitleTrack &track)
{
    return trackLabel(track.id, track.title, track.index, u"builtin_subtitle"_s);
}

QList<KSubtitleTrack> subtitleEntries(const QString &driverName, const std::optional<QList<KSubtitleTrack>> &tracks,
                                      const std::optional<VideoPlayBean> &episode, int urlIndex)
{
    // Works on its own copy; an absent engine list becomes an empty one, so external subtitles can
    // still be listed.
    QList<KSubtitleTrack> out = tracks.value_or(QList<KSubtitleTrack>());
    if (driverName == u"MPV"_s || !episode || !episode->links)
        return out;
    const QList<PlayLinkBean> &links = *episode->links;
    // An index outside the links adds nothing, and the engine's tracks are still returned.
    if (urlIndex < 0 || urlIndex >= links.size())
        return out;
    // External subtitles go after the engine's tracks, whose positions stay the same. Their URL
    // serves as the track id, which is what the panel compares to mark the current entry.
    for (const SubtitleLinkBean &s : links.at(urlIndex).subtitles)
        out.append(KSubtitleTrack{
            .id = s.url, .title = s.title, .language = s.language, .index = s.index, .format = s.format});
    return out;
}

QString resolutionText(const std::optional<QList<KVideoTrack>> &tracks)
{
    if (!tracks)
        return {};
    for (const KVideoTrack &t : *tracks) {
        if (t.id == u"auto"_s || t.id == u"no"_s)
            continue;
        if (t.width > 0 && t.height > 0)
            return u"%1x%2"_s.arg(t.width).arg(t.height);
        // The first real track decides alone: if its size is unknown the result is empty, even
        // when a later track has one.
        return {};
    }
    return {};
}

QString bitRateText(std::optional<qint64> bitRate)
{
    if (!bitRate || *bitRate <= 0)
        return u"N/A"_s;
    // 8,500,000 becomes 8.5 and reads "8.5Mbps". A small positive rate such as 40,000 rounds to
    // "0.0Mbps" and does not become "N/A".
    return QString::number(double(*bitRate) / 1'000'000.0, 'f', 1) + u"Mbps"_s;
}

QString frameRateText(double frameRate)
{
    QString text = QString::number(frameRate, 'g', QLocale::FloatingPointShortest);
    // 25 is first written "25" and gains ".0". Text with a point or an exponent is left alone, and
    // the tests for 'n' and 'i' keep "nan" and "inf" from gaining a suffix.
    if (!text.contains(u'.') && !text.contains(u'e') && !text.contains(u'n') && !text.contains(u'i'))
        text += u".0"_s;
    return text;
}

bool isRealTrackId(const std::optional<QString> &id)
{
    return id && !id->isEmpty() && *id != u"auto"_s && *id != u"no"_s;
}

QStringList videoTrackLines(const KVideoTrack &track)
{
    // Each dimension is judged separately, so a width of 1920 with no height reads "1920xnull".
    const auto known = [](int v) { return v > 0 ? QString::number(v) : u"null"_s; };
    return {infoLine(u"codec"_s, track.codec.isEmpty() ? std::nullopt : std::optional<QString>(track.codec)),
            translate(u"resolution"_s) + u": "_s + known(track.width) + u"x"_s + known(track.height),
            u"FPS: "_s + (track.fps > 0 ? QString::number(track.fps) : u"null"_s)};
}

QStringList audioTrackLines(const KAudioTrack &track)
{
    // The codec must stay the first line, because liveAudioTrackLines() drops it by position.
    return {infoLine(u"codec"_s, track.codec),
            infoLine(u"track_language"_s, track.language),
            infoLine(u"channels_count"_s, track.channels),
            infoLine(u"channels"_s, track.channelLayout),
            infoLine(u"sample_rate"_s, track.sampleRate),
            infoLine(u"bit_rate"_s, track.bitRate),
            infoLine(u"audio_channel"_s, track.audioChannels)};
}

QStringList liveAudioTrackLines(const KAudioTrack &track)
{
    QStringList lines = audioTrackLines(track);
    lines.removeFirst();
    return lines;
}

QStringList subtitleTrackLines(const KSubtitleTrack &track)
{
    // An absent title prints "null", while a present but empty one leaves a blank line.
    return {track.title ? *track.title : u"null"_s, infoLine(u"track_language"_s, track.language)};
}

QVariantMap playSourceCard(const PlayLinkBean &link, bool current)
{
    QVariantMap card;
    card.insert(u"name"_s, link.nameText());
    card.insert(u"address"_s, cardPart(u"video_url"_s, link.path.isEmpty() ? u"null"_s : link.path));
    QStringList containerRow;
    // The size is shown only along with a container. When the size is absent it is formatted as 0
    // bytes.
    if (link.container && !link.container->isEmpty())
        containerRow << cardPart(u"container"_s, *link.container)
                     << cardPart(u"size"_s, formatBytes(link.size.value_or(0)));
    card.insert(u"containerRow"_s, containerRow);
    QStringList streamRow;
    // Only the first video stream is described; further ones do not appear on the card.
    if (!link.videoStreams.isEmpty()) {
        const VideoStreamBean &s = link.videoStreams.first();
        // Absent fields print "null" so that the row keeps its seven parts, except for the bit
        // rate, which has its own "N/A".
        streamRow << cardPart(u"width_height"_s, cardValue(s.width) + u"x"_s + cardValue(s.height))
                  << cardPart(u"codec"_s, cardValue(s.codec)) << cardPart(u"track_language"_s, cardValue(s.language))
                  << cardPart(u"dynamic_range"_s, cardValue(s.videoRange))
                  << cardPart(u"color_depth"_s, cardValue(s.bitDepth))
                  << cardPart(u"frame_rate"_s, s.frameRate > 0 ? frameRateText(s.frameRate) : u"null"_s)
                  << cardPart(u"bit_rate"_s, bitRateText(s.bitRate));
    }
    card.insert(u"streamRow"_s, streamRow);
    card.insert(u"current"_s, current);
    return card;
}

} // namespace PlayerBarTexts
