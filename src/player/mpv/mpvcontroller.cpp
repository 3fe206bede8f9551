/*
 * Runs a libmpv handle from Qt: commands and property values go out as node trees, and libmpv's
 * events come back through a wake-up callback that queues drain() on the controller's thread.
 * drain() copies the waiting events, takes the log lines first, then emits signals and resumes the
 * coroutines that wait for a reply. A nonzero reply id links a request to its waiter in m_waiting;
 * 0 marks a request nobody waits for. The controllers of a thread also pass libav's log lines to
 * each other. The handle belongs to MpvCore, which can outlive the controller.
 */
#include "player/mpv/mpvcontroller.h"

#include "core/log/redact.h"
#include "core/platform/mpvlibrary.h"

#include <QMetaObject>
#include <QRegularExpression>

#include <mpv/client.h>

#include <cstring>
#include <list>
#include <vector>

using namespace Qt::StringLiterals;

namespace {

// The controllers of this thread. libav hands its log (the network layer's reasons: "HTTP error
// 404", refused connections) to one libmpv instance of the process, the first made of those still
// there, whichever player's stream it is about.
thread_local QList<MpvController *> t_controllers;

const MpvApi &mpv()
{
    return MpvLibrary::api();
}

// Builds an mpv_node tree from a QVariant; the strings live in `store`.
class NodeBuilder
{
public:
    // Converts recursively. The tree points into this builder's storage, so the builder must
    // outlive the call that takes the tree. A list of "seek" and 10 becomes an array node with num
    // = 2: a string node and an INT64 node.
    mpv_node build(const QVariant &v)
    {
        mpv_node n{};
        switch (v.typeId()) {
        case QMetaType::Bool:
            n.format = MPV_FORMAT_FLAG;
            n.u.flag = v.toBool() ? 1 : 0;
            break;
        case QMetaType::Int:
        case QMetaType::LongLong:
        case QMetaType::UInt:
        case QMetaType::ULongLong:
            n.format = MPV_FORMAT_INT64;
            n.u.int64 = v.toLongLong();
            break;
        case QMetaType::Double:
        case QMetaType::Float:
            n.format = MPV_FORMAT_DOUBLE;
            n.u.double_ = v.toDouble();
            break;
        case QMetaType::QVariantList:
        case QMetaType::QStringList: {
            const QVariantList list = v.toList();
            auto *l = newList(list.size());
            for (qsizetype i = 0; i < list.size(); ++i)
                l->values[i] = build(list[i]);
            n.format = MPV_FORMAT_NODE_ARRAY;
            n.u.list = l;
            break;
        }
        case QMetaType::QVariantMap: {
            const QVariantMap map = v.toMap();
            auto *l = newList(map.size());
            l->keys = newKeys(map.size());
            int i = 0;
            for (auto it = map.cbegin(); it != map.cend(); ++it, ++i) {
                l->keys[i] = str(it.key().toUtf8());
                l->values[i] = build(it.value());
            }
            n.format = MPV_FORMAT_NODE_MAP;
            n.u.list = l;
            break;
        }
        // Other types go as text; an invalid variant becomes an empty string.
        default:
            n.format = MPV_FORMAT_STRING;
            n.u.string = str(v.toString().toUtf8());
        }
        return n;
    }

private:
    char *str(QByteArray bytes)
    {
        m_strings.push_back(std::move(bytes));
        return m_strings.back().data();
    }
    mpv_node_list *newList(qsizetype size)
    {
        m_values.emplace_back(static_cast<size_t>(size));
        m_lists.push_back(std::make_unique<mpv_node_list>());
        mpv_node_list *l = m_lists.back().get();
        l->num = static_cast<int>(size);
        l->values = m_values.back().data();
        l->keys = nullptr;
        return l;
    }
    char **newKeys(qsizetype size)
    {
        m_keys.emplace_back(static_cast<size_t>(size));
        return m_keys.back().data();
    }

    // Elements of a std::list never move as it grows, so pointers already in the tree stay valid
    // while nested values add more.
    std::list<QByteArray> m_strings;
    std::list<std::vector<mpv_node>> m_values;
    std::list<std::vector<char *>> m_keys;
    std::list<std::unique_ptr<mpv_node_list>> m_lists;
};

// A property without a value arrives as MPV_FORMAT_NONE and gives an invalid QVariant, as does any
// format not handled here.
QVariant propertyValue(const mpv_event_property *p)
{
    switch (p->format) {
    case MPV_FORMAT_FLAG:
        return QVariant(*static_cast<int *>(p->data) != 0);
    case MPV_FORMAT_INT64:
        return QVariant(static_cast<qlonglong>(*static_cast<int64_t *>(p->data)));
    case MPV_FORMAT_DOUBLE:
        return QVariant(*static_cast<double *>(p->data));
    case MPV_FORMAT_STRING:
        return QVariant(QString::fromUtf8(*static_cast<char **>(p->data)));
    case MPV_FORMAT_NODE:
        return MpvNode::toVariant(static_cast<mpv_node *>(p->data));
    default:
        return {};
    }
}

} // namespace

// Makes a deep copy, so the node can be freed afterwards. Map entries come out sorted by key,
// because QVariantMap orders them.
QVariant MpvNode::toVariant(const mpv_node *node)
{
    switch (node->format) {
    case MPV_FORMAT_STRING:
        return QString::fromUtf8(node->u.string);
    case MPV_FORMAT_FLAG:
        return node->u.flag != 0;
    case MPV_FORMAT_INT64:
        return static_cast<qlonglong>(node->u.int64);
    case MPV_FORMAT_DOUBLE:
        return node->u.double_;
    case MPV_FORMAT_NODE_ARRAY: {
        QVariantList list;
        for (int i = 0; i < node->u.list->num; ++i)
            list.append(toVariant(&node->u.list->values[i]));
        return list;
    }
    case MPV_FORMAT_NODE_MAP: {
        QVariantMap map;
        for (int i = 0; i < node->u.list->num; ++i)
            map.insert(QString::fromUtf8(node->u.list->keys[i]), toVariant(&node->u.list->values[i]));
        return map;
    }
    default:
        return {};
    }
}

// Runs when the last holder of the core lets go, so the handle outlives the controller for as long
// as something else still shares the core.
MpvCore::~MpvCore()
{
    if (m_handle)
        mpv().terminate_destroy(m_handle);
}

void MpvCore::outputAttached()
{
    ++m_outputs;
    notifyOutput();
}

void MpvCore::outputDetached()
{
    --m_outputs;
    notifyOutput();
}

// notifyOutput() calls the listener under this same lock. Once this returns, the previous listener
// is no longer running on another thread and will not be called again.
void MpvCore::setOutputListener(std::function<void()> listener)
{
    const std::lock_guard lock(m_listenerMutex);
    m_outputListener = std::move(listener);
}

void MpvCore::notifyOutput()
{
    const std::lock_guard lock(m_listenerMutex);
    if (m_outputListener)
        m_outputListener();
}

// Returns null and fills `*error` on failure; `error` must not be null. Options are set before
// initialize(), and a single rejected one ends the creation. Until MpvCore takes the handle, each
// failing path has to destroy it itself.
std::unique_ptr<MpvController> MpvController::create(const MpvOptionList &options, QString *error)
{
    if (!MpvLibrary::ensureLoaded()) {
        *error = MpvLibrary::errorString();
        return nullptr;
    }
    mpv_handle *h = mpv().create();
    if (!h) {
        *error = u"mpv: cannot create a player"_s;
        return nullptr;
    }
    // mpv starts its built-in Lua scripts (the stats overlay, the console, the automatic profiles)
    // even with load-scripts=no, and the first command waits until they have loaded: about 50 ms
    // per player. Without key bindings or a config file none of them has anything to do. The
    // caller's options come after these and may turn them on again.
    MpvOptionList all{{"load-stats-overlay", "no"}, {"load-osd-console", "no"}, {"load-auto-profiles", "no"}};
    all.append(options);
    for (const auto &[name, value] : std::as_const(all)) {
        const int r = mpv().set_option_string(h, name.constData(), value.constData());
        if (r < 0) {
            *error = u"mpv: option "_s + QString::fromUtf8(name) + u": "_s + errorText(r);
            mpv().terminate_destroy(h);
            return nullptr;
        }
    }
    const int r = mpv().initialize(h);
    if (r < 0) {
        *error = u"mpv: "_s + errorText(r);
        mpv().terminate_destroy(h);
        return nullptr;
    }
    std::unique_ptr<MpvController> c(new MpvController(std::make_shared<MpvCore>(h)));
    // libmpv keeps this raw pointer, so the destructor has to clear the callback before the object
    // goes.
    mpv().set_wakeup_callback(h, &MpvController::onWakeup, c.get());
    return c;
}

MpvController::MpvController(std::shared_ptr<MpvCore> core)
    : m_core(std::move(core))
{
    // The list is thread-local: a controller must be destroyed on the thread that made it, or its
    // pointer would stay behind in this list.
    t_controllers.append(this);
}

MpvController::~MpvController()
{
    t_controllers.removeOne(this);
    mpv_handle *h = handle();
    // After this libmpv no longer calls into the object. A drain() that is already queued is
    // dropped by Qt together with its receiver.
    mpv().set_wakeup_callback(h, nullptr, nullptr);
    // Every call still waiting for an answer returns now, failed; new calls do not wait.
    m_closing = true;
    // The map is read afresh in each round and the entry erased before resume(), because the
    // coroutine continues right here and may change the map. The waiter lives in that coroutine's
    // frame and must not be touched afterwards.
    while (!m_waiting.isEmpty()) {
        const auto it = m_waiting.begin();
        ReplyAwaiter *waiter = it.value();
        m_waiting.erase(it);
        waiter->reply = MpvReply{MPV_ERROR_UNINITIALIZED, {}};
        waiter->handle.resume();
    }
    // A renderer may keep the core alive a little longer; leave it idle meanwhile.
    const char *stop[] = {"stop", nullptr};
    mpv().command_async(h, 0, stop);
}

// An audio output that cannot start counts as a normal end: ERROR with MPV_ERROR_AO_INIT_FAILED
// gives EOF. Any other pair keeps its reason.
int MpvController::effectiveEndReason(int reason, int error)
{
    if (reason == MPV_END_FILE_REASON_ERROR && error == MPV_ERROR_AO_INIT_FAILED)
        return MPV_END_FILE_REASON_EOF;
    return reason;
}

// Without the library there is no text to look up, so the number itself is shown, such as "-8".
QString MpvController::errorText(int error)
{
    return MpvLibrary::isLoaded() ? QString::fromUtf8(mpv().error_string(error)) : QString::number(error);
}

QByteArray MpvController::protocolWhitelist(const QString &url)
{
    // A path without a scheme counts as local, just like a `file:` url; only these two get `file`
    // added to the list.
    static const QRegularExpression scheme(u"^[a-zA-Z][a-zA-Z0-9+.-]*:"_s);
    const bool local = url.startsWith(u"file:"_s, Qt::CaseInsensitive) || !scheme.match(url).hasMatch();
    // mpv's own list for network media, with the live-channel protocols.
    const QByteArray remote = "http,https,tls,tcp,udp,rtp,crypto,httpproxy,data,rtsp,rtmp,rtmps";
    // The brackets are mpv's quoting inside an option list: without them the first comma would end
    // the value.
    return "protocol_whitelist=[" + (local ? remote + ",file" : remote) + "]";
}

// Replaces the part of a url from its first `?` or `#` up to the next space, quote or closing
// parenthesis, so that a url ending in `a.ts?key=7` ends in `a.ts?***`. The whole line then goes
// through Redact::text().
QString MpvController::redactLine(QString text)
{
    static const QRegularExpression query(u"(\\w+://[^\\s?#]*)[?#][^\\s'\")]*"_s);
    text.replace(query, u"\\1?***"_s);
    return Redact::text(text);
}

QString MpvController::loggedReasons() const
{
    QStringList lines;
    for (const QString &line : m_errorLines) {
        // Lines are compared after masking: two that differ only in a masked query appear once, at
        // the place of the older one.
        const QString clean = redactLine(line);
        if (!lines.contains(clean))
            lines.append(clean);
    }
    return lines.join(u"; "_s);
}

// With engine "mpv", 12340 ms and 60000 ms the text is "mpv: the stream ended early, at 12.3 s of
// 60.0 s"; logged reasons follow after a colon when there are any.
QString MpvController::endedEarlyText(const QString &engine, qint64 atMs, qint64 durationMs) const
{
    const auto seconds = [](qint64 ms) { return QString::number(static_cast<double>(ms) / 1000.0, 'f', 1); };
    const QString text = engine + u": the stream ended early, at "_s + seconds(atMs) + u" s of "_s + seconds(durationMs)
                         + u" s"_s;
    const QString reasons = loggedReasons();
    return reasons.isEmpty() ? text : text + u": "_s + reasons;
}

QString MpvController::failureText(int error) const
{
    const QString reasons = loggedReasons();
    return reasons.isEmpty() ? errorText(error) : errorText(error) + u": "_s + reasons;
}

// libmpv calls this from its own threads and forbids API calls inside it, so it only queues
// drain(). exchange() returns the old flag: the first wake-up sees false and queues, the following
// ones see true until drain() clears it. A burst of events thus costs one queued call.
void MpvController::onWakeup(void *self)
{
    auto *c = static_cast<MpvController *>(self);
    if (!c->m_drainQueued.exchange(true))
        QMetaObject::invokeMethod(c, &MpvController::drain, Qt::QueuedConnection);
}

namespace {
using DrainedEvent = MpvDrainedEvent;

// The event and its data belong to libmpv and last only until the next wait_event(), so whatever
// drain() needs later is copied here.
DrainedEvent copyEvent(const mpv_event *e)
{
    DrainedEvent d;
    d.id = e->event_id;
    d.userdata = e->reply_userdata;
    d.error = e->error;
    switch (e->event_id) {
    case MPV_EVENT_PROPERTY_CHANGE:
        d.value = propertyValue(static_cast<mpv_event_property *>(e->data));
        break;
    case MPV_EVENT_START_FILE:
        d.entry = static_cast<mpv_event_start_file *>(e->data)->playlist_entry_id;
        break;
    case MPV_EVENT_END_FILE: {
        const auto *end = static_cast<mpv_event_end_file *>(e->data);
        d.reason = end->reason;
        // For an ended file the error sits in the event's data and replaces the general one copied
        // above.
        d.error = end->error;
        d.entry = end->playlist_entry_id;
        break;
    }
    case MPV_EVENT_LOG_MESSAGE: {
        const auto *m = static_cast<mpv_event_log_message *>(e->data);
        d.logLevel = m->log_level;
        d.level = QString::fromUtf8(m->level);
        d.prefix = QString::fromUtf8(m->prefix);
        // Log text ends with a line break; trimming turns a blank line into an empty text, which
        // the error filters skip.
        d.text = QString::fromUtf8(m->text).trimmed();
        break;
    }
    case MPV_EVENT_COMMAND_REPLY:
        d.value = MpvNode::toVariant(&static_cast<mpv_event_command *>(e->data)->result);
        break;
    default:
        break;
    }
    return d;
}
} // namespace

// The zero timeout makes wait_event() return at once, with MPV_EVENT_NONE when the queue is empty.
// Events are only stored in m_pending and no signal is emitted, so drain() can call this on
// another controller without running its slots.
void MpvController::readWaiting()
{
    for (;;) {
        const mpv_event *e = mpv().wait_event(handle(), 0);
        if (e->event_id == MPV_EVENT_NONE)
            break;
        DrainedEvent d = copyEvent(e);
        // A line of libav's reaches every player's reasons: it may be about any of their streams.
        if (d.id == MPV_EVENT_LOG_MESSAGE && d.prefix.startsWith(u"ffmpeg"_s) && d.logLevel <= MPV_LOG_LEVEL_WARN
            && !d.text.isEmpty()) {
            // This controller is left out because its own drain() adds the line later, from
            // m_pending.
            for (MpvController *peer : std::as_const(t_controllers))
                if (peer != this)
                    peer->appendErrorLine(d.text);
        }
        m_pending.push_back(std::move(d));
    }
}

void MpvController::appendErrorLine(const QString &text)
{
    // The latest few different lines are enough to name why a file failed (the network layer
    // tells HTTP statuses and refused connections as warnings). A line that differs from an
    // earlier one only in its numbers (a demuxer's "partial file" at each offset, each audio
    // underrun) replaces it, so that repeats do not push the first cause out.
    static const QRegularExpression numbers(u"0x[0-9a-fA-F]+|[0-9]+(\\.[0-9]+)?"_s);
    const auto shape = [](QString line) { return line.replace(numbers, u"#"_s); };
    const QString shaped = shape(text);
    // "HTTP error 404" and "HTTP error 503" both have the shape "HTTP error #", so the second
    // removes the first and goes to the end of the list.
    m_errorLines.removeIf([&](const QString &line) { return shape(line) == shaped; });
    m_errorLines.append(text);
    // Each call adds one line, so removing the oldest one is enough to keep at most six.
    if (m_errorLines.size() > 6)
        m_errorLines.removeFirst();
}

void MpvController::drain()
{
    // Cleared before reading: an event that arrives during the read then queues another drain().
    // Clearing it afterwards could leave that event waiting with no call queued; this way the
    // worst case is a drain() that finds nothing.
    m_drainQueued = false;
    // The other players' waiting lines first: the one that takes libav's log may hold this
    // player's reason for a failure whose end is waiting here. Their events wait for their own
    // drain, which their wake-up has queued.
    for (MpvController *peer : std::as_const(t_controllers))
        if (peer != this)
            peer->readWaiting();
    // mpv hands out its log lines after its other events. Everything waiting is read first and
    // the log lines are taken before the events they explain: a failed file's end comes ahead of
    // the network layer's reason for it.
    readWaiting();
    // The events move to a local vector, which stays valid if a slot deletes the controller or
    // causes more events to be read into m_pending.
    std::vector<DrainedEvent> events = std::move(m_pending);
    m_pending.clear();
    // Slots and resumed coroutines may delete the controller, so `self` is checked before its
    // members are used again.
    QPointer<MpvController> self(this);
    for (const DrainedEvent &e : events) {
        if (e.id != MPV_EVENT_LOG_MESSAGE)
            continue;
        // mpv's log levels grow with detail, so this keeps fatal errors, errors and warnings.
        if (e.logLevel <= MPV_LOG_LEVEL_WARN && !e.text.isEmpty())
            appendErrorLine(e.text);
        Q_EMIT logMessage(e.level, e.prefix, e.text);
        if (!self)
            return;
    }
    for (const DrainedEvent &e : events) {
        if (!self)
            return;
        switch (e.id) {
        case MPV_EVENT_PROPERTY_CHANGE:
            // The user data is the MpvProperty value that observe() passed in.
            Q_EMIT propertyChanged(static_cast<MpvProperty>(e.userdata), e.value);
            break;
        case MPV_EVENT_START_FILE:
            Q_EMIT startFile(e.entry);
            break;
        case MPV_EVENT_FILE_LOADED:
            Q_EMIT fileLoaded();
            break;
        case MPV_EVENT_END_FILE:
            Q_EMIT endFile(e.reason, e.error, e.entry);
            break;
        case MPV_EVENT_COMMAND_REPLY:
            if (e.userdata != 0)
                onReply(e.userdata, MpvReply{e.error, e.value});
            break;
        case MPV_EVENT_SET_PROPERTY_REPLY:
            if (e.userdata != 0)
                onReply(e.userdata, MpvReply{e.error, {}});
            break;
        default:
            break;
        }
    }
}

// Hands a reply to the coroutine waiting under `id`, which then continues inside this call and so
// inside drain(). A reply without a waiter is ignored.
void MpvController::onReply(quint64 id, const MpvReply &reply)
{
    const auto it = m_waiting.find(id);
    if (it == m_waiting.end())
        return;
    ReplyAwaiter *waiter = it.value();
    // Erased before resume(): the coroutine may send new requests or delete this controller, after
    // which neither the iterator nor the waiter may be used.
    m_waiting.erase(it);
    waiter->reply = reply;
    waiter->handle.resume();
}

// The enum value travels as user data and returns with each change, so drain() can tell properties
// apart without comparing names.
void MpvController::observe(MpvProperty id, const char *name, int format)
{
    mpv().observe_property(handle(), static_cast<uint64_t>(id), name, static_cast<mpv_format>(format));
}

// Waits for the mpv core and returns its code, negative on failure. Unlike setProperty() it blocks
// the calling thread.
int MpvController::setPropertyNow(const char *name, const QVariant &value)
{
    NodeBuilder b;
    mpv_node n = b.build(value);
    return mpv().set_property(handle(), name, MPV_FORMAT_NODE, &n);
}

// An invalid QVariant means that the property could not be read. On success libmpv has allocated
// the node's contents, which must be freed once they are copied.
QVariant MpvController::getPropertyNow(const char *name) const
{
    mpv_node n{};
    if (mpv().get_property(handle(), name, MPV_FORMAT_NODE, &n) < 0)
        return {};
    QVariant v = MpvNode::toVariant(&n);
    mpv().free_node_contents(&n);
    return v;
}

// Sends a command, its name first in `args`, and completes when drain() delivers the reply with
// this id. If the controller is destroyed first, it completes with MPV_ERROR_UNINITIALIZED. The
// arguments are taken by value because a reference could dangle while the coroutine is suspended.
QCoro::Task<MpvReply> MpvController::commandWithResult(QVariantList args)
{
    if (m_closing)
        co_return MpvReply{MPV_ERROR_UNINITIALIZED, {}};
    const quint64 id = ++m_nextReply;
    NodeBuilder b;
    mpv_node n = b.build(args);
    const int r = mpv().command_node_async(handle(), id, &n);
    // A request refused at once gets no reply event, so waiting for one would never end.
    if (r < 0)
        co_return MpvReply{r, {}};
    // On the controller's thread a quick reply cannot slip past: drain() delivers it, and that
    // runs from the event loop, after this coroutine has suspended.
    ReplyAwaiter awaiter{this, id};
    const MpvReply reply = co_await awaiter;
    co_return reply;
}

QCoro::Task<int> MpvController::command(QVariantList args)
{
    auto call = commandWithResult(std::move(args));
    const MpvReply reply = co_await std::move(call);
    co_return reply.error;
}

// The same round trip as commandWithResult(), for a property: the result is libmpv's error code,
// negative on failure.
QCoro::Task<int> MpvController::setProperty(QByteArray name, QVariant value)
{
    if (m_closing)
        co_return MPV_ERROR_UNINITIALIZED;
    const quint64 id = ++m_nextReply;
    NodeBuilder b;
    mpv_node n = b.build(value);
    const int r = mpv().set_property_async(handle(), id, name.constData(), MPV_FORMAT_NODE, &n);
    if (r < 0)
        co_return r;
    ReplyAwaiter awaiter{this, id};
    const MpvReply reply = co_await awaiter;
    co_return reply.error;
}

// Does not wait: with id 0 drain() discards the reply, so a rejected value goes unnoticed here.
// Use setProperty() where the outcome matters.
void MpvController::setPropertyAsync(const char *name, const QVariant &value)
{
    NodeBuilder b;
    mpv_node n = b.build(value);
    mpv().set_property_async(handle(), 0, name, MPV_FORMAT_NODE, &n);
}

void MpvController::commandAsync(const QVariantList &args)
{
    // The builder can be local although the command runs later, because libmpv copies the tree
    // before the call returns.
    NodeBuilder b;
    mpv_node n = b.build(args);
    mpv().command_node_async(handle(), 0, &n);
}
