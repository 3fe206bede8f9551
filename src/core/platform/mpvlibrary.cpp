#include "core/platform/mpvlibrary.h"
#include "core/startup/startuptrace.h"

#include <QCoroFuture>
#include <QFuture>
#include <QLibrary>
#include <QPromise>

#include <atomic>
#include <mutex>
#include <thread>

#ifdef __GLIBC__
#include <malloc.h>
#endif

using namespace Qt::StringLiterals;

namespace {

// Written by the loading thread only; read by others once `done` is finished.
struct Loaded
{
    ~Loaded()
    {
        // A process that ends while the load still runs waits for it rather than pull the
        // library out from under it.
        if (worker.joinable())
            worker.join();
    }

    std::once_flag started;
    std::thread worker;
    QFuture<void> done;
    std::atomic<bool> ok = false;
    QString error;
    QString path;
    QLibrary library;
    MpvApi api;
};

Loaded &loaded()
{
    static Loaded l;
    return l;
}

template<typename Fn>
bool resolve(QLibrary &lib, const char *name, Fn &out, QString *error)
{
    out = reinterpret_cast<Fn>(lib.resolve(name));
    if (!out) {
        *error = u"libmpv: missing symbol "_s + QString::fromLatin1(name) + u" in "_s + lib.fileName();
        return false;
    }
    return true;
}

// The player's threads (demuxer, decoders, one per core) free buffers of megabytes as a file or a
// channel closes. glibc then raises its trim threshold to twice the largest such buffer, and every
// thread's arena keeps up to that much at its top, resident, for good: each channel opened on a
// new arena left about 10 MiB behind. A fixed threshold (glibc's own starting value) gives freed
// tops back; large buffers are then mapped and unmapped as they come, which the decoders' frame
// pools keep rare.
void keepFreedMemoryReturnable()
{
#ifdef __GLIBC__
    constexpr int kTrimThreshold = 128 * 1024;
    mallopt(M_TRIM_THRESHOLD, kTrimThreshold);
#endif
}

} // namespace

QString MpvLibrary::libraryPath()
{
    const QString fromEnv = qEnvironmentVariable("LIBMPV_LIBRARY_PATH");
    return fromEnv.isEmpty() ? u"libmpv.so.2"_s : fromEnv;
}

namespace {

// Runs on the loading thread.
bool loadMpvEntryPoints(Loaded &l)
{
    l.path = MpvLibrary::libraryPath();
    l.library.setFileName(l.path);
    if (!l.library.load()) {
        l.error = u"libmpv: cannot load "_s + l.path + u": "_s + l.library.errorString();
        return false;
    }
    MpvApi &a = l.api;
    QString &e = l.error;
    QLibrary &lib = l.library;
    const bool all = resolve(lib, "mpv_client_api_version", a.client_api_version, &e)
                     && resolve(lib, "mpv_error_string", a.error_string, &e) && resolve(lib, "mpv_free", a.free, &e)
                     && resolve(lib, "mpv_create", a.create, &e) && resolve(lib, "mpv_initialize", a.initialize, &e)
                     && resolve(lib, "mpv_terminate_destroy", a.terminate_destroy, &e)
                     && resolve(lib, "mpv_set_option", a.set_option, &e)
                     && resolve(lib, "mpv_set_option_string", a.set_option_string, &e)
                     && resolve(lib, "mpv_command", a.command, &e)
                     && resolve(lib, "mpv_command_node", a.command_node, &e)
                     && resolve(lib, "mpv_command_async", a.command_async, &e)
                     && resolve(lib, "mpv_command_node_async", a.command_node_async, &e)
                     && resolve(lib, "mpv_set_property", a.set_property, &e)
                     && resolve(lib, "mpv_set_property_string", a.set_property_string, &e)
                     && resolve(lib, "mpv_set_property_async", a.set_property_async, &e)
                     && resolve(lib, "mpv_get_property", a.get_property, &e)
                     && resolve(lib, "mpv_get_property_string", a.get_property_string, &e)
                     && resolve(lib, "mpv_observe_property", a.observe_property, &e)
                     && resolve(lib, "mpv_request_log_messages", a.request_log_messages, &e)
                     && resolve(lib, "mpv_wait_event", a.wait_event, &e) && resolve(lib, "mpv_wakeup", a.wakeup, &e)
                     && resolve(lib, "mpv_set_wakeup_callback", a.set_wakeup_callback, &e)
                     && resolve(lib, "mpv_free_node_contents", a.free_node_contents, &e)
                     && resolve(lib, "mpv_event_name", a.event_name, &e)
                     && resolve(lib, "mpv_render_context_create", a.render_context_create, &e)
                     && resolve(lib, "mpv_render_context_set_update_callback", a.render_context_set_update_callback, &e)
                     && resolve(lib, "mpv_render_context_update", a.render_context_update, &e)
                     && resolve(lib, "mpv_render_context_render", a.render_context_render, &e)
                     && resolve(lib, "mpv_render_context_report_swap", a.render_context_report_swap, &e)
                     && resolve(lib, "mpv_render_context_free", a.render_context_free, &e);
    if (!all) {
        l.library.unload();
        return false;
    }
    return true;
}

} // namespace

void MpvLibrary::startLoading()
{
    Loaded &l = loaded();
    std::call_once(l.started, [&l] {
        keepFreedMemoryReturnable();
        QPromise<void> promise;
        l.done = promise.future();
        promise.start();
        l.worker = std::thread([&l, promise = std::move(promise)]() mutable {
            StartupTrace::mark(u"engine load starts");
            l.ok = loadMpvEntryPoints(l);
            StartupTrace::mark(u"engine load ends");
            promise.finish();
        });
    });
}

bool MpvLibrary::ensureLoaded()
{
    startLoading();
    Loaded &l = loaded();
    l.done.waitForFinished();
    return l.ok;
}

QCoro::Task<bool> MpvLibrary::whenLoaded()
{
    startLoading();
    QFuture<void> done = loaded().done;
    if (!done.isFinished())
        co_await done;
    co_return loaded().ok.load();
}

bool MpvLibrary::isLoaded()
{
    return loaded().ok;
}

QString MpvLibrary::errorString()
{
    Loaded &l = loaded();
    return l.done.isFinished() ? l.error : QString();
}

const MpvApi &MpvLibrary::api()
{
    return loaded().api;
}
