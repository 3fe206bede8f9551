#include "core/db/databaseservice.h"
#include "core/http/httpclientfactory.h"
#include "core/http/useragentservice.h"
#include "core/i18n/languageservice.h"
#include "core/i18n/translate.h"
#include "core/registry/serviceregistry.h"
#include "core/settings/settingservice.h"
#include "drivers/builtin/builtindrivers.h"
#include "drivers/files/wedavdriver.h"
#include "drivers/music/subsonicdriver.h"
#include "library/driver/drivermanager.h"
#include "library/records/librarytype.h"
#include "library/store/libraryrepository.h"
#include "library/store/librarystore.h"
#include "pages/home/files/filehomectr.h"
#include "homerig.h"
#include "support/fakealistserver.h"
#include "support/fakesubsonicserver.h"
#include "support/fixtureserver.h"
#include "support/loopbackport.h"
#include "support/tempxdg.h"
#include "support/testregistry.h"
#include "support/webdavfixture.h"

#include <QCoroTask>
#include <QDir>
#include <QFile>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>

using namespace Qt::StringLiterals;

namespace {

const QString kUser = u"walker"_s;
const QString kPassword = u"Pa55 word"_s;
constexpr int kShortTimeoutMs = 400;

// The peer a case talks to, and how it fails.
struct Peer
{
    std::unique_ptr<WebDavFixture> dav;
    std::unique_ptr<FakeAlistServer> alist;
    std::unique_ptr<FakeSubsonicServer> subsonic;
    std::unique_ptr<FixtureServer> plain;
    QTemporaryDir tree;
    QString url;
};

// Everything adding a library and opening its folder tab needs, with the user's language Chinese.
struct FailureRig : HomeRig
{
    LanguageService language{nullptr};
    LibraryStore store{LibraryStore::Deps{&database, &settings, &drivers}};

    FailureRig()
        : HomeRig(true)
    {
        language.setLanguage(u"zh_CN"_s);
    }

    // The drivers of `library` give up after a short silence (the cache hands the same driver to
    // the store and the tab).
    void shortenTimeouts(const LibraryBean &library)
    {
        std::shared_ptr<BaseDriver> d = drivers.getDriver(library);
        if (auto dav = std::dynamic_pointer_cast<WedavDriver>(d))
            dav->setTimeoutMs(kShortTimeoutMs);
        if (auto music = std::dynamic_pointer_cast<SubsonicDriver>(d))
            music->setRequestTimeout(kShortTimeoutMs);
    }

    HomeTabDeps tabDeps() { return HomeTabDeps{&database, &settings, &drivers, &registry, {}, {}, {}}; }
};

int typeOf(const QString &kind)
{
    if (kind == u"webdav"_s)
        return LibraryType::Webdav;
    if (kind == u"alist"_s)
        return LibraryType::Alist;
    if (kind == u"subsonic"_s)
        return LibraryType::Subsonic;
    return LibraryType::Local;
}

// Starts the peer of `kind` failing by `failure`; false with `error` set when it cannot start.
bool startPeer(Peer &peer, const QString &kind, const QString &failure, QString *error)
{
    if (failure == u"down"_s) {
        const quint16 closed = freeLoopbackPort();
        peer.url = u"http://127.0.0.1:"_s + QString::number(closed);
        return closed != 0;
    }
    if (failure == u"missing"_s) {
        peer.url = peer.tree.path() + u"/gone away"_s;
        return true;
    }
    if (failure == u"time-out"_s || failure == u"html"_s || failure == u"empty"_s) {
        peer.plain = std::make_unique<FixtureServer>();
        FixtureResponse answer = FixtureResponse::empty(200);
        if (failure == u"time-out"_s)
            answer.hang = true; // takes the connection and never answers
        else if (failure == u"html"_s)
            answer = FixtureResponse::text("<!doctype html><html><body><h1>Welcome to nginx!</h1></body></html>")
                         .withHeader("Content-Type", "text/html");
        peer.plain->route("*", u"/*"_s, answer);
        if (!peer.plain->listen()) {
            *error = u"the plain server does not listen"_s;
            return false;
        }
        peer.url = peer.plain->baseUrl();
        return true;
    }
    // A wrong password against the real peer.
    if (kind == u"webdav"_s) {
        QFile file(peer.tree.filePath(u"clip.mkv"_s));
        if (!file.open(QIODevice::WriteOnly) || file.write("mkv") != 3) {
            *error = u"the tree is not written"_s;
            return false;
        }
        peer.dav = std::make_unique<WebDavFixture>(WebDavFixture::Server::Rclone);
        if (!peer.dav->start(peer.tree.path(), kUser, kPassword, error))
            return false;
        peer.url = peer.dav->url();
        return true;
    }
    if (kind == u"alist"_s) {
        peer.alist = std::make_unique<FakeAlistServer>();
        peer.alist->addUser(kUser, kPassword, u"alist-token-1"_s);
        peer.alist->addFile(u"/clip.mkv"_s, "mkv");
        if (!peer.alist->start()) {
            *error = u"the AList fake does not listen"_s;
            return false;
        }
        peer.url = peer.alist->baseUrl();
        return true;
    }
    peer.subsonic = std::make_unique<FakeSubsonicServer>(FakeSubsonicServer::Flavor::Subsonic);
    if (!peer.subsonic->start()) {
        *error = u"the Subsonic fake does not listen"_s;
        return false;
    }
    peer.subsonic->addUser(kUser, kPassword, u"u-walker"_s, u"nd.token.walker"_s);
    peer.url = peer.subsonic->baseUrl();
    return true;
}

// Waits for the folder tab's first listing.
bool openFolderTab(FileHomeCtr &ctr)
{
    QSignalSpy loaded(&ctr, &FileHomeCtr::folderLoaded);
    ctr.loadLibraries();
    return !loaded.isEmpty() || loaded.wait(15000);
}

} // namespace

// What the user reads when adding a library or opening its folder fails, against real peers
// (rclone) and the in-tree fakes: one text per cause, in the user's language, naming the host where
// it could not be reached or understood; never the server's body, a transport's English text or a
// code.
class FailureTextsTest : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    void eachCauseHasItsText_data()
    {
        QTest::addColumn<QString>("kind");
        QTest::addColumn<QString>("failure");
        // The translation key of the text; its {host} is the peer's host and port, its {n} the
        // folder named.
        QTest::addColumn<QString>("key");
        // Whether the folder tab lists this kind (music libraries have no folder tab).
        QTest::addColumn<bool>("browsed");
        const auto row = [](const char *name, const QString &kind, const QString &failure, const QString &key,
                            bool browsed) { QTest::newRow(name) << kind << failure << key << browsed; };
        row("rclone: wrong password", u"webdav"_s, u"password"_s, u"login_rejected"_s, true);
        row("AList: wrong password", u"alist"_s, u"password"_s, u"login_rejected"_s, true);
        row("Subsonic: wrong password", u"subsonic"_s, u"password"_s, u"login_rejected"_s, false);
        row("WebDAV: peer down", u"webdav"_s, u"down"_s, u"server_unreachable"_s, true);
        row("AList: peer down", u"alist"_s, u"down"_s, u"server_unreachable"_s, true);
        row("Subsonic: peer down", u"subsonic"_s, u"down"_s, u"server_unreachable"_s, false);
        row("WebDAV: time-out", u"webdav"_s, u"time-out"_s, u"server_unreachable"_s, true);
        row("Subsonic: time-out", u"subsonic"_s, u"time-out"_s, u"server_unreachable"_s, false);
        row("WebDAV: HTML answer", u"webdav"_s, u"html"_s, u"server_answer_unreadable"_s, true);
        row("AList: HTML answer", u"alist"_s, u"html"_s, u"server_answer_unreadable"_s, true);
        row("Subsonic: HTML answer", u"subsonic"_s, u"html"_s, u"server_answer_unreadable"_s, false);
        row("WebDAV: 200 with nothing", u"webdav"_s, u"empty"_s, u"server_answer_unreadable"_s, true);
        row("AList: 200 with nothing", u"alist"_s, u"empty"_s, u"server_answer_unreadable"_s, true);
        row("Subsonic: 200 with nothing", u"subsonic"_s, u"empty"_s, u"server_answer_unreadable"_s, false);
        row("local: missing folder", u"local"_s, u"missing"_s, u"dir_not_exist"_s, true);
    }
    void eachCauseHasItsText()
    {
        QFETCH(QString, kind);
        QFETCH(QString, failure);
        QFETCH(QString, key);
        QFETCH(bool, browsed);
        Peer peer;
        QString error;
        QVERIFY2(startPeer(peer, kind, failure, &error), qPrintable(error));
        FailureRig rig;
        const bool local = kind == u"local"_s;
        const QString host = failureHost(peer.url);

        LibraryBean record;
        record.type = typeOf(kind);
        record.url = peer.url;
        if (!local) {
            record.account = kUser;
            record.password = failure == u"password"_s ? u"wrong"_s : kPassword;
        }
        LibraryForm form;
        form.name = u"Shelf"_s;
        form.address = record.urlText();
        form.account = record.accountText();
        form.password = record.passwordText();
        if (failure == u"time-out"_s)
            rig.shortenTimeouts(record);

        // Adding it is refused with the text of the cause.
        const LibrarySaveOutcome added = QCoro::waitFor(rig.store.save(record, form));
        QVERIFY(!added.ok);
        const QString addText = translate(key, {{u"host"_s, host}, {u"n"_s, peer.url}});
        QCOMPARE(added.message, addText);
        LibraryRepository repository(rig.database, &rig.settings);
        QVERIFY(QCoro::waitFor(repository.getAllLibraries()).value().isEmpty());
        if (key != u"login_rejected"_s)
            QVERIFY2(added.message.contains(local ? peer.url : host), qPrintable(added.message));
        QString rest = added.message;
        rest.remove(host);
        rest.remove(peer.url);
        for (const QString &raw : {u"401"_s, u"-1"_s, u"<"_s, u"{"_s, u"nginx"_s, u"refused"_s, u"timed out"_s,
                                   u"Wrong username"_s, u"password is incorrect"_s, u"http"_s})
            QVERIFY2(!rest.contains(raw, Qt::CaseInsensitive), qPrintable(added.message));

        if (!browsed)
            return;
        // A library stored earlier (the folder removed, the password changed, the server gone
        // since) shows the same cause where the folder would be.
        record.name = u"Shelf"_s;
        record.isMain = 1;
        const LibraryBean stored = QCoro::waitFor(repository.insertLibrary(record)).value();
        if (failure == u"time-out"_s)
            rig.shortenTimeouts(stored);
        FileHomeCtr ctr(rig.tabDeps());
        QVERIFY(openFolderTab(ctr));
        QCOMPARE(ctr.listState().status, KStatusType::ERROR);
        // The tab opens the library's root.
        QCOMPARE(ctr.listState().errorMessage, translate(key, {{u"host"_s, host}, {u"n"_s, u"/"_s}}));
    }

    // The texts in Chinese, as the user reads them: one for each cause.
    void theTextsDiffer()
    {
        LanguageService language{nullptr};
        language.setLanguage(u"zh_CN"_s);
        const QString host = u"127.0.0.1:5005"_s;
        const QStringList texts{
            userFailureText(FailureCause::Rejected, -1, u"login_fail,{\"status\":\"failed\"}"_s,
                            FailureStage::Availability, host),
            userFailureText(FailureCause::Unreachable, -1, u"Connection refused"_s, FailureStage::Browse, host),
            userFailureText(FailureCause::BadAnswer, 0, u"<html>"_s, FailureStage::Browse, host),
            userFailureText(FailureCause::Missing, -1, translate(u"dir_not_exist"_s, {{u"n"_s, u"/films/"_s}}),
                            FailureStage::Browse, host),
            userFailureText(FailureCause::ServerError, 500, u"Internal Server Error"_s, FailureStage::Browse, host),
            userFailureText(FailureCause::Unknown, -1, u"no WebDAV client"_s, FailureStage::Browse, host),
        };
        QCOMPARE(texts, (QStringList{u"登录失败：账号或密码错误"_s, u"服务器不可用：无法连接 127.0.0.1:5005"_s,
                                     u"服务器不可用：127.0.0.1:5005 的应答无法识别"_s, u"目录不存在: /films/"_s,
                                     u"服务器异常"_s, u"查询资源库失败"_s}));
    }
};

TEST_CLASS(FailureTextsTest);

#include "tst_failuretexts.moc"
