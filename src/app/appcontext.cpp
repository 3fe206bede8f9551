#include "app/appcontext.h"

#include "ui/theme/screenbrightnessservice.h"

#include <QJSEngine>
#include <QQmlEngine>

namespace {
// The engine's dynamic property that holds the context provide() gave it.
const char *const kProvidedContext = "tavolenProvidedContext";
} // namespace

AppContext::AppContext(Deps deps, QObject *parent)
    : QObject(parent)
    , m_deps(deps)
{
}

AppContext::~AppContext() = default;

void AppContext::provide(QQmlEngine &engine, AppContext &context)
{
    engine.setProperty(kProvidedContext, QVariant::fromValue<QObject *>(&context));
    QObject::connect(&context, &QObject::destroyed, &engine, [&engine](QObject *gone) {
        if (engine.property(kProvidedContext).value<QObject *>() == gone)
            engine.setProperty(kProvidedContext, QVariant());
    });
}

AppContext *AppContext::create(QQmlEngine *engine, QJSEngine *)
{
    auto *context = qobject_cast<AppContext *>(engine->property(kProvidedContext).value<QObject *>());
    // The shell owns the instance; QML must not delete it.
    if (context)
        QJSEngine::setObjectOwnership(context, QJSEngine::CppOwnership);
    return context;
}
