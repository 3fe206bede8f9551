#include "core/http/httpclientfactory.h"
#include "core/http/useragentservice.h"
#include "core/settings/settingservice.h"
#include "drivers/builtin/builtindrivers.h"
#include "library/driver/drivermanager.h"
#include "library/records/librarytype.h"
#include "support/tempxdg.h"
#include "support/testregistry.h"

#include <QCoroTask>
#include <QTest>

using namespace Qt::StringLiterals;

namespace {

// Member order matters: http takes the address of settings, and the services are handed to the
// drivers as pointers, so manager stands last and is destroyed before what those pointers refer
// to.
struct CapabilityRig
{
    TempXdg xdg;
    SettingService settings;
    HttpClientFactory http{&settings};
    UserAgentService ua;
    MediaBrowserUserAgentService mbua;
    DriverManager manager;
    CapabilityRig()
    {
        ua.setAgent(u"general-agent"_s);
        mbua.setAgent(u"media-agent"_s);
        registerBuiltinDrivers(manager, DriverServices{&http, &settings, &ua, &mbua});
    }

    // The type's driver for a library on http://127.0.0.1:9 with a sign-in, a token, a cookie and
    // a header of its own, its headers built.
    std::shared_ptr<BaseDriver> driver(int type)
    {
        // One record serves all the types. The two drive types keep a cookie string in account
        // where the others get a user name. The own header has a number, 5, as its JSON value, and
        // X-Own must still appear among the signed-in headers expected below.
        LibraryBean l;
        l.id = 7;
        l.type = type;
        l.url = u"http://127.0.0.1:9"_s;
        l.account = type == LibraryType::Quark || type == LibraryType::Drive115 ? u"UID=1; CID=2"_s : u"alice"_s;
        l.password = u"pw"_s;
        l.extend = u"{\"token\":\"tok\",\"accessToken\":\"tok\",\"userId\":\"u1\"}"_s;
        l.header = u"{\"X-Own\":5}"_s;
        // May be null when the manager has no driver for the type, so callers check the result
        // before using it.
        std::shared_ptr<BaseDriver> d = manager.getDriver(l);
        if (d)
            QCoro::waitFor(d->buildHeaders());
        return d;
    }
};

// Sorted, so that a comparison does not depend on the order in which the map returns its keys.
// Expected lists must therefore be written in alphabetical order.
QStringList keysOf(const HeaderMap &headers)
{
    QStringList keys = headers.keys();
    keys.sort();
    return keys;
}

} // namespace

// What each library type's driver says about opening its play links: ".strm" files, redirects,
// play pages, local files and the headers that go with a link.
class PlayLinkCapabilityTest : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    void everyType_data()
    {
        QTest::addColumn<int>("type");
        QTest::addColumn<bool>("readsStrm");
        QTest::addColumn<bool>("followsRedirects");
        QTest::addColumn<bool>("playPages");  // a link that is no media address is a play page
        QTest::addColumn<bool>("localFiles"); // its local ".strm" files are read below its folder
        QTest::addColumn<bool>("allAtHome");  // every header goes to the library's own origin
        QTest::addColumn<bool>("allElsewhere");
        // The flags are plain bools passed by position in column order. Swapping two of them still
        // compiles, and the row then checks the wrong capability.
        auto row = [](int type, bool strm, bool redirects, bool pages, bool local, bool home, bool elsewhere) {
            QTest::newRow(qPrintable(LibraryType::driverName(type)))
                << type << strm << redirects << pages << local << home << elsewhere;
        };
        // Both header flags are false here and for Jellyfin and Emby: even on the library's own
        // origin the player gets nothing but the User-Agent.
        row(LibraryType::AppleCms, true, false, true, false, false, false);
        row(LibraryType::Jellyfin, false, true, false, false, false, false);
        row(LibraryType::Emby, false, true, false, false, false, false);
        row(LibraryType::Iptv, true, false, false, false, true, false);
        row(LibraryType::Webdav, true, true, false, false, true, false);
        row(LibraryType::Alist, true, true, false, false, true, false);
        row(LibraryType::Subsonic, true, false, false, false, true, false);
        row(LibraryType::Navidrom, true, false, false, false, true, false);
        row(LibraryType::GdMusic, true, false, false, false, true, false);
        row(LibraryType::Local, true, false, false, true, true, false);
        row(LibraryType::Audiobookshelf, true, false, false, false, true, false);
        row(LibraryType::FeiNiuMovie, true, false, false, false, true, false);
        row(LibraryType::TavolenPro, true, false, false, false, true, false);
        // True elsewhere as well, because a drive's headersFor has already decided per address
        // whether the cookie goes along, and playerHeaders passes that answer on whole.
        row(LibraryType::Quark, true, true, false, false, true, true);
        row(LibraryType::Drive115, true, true, false, false, true, true);
    }
    void everyType()
    {
        QFETCH(int, type);
        QFETCH(bool, readsStrm);
        QFETCH(bool, followsRedirects);
        QFETCH(bool, playPages);
        QFETCH(bool, localFiles);
        QFETCH(bool, allAtHome);
        QFETCH(bool, allElsewhere);
        CapabilityRig f;
        const std::shared_ptr<BaseDriver> d = f.driver(type);
        QVERIFY(d);
        QCOMPARE(d->readsStrm(), readsStrm);
        QCOMPARE(d->followsRedirects(), followsRedirects);
        // A page address ending in .html counts as a play page for AppleCms alone, while the .m3u8
        // address below is a media address for every type.
        QCOMPARE(d->isPlayPage(u"http://127.0.0.1:9/play/1-1-1.html"_s), playPages);
        QVERIFY(!d->isPlayPage(u"http://127.0.0.1:9/live/index.m3u8"_s));
        QCOMPARE(d->localRoot(), localFiles ? std::optional<QString>(u"http://127.0.0.1:9"_s) : std::nullopt);
        // The two links differ in nothing but the host, so the first has the library's origin and
        // the second does not.
        for (const QString &link : {u"http://127.0.0.1:9/v.mp4"_s, u"http://127.0.0.2:9/v.mp4"_s}) {
            const QUrl url(link);
            const HeaderMap all = d->headersFor(url);
            const bool keepsAll = url.host() == u"127.0.0.1"_s ? allAtHome : allElsewhere;
            HeaderMap expected;
            if (all.contains(u"User-Agent"_s))
                expected.insert(u"User-Agent"_s, all.value(u"User-Agent"_s));
            QCOMPARE(d->playerHeaders(url), keepsAll ? all : expected);
        }
    }

    // Which headers go with a link whose origin is or is not the library's.
    void playerHeaders_data()
    {
        QTest::addColumn<int>("type");
        QTest::addColumn<QString>("link");
        QTest::addColumn<QStringList>("headers");
        const QStringList uaOnly{u"User-Agent"_s};
        const QStringList signedIn{u"Authorization"_s, u"Cookie"_s,        u"User-Agent"_s,
                                   u"X-Own"_s,         u"X-Trim-Client"_s, u"X-Trim-Client-Version"_s};
        QTest::newRow("content delivery host")
            << int(LibraryType::FeiNiuMovie) << u"http://127.0.0.2:9/v.mp4"_s << uaOnly;
        QTest::newRow("the library's own origin")
            << int(LibraryType::FeiNiuMovie) << u"http://127.0.0.1:9/v.mp4"_s << signedIn;
        QTest::newRow("emby's own host") << int(LibraryType::Emby) << u"http://127.0.0.1:9/v.mp4"_s << uaOnly;
        // An origin includes the port: 10 instead of 9 is enough to hold back the sign-in headers,
        // although the host is the same.
        QTest::newRow("same host, other port")
            << int(LibraryType::FeiNiuMovie) << u"http://127.0.0.1:10/v.mp4"_s << uaOnly;
        // The drive's own rule decides where its cookie goes; everything else goes everywhere.
        QTest::newRow("drive link outside the cookie's hosts")
            << int(LibraryType::Quark) << u"http://127.0.0.3:1/v.mp4"_s
            << QStringList{u"Accept"_s, u"Referer"_s, u"User-Agent"_s};
        // X-Own from the library record is in neither drive row's list, so a drive's link headers
        // do not include the record's own headers.
        QTest::newRow("drive link on the cookie's host")
            << int(LibraryType::Drive115) << u"https://webapi.115.com/v.mp4"_s
            << QStringList{u"Cookie"_s, u"User-Agent"_s};
    }
    void playerHeaders()
    {
        QFETCH(int, type);
        QFETCH(QString, link);
        QFETCH(QStringList, headers);
        CapabilityRig f;
        const std::shared_ptr<BaseDriver> d = f.driver(type);
        QVERIFY(d);
        // Compares header names, not their values.
        QCOMPARE(keysOf(d->playerHeaders(QUrl(link))), headers);
    }
};

TEST_CLASS(PlayLinkCapabilityTest);
#include "tst_playlinkcapabilities.moc"
