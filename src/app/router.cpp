/*
 * Keeps pages and overlays in one list in opening order and tells the view by signals what to push
 * or pop. push() checks the arguments, lets the route's binding build a controller under a new
 * owner and emits pushRequested; the view answers with attachPage(), naming the entry id. From
 * then on the item's destruction decides the release: popPage() parks the entry in m_closing until
 * the destroyed handler hands its owner to releaseLater(). An entry without a live item skips that
 * wait.
 */
#include "app/router.h"

#include "core/log/applogger.h"

#include <QTimer>

#include <algorithm>

using namespace Qt::StringLiterals;

Router::Router(ServiceRegistry &registry, QObject *parent)
    : QObject(parent)
    , m_registry(registry)
    , m_placeholder(u"qrc:/Tavolen/App/qml/PlaceholderPage.qml"_s)
{
    m_pages.insert(AppRoutes::unknownRoute().name, QUrl(u"qrc:/Tavolen/App/qml/NotFoundPage.qml"_s));
}

Router::~Router()
{
    // Controllers die with their routes; the views are gone by now.
    for (auto it = m_closing.rbegin(); it != m_closing.rend(); ++it) {
        if (it->owner)
            m_registry.releaseOwner(it->owner);
    }
    for (auto it = m_stack.rbegin(); it != m_stack.rend(); ++it) {
        // Owner 0 marks an overlay or a page without a binding, which has nothing to release.
        if (it->owner)
            m_registry.releaseOwner(it->owner);
    }
}

void Router::setBinding(const QString &route, RouteFactory factory)
{
    m_bindings.insert(route, std::move(factory));
}

void Router::setPage(const QString &route, const QUrl &page)
{
    m_pages.insert(route, page);
}

// Overlays do not count: home, one page and a dialog above it give 2.
int Router::depth() const
{
    return static_cast<int>(std::count_if(m_stack.cbegin(), m_stack.cend(), [](const Entry &e) { return !e.overlay; }));
}

QString Router::currentRoute() const
{
    for (auto it = m_stack.crbegin(); it != m_stack.crend(); ++it) {
        if (!it->overlay)
            return it->route;
    }
    return {};
}

void Router::setSnackbarShowing(bool showing)
{
    if (m_snackbar == showing)
        return;
    m_snackbar = showing;
    Q_EMIT snackbarShowingChanged();
}

void Router::start()
{
    push(QString::fromLatin1(AppRoutes::kHome));
}

bool Router::push(const QString &name, const QVariantMap &args)
{
    const RouteDef *found = AppRoutes::find(name);
    const RouteDef &route = found ? *found : AppRoutes::unknownRoute();
    QString error;
    const std::optional<QVariantMap> checked = AppRoutes::checkArgs(route, args, &error);
    if (!checked) {
        AppLogger::error(u"route "_s + route.name + u" not opened: "_s + error);
        return false;
    }

    Entry entry;
    // Pages and overlays share this counter and ids are not reused, so a late attachPage() or
    // destroyed handler cannot hit another entry.
    entry.id = ++m_lastId;
    entry.route = route.name;
    QObject *controller = nullptr;
    if (const auto binding = m_bindings.constFind(route.name); binding != m_bindings.constEnd()) {
        entry.owner = m_registry.newOwner();
        RouteContext ctx{m_registry, entry.owner, route.tag ? route.tag(*checked) : QString(), *checked};
        controller = (*binding)(ctx);
    }
    // On the stack before the signal goes out, so that a view calling attachPage() while it
    // handles pushRequested finds the entry.
    m_stack.push_back(entry);

    QVariantMap properties{
        {u"routeName"_s, route.name}, {u"titleKey"_s, route.titleKey},
        {u"args"_s, *checked},        {u"controller"_s, QVariant::fromValue(controller)},
        {u"entryId"_s, entry.id},
    };
    if (!found)
        properties.insert(u"title"_s, u"Unknown"_s);
    Q_EMIT pushRequested(m_pages.value(route.name, m_placeholder), properties);
    Q_EMIT depthChanged();
    return true;
}

QVariantMap Router::embedPage(const QString &name, QObject *holder, const QVariantMap &args)
{
    const RouteDef *route = AppRoutes::find(name);
    if (!route || !holder)
        return {};
    QString error;
    const std::optional<QVariantMap> checked = AppRoutes::checkArgs(*route, args, &error);
    if (!checked) {
        AppLogger::error(u"route "_s + route->name + u" not embedded: "_s + error);
        return {};
    }
    QObject *controller = nullptr;
    if (const auto binding = m_bindings.constFind(route->name); binding != m_bindings.constEnd()) {
        const ServiceRegistry::Owner owner = m_registry.newOwner();
        RouteContext ctx{m_registry, owner, route->tag ? route->tag(*checked) : QString(), *checked};
        controller = (*binding)(ctx);
        // An embedded page has no stack entry, so popPage() never sees its owner; the holder's end
        // releases it instead.
        connect(holder, &QObject::destroyed, this, [this, owner] { releaseLater(owner); });
    }
    const QVariantMap properties{
        {u"routeName"_s, route->name}, {u"titleKey"_s, route->titleKey},
        {u"args"_s, *checked},         {u"controller"_s, QVariant::fromValue(controller)},
        {u"embedded"_s, true},
    };
    return {{u"page"_s, m_pages.value(route->name, m_placeholder)}, {u"properties"_s, properties}};
}

void Router::goBack()
{
    // Each call takes away at most one layer. With home, a page, a dialog and a snackbar showing,
    // four calls close the snackbar, the dialog and the page, then emit backStayed for home.
    if (m_snackbar) {
        Q_EMIT snackbarCloseRequested();
        setSnackbarShowing(false);
        return;
    }
    if (m_stack.isEmpty())
        return;
    if (m_stack.back().overlay) {
        const int id = m_stack.back().id;
        // Removed before the signal, so a view that answers with overlayClosed() finds nothing
        // left to remove.
        m_stack.pop_back();
        Q_EMIT overlayCloseRequested(id);
        return;
    }
    if (depth() <= 1) {
        Q_EMIT backStayed(m_stack.back().route);
        return;
    }
    // A page may refuse to be left (the locked player).
    const QPointer<QObject> &page = m_stack.back().page;
    if (page) {
        // A page without this property gives an invalid variant and may be left; only a value that
        // converts to false holds it.
        const QVariant allowed = page->property("leaveAllowed");
        if (allowed.isValid() && !allowed.toBool()) {
            Q_EMIT backStayed(m_stack.back().route);
            return;
        }
    }
    popPage();
}

void Router::attachPage(int entryId, QObject *page)
{
    if (!page)
        return;
    const auto it = std::find_if(m_stack.begin(), m_stack.end(), [entryId](const Entry &e) { return e.id == entryId; });
    // An entry popped before its item arrived is gone from the stack, and popPage() has already
    // scheduled its release.
    if (it == m_stack.end() || it->overlay)
        return;
    it->page = page;
    // Queued: when `destroyed` is emitted the page's own bindings still exist, and they read the
    // controller.
    connect(page, &QObject::destroyed, this, [this, entryId] {
        const auto closed = std::find_if(m_closing.begin(), m_closing.end(),
                                         [entryId](const Entry &e) { return e.id == entryId; });
        // The item died while its entry was still on the stack: the owner stays, and popPage()
        // later finds the page pointer null and releases it directly.
        if (closed == m_closing.end())
            return;
        const ServiceRegistry::Owner owner = closed->owner;
        m_closing.erase(closed);
        releaseLater(owner);
    });
}

void Router::popPage()
{
    // The top must exist and be a page; goBack() has ruled out an empty stack and an overlay.
    Entry top = m_stack.back();
    m_stack.pop_back();
    if (top.owner) {
        if (top.page)
            m_closing.push_back(top);
        else
            releaseLater(top.owner);
    }
    // Emitted after the stack has changed, so that handlers read the new depth and route.
    Q_EMIT popRequested();
    Q_EMIT depthChanged();
}

void Router::releaseLater(ServiceRegistry::Owner owner)
{
    if (!owner)
        return;
    // Not inside the caller: a controller may have asked to leave its own page and go on running.
    QTimer::singleShot(0, this, [this, owner] { m_registry.releaseOwner(owner); });
}

int Router::openOverlay()
{
    Entry entry;
    entry.id = ++m_lastId;
    entry.overlay = true;
    // No depthChanged here, since neither depth nor currentRoute looks at overlays.
    m_stack.push_back(entry);
    return entry.id;
}

void Router::overlayClosed(int id)
{
    // Matches by id anywhere in the stack, as an overlay may close while another lies above it.
    m_stack.removeIf([id](const Entry &e) { return e.overlay && e.id == id; });
}
