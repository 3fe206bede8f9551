#include "drivers/audiobook/audiobookshelfdriver.h"

#include "core/json/jsonutil.h"

using namespace Qt::StringLiterals;

AudiobookshelfDriver::AudiobookshelfDriver(DriverContext context, DriverServices services)
    : HttpDriver(std::move(context), services)
{
    initHttpClient();
    startHeaderBuild();
}

QCoro::Task<HeaderMap> AudiobookshelfDriver::buildHeaders()
{
    HeaderMap h{{u"User-Agent"_s, userAgent()}};
    const QString token = JsonUtil::getString(library().extendMap(), u"token"_s);
    if (!token.isEmpty())
        h.insert(u"Authorization"_s, u"Bearer "_s + token);
    setHeaders(h);
    co_return h;
}
