#pragma once

#include "core/http/httpclientfactory.h"
#include "core/http/useragentservice.h"
#include "core/settings/settingservice.h"
#include "drivers/media_server/mediabrowser/mediabrowserdriver.h"
#include "support/fakemediabrowserserver.h"
#include "support/logcapture.h"
#include "support/tempxdg.h"

#include <QCoroTask>
#include <QStringList>
#include <QTest>

#include <memory>

Q_DECLARE_METATYPE(FakeMediaBrowserServer::Flavor)

// The data column "flavor": every test runs against Emby and against Jellyfin.
inline void flavors()
{
    QTest::addColumn<FakeMediaBrowserServer::Flavor>("flavor");
    QTest::newRow("emby") << FakeMediaBrowserServer::Flavor::Emby;
    QTest::newRow("jellyfin") << FakeMediaBrowserServer::Flavor::Jellyfin;
}

// Tokens the fake hands out; no log line of a test run may hold one.
inline const QString kAliceToken = QStringLiteral("tok-alice-5b1f9e0c");
inline const QString kBobToken = QStringLiteral("tok-bob-77ac02d4");
inline const QString kRenewedToken = QStringLiteral("tok-alice-renewed-c3d4e5");
inline const QStringList kAllTokens{kAliceToken, kBobToken, kRenewedToken};

// A fake server with two accounts and drivers made the way the driver cache makes them.
struct MediaBrowserRig
{
    using Flavor = FakeMediaBrowserServer::Flavor;

    TempXdg xdg;
    SettingService settings;
    HttpClientFactory http{&settings};
    UserAgentService ua;
    MediaBrowserUserAgentService mbua;
    FakeMediaBrowserServer fake;
    QList<LibraryBean> saved;

    explicit MediaBrowserRig(Flavor flavor)
        : fake(flavor)
    {
        ua.setAgent(QStringLiteral("general-agent"));
        mbua.setAgent(QStringLiteral("media-agent"));
        fake.start();
        fake.addUser(QStringLiteral("alice"), QStringLiteral("pw"), QStringLiteral("u-alice"), kAliceToken);
        fake.addUser(QStringLiteral("bob"), QStringLiteral("pw2"), QStringLiteral("u-bob"), kBobToken);
    }

    // A sign-in the drivers started by themselves may still run; it ends before the services
    // and the save list it reports to go.
    ~MediaBrowserRig() { http.closeAllAndSettle(); }

    bool emby() const { return fake.isEmby(); }

    LibraryBean library(const QString &account = QStringLiteral("alice"),
                        const QString &password = QStringLiteral("pw"))
    {
        LibraryBean l;
        l.id = 7;
        l.type = emby() ? 3 : 2;
        l.url = fake.baseUrl();
        l.account = account;
        l.password = password;
        return l;
    }

    static std::optional<MediaBrowserDriver::DeviceInfo> testDevice(QString *)
    {
        return MediaBrowserDriver::DeviceInfo{QStringLiteral("Test Model 1,2"), QStringLiteral("Model~~~>?"),
                                              QStringLiteral("1.2.3")};
    }

    std::shared_ptr<MediaBrowserDriver> driver(const LibraryBean &l)
    {
        DriverContext context{std::make_shared<LibraryBean>(l), [this](const LibraryBean &b) { saved << b; }};
        const DriverServices services{&http, &settings, &ua, &mbua};
        std::shared_ptr<MediaBrowserDriver> d;
        if (emby())
            d = std::make_shared<EmbyDriver>(context, services);
        else
            d = std::make_shared<JellyfinDriver>(context, services);
        d->setDeviceInfoReader(&testDevice);
        return d;
    }

    std::shared_ptr<MediaBrowserDriver> signedIn(const QString &account = QStringLiteral("alice"),
                                                 const QString &password = QStringLiteral("pw"))
    {
        auto d = driver(library(account, password));
        QCoro::waitFor(d->login());
        fake.server().clearRequests();
        return d;
    }
};

// Checks after a whole test class that no token reached the log.
inline QString tokenInLog(const LogCapture &log)
{
    const QString all = log.allText();
    for (const QString &t : kAllTokens)
        if (all.contains(t))
            return t;
    return {};
}
