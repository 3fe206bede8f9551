/*
 * Wraps one libmpv player: creates and configures it, turns its events into Qt signals, and offers
 * properties and commands in blocking, unawaited and awaitable forms. mpv's wakeup callback queues
 * drain() on the controller's thread, which empties the event queue. Arguments become mpv_node
 * trees through NodeBuilder, and values come back through MpvNode::toVariant(). An awaitable call
 * sends a reply id, and onReply() uses it to find and resume the waiting coroutine.
 */
#include "player/mpvcontroller.h"

#include "core/platform/mpvlibrary.h"

#include <QMetaObject>


#include <mpv/client.h>

#include <cstring>
#include <list>
#include <vector>

using namespace Qt::StringLiterals;

namespace {

const MpvApi &mpv()
{
    return MpvLibrary::api();
}

// Builds an mpv_node tree from a QVariant; the strings live in `store`.
class NodeBuilder
{
public:
    // Recursive. The list ("seek", 5) becomes a node array with num 2, holding the string "seek"
    // and the int64 5. The tree points into this builder, which must therefore live until the mpv
    // call has returned.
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
                // Keys and values are matched by index, so both arrays are filled in the same
                // step.
                l->keys[i] = str(it.key().toUtf8());
                l->values[i] = build(it.value());
            }
            n.format = MPV_FORMAT_NODE_MAP;
            n.u.list = l;
            break;
        }
        default:
            // Strings land here too; a value that has no text form is sent as an empty string.
            n.format = MPV_FORMAT_STRING;
            n.u.string = str(v.toString().toUtf8());
        }
        return n;
    }

private:
    char *str(QByteArray bytes)
    {
        // Store first, then take the pointer, so that it refers to the bytes the builder keeps.
        m_strings.push_back(std::move(bytes));
        return m_strings.back().data();
    }
    mpv_node_list *newList(qsizetype size)
    {
        // Makes a vector of `size` zeroed nodes, which build() then fills in. An empty list gets
        // num 0, so its values pointer is not read.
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

    // List elements stay in place as more are added, so pointers handed out during the recursion
    // remain valid until the builder is destroyed.
    std::list<QByteArray> m_strings;
    std::list<std::vector<mpv_node>> m_values;
    std::list<std::vector<char *>> m_keys;
    std::list<std::unique_ptr<mpv_node_list>> m_lists;
};

// The format says what `data` points to; for a string that is a char pointer, hence the double
// indirection. A property without a value gives an invalid QVariant.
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

// Makes a deep copy, so the caller may free the node afterwards. Formats not listed give an
// invalid QVariant.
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

MpvCore::~MpvCore()
{
    // Runs when the last holder of the core lets go, which can be a renderer rather than the
    // controller.
    if (m_handle)
        mpv().terminate_destroy(m_handle);
}

// The options must go in before initialize(), as some have no effect later. Any failure fills
// `error`, which must not be null, and returns null.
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
    for (const auto &[name, value] : options) {
        const int r = mpv().set_option_string(h, name.constData(), value.constData());
        if (r < 0) {
            *error = u"mpv: option "_s + QString::fromUtf8(name) + u": "_s + errorText(r);
            // No MpvCore owns the handle yet, so each failure path up to here has to destroy it
            // itself.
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
    // mpv keeps a bare pointer to the controller; the destructor removes the callback before that
    // pointer goes stale.
    mpv().set_wakeup_callback(h, &MpvController::onWakeup, c.get());
    return c;
}

MpvController::MpvController(std::shared_ptr<MpvCore> core)
    : m_core(std::move(core))
{
}

MpvController::~MpvController()
{
    mpv_handle *h = handle();
    mpv().set_wakeup_callback(h, nullptr, nullptr);
    // A renderer may keep the core alive a little longer; leave it idle meanwhile.
    const char *stop[] = {"stop", nullptr};
    mpv().command_async(h, 0, stop);
}

QString MpvController::errorText(int error)
{
    // Without the library there is no text to look up, so the bare number is shown, such as "-4".
    return MpvLibrary::isLoaded() ? QString::fromUtf8(mpv().error_string(error)) : QString::number(error);
}

void MpvController::onWakeup(void *self)
{
    auto *c = static_cast<MpvController *>(self);
    // Runs on an mpv thread and must not call mpv, so it only queues drain(). Five wakeups before
    // drain() starts queue it once: the first exchange returns false, the other four true.
    if (!c->m_drainQueued.exchange(true))
        QMetaObject::invokeMethod(c, &MpvController::drain, Qt::QueuedConnection);
}

void MpvController::drain()
{
    // Reset before reading the queue: an event that arrives during the loop can then queue another
    // drain(). Resetting afterwards could lose a wakeup.
    m_drainQueued = false;
    // A slot may delete this controller; the pointer then turns null and the loop ends without
    // touching a member.
    QPointer<MpvController> self(this);
    while (self) {
        // Timeout 0 returns at once. The event is only valid until the next call, so the signals
        // carry converted copies.
        mpv_event *e = mpv().wait_event(handle(), 0);
        if (e->event_id == MPV_EVENT_NONE)
            break;
        switch (e->event_id) {
        case MPV_EVENT_PROPERTY_CHANGE:
            Q_EMIT propertyChanged(static_cast<MpvProperty>(e->reply_userdata),
                                   propertyValue(static_cast<mpv_event_property *>(e->data)));
            break;
        case MPV_EVENT_START_FILE:
            Q_EMIT startFile();
            break;
        case MPV_EVENT_FILE_LOADED:
            Q_EMIT fileLoaded();
            break;
        case MPV_EVENT_END_FILE: {
            const auto *end = static_cast<mpv_event_end_file *>(e->data);
            Q_EMIT endFile(end->reason, end->error);
            break;
        }
        case MPV_EVENT_LOG_MESSAGE: {
            const auto *m = static_cast<mpv_event_log_message *>(e->data);
            Q_EMIT logMessage(QString::fromUtf8(m->level), QString::fromUtf8(m->prefix),
                              QString::fromUtf8(m->text).trimmed());
            break;
        }
        case MPV_EVENT_COMMAND_REPLY:
        case MPV_EVENT_SET_PROPERTY_REPLY:
            // Id 0 marks requests nobody waits for.
            if (e->reply_userdata != 0)
                onReply(e->reply_userdata, e->error);
            break;
        default:
            break;
        }
    }
}

void MpvController::onReply(quint64 id, int error)
{
    const auto it = m_waiting.find(id);
    if (it == m_waiting.end())
        return;
    // Copied out because erase() invalidates the iterator. The entry is removed and the result
    // stored before resuming, since the resumed coroutine may send new requests; nothing here may
    // touch the object after resume().
    const std::coroutine_handle<> handle = *it;
    m_waiting.erase(it);
    m_results.insert(id, error);
    handle.resume();
}

void MpvController::observe(MpvProperty id, const char *name, int format)
{
    // The id comes back as the event's reply_userdata. It may equal a command's reply id, because
    // drain() tells them apart by event type.
    mpv().observe_property(handle(), static_cast<uint64_t>(id), name, static_cast<mpv_format>(format));
}

int MpvController::setPropertyNow(const char *name, const QVariant &value)
{
    NodeBuilder b;
    mpv_node n = b.build(value);
    return mpv().set_property(handle(), name, MPV_FORMAT_NODE, &n);
}

QVariant MpvController::getPropertyNow(const char *name) const
{
    mpv_node n{};
    if (mpv().get_property(handle(), name, MPV_FORMAT_NODE, &n) < 0)
        return {};
    QVariant v = MpvNode::toVariant(&n);
    // mpv allocated the contents, so they are freed once the copy is made.
    mpv().free_node_contents(&n);
    return v;
}

// The arguments are taken by value because a coroutine may outlive its caller's variables.
QCoro::Task<int> MpvController::command(QVariantList args)
{
    const quint64 id = ++m_nextReply;
    NodeBuilder b;
    mpv_node n = b.build(args);
    const int r = mpv().command_node_async(handle(), id, &n);
    // A refused request gets no reply, so waiting for one would never end.
    if (r < 0)
        co_return r;
    co_return co_await ReplyAwaiter{this, id};
}

QCoro::Task<int> MpvController::setProperty(QByteArray name, QVariant value)
{
    const quint64 id = ++m_nextReply;
    NodeBuilder b;
    mpv_node n = b.build(value);
    const int r = mpv().set_property_async(handle(), id, name.constData(), MPV_FORMAT_NODE, &n);
    if (r < 0)
        co_return r;
    // The reply is handled by drain() from the event loop, so on the controller's thread it cannot
    // arrive before this wait has begun.
    co_return co_await ReplyAwaiter{this, id};
}

void MpvController::setPropertyAsync(const char *name, const QVariant &value)
{
    NodeBuilder b;
    mpv_node n = b.build(value);
    // Reply id 0, so drain() drops the answer and a failure is not reported to the caller.
    mpv().set_property_async(handle(), 0, name, MPV_FORMAT_NODE, &n);
}

void MpvController::commandAsync(const QVariantList &args)
{
    NodeBuilder b;
    mpv_node n = b.build(args);
    mpv().command_node_async(handle(), 0, &n);
}
