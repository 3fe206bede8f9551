/*
 * Tests the update dialog, the agreement page and the sponsor page in a running window, then the
 * agreement controller alone, with a local fixture server in place of the real hosts. AboutRig
 * points the program at that server through environment variables, so the answers have to be set
 * up before its up() starts the program. The window tests then press keys, wait for scene items by
 * name and compare their text. The controller test needs no window: it calls the controller
 * directly and counts the requests that reach the server.
 */
#include "shellrig.h"

#include "app/about/agreectr.h"
#include "core/http/httpclientfactory.h"
#include "core/settings/settingservice.h"
#include "core/update/updatedialogstate.h"
#include "core/update/updateservice.h"
#include "support/fixtureserver.h"
#include "support/tempxdg.h"
#include "support/testregistry.h"

#include <QBuffer>
#include <QFileInfo>
#include <QImage>
#include <QJsonDocument>
#include <QJsonObject>
#include <QPainter>
#include <QPointer>
#include <QSignalSpy>
#include <QTcpSocket>
#include <QTest>

using namespace Qt::StringLiterals;

namespace {

constexpr auto kAgreePath = "/file/tavolen/agree.txt";

// A QR-like picture: black and white squares, as PNG.
QByteArray sponsorQrPng()
{
    // 25 cells of 12 pixels fill the 300 pixels of each side exactly.
    QImage image(300, 300, QImage::Format_RGB32);
    image.fill(Qt::white);
    QPainter painter(&image);
    for (int y = 0; y < 25; ++y) {
        for (int x = 0; x < 25; ++x) {
            // Three corners of 7 by 7 cells: columns and rows 0 to 6 or 18 to 24.
            const bool finder = (x < 7 && y < 7) || (x > 17 && y < 7) || (x < 7 && y > 17);
            // Both corner ranges start at a multiple of 6, so the remainder gives the place inside
            // the corner: 0 is the outer frame, 2 to 4 the solid centre, 1 and 5 the white ring
            // between. Cell (20,3) has remainders 2 and 3 and is black, (19,3) has 1 and 3 and
            // stays white. Outside the corners two of five remainders are black: (8,0) gives 56 %
            // 5 = 1, black, and (7,0) gives 49 % 5 = 4, white.
            if (finder ? (x % 6 == 0 || y % 6 == 0 || (x % 6 > 1 && x % 6 < 5 && y % 6 > 1 && y % 6 < 5))
                       : ((x * 7 + y * 13) % 5 < 2))
                painter.fillRect(x * 12, y * 12, 12, 12, Qt::black);
        }
    }
    // Painting has to be finished before the image is encoded below.
    painter.end();
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    image.save(&buffer, "PNG");
    return bytes;
}

// The real program with its file host and QR image on the fixture server; the package hand-over
// is recorded instead of run.
struct AboutRig : WindowRig
{
    FixtureServer server;
    // Runs after the server member is built and before the constructor body, which needs the
    // server's address. Members are initialised in the order they are declared, so this one must
    // stay below the server.
    bool listening = server.listen();
    // One entry per hand-over: the program first, then its arguments.
    QList<QStringList> launches;
    int closes = 0;

    AboutRig()
    {
        // Set here so that both addresses are in place before up() starts the program.
        qputenv("TAVOLEN_UPDATE_BASE_URL", server.baseUrl().toUtf8());
        qputenv("TAVOLEN_SPONSOR_QR_URL", server.url(u"/qr.png"_s).toString().toUtf8());
    }
    ~AboutRig()
    {
        // The variables belong to the whole process; left set, they would point later tests at a
        // server that is gone.
        qunsetenv("TAVOLEN_UPDATE_BASE_URL");
        qunsetenv("TAVOLEN_SPONSOR_QR_URL");
    }

    // Call it after the routes are set, because the home page checks for updates by itself once
    // the program runs.
    bool up()
    {
        if (!startAndShow())
            return false;
        // The service is looked up in the registry of the started program, so the hooks go in
        // after the start. They capture this rig and write to its members.
        registry.lookup<UpdateService>()->setInstallHooks(
            [this](const QString &program, const QStringList &arguments) {
                launches.append(QStringList{program} + arguments);
                return true;
            },
            [this] { ++closes; });
        return true;
    }

    // Puts the focus on a settings row and presses Enter; answers the page that opened.
    QQuickItem *enterRow(const QString &row, const QString &pageName)
    {
        QQuickItem *item = sceneItem(window(), row);
        if (!item)
            return nullptr;
        // Focus is set directly, without walking the list with arrows; only the Enter press goes
        // through the keyboard.
        item->forceActiveFocus();
        key(Qt::Key_Return);
        QQuickItem *page = nullptr;
        if (!QTest::qWaitFor([&] { return (page = waitForPage(pageName)) != nullptr; }, 20000))
            return nullptr;
        return page;
    }

    // A missing item gives an empty string just as an empty text does, so an empty result alone
    // does not show that the item exists.
    QString text(const QString &name) const
    {
        QQuickItem *item = sceneItem(window(), name);
        return item ? item->property("text").toString() : QString();
    }
};

} // namespace

// The update dialog, the agreement and the sponsor page in the real window, by keyboard.
class AboutPagesUiTest : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    void updateDialogBeforeAndDuringDownload()
    {
        AboutRig rig;
        QVERIFY(rig.listening);
        // The general address uses the reserved .invalid domain, which never resolves; the package
        // can only come from the Linux address on the fixture server.
        const QJsonObject manifest{{u"version"_s, u"9.9.0"_s},
                                   {u"version_code"_s, 999},
                                   {u"content"_s, u"1. 新增更新检查\n2. 修复若干问题"_s},
                                   {u"download_url"_s, u"https://example.invalid/download"_s},
                                   {u"download_linux_url"_s, rig.server.url(u"/tavolen_9.9.0_amd64.deb"_s).toString()},
                                   {u"is_force"_s, false}};
        rig.server.route("GET", u"/file/tavolen/update.json"_s,
                         FixtureResponse::json(QJsonDocument(manifest).toJson()).withDelay(300));
        // The package answers late, so that the dialog shows the running download meanwhile.
        rig.server.route("GET", u"/tavolen_9.9.0_amd64.deb"_s,
                         FixtureResponse::text(QByteArray(200000, 'p')).withDelay(2500));
        QVERIFY(rig.up());

        // The home page's automatic check finds the new version.
        QTRY_VERIFY_WITH_TIMEOUT(sceneItem(rig.window(), u"updateDialog"_s), 20000);
        QTRY_VERIFY(sceneItem(rig.window(), u"updateUpdate"_s));
        QVERIFY(sceneItem(rig.window(), u"updateDownload"_s));
        QVERIFY(sceneItem(rig.window(), u"updateSponsor"_s));
        QVERIFY(sceneItem(rig.window(), u"updateSure"_s));
        QCOMPARE(rig.text(u"updateVersion"_s), u"v9.9.0"_s);
        QTRY_COMPARE(rig.focusedName(), u"更新"_s);
        rig.shot(u"update-dialog.png"_s);
        rig.key(Qt::Key_Right);
        QTRY_COMPARE(rig.focusedName(), u"下载"_s);
        rig.key(Qt::Key_Left);
        QTRY_COMPARE(rig.focusedName(), u"更新"_s);

        // The focus was brought back to the update button above, so Enter starts the in-app
        // download.
        rig.key(Qt::Key_Return);
        QTRY_VERIFY_WITH_TIMEOUT(sceneItem(rig.window(), u"updateProgress"_s), 10000);
        // Still 0% because the package's answer is held back for 2.5 seconds.
        QCOMPARE(rig.text(u"updatePercent"_s), u"0%"_s);
        QVERIFY(!sceneItem(rig.window(), u"updateButtons"_s));
        QVERIFY2(rig.text(u"updateBytes"_s).startsWith(u"下载中("_s), qPrintable(rig.text(u"updateBytes"_s)));
        rig.shot(u"update-dialog-downloading.png"_s);

        // Escape closes the dialog; the download goes on and keeps the file without opening it.
        rig.key(Qt::Key_Escape);
        QTRY_VERIFY(!sceneItem(rig.window(), u"updateDialog"_s));
        // The name is made of the manifest's version and version_code, 9.9.0 and 999, and not of
        // the file name in the download address.
        const QString path = QDir(UpdateDialogState::getInstallerDir()).filePath(u"Tavolen_9.9.0_999.deb"_s);
        QTRY_VERIFY_WITH_TIMEOUT(QFileInfo::exists(path), 10000);
        // Read once, as soon as the file exists: the package must be complete by the time it
        // carries its final name.
        QCOMPARE(QFileInfo(path).size(), 200000);
        QVERIFY(rig.launches.isEmpty());
        QCOMPARE(rig.closes, 0);
    }

    void agreementAndSponsorPages()
    {
        AboutRig rig;
        QVERIFY(rig.listening);
        // Answers are given in order, the 404 to the first opening and the text to the second.
        rig.server.script(
            "GET", QString::fromLatin1(kAgreePath),
            {FixtureResponse::text("not here", 404),
             FixtureResponse::text("软件协议\n\n1. 本软件不提供任何媒体内容。<b>这不是粗体</b>\n"
                                   "2. 用户自行添加的媒体库由用户负责。\n3. 使用本软件即表示同意本协议。")});
        rig.server.route("GET", u"/qr.png"_s,
                         FixtureResponse::text(sponsorQrPng()).withHeader("Content-Type", "image/png"));
        QVERIFY(rig.up());
        QVERIFY(openSettingPageByKeyboard(rig));

        // First opening: the host answers 404, the page stays empty under its title.
        QQuickItem *agree = rig.enterRow(u"setting_app_agreement"_s, u"agreePage"_s);
        QVERIFY(agree);
        QTRY_COMPARE(rig.server.requestsTo(QString::fromLatin1(kAgreePath)).size(), 1);
        QTest::qWait(200); // the 404 comes back meanwhile: the page stays empty
        QCOMPARE(rig.text(u"agreeText"_s), QString());
        QCOMPARE(sceneItem(rig.window(), u"titleText"_s) ? rig.text(u"titleText"_s) : QString(), u"软件协议"_s);
        rig.shot(u"agree-empty.png"_s);
        rig.key(Qt::Key_Escape);
        QVERIFY(rig.waitForPage(u"settingPage"_s));

        // Second opening asks again; the tag is shown as text.
        agree = rig.enterRow(u"setting_app_agreement"_s, u"agreePage"_s);
        QVERIFY(agree);
        QTRY_VERIFY(rig.text(u"agreeText"_s).contains(u"<b>这不是粗体</b>"_s));
        QCOMPARE(sceneItem(rig.window(), u"agreeText"_s)->property("textFormat").toInt(), 0); // Text.PlainText
        QCOMPARE(rig.server.requestsTo(QString::fromLatin1(kAgreePath)).size(), 2);
        rig.key(Qt::Key_Down);
        rig.shot(u"agree-page.png"_s);
        rig.key(Qt::Key_Escape);
        QVERIFY(rig.waitForPage(u"settingPage"_s));

        QQuickItem *sponsor = rig.enterRow(u"setting_sponsor"_s, u"sponsorPage"_s);
        QVERIFY(sponsor);
        // The picture arrives over HTTP after the page has opened, hence the wait.
        QTRY_VERIFY_WITH_TIMEOUT(sceneItem(rig.window(), u"sponsorQr"_s)->property("loaded").toBool(), 10000);
        QCOMPARE(sceneItem(rig.window(), u"sponsorQr"_s)->width(), 300.0);
        QCOMPARE(rig.text(u"sponsorTips"_s), u"开发维护不易，支持作者"_s);
        QCOMPARE(rig.text(u"sponsorNote"_s), u"支持作者继续维护"_s);
        rig.shot(u"sponsor-page.png"_s);
        rig.key(Qt::Key_Escape);
        QVERIFY(rig.waitForPage(u"settingPage"_s));
    }
};

// The agreement controller against the fixture server.
class AgreeCtrTest : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    // Only a complete answer with status 200 yields text. An error's body is dropped, and so is
    // the part received before a connection is cut.
    void fetch_data()
    {
        QTest::addColumn<FixtureResponse>("response");
        QTest::addColumn<QString>("text");
        QTest::newRow("200") << FixtureResponse::text("第一条 <b>x</b>") << u"第一条 <b>x</b>"_s;
        QTest::newRow("404") << FixtureResponse::text("missing", 404) << QString();
        QTest::newRow("500 with a body") << FixtureResponse::text("oops", 500) << QString();
        QTest::newRow("cut off") << FixtureResponse::text("partial text").cutOff(FixtureResponse::Cut::ShortBody)
                                 << QString();
    }
    void fetch()
    {
        QFETCH(FixtureResponse, response);
        QFETCH(QString, text);
        // Declared before the settings so that they are created inside the temporary directories
        // and destroyed before those go.
        TempXdg xdg;
        SettingService settings;
        HttpClientFactory factory(&settings);
        FixtureServer server;
        QVERIFY(server.listen());
        server.route("GET", QString::fromLatin1(kAgreePath), response);
        QString base = server.baseUrl();
        // The agreement path begins with a slash, so the base is passed without one.
        while (base.endsWith(u'/'))
            base.chop(1);
        AgreeCtr ctr({&factory, base});
        // The spy is connected before the request starts, so the signal cannot be missed.
        QSignalSpy fetched(&ctr, &AgreeCtr::fetched);
        ctr.onReady();
        // The signal is awaited in the failing rows too: fetched marks the end of a request, not
        // its success.
        QVERIFY(fetched.wait(10000));
        QCOMPARE(ctr.text(), text);
        // Every opening fetches again.
        ctr.onReady();
        QVERIFY(fetched.wait(10000));
        // Exactly two requests for two calls, in the failing rows as well, so a failed fetch is
        // not repeated on its own.
        QCOMPARE(server.requestsTo(QString::fromLatin1(kAgreePath)).size(), 2);
    }
};

TEST_CLASS_XVFB(AboutPagesUiTest);
TEST_CLASS(AgreeCtrTest);
#include "tst_aboutpagesui.moc"
