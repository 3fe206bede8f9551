#include "drivers/files/quarkdriver.h"

using namespace Qt::StringLiterals;

QString QuarkDriver::apiBase()
{
    return u"https://drive-pc.quark.cn/1/clouddrive"_s;
}

QuarkDriver::QuarkDriver(DriverContext context, DriverServices services)
    : HttpDriver(std::move(context), services)
{
    initHttpClient(apiBase());
    startHeaderBuild();
}

QCoro::Task<HeaderMap> QuarkDriver::buildHeaders()
{
    HeaderMap h;
    h.insert(u"Accept"_s, u"application/json, text/plain, */*"_s);
    h.insert(u"Referer"_s, u"https://pan.quark.cn/"_s);
    h.insert(u"User-Agent"_s,
             u"Mozilla/5.0 (Windows NT 10.0; Win64; x64) AppleWebKit/537.36 (KHTML, like Gecko) quark-cloud-drive/3.14.2 "
             "Chrome/112.0.5615.165 Electron/24.1.3.8 Safari/537.36 Channel/pckk_other_ch"_s);
    const QString cookie = getCookie();
    if (!cookie.isEmpty())
        h.insert(u"Cookie"_s, cookie);
    setHeaders(h);
    co_return h;
}
