/*
 * Downloads the update file, turns it into a manifest and compares its version code with the
 * installed build number to choose whether an update dialog is requested. checkUpdate starts
 * runCheck and leaves it running; runCheck does the work and hands its result to showDialog, which
 * creates the dialog's state and emits it. The settings remember the last build shown, so an
 * automatic check without a newer version opens the dialog once per build.
 */
#include "core/update/updateservice.h"

#include "core/http/httpclientfactory.h"
#include "core/i18n/translate.h"
#include "core/json/jsonutil.h"
#include "core/log/applogger.h"
#include "core/settings/settingservice.h"

#include <QJsonDocument>
#include <QJsonParseError>

using namespace Qt::StringLiterals;

UpdateService::UpdateService(Deps deps, QObject *parent)
    : QObject(parent)
    , m_deps(std::move(deps))
{
    if (!m_deps.dialog.showToast)
        m_deps.dialog.showToast = m_deps.showToast;
}

void UpdateService::setInstallHooks(std::function<bool(const QString &, const QStringList &)> launch,
                                    std::function<void()> closeWindow)
{
    m_deps.dialog.launch = std::move(launch);
    m_deps.dialog.closeWindow = std::move(closeWindow);
}

void UpdateService::checkUpdate(bool manual)
{
    // A QCoro task runs at once up to its first suspension and goes on after this handle is
    // dropped.
    auto running = runCheck(manual);
    Q_UNUSED(running)
}

QCoro::Task<> UpdateService::runCheck(bool manual)
{
    if (m_deps.baseUrl.isEmpty() || !m_deps.http)
        co_return;
    // The service may be destroyed while the request is awaited. The pointer is then null, and the
    // coroutine must leave before it touches m_deps.
    QPointer<UpdateService> self(this);
    HttpClientPtr client = m_deps.http->getClient({}, HttpClientFactory::Traffic::Own);
    HttpRequest request;
    request.url = m_deps.baseUrl + u"/file/tavolen/update.json"_s;
    request.maxBodyBytes = 1 << 20;
    auto sending = client->send(request);
    const HttpResponse response = co_await std::move(sending);
    if (!self)
        co_return;
    const auto fail = [](const QString &error) { AppLogger::error(u"checkUpdate error => "_s + error); };
    if (!response.error.isEmpty()) {
        fail(response.error);
        co_return;
    }
    // An absent status counts as 0 and so fails here too.
    if (response.status.value_or(0) != 200) {
        fail(u"HTTP "_s + QString::number(response.status.value_or(0)));
        co_return;
    }
    QJsonParseError parseError;
    const QJsonDocument doc = QJsonDocument::fromJson(response.body, &parseError);
    if (!doc.isObject()) {
        // A valid JSON array parses without an error, so that case needs its own text.
        fail(parseError.error != QJsonParseError::NoError ? parseError.errorString() : u"update.json is no object"_s);
        co_return;
    }
    QString error;
    const auto manifest = UpdateManifest::fromJson(doc.object(), &error);
    if (!manifest) {
        fail(error);
        co_return;
    }
    const int build = JsonUtil::toInt(QJsonValue(m_deps.buildNumber));
    AppLogger::debug(u"版本检查 当前版本"_s + m_deps.version + u' ' + QString::number(build) + u"  服务器版本"_s
                     + manifest->version + u' ' + QString::number(manifest->versionCode));
    // With build 118, a server code of 119 opens the dialog on every check, manual or not; 118 or
    // lower goes on to the once-per-build rule.
    if (manifest->versionCode > build) {
        showDialog(*manifest, true);
        co_return;
    }
    const int shown = m_deps.settings ? m_deps.settings->getShowUpdateCode() : 0;
    if (shown == build) {
        if (!manual)
            co_return;
        if (m_deps.showToast)
            m_deps.showToast(translate(u"noUpdate"_s));
        showDialog(*manifest, false);
        co_return;
    }
    // Stored before the dialog opens, so the next automatic check on this build ends silently.
    if (m_deps.settings)
        m_deps.settings->saveShowUpdateCode(build);
    showDialog(*manifest, false);
}

void UpdateService::showDialog(const UpdateManifest &manifest, bool hasNewVersion)
{
    auto *state = new UpdateDialogState(manifest, hasNewVersion, m_deps.dialog, this);
    // Gone once the dialog closed and no download runs any more.
    const auto release = [state] {
        if (!state->dialogShown() && !state->downloading())
            state->deleteLater();
    };
    // Either signal may come last, as a download can outlive its dialog, so both run the same
    // test. deleteLater is needed because release runs inside a signal of the state itself.
    connect(state, &UpdateDialogState::dialogClosedChanged, state, release);
    connect(state, &UpdateDialogState::downloadFinished, state, release);
    Q_EMIT dialogRequested(state);
}
