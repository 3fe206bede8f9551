#pragma once

#include <QList>
#include <QString>
#include <QVariantMap>

#include <functional>
#include <optional>

// One argument a route reads from its argument map.
struct RouteArg
{
    enum class Kind { Int, Text };
    QString name;
    Kind kind = Kind::Text;
    bool optional = false;
};

// One named route: its page, the arguments its opener must give, and the tag its controller is
// registered under (empty: no tag).
struct RouteDef
{
    QString name;
    QString page; // the page component's name
    QList<RouteArg> args;
    std::function<QString(const QVariantMap &args)> tag;
    QString titleKey; // the translation key of the page's title
};

namespace AppRoutes {

inline constexpr auto kHome = "/home";
inline constexpr auto kNotFound = "/notFound";

// The 32 routes, in table order; built once.
const QList<RouteDef> &pages();
// "/notFound": the page titled "Unknown".
const RouteDef &unknownRoute();
// The route of that name, or nullptr.
const RouteDef *find(const QString &name);

// Checks `args` against the route and answers them with numbers as ints and text as text, or
// nullopt (with `error` set) when one is missing or of the wrong kind. Unlisted arguments pass.
std::optional<QVariantMap> checkArgs(const RouteDef &route, const QVariantMap &args, QString *error);

} // namespace AppRoutes
