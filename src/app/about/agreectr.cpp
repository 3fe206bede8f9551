/*
 * Fetches a text over HTTP in a coroutine that onReady() starts and leaves running, then hands the
 * result to QML through textChanged() and fetched().
 */
#include "app/about/agreectr.h"

#include "core/http/httpclientfactory.h"
#include "core/log/applogger.h"

#include <QCoroTask>
#include <QPointer>

using namespace Qt::StringLiterals;

AgreeCtr::AgreeCtr(Deps deps, QObject *parent)
    : QObject(parent)
    , m_deps(std::move(deps))
{
}

void AgreeCtr::onReady()
{
    // With no fetch started, fetched() is not emitted either.
    if (m_deps.baseUrl.isEmpty() || !m_deps.http)
        return;
    HttpRequest request;
    request.url = m_deps.baseUrl + u"/file/tavolen/agree.txt"_s;
    // 4 << 20 is 4,194,304 bytes, or 4 MiB.
    request.maxBodyBytes = 4 << 20;
    HttpClientPtr client = m_deps.http->getClient({}, HttpClientFactory::Traffic::Own);
    // The page may close before the answer: the continuation runs only while this lives.
    [](QPointer<AgreeCtr> self, HttpClientPtr http, HttpRequest r) -> QCoro::Task<> {
        // All state comes in as parameters, which the coroutine frame keeps across the wait;
        // captures would die with the temporary lambda.
        auto sending = http->send(std::move(r));
        const HttpResponse response = co_await std::move(sending);
        if (!self)
            co_return;
        // A 404 without error text takes neither branch: the earlier text stays and fetched()
        // still follows.
        if (response.error.isEmpty() && response.status == 200) {
            self->m_text = QString::fromUtf8(response.body);
            Q_EMIT self->textChanged();
        } else if (!response.error.isEmpty()) {
            AppLogger::error(u"AgreeCtr onReady => "_s + response.error);
        }
        Q_EMIT self->fetched();
    }(QPointer<AgreeCtr>(this), client, std::move(request));
}
