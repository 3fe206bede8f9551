/*
 * Checks the update check, the package download and the override of the program's hosts. UpdateRig
 * joins UpdateService to a local FixtureServer and replaces toasts, program starts, opened pages
 * and window closing with lists and a counter. A test routes a response, runs a check or a
 * download, and compares what was recorded with the files in the installer directory. runCheck
 * hands out its dialog state through dialogRequested, while the download tests build one directly
 * with dialogFor. The installed build is 5, so a manifest with code 6 is newer and one with 5 is
 * equal.
 */
#include "core/http/httpclientfactory.h"
#include "core/i18n/languageservice.h"
#include "core/settings/settingservice.h"
#include "core/update/ownhosts.h"
#include "core/update/updatedialogstate.h"
#include "core/update/updateservice.h"
#include "support/fixtureserver.h"
#include "support/logcapture.h"
#include "support/tempxdg.h"
#include "support/testregistry.h"

#include <QCoroTask>
#include <QCryptographicHash>
#include <QDir>
#include <QFileInfo>
#include <QJsonDocument>
#include <QJsonObject>
#include <QSignalSpy>
#include <QTcpSocket>
#include <QTest>

using namespace Qt::StringLiterals;

namespace {

constexpr auto kUpdatePath = "/file/tavolen/update.json";

// Builds a valid manifest that a row can spoil in one place. The code is a QJsonValue so that a
// text can be sent instead of a number.
QByteArray updateManifestBody(const QJsonValue &versionCode, const QJsonObject &extra = {})
{
    QJsonObject map{{u"version"_s, u"1.2.0"_s},
                    {u"version_code"_s, versionCode},
                    {u"content"_s, u"修复问题"_s},
                    {u"download_url"_s, u"https://example.invalid/download"_s},
                    {u"is_force"_s, false}};
    // insert() replaces a key that is already there, so {content: 3} turns the text into a number,
    // and a new key is simply added.
    for (auto it = extra.begin(); it != extra.end(); ++it)
        map.insert(it.key(), it.value());
    return QJsonDocument(map).toJson(QJsonDocument::Compact);
}

// One program start as the dialog asked for it; nothing is really started.
struct Launch
{
    QString program;
    QStringList arguments;
};

// An update check against the fixture server, build number 5, recording what reaches the user.
struct UpdateRig
{
    // The order of these members matters. They are built from top to bottom, so the directory
    // comes before the settings, and the settings before the factory and the language service that
    // point to them. Destruction runs the other way and ends the update service first.
    TempXdg xdg;
    SettingService settings;
    HttpClientFactory factory{&settings};
    FixtureServer server;
    // Kept as a member because a constructor cannot fail a test; tests that need the server check
    // it first.
    bool listening = server.listen();
    LanguageService language{&settings};
    QStringList toasts;
    QList<Launch> launches;
    QList<QUrl> opened;
    int closes = 0;
    // The pointers as the signal delivered them; the rig does not delete them.
    QList<UpdateDialogState *> dialogs;
    // Created in the constructor body, since deps() needs the server's address and the settings
    // have to be loaded first.
    std::unique_ptr<UpdateService> service;

    UpdateRig()
    {
        // Settings first, because the language service works on them.
        QCoro::waitFor(settings.init());
        QCoro::waitFor(language.init());
        service = std::make_unique<UpdateService>(deps());
        QObject::connect(service.get(), &UpdateService::dialogRequested,
                         [this](UpdateDialogState *state) { dialogs.append(state); });
    }

    // Gives a new set of dependencies on each call, so a test can change its copy without
    // affecting the rig's own service. The functions capture the rig's address: it must stay in
    // place and outlive whatever uses them.
    UpdateService::Deps deps()
    {
        UpdateService::Deps d;
        d.http = &factory;
        d.settings = &settings;
        d.baseUrl = server.baseUrl();
        d.version = u"1.0.0"_s;
        d.buildNumber = u"5"_s;
        d.showToast = [this](const QString &message) { toasts.append(message); };
        // Records the start and reports success, which lets the dialog go on to close the window.
        d.dialog.launch = [this](const QString &program, const QStringList &arguments) {
            launches.append({program, arguments});
            return true;
        };
        d.dialog.openUrl = [this](const QUrl &url) { opened.append(url); };
        d.dialog.closeWindow = [this] { ++closes; };
        // The fixture server speaks plain http on the loopback address, which the https rule for
        // packages would otherwise refuse.
        d.dialog.allowLoopbackHttp = true;
        // The service and the dialog share one toast list, so a test sees the messages of both.
        d.dialog.showToast = d.showToast;
        return d;
    }

    // A dialog state for a new version whose package is served at `path`.
    std::unique_ptr<UpdateDialogState> dialogFor(const QString &path, const QString &version = u"1.2.0"_s,
                                                 const QString &sha256 = {})
    {
        // Code 6 is above the installed 5 and also ends up in the file name. The page address is
        // not the fixture server's, so opening the page cannot be mistaken for a download.
        UpdateManifest m;
        m.version = version;
        m.versionCode = 6;
        m.downloadUrl = u"https://example.invalid/download"_s;
        m.downloadLinuxUrl = server.url(path).toString();
        m.downloadLinuxSha256 = sha256;
        return std::make_unique<UpdateDialogState>(m, true, deps().dialog);
    }

    // Waits with a running event loop until the whole download and the hand-over are finished.
    static void runUpdate(UpdateDialogState &state) { QCoro::waitFor(state.downloadAndInstall()); }
};

// The content is the same on each call, so a digest can be computed from it, and its 4096 bytes
// make exactly 4.00KB in the progress text.
QByteArray installerPackageBytes()
{
    QByteArray bytes;
    for (int i = 0; i < 4096; ++i)
        bytes.append(static_cast<char>('a' + i % 26));
    return bytes;
}

// Includes hidden files, so that a leftover partial file with a leading dot would be noticed too.
QStringList filesIn(const QString &dir)
{
    return QDir(dir).entryList(QDir::Files | QDir::Hidden);
}

} // namespace

// The update check against the maker's update file and the package download it offers.
class UpdateCheckTest : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    // The rows fall into three groups. A newer version gives a dialog although code 5 is already
    // stored. An equal version gives a note automatically just while nothing is stored, but on
    // each manual check. A failed or malformed answer gives no dialog, leaves the stored code
    // alone and logs an error.
    void check_data()
    {
        QTest::addColumn<int>("status");
        QTest::addColumn<QByteArray>("body");
        QTest::addColumn<bool>("manual");
        QTest::addColumn<int>("storedCode"); // 0: none stored
        QTest::addColumn<bool>("dialog");
        QTest::addColumn<bool>("newVersion");
        QTest::addColumn<QString>("toast");
        QTest::addColumn<int>("storedAfter");
        QTest::addColumn<bool>("logsError");
        const QJsonObject linux{{u"download_linux_url"_s, u"https://example.invalid/tavolen_1.2.0_amd64.deb"_s}};
        QTest::newRow("newer version") << 200 << updateManifestBody(6, linux) << false << 5 << true << true << QString()
                                       << 5 << false;
        // Nothing is stored, so the note for build 5 is shown and 5 is stored. The next row starts
        // with that 5 and stays silent.
        QTest::newRow("equal, automatic, first after upgrade")
            << 200 << updateManifestBody(5, linux) << false << 0 << true << false << QString() << 5 << false;
        QTest::newRow("equal, automatic, later")
            << 200 << updateManifestBody(5, linux) << false << 5 << false << false << QString() << 5 << false;
        // A manual check ignores the stored code and also tells the user by a toast that the
        // version is current.
        QTest::newRow("equal, manual") << 200 << updateManifestBody(5, linux) << true << 5 << true << false
                                       << u"已经是最新版本"_s << 5 << false;
        // No toast is expected even though the check is manual; the failure goes to the log.
        QTest::newRow("404") << 404 << QByteArray("missing") << true << 0 << false << false << QString() << 0 << true;
        // Types are strict here: the text "6" is not converted, and the whole manifest is turned
        // down.
        QTest::newRow("version_code as text")
            << 200 << updateManifestBody(u"6"_s) << true << 0 << false << false << QString() << 0 << true;
        QTest::newRow("content of the wrong type") << 200 << updateManifestBody(6, {{u"content"_s, 3}}) << true << 0
                                                   << false << false << QString() << 0 << true;
        QTest::newRow("html page with 200") << 200 << QByteArray("<html><body>hi</body></html>") << true << 0 << false
                                            << false << QString() << 0 << true;
    }
    void check()
    {
        QFETCH(int, status);
        QFETCH(QByteArray, body);
        QFETCH(bool, manual);
        QFETCH(int, storedCode);
        QFETCH(bool, dialog);
        QFETCH(bool, newVersion);
        QFETCH(QString, toast);
        QFETCH(int, storedAfter);
        QFETCH(bool, logsError);
        UpdateRig rig;
        QVERIFY(rig.listening);
        rig.server.route("GET", QString::fromLatin1(kUpdatePath), FixtureResponse::json(body, status));
        // Skipped for 0, so that the service meets a missing value and not a stored zero.
        if (storedCode)
            rig.settings.saveShowUpdateCode(storedCode);
        // Started after the set-up, as the counts below are meant for the check alone.
        LogCapture log;
        QCoro::waitFor(rig.service->runCheck(manual));

        // Exactly one request in every row, so an error answer does not lead to a second try.
        QCOMPARE(rig.server.requestsTo(QString::fromLatin1(kUpdatePath)).size(), 1);
        QCOMPARE(rig.dialogs.size(), dialog ? 1 : 0);
        if (dialog) {
            UpdateDialogState *state = rig.dialogs.constFirst();
            QCOMPARE(state->hasNewVersion(), newVersion);
            // "update" and "download" show only for a new version.
            QCOMPARE(state->canUpdate(), newVersion);
            QCOMPARE(state->version(), u"1.2.0"_s);
        }
        QCOMPARE(rig.toasts, toast.isEmpty() ? QStringList() : QStringList{toast});
        // After an error the value has to be the one from before, so a later check can still show
        // the note.
        QCOMPARE(rig.settings.getShowUpdateCode(), storedAfter);
        QCOMPARE(log.count(u"checkUpdate error => "_s, LogLevel::Error), logsError ? 1 : 0);
        // This line needs the server's version, so it appears once for a readable manifest and not
        // at all for a failed one.
        QCOMPARE(log.count(u"版本检查 当前版本1.0.0 5  服务器版本1.2.0 "_s), logsError ? 0 : 1);
    }

    // The automatic check shows the note once per installed build.
    void automaticCheckShowsTheNoteOnce()
    {
        UpdateRig rig;
        QVERIFY(rig.listening);
        rig.server.route("GET", QString::fromLatin1(kUpdatePath), FixtureResponse::json(updateManifestBody(5)));
        // The first call finds no stored code, shows the note and stores 5. The second finds 5,
        // equal to the build, and shows nothing.
        QCoro::waitFor(rig.service->runCheck(false));
        QCoro::waitFor(rig.service->runCheck(false));
        QCOMPARE(rig.dialogs.size(), 1);
        QCOMPARE(rig.settings.getShowUpdateCode(), 5);
    }

    // Without a file host nothing is asked.
    void noFileHostNoRequest()
    {
        UpdateRig rig;
        QVERIFY(rig.listening);
        // A second service with a changed copy of the rig's dependencies; an empty base address is
        // the state under test.
        UpdateService::Deps deps = rig.deps();
        deps.baseUrl.clear();
        UpdateService service(deps);
        QCoro::waitFor(service.runCheck(true));
        QVERIFY(rig.server.requests().isEmpty());
    }

    // Opening the dialog empties the installer directory under the per-user cache.
    void installerDirIsClearedWhenTheDialogOpens()
    {
        UpdateRig rig;
        // The directory exists after this call, as the file below is opened in it without creating
        // it first.
        const QString dir = UpdateDialogState::getInstallerDir();
        QVERIFY2(dir.startsWith(rig.xdg.cacheHome()), qPrintable(dir));
        QFile old(QDir(dir).filePath(u"Tavolen_1.0_4.deb"_s));
        QVERIFY(old.open(QIODevice::WriteOnly));
        old.write("old");
        old.close();
        auto state = rig.dialogFor(u"/pkg.deb"_s);
        // Polled, because the clearing may end after the constructor has returned. No download is
        // started here; creating the state is enough.
        QTRY_VERIFY(filesIn(dir).isEmpty());
    }

    void download_data()
    {
        QTest::addColumn<FixtureResponse>("response");
        QTest::addColumn<QString>("sha256");
        QTest::addColumn<bool>("installed");
        const QByteArray bytes = installerPackageBytes();
        // toHex() writes lower-case digits, the form that the matching row hands over.
        const QString digest = QString::fromLatin1(QCryptographicHash::hash(bytes, QCryptographicHash::Sha256).toHex());
        // Makes a new response for each row, so that cutting one off does not change the others.
        const auto ok = [&bytes] {
            return FixtureResponse::text(bytes).withHeader("Content-Type", "application/octet-stream");
        };
        // Without a digest the package is accepted on its complete length alone.
        QTest::newRow("complete") << ok() << QString() << true;
        QTest::newRow("digest matches") << ok() << digest << true;
        // The whole body arrives in this row, so just the comparison of the digests can turn the
        // file down.
        QTest::newRow("digest differs") << ok() << QString(64, u'0') << false;
        QTest::newRow("body cut off") << ok().cutOff(FixtureResponse::Cut::ShortBody) << QString() << false;
        QTest::newRow("reset mid-way") << ok().cutOff(FixtureResponse::Cut::ResetAfterHeaders) << QString() << false;
        QTest::newRow("404") << FixtureResponse::text("gone", 404) << QString() << false;
    }
    // A success leaves one file, one start and one closed window, and no message. A failure leaves
    // an empty directory, one message, and neither a start nor a closed window.
    void download()
    {
        QFETCH(FixtureResponse, response);
        QFETCH(QString, sha256);
        QFETCH(bool, installed);
        UpdateRig rig;
        QVERIFY(rig.listening);
        rig.server.route("GET", u"/tavolen_1.2.0_amd64.deb"_s, response);
        auto state = rig.dialogFor(u"/tavolen_1.2.0_amd64.deb"_s, u"1.2.0"_s, sha256);
        const QString dir = UpdateDialogState::getInstallerDir();
        // Attached before the run, or the signal would be missed.
        QSignalSpy finished(state.get(), &UpdateDialogState::downloadFinished);
        UpdateRig::runUpdate(*state);

        QCOMPARE(finished.size(), 1);
        QVERIFY(!state->downloading()); // the buttons are back
        // The name is put together from the version and the code, here 1.2.0 and 6, and not taken
        // from the last part of the address.
        const QString path = QDir(dir).filePath(u"Tavolen_1.2.0_6.deb"_s);
        if (installed) {
            // Exactly one file, so a temporary one used on the way must be gone.
            QCOMPARE(filesIn(dir), QStringList{u"Tavolen_1.2.0_6.deb"_s});
            QCOMPARE(rig.launches.size(), 1);
            QCOMPARE(rig.launches.constFirst().program, u"xdg-open"_s);
            // The path is one argument of its own and not part of a command line, so spaces in it
            // need no quoting.
            QCOMPARE(rig.launches.constFirst().arguments, QStringList{path});
            QCOMPARE(rig.closes, 1);
            QVERIFY(rig.toasts.isEmpty());
        } else {
            // Whatever arrived before the failure has to be removed, or a later run could meet a
            // partial package.
            QVERIFY2(filesIn(dir).isEmpty(), qPrintable(filesIn(dir).join(u", "_s)));
            QVERIFY(rig.launches.isEmpty());
            QCOMPARE(rig.closes, 0);
            QCOMPARE(rig.toasts.size(), 1);
            const QString toast = rig.toasts.constFirst();
            // The message has to go on with a reason. The next check rules out a second colon
            // straight after the prefix, which an empty part in front of the reason would leave.
            QVERIFY2(toast.startsWith(u"安装包下载失败:"_s), qPrintable(toast));
            QVERIFY2(!toast.startsWith(u"安装包下载失败::"_s) && !toast.startsWith(u"安装包下载失败: :"_s),
                     qPrintable(toast));
        }
    }

    // Version texts from the update file never leave the installer directory.
    void fileNameStaysInTheInstallerDir_data()
    {
        QTest::addColumn<QString>("version");
        QTest::newRow("parent steps") << u"../../x"_s;
        QTest::newRow("slashes") << u"1.0/../../../evil"_s;
        QTest::newRow("only dots") << u".."_s;
        QTest::newRow("absolute") << u"/tmp/evil"_s;
    }
    void fileNameStaysInTheInstallerDir()
    {
        QFETCH(QString, version);
        UpdateRig rig;
        QVERIFY(rig.listening);
        rig.server.route("GET", u"/pkg.deb"_s, FixtureResponse::text(installerPackageBytes()));
        auto state = rig.dialogFor(u"/pkg.deb"_s, version);
        UpdateRig::runUpdate(*state);
        // An odd version text does not stop the download; it just must not decide where the file
        // goes.
        QCOMPARE(rig.launches.size(), 1);
        const QString path = rig.launches.constFirst().arguments.constFirst();
        const QString dir = UpdateDialogState::getInstallerDir();
        // The parent of the path handed on must be the installer directory itself, so a deeper
        // folder fails as well as one outside.
        QCOMPARE(QFileInfo(path).absolutePath(), QDir(dir).absolutePath());
        QVERIFY(QFileInfo(path).fileName().startsWith(u"Tavolen_"_s));
        QVERIFY(!QFileInfo(path).fileName().contains(u'/'));
        QCOMPARE(filesIn(dir).size(), 1);
    }

    // A body of unknown length shows no progress, and is taken once it ends.
    void unknownTotalKeepsTheProgress()
    {
        UpdateRig rig;
        QVERIFY(rig.listening);
        // The answer is written by hand to leave out the Content-Length. The end of the body is
        // then marked by the closed connection, and the client cannot know the total beforehand.
        rig.server.streamRoute("GET", u"/pkg.deb"_s, [](const FixtureRequest &, QTcpSocket *socket) {
            socket->write("HTTP/1.1 200 OK\r\nConnection: close\r\n\r\n");
            socket->write(QByteArray(40000, 'x'));
            // The client may be gone before the 50 ms are over; the guard turns null when the
            // socket is deleted.
            QPointer<QTcpSocket> guard(socket);
            // The pause splits the body into two parts, so there is a moment in the middle of the
            // download at which progress could be reported.
            QTimer::singleShot(50, socket, [guard] {
                if (!guard)
                    return;
                guard->write(QByteArray(40000, 'y'));
                guard->disconnectFromHost();
            });
        });
        auto state = rig.dialogFor(u"/pkg.deb"_s);
        QList<std::tuple<double, qint64, qint64>> seen;
        QObject::connect(state.get(), &UpdateDialogState::progressChanged, state.get(), [&seen, &state] {
            seen.append({state->progress(), state->received(), state->total()});
        });
        UpdateRig::runUpdate(*state);
        // Without this check the loop would pass without having compared anything.
        QVERIFY(!seen.isEmpty());
        for (const auto &[progress, received, total] : seen) {
            QCOMPARE(progress, 0.0);
            QCOMPARE(received, 0);
            QCOMPARE(total, 0);
        }
        QCOMPARE(rig.launches.size(), 1);
        // Both parts must be in the file: 40000 + 40000 = 80000 bytes.
        QCOMPARE(QFileInfo(rig.launches.constFirst().arguments.constFirst()).size(), 80000);
    }

    // A known total is shown as it arrives.
    void knownTotalShowsProgress()
    {
        UpdateRig rig;
        QVERIFY(rig.listening);
        rig.server.route("GET", u"/pkg.deb"_s, FixtureResponse::text(installerPackageBytes()));
        auto state = rig.dialogFor(u"/pkg.deb"_s);
        double last = 0;
        QObject::connect(state.get(), &UpdateDialogState::progressChanged, state.get(), [&last, &state] {
            // Values signalled once the download has ended are left out, so "last" holds the final
            // step of the transfer itself.
            if (state->downloading())
                last = state->progress();
        });
        UpdateRig::runUpdate(*state);
        // 4096 of 4096 bytes give 1.0, shown as 100%. The byte text counts 1024 bytes to the KB,
        // so 4096 becomes 4.00KB. The total is still readable after the run.
        QCOMPARE(last, 1.0);
        QCOMPARE(state->total(), 4096);
        QCOMPARE(state->percentText(), u"100%"_s);
        QCOMPARE(state->bytesText(), u"(4.00KB/4.00KB)"_s);
    }

    // A complete file is handed on again without a second request.
    void completeFileIsReused()
    {
        UpdateRig rig;
        QVERIFY(rig.listening);
        rig.server.route("GET", u"/pkg.deb"_s, FixtureResponse::text(installerPackageBytes()));
        auto state = rig.dialogFor(u"/pkg.deb"_s);
        UpdateRig::runUpdate(*state);
        // The second run finds the finished file of the first, sends no request and goes straight
        // to the start, with the same path.
        UpdateRig::runUpdate(*state);
        QCOMPARE(rig.server.requestsTo(u"/pkg.deb"_s).size(), 1);
        QCOMPARE(rig.launches.size(), 2);
        QCOMPARE(rig.launches.at(1).program, u"xdg-open"_s);
        QCOMPARE(rig.launches.at(1).arguments, rig.launches.at(0).arguments);
    }

    // Closing the dialog leaves the download running; the file is saved, not opened.
    void closingTheDialogKeepsTheDownload()
    {
        UpdateRig rig;
        QVERIFY(rig.listening);
        // The delay keeps the download open long enough for the dialog to be closed in the middle
        // of it.
        rig.server.route("GET", u"/pkg.deb"_s, FixtureResponse::text(installerPackageBytes()).withDelay(100));
        auto state = rig.dialogFor(u"/pkg.deb"_s);
        QSignalSpy finished(state.get(), &UpdateDialogState::downloadFinished);
        // Returns at once, unlike runUpdate, so the test can act while the download runs.
        state->update();
        // Closing before the request has left would test a different case, so the test waits until
        // the server has seen it.
        QTRY_COMPARE(rig.server.requestsTo(u"/pkg.deb"_s).size(), 1);
        state->dialogClosed();
        QTRY_COMPARE(finished.size(), 1);
        // The signal carries the path of the saved file, and the file must really be there.
        QVERIFY(!finished.constFirst().constFirst().toString().isEmpty());
        QVERIFY(QFile::exists(finished.constFirst().constFirst().toString()));
        QVERIFY(rig.launches.isEmpty());
        QCOMPARE(rig.closes, 0);
    }

    // Only an https package address is downloaded; anything else offers the download page.
    void onlyHttpsPackagesAreDownloaded_data()
    {
        QTest::addColumn<QString>("address");
        QTest::addColumn<bool>("loopbackAllowed");
        // The loopback exception is on in this row but the host is not a loopback one, so the
        // exception must not open plain http in general.
        QTest::newRow("plain http") << u"http://example.invalid/tavolen.deb"_s << true;
        // The reverse case: a loopback host with the exception off, as it stands outside the
        // tests.
        QTest::newRow("loopback http in a normal run") << u"http://127.0.0.1:9/tavolen.deb"_s << false;
        QTest::newRow("file address") << u"file:///etc/passwd"_s << true;
        QTest::newRow("not an address") << u"tavolen.deb"_s << true;
    }
    void onlyHttpsPackagesAreDownloaded()
    {
        QFETCH(QString, address);
        QFETCH(bool, loopbackAllowed);
        // Whether the server listens is not checked here, because none of these addresses leads to
        // it.
        UpdateRig rig;
        UpdateManifest m;
        m.version = u"1.2.0"_s;
        m.versionCode = 6;
        m.downloadUrl = u"https://example.invalid/download"_s;
        m.downloadLinuxUrl = address;
        UpdateDialogState::Deps deps = rig.deps().dialog;
        deps.allowLoopbackHttp = loopbackAllowed;
        UpdateDialogState state(m, true, deps);
        // The state was built as a new version, so it is the address alone that takes the update
        // button away.
        QVERIFY(!state.canUpdate());
        // Called all the same: the step must then open the page from the manifest and leave no
        // start and no file behind.
        QCoro::waitFor(state.downloadAndInstall());
        QCOMPARE(rig.opened, QList<QUrl>{QUrl(u"https://example.invalid/download"_s)});
        QVERIFY(rig.launches.isEmpty());
        QVERIFY(filesIn(UpdateDialogState::getInstallerDir()).isEmpty());
    }
};

// The program's own hosts: an environment override must be https or loopback.
class OwnHostsTest : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    // An accepted value replaces the built-in host and loses its trailing slash. A refused one
    // gives the built-in host back, not an empty text. An address in the local network is not
    // loopback, and ftp is refused even on loopback.
    void override_data()
    {
        QTest::addColumn<QString>("value");
        QTest::addColumn<QString>("expected");
        QTest::newRow("https") << u"https://files.example.org/"_s << u"https://files.example.org"_s;
        QTest::newRow("loopback http") << u"http://127.0.0.1:8080"_s << u"http://127.0.0.1:8080"_s;
        QTest::newRow("ipv6 loopback") << u"http://[::1]:8080"_s << u"http://[::1]:8080"_s;
        QTest::newRow("remote http") << u"http://files.example.org"_s << u"https://built.example.org"_s;
        QTest::newRow("lan http") << u"http://192.168.1.2"_s << u"https://built.example.org"_s;
        QTest::newRow("ftp") << u"ftp://127.0.0.1"_s << u"https://built.example.org"_s;
        // Set but empty is a choice of its own and gives no host at all, unlike a variable that is
        // not set.
        QTest::newRow("empty turns it off") << QString() << QString();
    }
    void override()
    {
        QFETCH(QString, value);
        QFETCH(QString, expected);
        // On Unix an empty value leaves the variable set, which the last row depends on.
        qputenv("TAVOLEN_TEST_HOST_OVERRIDE", value.toUtf8());
        const QString resolved = OwnHosts::resolveHost("TAVOLEN_TEST_HOST_OVERRIDE", u"https://built.example.org"_s);
        // Removed before the comparisons, because a failing QCOMPARE returns at once and would
        // leave the variable to the next row.
        qunsetenv("TAVOLEN_TEST_HOST_OVERRIDE");
        QCOMPARE(resolved, expected);
        // With the variable gone the built-in host applies, and it loses its trailing slash like
        // an override.
        QCOMPARE(OwnHosts::resolveHost("TAVOLEN_TEST_HOST_OVERRIDE", u"https://built.example.org/"_s),
                 u"https://built.example.org"_s);
    }
};

TEST_CLASS(UpdateCheckTest);
TEST_CLASS(OwnHostsTest);
#include "tst_update.moc"
