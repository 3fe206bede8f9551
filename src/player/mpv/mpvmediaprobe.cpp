#include "player/mpv/mpvmediaprobe.h"

#include "core/platform/mpvlibrary.h"

#include <QTimer>

#include <mpv/client.h>

#include <cmath>

using namespace Qt::StringLiterals;

MpvMediaProbe::MpvMediaProbe(QString url, bool verifyCertificates, MpvOptionList options, QObject *parent)
    : QObject(parent)
    , m_url(std::move(url))
    , m_verify(verifyCertificates)
    , m_options(std::move(options))
{
}

MpvMediaProbe::~MpvMediaProbe()
{
    m_player.reset();
    m_waiters.resolve(false);
}

void MpvMediaProbe::start()
{
    // The streams stay selected and the player paused: with nothing selected mpv ends the file
    // at once, and that end can come before the track list, which then never arrives.
    MpvOptionList options{{"vo", "null"},
                          {"ao", "null"},
                          {"sid", "no"},
                          {"pause", "yes"},
                          {"idle", "yes"},
                          {"terminal", "no"},
                          {"config", "no"},
                          {"load-scripts", "no"},
                          {"ytdl", "no"},
                          {"input-default-bindings", "no"},
                          {"cache", "no"},
                          {"hwdec", "no"},
                          {"tls-verify", m_verify ? "yes" : "no"}};
    options.append(m_options);
    QString error;
    m_player = MpvController::create(options, &error);
    if (!m_player) {
        finish(Result{.done = true, .displaySize = {}, .failure = error});
        return;
    }
    MpvController *p = m_player.get();
    MpvLibrary::api().request_log_messages(p->handle(), "warn");
    // The track list is there once the container has been read; nothing has to play for it.
    p->observe(MpvProperty::TrackList, "track-list", MPV_FORMAT_NODE);
    connect(p, &MpvController::propertyChanged, this, [this](MpvProperty id, const QVariant &value) {
        const QVariantList tracks = value.toList();
        if (id != MpvProperty::TrackList || tracks.isEmpty())
            return;
        Result r{.done = true, .displaySize = {}, .failure = {}};
        for (const QVariant &t : tracks) {
            const QVariantMap m = t.toMap();
            if (m.value(u"type"_s).toString() != u"video"_s || m.value(u"albumart"_s).toBool())
                continue;
            const double w = m.value(u"demux-w"_s).toDouble();
            const double h = m.value(u"demux-h"_s).toDouble();
            const double par = m.value(u"demux-par"_s, 1.0).toDouble();
            if (w > 0 && h > 0)
                r.displaySize = QSizeF(std::round(w * (par > 0 ? par : 1.0)), h);
            break;
        }
        finish(r);
    });
    connect(p, &MpvController::endFile, this, [this](int reason, int code) {
        if (reason == MPV_END_FILE_REASON_REDIRECT)
            return;
        finish(Result{
            .done = true,
            .displaySize = {},
            .failure = m_player->failureText(reason == MPV_END_FILE_REASON_ERROR ? code : MPV_ERROR_LOADING_FAILED)});
    });
    const QVariantMap fileOptions{{u"demuxer-lavf-o"_s, QString::fromLatin1(MpvController::protocolWhitelist(m_url))}};
    p->commandAsync({u"loadfile"_s, m_url, u"replace"_s, fileOptions});
}

void MpvMediaProbe::finish(Result result)
{
    if (m_result.done)
        return;
    m_result = std::move(result);
    // The player goes once this event has been handled (not inside its own signal), or with
    // the probe.
    if (m_player) {
        m_player->disconnect(this);
        QTimer::singleShot(0, this, [this] { m_player.reset(); });
    }
    m_waiters.resolve(true);
    Q_EMIT done();
}

QCoro::Task<MpvMediaProbe::Result> MpvMediaProbe::finished()
{
    if (!m_result.done)
        co_await m_waiters.wait();
    // A copy: `co_return` of a member may move from it.
    const Result copy = m_result;
    co_return copy;
}
