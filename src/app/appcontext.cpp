#include "app/appcontext.h"

#include "ui/theme/screenbrightnessservice.h"

#include <QJSEngine>

namespace {
AppContext *g_context = nullptr;
}

AppContext::AppContext(Deps deps, QObject *parent)
    : QObject(parent)
    , m_deps(deps)
{
    g_context = this;
}

AppContext::~AppContext()
{
    if (g_context == this)
        g_context = nullptr;
}

AppContext *AppContext::create(QQmlEngine *, QJSEngine *)
{
    // main owns the instance; QML must not delete it.
    if (g_context)
        QJSEngine::setObjectOwnership(g_context, QJSEngine::CppOwnership);
    return g_context;
}
