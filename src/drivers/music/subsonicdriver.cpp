#include "drivers/music/subsonicdriver.h"

#include "core/json/jsonutil.h"

#include <QCryptographicHash>
#include <QDateTime>
#include <QRandomGenerator>

using namespace Qt::StringLiterals;

SubsonicDriver::SubsonicDriver(DriverContext context, DriverServices services)
    : HttpDriver(std::move(context), services)
{
    initHttpClient();
    startHeaderBuild();
    initAuthQuery();
}

QString SubsonicDriver::makeSalt()
{
    static const QString alphabet = u"abcdefghijklmnopqrstuvwxyz1234567890"_s;
    QString salt;
    for (int i = 0; i < 6; ++i)
        salt += alphabet.at(QRandomGenerator::global()->bounded(36));
    return salt;
}

void SubsonicDriver::initAuthQuery()
{
    const QString salt = makeSalt();
    const QString token = QString::fromLatin1(
        QCryptographicHash::hash((library().passwordText() + salt).toUtf8(), QCryptographicHash::Md5).toHex());
    m_authQuery = {{u"u"_s, library().accountText()}, {u"t"_s, token},       {u"s"_s, salt},
                   {u"v"_s, u"1.16.1"_s},             {u"c"_s, u"Tavolen"_s}, {u"f"_s, u"json"_s},
                   {u"_"_s, QString::number(QDateTime::currentMSecsSinceEpoch())}};
}

QCoro::Task<HeaderMap> SubsonicDriver::buildHeaders()
{
    co_return HeaderMap{{u"User-Agent"_s, userAgent()}};
}

NavidromDriver::NavidromDriver(DriverContext context, DriverServices services)
    : SubsonicDriver(std::move(context), services)
{
}

QCoro::Task<HeaderMap> NavidromDriver::buildHeaders()
{
    HeaderMap h{{u"User-Agent"_s, userAgent()}};
    const QJsonObject extend = library().extendMap();
    const QString token = JsonUtil::getString(extend, u"token"_s);
    if (!token.isEmpty()) {
        h.insert(u"x-nd-authorization"_s, u"Bearer "_s + token);
        h.insert(u"x-nd-client-unique-id"_s, JsonUtil::getString(extend, u"id"_s));
    }
    setHeaders(h);
    co_return h;
}
