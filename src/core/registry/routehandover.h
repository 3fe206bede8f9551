#pragma once

#include "core/log/applogger.h"
#include "core/registry/serviceregistry.h"

#include <QString>

#include <functional>
#include <memory>

// How an opener hands the controller it prepared to the route it opens (the player pages, the
// video detail page): the controller is registered under a tag of its own and a holder, the
// route's binding adopts it while the navigation runs, then the holder lets go (without the
// route the controller closes there).
template<typename Ctr>
class RouteHandOver
{
public:
    // Opens a route without arguments; answers whether it opened.
    using Navigate = std::function<bool(const QString &route)>;

    RouteHandOver(ServiceRegistry &registry, QString tagPrefix)
        : m_registry(registry)
        , m_tagPrefix(std::move(tagPrefix))
    {
    }

    struct Pending
    {
        QString tag;
        ServiceRegistry::Owner holder = 0;
        Ctr *ctr = nullptr;
    };

    // A tag of its own each time: the page of an earlier opening may still be closing.
    Pending registerNew(std::unique_ptr<Ctr> ctr)
    {
        Pending p;
        p.tag = m_tagPrefix + QString::number(++m_opened);
        p.holder = m_registry.newOwner();
        p.ctr = m_registry.registerService(std::move(ctr), p.tag, p.holder);
        return p;
    }

    // Opens `route` with `pending` up for adoption; logs `failureLog` when it did not open.
    bool navigate(const Pending &pending, const Navigate &navigate, const QString &route, const QString &failureLog)
    {
        m_pendingTag = pending.tag;
        const bool shown = navigate && navigate(route);
        m_pendingTag.clear();
        if (!shown)
            AppLogger::error(failureLog);
        m_registry.releaseOwner(pending.holder);
        return shown;
    }

    // Lets go of a controller that will not be shown.
    void drop(const Pending &pending) { m_registry.releaseOwner(pending.holder); }

    // The route binding: the controller being opened, now also held by `routeOwner`; none when
    // the route was opened some other way.
    Ctr *adopt(ServiceRegistry::Owner routeOwner)
    {
        if (m_pendingTag.isEmpty())
            return nullptr;
        Ctr *ctr = m_registry.lookup<Ctr>(m_pendingTag);
        if (ctr)
            m_registry.registerService(std::unique_ptr<Ctr>(), m_pendingTag, routeOwner);
        return ctr;
    }

private:
    ServiceRegistry &m_registry;
    QString m_tagPrefix;
    QString m_pendingTag;
    quint64 m_opened = 0;
};
