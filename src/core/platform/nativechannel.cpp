/*
 * Looks up handlers by method name and answers each call from a coroutine, one event-loop turn
 * later.
 */
#include "core/platform/nativechannel.h"

#include <QCoroTimer>

#include <chrono>

NativeChannel::NativeChannel(QString name)
    : m_name(std::move(name))
{
}

void NativeChannel::setHandler(const QString &method, Handler handler)
{
    m_handlers[method] = std::move(handler);
}

QCoro::Task<NativeChannel::Reply> NativeChannel::invoke(const QString &method)
{
    const auto it = m_handlers.find(method);
    // Copied before the suspension: afterwards `method` may dangle and the map may have changed.
    Handler handler = it == m_handlers.end() ? Handler() : it->second;
    co_await QCoro::sleepFor(std::chrono::milliseconds(0));
    if (!handler)
        co_return Reply{Status::NotImplemented, {}, {}};
    co_return handler();
}
