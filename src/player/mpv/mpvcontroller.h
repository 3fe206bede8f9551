#pragma once

#include <QByteArray>
#include <QHash>
#include <QList>
#include <QObject>
#include <QPointer>
#include <QString>
#include <QVariant>

#include <QCoroTask>

#include <atomic>
#include <coroutine>
#include <functional>
#include <memory>
#include <mutex>
#include <utility>
#include <vector>

struct mpv_handle;
struct mpv_node;
struct mpv_render_context;

// Observed properties, dispatched by id rather than by name.
enum class MpvProperty : quint64 {
    Pause = 1,
    TimePos,
    Duration,
    DemuxerCacheTime,
    PausedForCache,
    Volume,
    Speed,
    Width,
    Height,
    TrackList,
    EofReached,
};

// The libmpv core of one player. Shared by the controller and the renderers: the core is
// destroyed when the last of them lets go, so a render context (freed on its own thread) is always
// freed before mpv_terminate_destroy.
class MpvCore
{
public:
    explicit MpvCore(mpv_handle *handle)
        : m_handle(handle)
    {
    }
    ~MpvCore();
    MpvCore(const MpvCore &) = delete;
    MpvCore &operator=(const MpvCore &) = delete;

    mpv_handle *handle() const { return m_handle; }
    // Only one render context may exist per core; renderers claim this slot first.
    bool claimRenderer() { return !m_rendererClaimed.exchange(true); }
    void releaseRenderer() { m_rendererClaimed = false; }

    // Render contexts serving as the player's video output, counted from any thread. The
    // listener hears of every change on the thread that made it; it is set and cleared on the
    // UI thread.
    void outputAttached();
    void outputDetached();
    int outputs() const { return m_outputs; }
    void setOutputListener(std::function<void()> listener);

private:
    void notifyOutput();

    mpv_handle *m_handle;
    std::atomic<bool> m_rendererClaimed{false};
    std::atomic<int> m_outputs{0};
    std::mutex m_listenerMutex;
    std::function<void()> m_outputListener;
};

using MpvOptionList = QList<std::pair<QByteArray, QByteArray>>;

// mpv's answer to one asynchronous call: its error code (0 or above on success) and, for
// commands, their result.
// One event copied out of mpv's queue (its data lives only until the next wait).
struct MpvDrainedEvent
{
    int id = 0; // mpv_event_id
    quint64 userdata = 0;
    int error = 0;
    QVariant value{}; // a property's value, or a command's result
    int reason = 0;
    qint64 entry = 0;
    int logLevel = 0;
    QString level{};
    QString prefix{};
    QString text{};
};

struct MpvReply
{
    int error = 0;
    QVariant result;
};

// One libmpv player on the UI thread. Its events are drained when mpv wakes us and turned into
// typed signals; commands and property writes are asynchronous and awaitable.
class MpvController : public QObject
{
    Q_OBJECT
public:
    // Creates and initialises a core with `options` (set before mpv_initialize). Answers null and
    // fills `error` when libmpv cannot be loaded or refuses the options.
    static std::unique_ptr<MpvController> create(const MpvOptionList &options, QString *error);
    ~MpvController() override;

    std::shared_ptr<MpvCore> core() const { return m_core; }
    mpv_handle *handle() const { return m_core->handle(); }

    void observe(MpvProperty id, const char *name, int format);
    // Synchronous: only for start-up, before media is loaded.
    int setPropertyNow(const char *name, const QVariant &value);
    QVariant getPropertyNow(const char *name) const;

    // Awaitable asynchronous calls; they answer the mpv error code (0 or above on success). Calls
    // still waiting when the controller goes away return MPV_ERROR_UNINITIALIZED then.
    QCoro::Task<int> command(QVariantList args);
    QCoro::Task<MpvReply> commandWithResult(QVariantList args);
    QCoro::Task<int> setProperty(QByteArray name, QVariant value);
    // Fire and forget.
    void setPropertyAsync(const char *name, const QVariant &value);
    void commandAsync(const QVariantList &args);

    static QString errorText(int error);
    // The end-file reason to act on. A file that played without sound, because no audio output
    // would open (no sound card, no sound server), ends with the reason "error" and the error
    // "audio output initialization failed" even when its picture played to the end: that is the
    // file's end of file, not a failure.
    static int effectiveEndReason(int reason, int error);
    // The libavformat protocols a file may reach, for its "demuxer-lavf-o": a local address (a
    // path or file://) may read local files; anything else only the network protocols, so a
    // remote playlist cannot name a local file.
    static QByteArray protocolWhitelist(const QString &url);
    // A log or error text without what an address may carry: user:password@, queries and
    // secret values.
    static QString redactLine(QString text);

    // The warning and error lines mpv logged since the last forgetErrorLines(), oldest first
    // (the network layer's reasons: HTTP status, refused connections, streams that end early).
    // Players ask for "warn" log messages to have them.
    QStringList errorLines() const { return m_errorLines; }
    void forgetErrorLines() { m_errorLines.clear(); }
    // Keeps a warning or error line among errorLines().
    void appendErrorLine(const QString &text);
    // mpv's text for `error`, followed by the logged reasons, redacted.
    QString failureText(int error) const;
    // The logged reasons alone, redacted; empty when none.
    QString loggedReasons() const;
    // "<engine>: the stream ended early, at <at> s of <duration> s", with the logged reasons.
    QString endedEarlyText(const QString &engine, qint64 atMs, qint64 durationMs) const;

Q_SIGNALS:
    // `value` is invalid when the property is unavailable.
    void propertyChanged(MpvProperty id, const QVariant &value);
    // `entry` is the playlist entry id that loadfile answered.
    void startFile(qint64 entry);
    void fileLoaded();
    // mpv_end_file_reason and, for errors, the mpv error code.
    void endFile(int reason, int error, qint64 entry);
    void logMessage(const QString &level, const QString &prefix, const QString &text);

private:
    // Resumes the coroutine that waits for reply `id` (QCoro's signal awaiter is queued and
    // cannot take several replies in one drain).
    struct ReplyAwaiter
    {
        MpvController *controller;
        quint64 id;
        MpvReply reply{};
        std::coroutine_handle<> handle{};
        bool await_ready() const { return false; }
        void await_suspend(std::coroutine_handle<> h)
        {
            handle = h;
            controller->m_waiting.insert(id, this);
        }
        MpvReply await_resume() { return reply; }
    };
    void onReply(quint64 id, const MpvReply &reply);

    explicit MpvController(std::shared_ptr<MpvCore> core);
    static void onWakeup(void *self);
    void drain();
    // Moves the events waiting in mpv's queue to m_pending, handing libav's log lines to the
    // other controllers' reasons.
    void readWaiting();

    std::shared_ptr<MpvCore> m_core;
    quint64 m_nextReply = 1000;
    QHash<quint64, ReplyAwaiter *> m_waiting;
    QStringList m_errorLines;
    // Read, not yet handed out (see drain()).
    std::vector<MpvDrainedEvent> m_pending;
    bool m_closing = false;
    std::atomic<bool> m_drainQueued{false};
};

// Conversions between QVariant and mpv_node, defined next to the controller.
namespace MpvNode {
QVariant toVariant(const mpv_node *node);
}
