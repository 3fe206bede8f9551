#include "player/liveplay/epgservice.h"

#include "core/http/gzipbody.h"
#include "core/http/httpclient.h"
#include "core/http/httpclientfactory.h"
#include "core/log/applogger.h"
#include "core/log/redact.h"
#include "core/settings/settingservice.h"

#include <QCoroFuture>
#include <QFuture>
#include <QMutex>
#include <QPointer>
#include <QPromise>

#include <deque>
#include <memory>
#include <vector>

using namespace Qt::StringLiterals;

// What the parse of one guide gives back.
struct EpgParseOutcome
{
    std::optional<EpgGuideBean> guide;
    QString error;
};

// One guide read as it downloads: the body's pieces, as sent, queue here and the parsers' pool
// reads them, one task at a time, inflating a gzip body on the way. The queue is bounded: while
// it is full the download waits.
class EpgGuideStream : public HttpBodySink
{
public:
    // Queued bytes at which the download waits, and below which it goes on.
    static constexpr qint64 kFullBytes = 4 * 1024 * 1024;
    static constexpr qint64 kDrainedBytes = 1024 * 1024;
    // A gzip body is inflated in steps of this many bytes, so that no step inflates to much.
    static constexpr qsizetype kInflateStep = 4 * 1024;

    struct Hooks
    {
        std::function<void()> onParse;
        std::function<void(const QString &)> onParsed;
    };

    EpgGuideStream(QThreadPool *pool, qint64 maxBytes, Hooks hooks)
        : m_state(made(std::make_shared<State>(pool, maxBytes, std::move(hooks))))
    {
        m_state->sink = this;
    }
    ~EpgGuideStream() override
    {
        cancel();
        QMutexLocker lock(&m_state->mutex);
        m_state->sink = nullptr;
    }

    bool write(const QByteArray &piece) override
    {
        QMutexLocker lock(&m_state->mutex);
        if (m_state->done || m_state->cancel.load())
            return false;
        m_state->queue.push_back(piece);
        m_state->queued += piece.size();
        m_state->wasFull = m_state->wasFull || m_state->queued >= kFullBytes;
        m_state->schedule();
        return true;
    }
    bool full() const override
    {
        QMutexLocker lock(&m_state->mutex);
        return m_state->queued >= kFullBytes;
    }
    QString error() const override
    {
        QMutexLocker lock(&m_state->mutex);
        return m_state->error;
    }

    // The body is whole: the parse reads on to its end. The future answers the guide.
    QFuture<EpgParseOutcome> finish()
    {
        QMutexLocker lock(&m_state->mutex);
        m_state->ended = true;
        m_state->schedule();
        return m_state->future;
    }
    // The body will not be read to its end (a failed download, the service closing): the parse
    // stops at its next element. Its hooks still hear of it when it had begun to end.
    void cancel()
    {
        m_state->cancel.store(true);
        {
            QMutexLocker lock(&m_state->mutex);
            m_state->queue.clear();
            m_state->queued = 0;
            m_state->wasFull = false;
            m_state->schedule();
            m_state->pool = nullptr; // the tasks started run on; no other one starts
        }
        Q_EMIT drained(); // a download that waits hears at once that the rest is refused
    }

private:
    struct State
    {
        State(QThreadPool *p, qint64 maxBytes, Hooks h)
            : pool(p)
            , hooks(std::move(h))
            , gzip(maxBytes)
            , reader(limitsWith(&cancel))
        {
            promise.start();
            future = promise.future();
        }

        static XmltvReadLimits limitsWith(const std::atomic_bool *stop)
        {
            XmltvReadLimits limits;
            limits.cancel = stop;
            return limits;
        }

        // Starts a task unless one is queued or running; under the mutex.
        void schedule()
        {
            if (scheduled || done || !pool)
                return;
            scheduled = true;
            pool->start([state = self.lock()] {
                if (state)
                    state->run();
            });
        }

        // Reads the queued pieces; ends the parse once the body has ended, been cancelled or
        // been refused.
        void run()
        {
            for (;;) {
                QByteArray piece;
                bool last = false;
                {
                    QMutexLocker lock(&mutex);
                    if (done) {
                        scheduled = false;
                        return;
                    }
                    if (!queue.empty()) {
                        piece = std::move(queue.front());
                        queue.pop_front();
                        queued -= piece.size();
                        if (wasFull && queued < kDrainedBytes && sink) {
                            wasFull = false;
                            Q_EMIT sink->drained(); // queued to the download's thread
                        }
                    } else if (!ended && !cancel.load()) {
                        scheduled = false;
                        return;
                    }
                    last = queue.empty() && (ended || cancel.load());
                    if (ended && !announced) {
                        announced = true;
                        lock.unlock();
                        if (hooks.onParse)
                            hooks.onParse();
                    }
                }
                if (!piece.isEmpty() && !cancel.load() && !feed(piece)) {
                    deliver(EpgParseOutcome{std::nullopt, reader.error()});
                    return;
                }
                if (last) {
                    EpgParseOutcome outcome;
                    if (cancel.load()) {
                        outcome.error = EpgGuideBean::cancelledError();
                    } else if (!packed && !head.isEmpty() && !reader.add(head)) {
                        outcome.error = reader.error();
                    } else if (packed.value_or(false) && !inflateRest()) {
                        outcome.error = gzip.error();
                    } else {
                        outcome.guide = reader.finish(&outcome.error);
                    }
                    deliver(std::move(outcome));
                    return;
                }
            }
        }

        // Reads one piece of the body as sent. False once the guide is refused.
        bool feed(QByteArray piece)
        {
            if (!packed) {
                // Known from the first two bytes.
                head += piece;
                if (head.size() < 2)
                    return true;
                packed = GzipBody::hasMagic(head);
                piece = std::move(head);
                head.clear();
            }
            if (!*packed)
                return reader.add(piece);
            for (qsizetype at = 0; at < piece.size(); at += kInflateStep) {
                inflated.clear();
                if (!gzip.add(QByteArrayView(piece).sliced(at, std::min(kInflateStep, piece.size() - at)), inflated)) {
                    if (reader.error().isEmpty())
                        gzipError = gzip.error();
                    return false;
                }
                if (!reader.add(inflated))
                    return false;
            }
            return true;
        }

        bool inflateRest()
        {
            inflated.clear();
            if (!gzip.finish(inflated))
                return false;
            reader.add(inflated); // a refusal of the reader's shows in its finish()
            return true;
        }

        void deliver(EpgParseOutcome outcome)
        {
            if (outcome.error.isEmpty() && !outcome.guide)
                outcome.error = gzipError;
            if (!outcome.guide && outcome.error.isEmpty())
                outcome.error = gzip.error();
            bool heard = false;
            {
                QMutexLocker lock(&mutex);
                done = true;
                scheduled = false;
                error = outcome.error;
                queue.clear();
                queued = 0;
                heard = announced;
                if (wasFull && sink) {
                    wasFull = false;
                    Q_EMIT sink->drained(); // the download goes on, to be refused
                }
            }
            if (heard && hooks.onParsed)
                hooks.onParsed(outcome.error);
            promise.addResult(std::move(outcome));
            promise.finish();
        }

        std::weak_ptr<State> self;
        mutable QMutex mutex;
        // Under the mutex:
        std::deque<QByteArray> queue;
        qint64 queued = 0;
        bool scheduled = false; // a task is queued or running
        bool ended = false;     // the whole body is in
        bool done = false;      // the outcome is given
        bool wasFull = false;   // the download waits for drained()
        bool announced = false; // onParse was called
        QString error;          // why the guide was refused
        QThreadPool *pool;
        HttpBodySink *sink = nullptr;
        std::atomic_bool cancel = false;
        // Read by the running task only:
        Hooks hooks;
        std::optional<bool> packed; // the body is gzip; unknown until two bytes are in
        QByteArray head;
        GzipBody gzip;
        QByteArray inflated;
        QString gzipError;
        XmltvGuideReader reader;
        QPromise<EpgParseOutcome> promise;
        QFuture<EpgParseOutcome> future;
    };

    static std::shared_ptr<State> made(std::shared_ptr<State> s)
    {
        s->self = s;
        return s;
    }

    std::shared_ptr<State> m_state;
};

EpgService::EpgService(QObject *parent)
    : EpgService(Deps{}, parent)
{
}

EpgService::EpgService(Deps deps, QObject *parent)
    : QObject(parent)
    , m_deps(std::move(deps))
{
    // Two guides at most are parsed at once; each parse task reads what its download queued and
    // gives its thread back.
    m_parsers.setMaxThreadCount(2);
}

EpgService::~EpgService()
{
    for (EpgGuideStream *stream : std::as_const(m_streams))
        stream->cancel();
    m_parsers.waitForDone();
}

void EpgService::setLoading(bool loading)
{
    if (m_loading == loading)
        return;
    m_loading = loading;
    Q_EMIT loadingChanged();
}

QCoro::Task<> EpgService::reloadApis()
{
    ++m_generation;
    m_sources.clear();
    m_guides.clear();
    m_index.clear();
    if (m_deps.settings)
        m_sources = m_deps.settings->getEpgApiList();
    Q_EMIT guidesChanged();
    co_return;
}

std::optional<EpgChannelBean> EpgService::findChannel(const QString &name)
{
    if (m_guides.isEmpty()) {
        if (!m_loading) {
            // Started, not awaited: this lookup answers nothing and the next one reads the guides.
            [[maybe_unused]] auto started = loadAllEpg();
        }
        return std::nullopt;
    }
    const auto it = m_index.constFind(name);
    if (it == m_index.cend())
        return std::nullopt;
    return m_guides.at(it->guide).channels.at(it->channel);
}

QCoro::Task<> EpgService::loadAllEpg()
{
    QPointer<EpgService> self(this);
    setLoading(true);
    std::vector<QCoro::Task<>> running;
    const QList<EpgApiBean> sources = m_sources;
    for (const EpgApiBean &source : sources)
        running.push_back(fetchGuide(source)); // each starts at once and runs until it first waits
    for (QCoro::Task<> &task : running)
        co_await std::move(task);
    if (self)
        setLoading(false);
}

QCoro::Task<> EpgService::fetchGuide(EpgApiBean source)
{
    QPointer<EpgService> self(this);
    const quint64 generation = m_generation;
    const QString where = Redact::url(source.url);
    HttpClientPtr client = m_deps.http ? m_deps.http->getClient() : nullptr;
    if (!client) {
        AppLogger::error(where + u" 获取节目单数据失败 : "_s + u"no HTTP client"_s);
        co_return;
    }
    // The body goes to the guide's reader as it arrives; the download waits while the reader is
    // behind.
    EpgGuideStream::Hooks hooks{m_deps.onParse, m_deps.onParsed};
    const auto stream = std::make_shared<EpgGuideStream>(&m_parsers, m_deps.maxGuideBytes, std::move(hooks));
    m_streams.insert(stream.get());
    // Leaves the service's list whichever way this load ends, unless the service is gone.
    struct Registration
    {
        QPointer<EpgService> owner;
        EpgGuideStream *registered;
        ~Registration()
        {
            if (owner)
                owner->m_streams.remove(registered);
        }
    } registration{self, stream.get()};

    HttpRequest request;
    request.url = source.url;
    request.maxBodyBytes = m_deps.maxGuideBytes;
    request.inflateGzip = true; // ".xml.gz" sources, served as they are: held to the limit inflated
    request.timeoutMs = m_deps.timeoutMs;
    request.bodySink = stream;
    HttpResponse response = co_await client->send(std::move(request));
    if (!self)
        co_return;
    if (!response.error.isEmpty() || !response.status) {
        stream->cancel();
        AppLogger::error(where + u" 获取节目单数据失败 : "_s + Redact::text(response.error));
        co_return;
    }
    if (*response.status != 200) {
        stream->cancel();
        co_return;
    }

    // The parse reads on to the end of what was queued; only the finished guide comes back.
    QFuture<EpgParseOutcome> parsing = stream->finish();
    EpgParseOutcome outcome = co_await parsing;
    if (!self || generation != m_generation)
        co_return; // the sources were reloaded meanwhile
    if (!outcome.guide) {
        AppLogger::error(where + u" 获取节目单数据失败 : "_s + outcome.error);
        co_return;
    }
    appendGuide(std::move(*outcome.guide));
}

void EpgService::appendGuide(EpgGuideBean guide)
{
    const qsizetype g = m_guides.size();
    for (qsizetype c = 0; c < guide.channels.size(); ++c) {
        const EpgChannelBean &channel = guide.channels.at(c);
        // First wins, as in a scan of the guides in order: a later guide never replaces an entry.
        if (!m_index.contains(channel.displayName))
            m_index.insert(channel.displayName, ChannelRef{g, c});
        if (!m_index.contains(channel.id))
            m_index.insert(channel.id, ChannelRef{g, c});
    }
    m_guides.append(std::move(guide));
    Q_EMIT guidesChanged();
}
