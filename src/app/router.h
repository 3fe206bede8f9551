#pragma once

#include "app/routes/approutes.h"
#include "core/registry/serviceregistry.h"

#include <QHash>
#include <QObject>
#include <QPointer>
#include <QUrl>
#include <QVariantMap>
#include <QtQml/qqmlregistration.h>

#include <functional>

// What a route's binding gets to create its page controller: the registry, the route as owner,
// the route's tag and its checked arguments.
struct RouteContext
{
    ServiceRegistry &registry;
    ServiceRegistry::Owner owner = 0;
    QString tag;
    QVariantMap args;
};

// Creates (or finds) the page controller of a route, registered under ctx.tag with ctx.owner so
// that it dies with the last route that holds it. May answer nullptr (a page without controller).
using RouteFactory = std::function<QObject *(RouteContext &ctx)>;

// The navigation of the one page stack: named routes with their bindings and argument checks, and
// the dialogs, popovers and sheets above them. Emits push and pop for a StackView.
class Router : public QObject
{
    Q_OBJECT
    QML_ELEMENT
    QML_UNCREATABLE("Router comes from AppContext")
    Q_PROPERTY(int depth READ depth NOTIFY depthChanged)
    Q_PROPERTY(QString currentRoute READ currentRoute NOTIFY depthChanged)
    Q_PROPERTY(bool snackbarShowing READ snackbarShowing WRITE setSnackbarShowing NOTIFY snackbarShowingChanged)
public:
    explicit Router(ServiceRegistry &registry, QObject *parent = nullptr);
    ~Router() override;

    // The controller factory of a route; replaces an earlier one.
    void setBinding(const QString &route, RouteFactory factory);
    // The page component of a route; a route without one opens the placeholder page.
    void setPage(const QString &route, const QUrl &page);
    void setPlaceholderPage(const QUrl &page) { m_placeholder = page; }

    int depth() const;
    QString currentRoute() const;
    bool snackbarShowing() const { return m_snackbar; }
    void setSnackbarShowing(bool showing);

    // Opens a route by name; an unknown name opens "/notFound". Answers false, opening nothing,
    // when the arguments do not fit the route (the opener's fault, logged).
    Q_INVOKABLE bool push(const QString &name, const QVariantMap &args = {});
    // Opens "/home" as the first page.
    Q_INVOKABLE void start();

    // A route's page shown inside another page (the home page's tabs) instead of on the stack:
    // {page: its address, properties: what a page gets (routeName, titleKey, args, controller,
    // embedded)}. The controllers its binding makes stay until `holder` is destroyed; a route
    // whose controller is open elsewhere shares it. Empty for a name outside the table, arguments
    // that do not fit, or no holder.
    Q_INVOKABLE QVariantMap embedPage(const QString &name, QObject *holder, const QVariantMap &args = {});

    // The shared back action: closes the snackbar when one shows, else the topmost dialog, popover,
    // sheet or page; does nothing on the first page. A closed page's controllers are released
    // once its page item is destroyed (after its pop transition), never inside this call.
    Q_INVOKABLE void goBack();

    // The view made `page` for the route entry `entryId` (the entryId of pushRequested); the
    // entry's controllers stay until that item is destroyed. A null page: nothing to wait for.
    Q_INVOKABLE void attachPage(int entryId, QObject *page);

    // A dialog, popover or sheet opened above the pages; answers its id.
    Q_INVOKABLE int openOverlay();
    // It was closed by its own means (its buttons, a tap outside).
    Q_INVOKABLE void overlayClosed(int id);

Q_SIGNALS:
    // `properties`: routeName, titleKey (the title's translation key), args, controller, entryId;
    // and title "Unknown" for a name outside the table.
    void pushRequested(const QUrl &page, const QVariantMap &properties);
    void popRequested();
    // A back action on the page of `route` ended with that page still shown (the first page, or
    // one that refused to be left).
    void backStayed(const QString &route);
    void overlayCloseRequested(int id);
    void snackbarCloseRequested();
    void depthChanged();
    void snackbarShowingChanged();

private:
    struct Entry
    {
        int id = 0;
        bool overlay = false;
        QString route;
        ServiceRegistry::Owner owner = 0;
        QPointer<QObject> page;
    };

    void popPage();
    // Releases a closed entry's controllers on a later turn of the event loop.
    void releaseLater(ServiceRegistry::Owner owner);

    ServiceRegistry &m_registry;
    QHash<QString, RouteFactory> m_bindings;
    QHash<QString, QUrl> m_pages;
    QUrl m_placeholder;
    QList<Entry> m_stack;
    // Closed pages whose items still exist (their pop transition runs).
    QList<Entry> m_closing;
    int m_lastId = 0;
    bool m_snackbar = false;
};
