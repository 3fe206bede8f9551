/*
 * Tracks one screen saver inhibition across asynchronous D-Bus calls. acquire sends Inhibit and
 * leaves a heap-allocated Request to collect the cookie; release needs that cookie for UnInhibit.
 * As the two can come in either order, flags in the Request tell which side runs last, and that
 * side sends UnInhibit if there is a cookie and frees the Request.
 */
#include "core/platform/screenwakelock.h"

#include "core/log/applogger.h"

#include <QCoreApplication>
#include <QDBusConnection>
#include <QDBusError>
#include <QDBusMessage>
#include <QDBusPendingCallWatcher>
#include <QDBusPendingReply>

#include <utility>

using namespace Qt::StringLiterals;

namespace {
const QString kWakeLockService = u"org.freedesktop.ScreenSaver"_s;
const QString kWakeLockPath = u"/org/freedesktop/ScreenSaver"_s;
const QString kWakeLockInterface = u"org.freedesktop.ScreenSaver"_s;

// Does not wait for an answer. `cookie` has to be the number Inhibit returned, since it names the
// inhibition to lift.
void sendUnInhibit(quint32 cookie)
{
    QDBusMessage call = QDBusMessage::createMethodCall(kWakeLockService, kWakeLockPath, kWakeLockInterface,
                                                       u"UnInhibit"_s);
    call << cookie;
    QDBusConnection::sessionBus().asyncCall(call);
}
} // namespace

// One Inhibit call and its cookie. It outlives the lock while the answer is outstanding, so that a
// release made in the meantime still reaches the screen saver.
struct ScreenWakeLock::Request
{
    bool released = false;
    bool answered = false;
    bool failed = false;
    quint32 cookie = 0;
};

ScreenWakeLock::ScreenWakeLock(QObject *parent)
    : QObject(parent)
{
}

ScreenWakeLock::~ScreenWakeLock()
{
    release();
}

void ScreenWakeLock::acquire(const QString &reason)
{
    if (m_held)
        return;
    // Set before the bus check: without a bus the lock still counts as held, with no Request, and
    // release just clears the flag.
    m_held = true;
    QDBusConnection bus = QDBusConnection::sessionBus();
    if (!bus.isConnected())
        return;
    QDBusMessage call = QDBusMessage::createMethodCall(kWakeLockService, kWakeLockPath, kWakeLockInterface,
                                                       u"Inhibit"_s);
    call << QCoreApplication::applicationName() << reason;
    auto *request = new Request;
    m_request = request;
    // Parented to the application rather than the lock, so the answer is still handled after the
    // lock is destroyed. For the same reason the handler captures only the request and not `this`.
    auto *watcher = new QDBusPendingCallWatcher(bus.asyncCall(call), QCoreApplication::instance());
    QObject::connect(watcher, &QDBusPendingCallWatcher::finished, watcher, [request](QDBusPendingCallWatcher *w) {
        const QDBusPendingReply<quint32> reply = *w;
        w->deleteLater();
        if (reply.isError()) {
            // No screen saver on this desktop: nothing to keep awake.
            AppLogger::debug(u"screen wake lock unavailable: "_s + reply.error().name());
            request->failed = true;
            // If the lock is still held, the request stays, marked failed, for release to free.
            if (request->released)
                delete request;
            return;
        }
        request->answered = true;
        request->cookie = reply.value();
        if (request->released) {
            sendUnInhibit(request->cookie);
            delete request;
        }
    });
}

void ScreenWakeLock::release()
{
    if (!m_held)
        return;
    m_held = false;
    // Detached from the lock, so a new acquire can start its own Request while this one still
    // waits for its answer.
    Request *request = std::exchange(m_request, nullptr);
    if (!request)
        return;
    // Either flag means the handler has already run and will not touch the request again, so it is
    // freed here.
    if (request->answered || request->failed) {
        if (request->answered)
            sendUnInhibit(request->cookie);
        delete request;
    } else {
        // The answer's handler sends the UnInhibit and frees the request.
        request->released = true;
    }
}
