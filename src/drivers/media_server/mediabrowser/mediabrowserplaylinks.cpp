/*
 * Asks the server how one item can be played and turns each media source of the answer into an
 * address for the player, with its video streams and external subtitles. getPlayLinks posts the
 * body from playbackInfoBody, then gives the sources one by one to buildPlayLink, which chooses
 * the address and may test a source's own http path through verifyRemotePath. The transcoding
 * setting is read anew for each request. The result carries no error: when the request fails, the
 * entry comes back as it came in.
 */
#include "core/http/httpclientfactory.h"
#include "core/json/jsonutil.h"
#include "core/json/orderedjson.h"
#include "core/log/applogger.h"
#include "core/log/redact.h"
#include "core/settings/settingservice.h"
#include "drivers/media_server/mediabrowser/mediabrowserdriver.h"

#include <QJsonArray>

using namespace Qt::StringLiterals;

namespace {

// Sources are probed one after the other, so three unreachable paths can hold the links back for
// about 15 seconds.
constexpr int kProbeTimeoutMs = 5000;
// Shared by the whole process, not kept per driver. Each probe reads it while building its
// request, so a change does not reach a probe already sent.
int g_probeTimeoutMs = kProbeTimeoutMs;

// Absent and null both give none, which keeps "not reported" apart from an empty text the server
// did send.
std::optional<QString> optText(const QJsonObject &o, const QString &key)
{
    const QJsonValue v = o.value(key);
    if (v.isUndefined() || v.isNull())
        return std::nullopt;
    return JsonUtil::toStr(v);
}

// Only a JSON number counts; a number sent as text, such as "1080", gives none.
std::optional<int> optInt(const QJsonObject &o, const QString &key)
{
    const QJsonValue v = o.value(key);
    if (!v.isDouble())
        return std::nullopt;
    return JsonUtil::toInt(v);
}

// The 64-bit form is needed for file sizes: 5 GiB is 5368709120 bytes, beyond the int limit of
// 2147483647.
std::optional<qint64> optInt64(const QJsonObject &o, const QString &key)
{
    const QJsonValue v = o.value(key);
    if (!v.isDouble())
        return std::nullopt;
    return JsonUtil::toInt64(v);
}

// Percent-encoding leaves ASCII bytes only, so fromLatin1 loses nothing. "a&b" becomes "a%26b" and
// cannot end the query value early.
QString encoded(const QString &value)
{
    return QString::fromLatin1(QUrl::toPercentEncoding(value));
}

// Starts with '&' because buildPlayLink appends it to a query that already has its first
// parameters.
QString transcodingParameters(bool emby)
{
    return u"&VideoCodec=h264&AudioCodec=aac&Bitrate="_s + (emby ? u"2000000"_s : u"8000000"_s)
           + u"&AudioBitrate=128000&MaxWidth=1920&SubtitleMethod=Encode&TranscodeReasons=VideoCodecNotSupported"_s;
}

// An unknown frame rate is 0.0 while the other fields stay unset, so a reader has to take 0 as
// "not reported".
VideoStreamBean videoStream(const QJsonObject &s)
{
    VideoStreamBean v;
    v.codec = optText(s, u"Codec"_s);
    v.language = optText(s, u"DisplayLanguage"_s);
    v.width = optInt(s, u"Width"_s);
    v.height = optInt(s, u"Height"_s);
    v.videoRange = optText(s, u"VideoRange"_s);
    v.bitDepth = optInt(s, u"BitDepth"_s);
    const QJsonValue rate = s.value(u"RealFrameRate"_s);
    v.frameRate = rate.isDouble() ? rate.toDouble() : 0.0;
    v.bitRate = optInt64(s, u"BitRate"_s);
    return v;
}

} // namespace

// `transcoding` shapes the Emby body only; the Jellyfin branch returns before it is looked at,
// which lets getPlayLinks read Jellyfin's setting after the answer.
QByteArray MediaBrowserDriver::playbackInfoBody(bool transcoding) const
{
    // Jellyfin takes the user from the body and is asked to deliver these three subtitle formats
    // externally. buildPlayLink keeps just the subtitle streams that come back with that delivery
    // method.
    if (!isEmby()) {
        OrderedJson profiles = OrderedJson::array();
        for (const QString &format : {u"vtt"_s, u"ass"_s, u"ssa"_s})
            profiles.append(OrderedJson::object().insert(u"Format"_s, format).insert(u"Method"_s, u"External"_s));
        OrderedJson body = OrderedJson::object();
        body.insert(u"UserId"_s, userId());
        body.insert(u"DeviceProfile"_s, OrderedJson::object().insert(u"SubtitleProfiles"_s, profiles));
        return body.toJson();
    }
    // 2147483647 is the largest signed 32-bit value, so without transcoding the bit rate is in
    // effect not capped.
    const qint64 bitrate = transcoding ? 8000000 : 2147483647;
    OrderedJson direct = OrderedJson::object();
    direct.insert(u"Type"_s, u"Video"_s);
    // With transcoding on, only mp4 is offered for direct play; an mkv source then matches no
    // direct profile and is left to the transcoding profile below.
    direct.insert(u"Container"_s, transcoding ? u"mp4"_s : u"mp4,mkv,mov,avi,ts,m2ts,webm,flv,wmv,mpg,mpeg"_s);
    OrderedJson codecProfiles = OrderedJson::array();
    OrderedJson transcodingProfiles = OrderedJson::array();
    if (transcoding) {
        OrderedJson condition = OrderedJson::object();
        condition.insert(u"Condition"_s, u"NotEquals"_s);
        condition.insert(u"Property"_s, u"IsAnamorphic"_s);
        condition.insert(u"Value"_s, u"false"_s);
        OrderedJson codec = OrderedJson::object();
        codec.insert(u"Type"_s, u"VideoCodec"_s);
        codec.insert(u"Codec"_s, u"hevc"_s);
        codec.insert(u"Conditions"_s, OrderedJson::array().append(condition));
        codecProfiles.append(codec);
        OrderedJson profile = OrderedJson::object();
        profile.insert(u"Container"_s, u"ts"_s);
        profile.insert(u"Type"_s, u"Video"_s);
        profile.insert(u"Protocol"_s, u"hls"_s);
        profile.insert(u"VideoCodec"_s, u"h264"_s);
        profile.insert(u"AudioCodec"_s, u"aac"_s);
        profile.insert(u"Context"_s, u"Streaming"_s);
        profile.insert(u"MaxAudioChannels"_s, u"2"_s);
        transcodingProfiles.append(profile);
    }
    OrderedJson device = OrderedJson::object();
    device.insert(u"Name"_s, u"mpv"_s);
    device.insert(u"MaxStreamingBitrate"_s, bitrate);
    device.insert(u"DirectPlayProfiles"_s, OrderedJson::array().append(direct));
    device.insert(u"CodecProfiles"_s, codecProfiles);
    device.insert(u"TranscodingProfiles"_s, transcodingProfiles);
    OrderedJson body = OrderedJson::object();
    body.insert(u"MaxStreamingBitrate"_s, bitrate);
    body.insert(u"EnableDirectPlay"_s, true);
    body.insert(u"EnableDirectStream"_s, true);
    body.insert(u"EnableTranscoding"_s, transcoding);
    body.insert(u"DeviceProfile"_s, device);
    return body.toJson();
}

QCoro::Task<VideoPlayBean> MediaBrowserDriver::getPlayLinks(VideoPlayBean entry)
{
    // Keeps the driver alive across the awaits; without it, `this` could dangle if the last owner
    // let go while the request is out.
    const auto guard = keepAlive();
    SettingService *settings = services().settings;
    // Emby's setting has to be known before the request because it changes the body. Without a
    // settings service transcoding is off.
    bool transcoding = isEmby() && settings && settings->getEmbyTranscoding();
    HttpRequest request;
    request.method = "POST";
    request.url = pathPrefix() + u"/Items/"_s + entry.id + u"/PlaybackInfo"_s;
    if (isEmby()) {
        request.query.append({u"UserId"_s, userId()});
        request.query.append({u"AutoOpenLiveStream"_s, u"false"_s});
        request.query.append({u"IsPlayback"_s, u"true"_s});
    }
    request.headers.insert(u"Content-Type"_s, u"application/json"_s);
    request.body = playbackInfoBody(transcoding);
    const Sent s = co_await send(request);
    // Emby's 404 gets its own log line. Other failures go through httpFailure, which also starts a
    // new sign-in after a 401.
    if (!s.response.valid) {
        if (isEmby() && s.response.status == 404)
            AppLogger::error(u"PlaybackInfo接口不存在："_s + errorText(s.response));
        else
            httpFailure(u"getPlayLinks"_s, s, isEmby() ? FailureStyle::HttpMapping : FailureStyle::Plain);
        co_return entry;
    }
    if (s.response.status != 200)
        co_return entry;
    const QJsonObject body = JsonUtil::toMap(JsonUtil::parse(s.response.body));
    // Stored before the sources are looked for, so an answer without "MediaSources" still updates
    // the session id.
    entry.playSessionId = JsonUtil::getString(body, u"PlaySessionId"_s);
    if (!body.contains(u"MediaSources"_s))
        co_return entry;
    const QJsonArray sources = JsonUtil::getList(body, u"MediaSources"_s);
    AppLogger::debug(u"共有"_s + QString::number(sources.size()) + u"个资源"_s);
    // For Jellyfin the choice affects only the address that buildPlayLink writes.
    if (!isEmby())
        transcoding = settings && settings->getJellyfinTranscoding();
    const QString token = accessToken().value_or(QString());
    QList<PlayLinkBean> links;
    for (const QJsonValue &source : sources) {
        links.append(co_await buildPlayLink(token, transcoding, JsonUtil::toMap(source), entry.id));
        entry.links = links; // what was built stays when a later source goes wrong
    }
    // Matters when the source list is empty: the loop never runs, and this line replaces older
    // links with an empty list.
    entry.links = links;
    co_return entry;
}

QCoro::Task<VideoPlayBean> MediaBrowserDriver::getPlayLinks(VideoBean, VideoPlayBean entry)
{
    auto asking = getPlayLinks(std::move(entry));
    co_return co_await std::move(asking);
}

// The arguments are taken by value because the coroutine may suspend in the path probe, after a
// caller's temporaries are gone.
QCoro::Task<PlayLinkBean> MediaBrowserDriver::buildPlayLink(QString token, bool transcoding, QJsonObject source,
                                                            QString itemId)
{
    const auto guard = keepAlive();
    const QString base = library().urlText();
    const QString sourceId = JsonUtil::getString(source, u"Id"_s);
    QString extension;
    if (isEmby()) {
        // "mov,mp4" gives ".mov". Splitting an empty text still yields one empty part, so
        // constFirst has an element to return; that case, like "strm", becomes ".mkv". Jellyfin's
        // extension stays empty.
        const QString first = JsonUtil::getString(source, u"Container"_s).split(u',').constFirst().trimmed();
        extension = !source.contains(u"Container"_s) || first.isEmpty() || first == u"strm"_s ? u".mkv"_s
                                                                                              : u'.' + first;
    }
    const QString path = JsonUtil::getString(source, u"Path"_s);
    AppLogger::debug(u"源文件地址 "_s + Redact::url(path));

    const QString auth = u'&' + tokenQueryKey() + u'=' + encoded(token);
    const QString streamBase = base + pathPrefix() + u"/videos/"_s + itemId;
    const QString sourceQuery = u"MediaSourceId="_s + encoded(sourceId) + auth;
    QString address;
    // Emby may name the address itself, relative to "/emby". The transcoding address is read
    // second so that it replaces the direct one when both are there.
    if (isEmby()) {
        if (source.contains(u"DirectStreamUrl"_s) && !source.value(u"DirectStreamUrl"_s).isNull())
            address = base + u"/emby"_s + JsonUtil::getString(source, u"DirectStreamUrl"_s);
        if (transcoding && source.contains(u"TranscodingUrl"_s) && !source.value(u"TranscodingUrl"_s).isNull())
            address = base + u"/emby"_s + JsonUtil::getString(source, u"TranscodingUrl"_s);
    }
    // Order of choice: the source's own path if it answers, then a transcoded stream, then the
    // file as it is. A reachable path therefore wins even with transcoding on. Jellyfin always
    // comes through here.
    if (address.isEmpty()) {
        bool remote = false;
        if (source.contains(u"Path"_s))
            remote = co_await verifyRemotePath(services().http, path);
        if (remote)
            address = path;
        else if (transcoding)
            address = streamBase + (isEmby() ? u"/stream.m3u8"_s : u"/stream"_s) + u"?static=false&"_s + sourceQuery
                      + transcodingParameters(isEmby());
        else
            address = streamBase + u"/stream"_s + extension + u"?static=true&"_s + sourceQuery;
    }
    if (isEmby())
        AppLogger::debug(u"播放地址 "_s + Redact::url(address));

    PlayLinkBean link;
    link.name = optText(source, u"Name"_s);
    link.id = optText(source, u"Id"_s);
    link.url = address;
    link.path = path;
    link.size = optInt64(source, u"Size"_s);
    link.container = optText(source, u"Container"_s);
    for (const QJsonValue &value : JsonUtil::getList(source, u"MediaStreams"_s)) {
        const QJsonObject stream = JsonUtil::toMap(value);
        const QString type = JsonUtil::getString(stream, u"Type"_s);
        if (type == u"Video"_s) {
            link.videoStreams.append(videoStream(stream));
            continue;
        }
        if (type != u"Subtitle"_s)
            continue;
        SubtitleLinkBean sub;
        if (isEmby()) {
            // The index is part of the subtitle's address, so a stream without one cannot be
            // linked.
            if (!JsonUtil::getBool(stream, u"IsExternal"_s) || !stream.contains(u"Index"_s))
                continue;
            const QString codec = stream.contains(u"Codec"_s) && !stream.value(u"Codec"_s).isNull()
                                      ? JsonUtil::getString(stream, u"Codec"_s).toLower()
                                      : u"srt"_s;
            // Item 7, source "ms1", index 3 and codec "SRT" give
            // "/emby/Videos/7/ms1/Subtitles/3/Stream.srt" after the base address.
            sub.url = base + u"/emby/Videos/"_s + itemId + u'/' + sourceId + u"/Subtitles/"_s
                      + JsonUtil::getString(stream, u"Index"_s) + u"/Stream."_s + codec;
        } else {
            if (JsonUtil::getString(stream, u"DeliveryMethod"_s) != u"External"_s || !stream.contains(u"DeliveryUrl"_s))
                continue;
            sub.url = base + JsonUtil::getString(stream, u"DeliveryUrl"_s);
        }
        sub.title = optText(stream, u"DisplayTitle"_s);
        sub.format = optText(stream, u"Format"_s);
        sub.index = optInt(stream, u"Index"_s);
        sub.language = optText(stream, u"Language"_s);
        link.subtitles.append(sub);
    }
    co_return link;
}

// A local path such as "/mnt/film.mkv" is answered with false without any network traffic. The
// test for "http" is case-sensitive.
QCoro::Task<bool> verifyRemotePath(HttpClientFactory *factory, QString path)
{
    if (path.isEmpty() || !path.startsWith(u"http"_s))
        co_return false;
    co_return co_await probeRemotePath(factory, path);
}

// Zero or a negative value brings the default back, so a request never gets a timeout below 1 ms.
void setRemotePathProbeTimeout(int ms)
{
    g_probeTimeoutMs = ms > 0 ? ms : kProbeTimeoutMs;
}

// True only for a valid answer. False makes buildPlayLink fall back to an address on the media
// server.
QCoro::Task<bool> probeRemotePath(HttpClientFactory *factory, QString address)
{
    const QString shown = Redact::url(address);
    if (!factory) {
        AppLogger::error(u"❌ 验证路径，发生未知错误: "_s + shown + u", 错误: "_s + u"no HTTP client factory"_s);
        co_return false;
    }
    HttpClientPtr client = factory->getClient();
    HttpRequest request;
    // HEAD asks for the status without transferring the media file.
    request.method = "HEAD";
    request.url = address;
    request.timeoutMs = g_probeTimeoutMs;
    // Qt waits for the announced body of a HEAD answer sent as a custom verb; the status is all
    // the probe needs.
    request.headersOnly = true;
    const HttpResponse answer = co_await client->send(std::move(request));
    const QString status = answer.status ? QString::number(*answer.status) : u"null"_s;
    if (answer.valid) {
        AppLogger::debug(u"✅ 验证路径，可用: "_s + shown + u", 状态码: "_s + status);
        co_return true;
    }
    // An error text or a status means the request failed; with neither, the path is logged as
    // unavailable. The caller gets false both ways.
    if (!answer.error.isEmpty() || answer.status) {
        const QString message = answer.error.isEmpty() ? u"HTTP "_s + status : Redact::text(answer.error);
        AppLogger::error(u"❌ 验证路径，请求失败: "_s + shown + u", 错误: "_s + message);
        co_return false;
    }
    AppLogger::error(u"⚠️ 验证路径，不可用: "_s + shown + u", 状态码: "_s + status);
    co_return false;
}
