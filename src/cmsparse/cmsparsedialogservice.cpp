/*
 * Runs one parse at a time and passes its outcome to the caller. parse() ends the parse before it,
 * makes a new state, announces it for the dialog and starts it last. The two callbacks share one
 * flag, so a single answer gets through, be it a success or a failure.
 */
#include "cmsparse/cmsparsedialogservice.h"

#include "core/http/httpclientfactory.h"
#include "core/log/applogger.h"
#include "core/registry/serviceregistry.h"
#include "core/settings/settingservice.h"
#include "core/log/redact.h"

#include <QCoreApplication>

using namespace Qt::StringLiterals;

CmsParseDialogService::CmsParseDialogService(CmsParseViewState::Deps deps, QObject *parent)
    : QObject(parent)
    , m_deps(deps)
{
}

CmsParseDialogService::~CmsParseDialogService()
{
    cancel();
}

void CmsParseDialogService::prepareWebEngine()
{
    // The engine's pages share OpenGL contexts with the scene graph's.
    QCoreApplication::setAttribute(Qt::AA_ShareOpenGLContexts);
}

std::unique_ptr<CmsParseDialogService> CmsParseDialogService::createForShell(ServiceRegistry &registry)
{
    CmsParseViewState::Deps deps;
    deps.settings = registry.lookup<SettingService>();
    deps.http = registry.lookup<HttpClientFactory>();
    return std::make_unique<CmsParseDialogService>(deps);
}

QUrl CmsParseDialogService::faceUrl()
{
    return QUrl(u"qrc:/Tavolen/CmsParse/qml/CmsParseView.qml"_s);
}

void CmsParseDialogService::parse(const QString &pageUrl, Success onSuccess, Failure onFailure)
{
    cancel();
    // The state reports through these once; a parse disposed by cancel() reports nothing.
    auto delivered = std::make_shared<bool>(false);
    // The service is the parent, so a state still alive when the service goes is deleted with it.
    auto *state = new CmsParseViewState(
        m_deps, pageUrl,
        [delivered, onSuccess](const QString &address) { applyParsedPlayUrl(delivered, onSuccess, address); },
        [delivered, onFailure](const QString &message) {
            if (!std::exchange(*delivered, true))
                forwardParseFailure(onFailure, message);
        },
        this);
    m_current = state;
    // The state emits closeRequested before it calls back, so its deletion has to wait for a later
    // turn of the event loop.
    connect(state, &CmsParseViewState::closeRequested, state, &QObject::deleteLater, Qt::QueuedConnection);
    Q_EMIT dialogRequested(state);
    // This comes last because a parse without sources fails inside the call, when the close
    // connection and m_current must already be in place.
    state->startParse();
}

void CmsParseDialogService::applyParsedPlayUrl(const std::shared_ptr<bool> &delivered, const Success &onSuccess,
                                               const QString &address)
{
    AppLogger::debug(u"官采链接解析成功:"_s + Redact::url(address));
    // A variant after its master playlist, or the same address again: playback never restarts.
    if (std::exchange(*delivered, true))
        return;
    if (onSuccess)
        onSuccess(address);
}

void CmsParseDialogService::forwardParseFailure(const Failure &onFailure, const QString &message)
{
    if (onFailure)
        onFailure(message);
}

void CmsParseDialogService::cancel()
{
    // The guarded pointer turns null once a finished state has been deleted.
    if (!m_current)
        return;
    CmsParseViewState *state = m_current;
    // Cleared before the signal, so a handler that calls cancel() again finds nothing to do.
    m_current = nullptr;
    // Disposing first silences the callbacks, and a second dispose() from the closing dialog
    // returns at once.
    state->dispose();
    Q_EMIT state->closeRequested();
    state->deleteLater();
}
