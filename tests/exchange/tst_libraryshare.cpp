/*
 * Runs the export and import dialog states through whole flows and checks toasts, signals, written
 * text and stored libraries. ShareRig owns the database, store, HTTP factory, fake pickers and
 * loopback server, and hands pointers to them to a dialog state through deps(). An export test
 * fills the store, loads the list, then reads back the clipboard or file. An import test sets a
 * data source and passes the state to importOnce, which waits for either an import run or a toast.
 * The rig has to be built before a state and outlive it, since the state works on the rig's
 * members.
 */
#include "core/db/databaseservice.h"
#include "core/http/httpclientfactory.h"
#include "core/i18n/languageservice.h"
#include "core/settings/settingservice.h"
#include "exchange/libraryshare/libraryexportdialogstate.h"
#include "exchange/libraryshare/libraryimportdialogstate.h"
#include "exchange/share/librarysharetext.h"
#include "exchange/share/sharecipher.h"
#include "library/driver/drivermanager.h"
#include "library/records/librarytype.h"
#include "library/store/libraryrepository.h"
#include "library/store/librarystore.h"
#include "sharetools.h"
#include "support/alwaysupdriver.h"
#include "support/fixtureserver.h"
#include "support/keyringlessdatabase.h"
#include "support/tempxdg.h"
#include "support/testregistry.h"
#include "ui/shell/toastservice.h"

#include <QClipboard>
#include <QFile>
#include <QGuiApplication>
#include <QJsonDocument>
#include <QPointer>
#include <QRegularExpression>
#include <QSignalSpy>
#include <QTcpSocket>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>

#include <memory>

using namespace Qt::StringLiterals;

namespace {

// Pickers that answer with the paths a test puts in, on a later turn; none when it put none.
class ShareFakePickers : public FilePickers
{
public:
    using FilePickers::FilePickers;
    // Logs the request as "open:" plus the extensions, so a test can check both that a picker was
    // opened and what it was asked for.
    void pickFilesByExtension(const QStringList &extensions, PathsDone done) override
    {
        asked << u"open:"_s + extensions.join(u',');
        answer(std::move(done));
    }
    // Title and proposed name are joined with '|' in one log entry, which lets exportToFile match
    // both with a single pattern.
    void chooseSavePath(const QString &title, const QString &proposedName, PathsDone done) override
    {
        asked << u"save:"_s + title + u'|' + proposedName;
        answer(std::move(done));
    }
    QStringList asked;
    // Unset stands for a cancelled picker, while an empty string is an answer whose path is empty;
    // pickFile tests both. The value is not used up by an answer, so it holds for later pickers
    // until a test changes it.
    std::optional<QString> nextPath;

private:
    void answer(PathsDone done)
    {
        // Copied now rather than read in the timer, so a test that changes nextPath right after
        // the call does not alter the answer already under way.
        const std::optional<QString> path = nextPath;
        // A zero timer delivers the answer from the event loop, so the caller has returned before
        // done runs. With this as context, a pending answer is dropped when the pickers are
        // destroyed first.
        QTimer::singleShot(0, this, [done = std::move(done), path] {
            if (path)
                done(QStringList{*path});
            else
                done(std::nullopt);
        });
    }
};

// Member order matters: settings, database and drivers come before the store and the HTTP factory
// that take their addresses, and members are destroyed in reverse, so those users go first.
struct ShareRig
{
    TempXdg xdg;
    SettingService settings;
    LanguageService language{nullptr};
    DatabaseService database{keyringlessDatabase()};
    DriverManager drivers;
    ToastService toast;
    LibraryStore store{LibraryStore::Deps{&database, &settings, &drivers}};
    HttpClientFactory http{&settings};
    ShareFakePickers pickers;
    FixtureServer server;
    QStringList toasts;

    ShareRig()
    {
        // The tests compare toasts with literal Chinese texts, so the language is fixed here
        // instead of following the machine's locale.
        language.setLanguage(u"zh_CN"_s);
        // Waited for before anything else, because add() and stored() go straight to the database.
        QCoro::waitFor(database.init());
        // All type codes get the same test driver, so a library of whichever type a test adds has
        // a driver registered.
        for (int t : LibraryType::codes())
            drivers.registerDriver(t, [](DriverContext c) { return std::make_shared<AlwaysUpDriver>(std::move(c)); });
        // Toasts are kept in the order they were raised; tests often compare the whole list, which
        // also catches an extra or repeated toast.
        QObject::connect(&toast, &ToastService::toastRequested, &toast, [this](const QString &m) { toasts << m; });
        server.listen();
    }

    // Fills the struct with plain pointers to the rig's members, so the result must not be used
    // after the rig is gone.
    LibraryShareDeps deps()
    {
        LibraryShareDeps d;
        d.library.database = &database;
        d.library.settings = &settings;
        d.library.store = &store;
        d.library.drivers = &drivers;
        d.library.toast = &toast;
        d.http = &http;
        d.pickers = &pickers;
        // Short enough that the link rows which stall or get no answer fail well inside the 20000
        // ms importOnce is ready to wait.
        d.fetchTimeoutMs = 1500;
        return d;
    }

    // Inserts through the repository, bypassing store and dialogs, and returns the bean that
    // insertLibrary gives back. importBesideAnEmbyLibrary relies on its id to find the same row
    // later.
    LibraryBean add(int type, const QString &name, const QString &url, const QString &account = {},
                    const QString &password = {})
    {
        LibraryBean l;
        l.type = type;
        l.name = name;
        l.url = url;
        l.account = account;
        l.password = password;
        LibraryRepository repository(database, &settings);
        return QCoro::waitFor(repository.insertLibrary(l)).value();
    }

    // Reads through a fresh repository, so checks see what is in the database and not what a
    // dialog or the store holds.
    QList<LibraryBean> stored()
    {
        LibraryRepository repository(database, nullptr);
        return QCoro::waitFor(repository.getAllLibraries()).value();
    }
};

// Must stay above kTwoEntries: globals in one source file are initialised in the order of
// definition, and the text below is encrypted with this key.
const QByteArray kDefaultKey = SettingService::defaultLibraryShareKey().toUtf8();

// Fields not set here keep the bean's defaults; the tests need no more than type, name and
// address.
LibraryShareBean shareEntry(int type, const QString &name, const QString &url)
{
    LibraryShareBean b;
    b.type = type;
    b.name = name;
    b.url = url;
    return b;
}

// A share text of two entries, types 1 and 4 in that order, encrypted with the default key and an
// empty password. The second name is not ASCII, so importPasted also checks that such text
// survives the round trip.
const QString kTwoEntries = *LibraryShareText::write({shareEntry(1, u"CMS"_s, u"http://cms.example/api"_s),
                                                      shareEntry(4, u"直播"_s, u"http://iptv.example/a.m3u"_s)},
                                                     {}, kDefaultKey);

// Runs an import and answers its run (none when the dialog stopped with a toast).
LibraryImportRun *importOnce(LibraryImportDialogState &state, ShareRig &rig)
{
    // Both spies are attached before importData() so that a signal raised during the call itself
    // is counted too.
    QSignalSpy ready(&state, &LibraryImportSource::importReady);
    QSignalSpy closed(&state, &LibraryImportDialogState::closeRequested);
    // Toasts from earlier steps may still be in the list, so only growth beyond this count is
    // taken as a failure.
    const qsizetype toastsBefore = rig.toasts.size();
    state.importData();
    // Waits for whichever comes first, a run or a new toast; after 20 seconds without either the
    // answer is null, as for a failure.
    if (!QTest::qWaitFor([&] { return ready.size() > 0 || rig.toasts.size() > toastsBefore; }, 20000))
        return nullptr;
    if (ready.isEmpty()) {
        // A toast ends the attempt: the dialog stays.
        if (closed.size() != 0)
            qWarning("closed after a failure");
        return nullptr;
    }
    // By the time a run is seen the dialog must have asked to close exactly once.
    if (closed.size() != 1)
        qWarning("not closed before the progress");
    // The caller becomes responsible for the run: tests that never start it hold it in a
    // unique_ptr, while a started run deletes itself when it ends.
    return ready.first().first().value<LibraryImportRun *>();
}

} // namespace

// The export and import dialogs' states against the library store, a loopback server for links
// and pickers that answer with the test's paths.
class LibraryShareDialogTest : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    // First a store with just a Jellyfin library, where the list is empty and both exports stop
    // with a toast, then a mix of types where part of the list is exported.
    void exportOffersOnlyShareableTypes()
    {
        ShareRig rig;
        rig.add(LibraryType::Jellyfin, u"jf"_s, u"http://jf.example"_s, u"u"_s, u"p"_s);
        {
            LibraryExportDialogState state(rig.deps());
            state.loadLibraries();
            QTRY_VERIFY(state.loaded());
            QVERIFY(state.shareEntries().isEmpty());
            state.exportToClipboard();
            state.exportToFile();
            QCOMPARE(rig.toasts, (QStringList{u"暂无选中资源库导出"_s, u"暂无选中资源库导出"_s}));
            // The empty selection is noticed before a save path is asked for.
            QVERIFY(rig.pickers.asked.isEmpty());
        }
        rig.add(LibraryType::GdMusic, u"gd"_s, u"http://gd.example"_s);
        rig.add(LibraryType::Emby, u"emby"_s, u"http://emby.example"_s, u"u"_s, u"p"_s);
        rig.add(LibraryType::AppleCms, u"cms"_s, u"http://cms.example"_s, u"secret-user"_s, u"secret-pass"_s);
        rig.add(LibraryType::Iptv, u"iptv"_s, u"http://iptv.example/a.m3u"_s);
        rig.toasts.clear();
        LibraryExportDialogState state(rig.deps());
        QSignalSpy closed(&state, &LibraryExportDialogState::closeRequested);
        state.loadLibraries();
        QTRY_VERIFY(state.loaded());
        QList<int> types;
        for (const LibraryShareBean &e : state.shareEntries()) {
            types << e.type;
            QVERIFY(e.selected);
        }
        // Insertion order with Jellyfin and Emby left out: GdMusic is 9, AppleCms 1 and Iptv 4.
        QCOMPARE(types, (QList<int>{9, 1, 4}));
        QCOMPARE(state.entriesForView().size(), 3);
        // Entries exist now but none is selected, which has to give the same toasts as the empty
        // list above.
        state.notSelectAll();
        state.exportToClipboard();
        state.exportToFile();
        QCOMPARE(rig.toasts, (QStringList{u"暂无选中资源库导出"_s, u"暂无选中资源库导出"_s}));
        // Selecting all and then toggling index 0 drops the GdMusic entry, so types 1 and 4 remain
        // for the export.
        state.selectAll();
        state.toggle(0);
        // Emptied first so that text left by an earlier copy cannot pass for this export.
        QGuiApplication::clipboard()->clear();
        state.exportToClipboard();
        QTRY_COMPARE(closed.size(), 1);
        QCOMPARE(rig.toasts.last(), u"导出资源库已写入剪贴板"_s);
        const QString text = QGuiApplication::clipboard()->text();
        QVERIFY(text.startsWith(u"Tavolen_"_s));
        // Decrypted through the test tools rather than the import code, so a mistake shared by
        // writer and reader would not go unnoticed. The counter block for an empty password
        // matches the export, where none was set.
        const QByteArray plain = ShareTools::unpad(ShareTools::decryptWithCli(text, kDefaultKey,
                                                                              ShareCipher::counterBlock({})));
        // Compared as exact text, which fixes key order and the explicit null of user_agent. It
        // also shows that the account and password stored with the cms library are not in the
        // share.
        QCOMPARE(QString::fromUtf8(plain),
                 u"[{\"type\":1,\"name\":\"cms\",\"url\":\"http://cms.example\",\"is_main\":1,\"is_search\":1,"
                 "\"is_adult\":0,\"user_agent\":null},{\"type\":4,\"name\":\"iptv\",\"url\":"
                 "\"http://iptv.example/a.m3u\",\"is_main\":1,\"is_search\":1,\"is_adult\":0,\"user_agent\":null}]"_s);
    }

    // Goes through a cancelled picker, two successful saves and several refused encryptions on the
    // same dialog state.
    void exportToFile()
    {
        ShareRig rig;
        rig.add(LibraryType::Iptv, u"iptv"_s, u"http://iptv.example/a.m3u"_s);
        QTemporaryDir dir;
        LibraryExportDialogState state(rig.deps());
        QSignalSpy closed(&state, &LibraryExportDialogState::closeRequested);
        QSignalSpy written(&state, &LibraryExportDialogState::fileExported);
        state.loadLibraries();
        QTRY_VERIFY(state.loaded());
        // The spaces are deliberate: the file is later compared with a text encrypted under "abc",
        // so the state has to trim the password.
        state.setPassword(u" abc  "_s);
        // Cancelled: nothing written, nothing shown, the dialog stays.
        state.exportToFile();
        QTRY_COMPARE(rig.pickers.asked.size(), 1);
        // The picker answers on a later turn, so the checks that nothing happened have to wait
        // until the state is idle again.
        QTRY_VERIFY(!state.busy());
        QVERIFY(rig.toasts.isEmpty());
        const QString asked = rig.pickers.asked.first();
        // The proposed name holds 13 digits that differ between runs, so it is matched by pattern.
        QVERIFY2(
            QRegularExpression(u"^save:请选择保存位置:\\|Tavolen_share_[0-9]{13}\\.txt$"_s).match(asked).hasMatch(),
            qPrintable(asked));
        // Chosen: the text without a line break at the end, twice in a row.
        for (const QString &name : {u"one.txt"_s, u"two.txt"_s}) {
            const QString path = dir.filePath(name);
            rig.pickers.nextPath = path;
            state.exportToFile();
            // The guard keeps last() from being called on an empty list while the first export is
            // still running; the second pass waits until the newest path is two.txt.
            QTRY_COMPARE(written.size() > 0 ? written.last().first().toString() : QString(), path);
            QCOMPARE(rig.toasts.last(), u"文件导出成功"_s + path);
            QFile file(path);
            QVERIFY(file.open(QIODevice::ReadOnly));
            const QByteArray content = file.readAll();
            QVERIFY(!content.endsWith('\n'));
            // Comparing with a second encryption works because the same entries, password and key
            // give the same text.
            QCOMPARE(QString::fromUtf8(content), *LibraryShareText::write(state.shareEntries(), u"abc"_s, kDefaultKey));
        }
        // Unlike the clipboard export, a file export leaves the dialog open, which is why the loop
        // could save twice.
        QCOMPARE(closed.size(), 0);
        // A password the cipher refuses: nothing written.
        rig.pickers.asked.clear();
        // These 17 characters are all letters and digits, so it is not the character set that gets
        // this password refused.
        state.setPassword(u"Ab8uHd8wLb8oCs6rF"_s);
        state.exportToFile();
        QTRY_COMPARE(rig.toasts.last(), u"数据加密失败，密码仅支持字母数字，请检查"_s);
        // One character outside letters and digits, tried through the clipboard so that both
        // export paths are seen to report the failure.
        state.setPassword(u"中"_s);
        rig.toasts.clear();
        state.exportToClipboard();
        QTRY_COMPARE(rig.toasts, QStringList{u"数据加密失败，密码仅支持字母数字，请检查"_s});
        // The log was cleared before the refused file export, so its emptiness shows that
        // encryption comes before the save picker.
        QVERIFY(rig.pickers.asked.isEmpty());
        // A share key setting that is not 32 bytes fails the same way.
        state.setPassword({});
        rig.settings.saveLibraryShareKey(u"short"_s);
        rig.toasts.clear();
        state.exportToClipboard();
        QTRY_COMPARE(rig.toasts, QStringList{u"数据加密失败，密码仅支持字母数字，请检查"_s});
        QCOMPARE(closed.size(), 0);
    }

    // An empty toast column marks a row that must import; entries is then the expected count and
    // is not looked at in the failing rows.
    void importPasted_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<QString>("password");
        QTest::addColumn<QString>("toast");
        QTest::addColumn<int>("entries");
        QTest::newRow("with a trailing line break") << kTwoEntries + u"\n"_s << QString() << QString() << 2;
        QTest::newRow("empty") << u"  \n"_s << QString() << u"请输入数据源"_s << 0;
        // The prefix "Tavolen_" is 8 characters long, so mid(8) keeps the encrypted part intact
        // and only the case of the prefix differs.
        QTest::newRow("prefix in lower case")
            << u"tavolen_"_s + kTwoEntries.mid(8) << QString() << u"导入数据不合法，请检查"_s << 0;
        // Position 30 lies beyond the prefix, so the text passes the prefix check and fails at
        // decryption instead. A break at the end is accepted, as the first row shows.
        QTest::newRow("line break inside")
            << kTwoEntries.left(30) + u"\n"_s + kTwoEntries.mid(30) << QString() << u"数据解密失败，请检查"_s << 0;
        QTest::newRow("wrong password") << kTwoEntries << u"abc"_s << u"数据解密失败，请检查"_s << 0;
        QTest::newRow("17 characters") << kTwoEntries << u"Ab8uHd8wLb8oCs6rF"_s << u"数据解密失败，请检查"_s << 0;
        // Decrypts to valid JSON that is not an array, which counts as a successful import of zero
        // entries and raises no toast.
        QTest::newRow("an object") << u"Tavolen_"_s + *ShareCipher::encryptShareText(u"{\"type\":1}"_s, {}, kDefaultKey)
                                   << QString() << QString() << 0;
        // The first entry has a numeric type, but the string type in the second makes the whole
        // text invalid and no run is made.
        QTest::newRow("type as text")
            << u"Tavolen_"_s
                   + *ShareCipher::encryptShareText(u"[{\"type\":4,\"url\":\"http://x\"},{\"type\":\"1\"}]"_s, {},
                                                    kDefaultKey)
            << QString() << u"导入数据不合法，请检查"_s << 0;
    }
    void importPasted()
    {
        QFETCH(QString, text);
        QFETCH(QString, password);
        QFETCH(QString, toast);
        QFETCH(int, entries);
        ShareRig rig;
        LibraryImportDialogState state(rig.deps());
        state.setDataSource(text);
        state.setPassword(password);
        // The run is never started here, so the unique_ptr has to free it.
        std::unique_ptr<LibraryImportRun> run(importOnce(state, rig));
        if (!toast.isEmpty()) {
            QVERIFY(!run);
            QCOMPARE(rig.toasts, QStringList{toast});
            // The dialog keeps what was typed; nothing is stored.
            QCOMPARE(state.dataSource(), text);
            QVERIFY(rig.stored().isEmpty());
            return;
        }
        QVERIFY(run);
        QVERIFY(rig.toasts.isEmpty());
        QCOMPARE(run->entries().size(), entries);
        if (entries) {
            QCOMPARE(run->entries().at(1).name, u"直播"_s);
            // Null rather than empty: a shared entry brings no account at all.
            QVERIFY(run->entries().at(1).account.isNull());
        }
    }

    // Another share key does not read texts of the default one.
    void importWithAnotherKey()
    {
        ShareRig rig;
        // This key has 32 characters, so its length is acceptable and the failure comes from the
        // key being a different one.
        rig.settings.saveLibraryShareKey(u"Zz7dNe2xQa9TfRm4Lw8ZbVc3Hs6JgU1y"_s);
        LibraryImportDialogState state(rig.deps());
        state.setDataSource(kTwoEntries);
        QVERIFY(!importOnce(state, rig));
        QCOMPARE(rig.toasts, QStringList{u"数据解密失败，请检查"_s});
    }

    // The toast column holds the start of the expected message. When it ends in ", " a reason must
    // follow, and importLinks checks that something does.
    void importLinks_data()
    {
        QTest::addColumn<FixtureResponse>("answer");
        QTest::addColumn<QString>("toast");
        const QByteArray body = kTwoEntries.toUtf8();
        QTest::newRow("200 text/plain") << FixtureResponse::text(body) << QString();
        QTest::newRow("200 application/json") << FixtureResponse::json(body) << QString();
        QTest::newRow("200 with a line break") << FixtureResponse::text(body + "\r\n") << QString();
        // A success status without a body has its own message, with the code directly after the
        // comma, so no further reason is demanded.
        QTest::newRow("204") << FixtureResponse::empty(204) << u"数据获取失败,204"_s;
        // The fetch itself succeeds; the page is turned down afterwards by the same check that
        // refuses a pasted text without the prefix.
        QTest::newRow("200 HTML") << [] {
            FixtureResponse r = FixtureResponse::empty(200);
            r.body = "<html><body>hello</body></html>";
            r.withHeader("Content-Type", "text/html");
            return r;
        }() << u"导入数据不合法，请检查"_s;
        QTest::newRow("body cut short") << FixtureResponse::text(body).cutOff(FixtureResponse::Cut::ShortBody)
                                        << u"数据获取失败, "_s;
        // Headers arrive and then nothing more, so this row ends through the fetch timeout set in
        // ShareRig::deps().
        QTest::newRow("stall") << FixtureResponse::text(body).cutOff(FixtureResponse::Cut::StallAfterHeaders)
                               << u"数据获取失败, "_s;
        QTest::newRow("no answer") << [] {
            FixtureResponse r;
            r.hang = true;
            return r;
        }() << u"数据获取失败, "_s;
        // A body of finite size above the 4 MiB limit; importLinkTooLarge covers one without an
        // end.
        QTest::newRow("5 MiB") << FixtureResponse::text(QByteArray(5 * 1024 * 1024, 'A')) << u"数据获取失败, "_s;
    }
    void importLinks()
    {
        QFETCH(FixtureResponse, answer);
        QFETCH(QString, toast);
        ShareRig rig;
        rig.server.route("GET", u"/share.txt"_s, answer);
        LibraryImportDialogState state(rig.deps());
        state.setDataSource(rig.server.url(u"/share.txt"_s).toString());
        std::unique_ptr<LibraryImportRun> run(importOnce(state, rig));
        // Exactly one request, in the failing rows as well: a failed fetch is not repeated.
        QCOMPARE(rig.server.requestsTo(u"/share.txt"_s).size(), 1);
        if (toast.isEmpty()) {
            QVERIFY(run);
            QCOMPARE(run->entries().size(), 2);
            return;
        }
        QVERIFY(!run);
        QCOMPARE(rig.toasts.size(), 1);
        QVERIFY2(rig.toasts.first().startsWith(toast), qPrintable(rig.toasts.first()));
        if (toast.endsWith(u", "_s))
            QVERIFY2(rig.toasts.first().size() > toast.size(), "the reason is missing");
    }

    // An error status: the reason names the status and the address without its secret values.
    void importLinkErrorStatus()
    {
        ShareRig rig;
        rig.server.route("GET", u"/gone"_s, FixtureResponse::text("missing", 404));
        LibraryImportDialogState state(rig.deps());
        // The query carries a token so that the toast, which includes the reason for the failure,
        // can be searched for its value.
        state.setDataSource(rig.server.url(u"/gone"_s).toString() + u"?token=tok-secret-1&name=a"_s);
        QVERIFY(!importOnce(state, rig));
        QCOMPARE(rig.toasts.size(), 1);
        const QString shown = rig.toasts.first();
        QVERIFY2(shown.startsWith(u"数据获取失败, "_s) && shown.contains(u"404"_s), qPrintable(shown));
        QVERIFY2(!shown.contains(u"tok-secret-1"_s), qPrintable(shown));
    }

    // A body that never ends: the transfer stops once it passes 4 MiB.
    void importLinkTooLarge()
    {
        ShareRig rig;
        // Shared with the server's handlers, which may outlive this frame's locals.
        const auto sent = std::make_shared<qint64>(0);
        const auto stopped = std::make_shared<bool>(false);
        rig.server.streamRoute("GET", u"/endless"_s, [sent, stopped](const FixtureRequest &, QTcpSocket *socket) {
            // Chunked encoding announces no total length, so the client can notice the size only
            // by counting what arrives.
            socket->write("HTTP/1.1 200 OK\r\nContent-Type: text/plain\r\nTransfer-Encoding: chunked\r\n\r\n");
            // As a child of the socket the timer is deleted with it and cannot fire on a dead
            // connection.
            auto *pump = new QTimer(socket);
            pump->setInterval(1);
            QObject::connect(pump, &QTimer::timeout, socket, [socket, sent, stopped, pump] {
                // The 256 MiB bound ends the stream even if the client never hangs up, so a
                // failing test does not send forever.
                if (socket->state() != QAbstractSocket::ConnectedState || *sent >= 256 * 1024 * 1024) {
                    *stopped = true;
                    pump->stop();
                    return;
                }
                // Skips a tick while more than 1 MiB waits in the socket, so that sent stays close
                // to what the network took instead of growing with the local buffer.
                if (socket->bytesToWrite() > 1024 * 1024)
                    return;
                const QByteArray piece(256 * 1024, 'A');
                // A chunk is its size in hexadecimal, a line break, the data and another line
                // break; 256 KiB is written as 40000. The closing zero-size chunk is never sent.
                socket->write(QByteArray::number(piece.size(), 16) + "\r\n" + piece + "\r\n");
                *sent += piece.size();
            });
            // The timer may not get another tick once the socket is gone, so the disconnect sets
            // the flag as well.
            QObject::connect(socket, &QTcpSocket::disconnected, socket, [stopped] { *stopped = true; });
            pump->start();
        });
        LibraryImportDialogState state(rig.deps());
        state.setDataSource(rig.server.url(u"/endless"_s).toString());
        QVERIFY(!importOnce(state, rig));
        QCOMPARE(rig.toasts.size(), 1);
        QVERIFY2(rig.toasts.first().startsWith(u"数据获取失败, "_s), qPrintable(rig.toasts.first()));
        // The toast can appear before the server notices the hang-up; sent is read after this wait
        // because it may grow until then.
        QTRY_VERIFY(*stopped);
        // What the server got out before the client hung up: the cap and what the buffers held.
        QVERIFY2(*sent < 24 * 1024 * 1024, qPrintable(QString::number(*sent)));
    }

    // The link goes out with no header of a library request made to the same host before.
    void importLinkCarriesNoCredentials()
    {
        ShareRig rig;
        // The cookie is set for path "/", which covers /share.txt on the same host, so a cookie
        // kept from this reply would show up on the link request.
        rig.server.route("GET", u"/library"_s,
                         FixtureResponse::json("{}").withHeader("Set-Cookie", "session=lib-cookie; Path=/"));
        rig.server.route("GET", u"/share.txt"_s, FixtureResponse::text(kTwoEntries.toUtf8()));
        HttpRequest libraryRequest;
        libraryRequest.url = rig.server.url(u"/library"_s).toString();
        libraryRequest.headers.insert(u"Authorization"_s, u"Bearer lib-token"_s);
        libraryRequest.headers.insert(u"Cookie"_s, u"session=lib-cookie"_s);
        // The first request goes through a client under a library key and carries both headers
        // explicitly.
        const HttpResponse first = QCoro::waitFor(rig.http.getClient(u"library-7"_s)->send(libraryRequest));
        QVERIFY(first.valid);
        // Also through the keyless client the link uses.
        libraryRequest.url = rig.server.url(u"/library"_s).toString();
        QVERIFY(QCoro::waitFor(rig.http.getClient()->send(libraryRequest)).valid);
        LibraryImportDialogState state(rig.deps());
        state.setDataSource(rig.server.url(u"/share.txt"_s).toString());
        std::unique_ptr<LibraryImportRun> run(importOnce(state, rig));
        QVERIFY(run);
        // Checked on what the server received, so headers added at any layer of the client would
        // be found.
        const QList<FixtureRequest> link = rig.server.requestsTo(u"/share.txt"_s);
        QCOMPARE(link.size(), 1);
        QVERIFY(!link.first().hasHeader("Authorization"));
        QVERIFY(!link.first().hasHeader("Cookie"));
    }

    // Failing picks must leave the typed text alone; a good pick fills the field, and a separate
    // import step then reads it.
    void pickFile()
    {
        ShareRig rig;
        QTemporaryDir dir;
        // Creates a file in the temporary directory and returns its full path, ready to be used as
        // a picker answer.
        auto write = [&dir](const QString &name, const QByteArray &bytes) {
            QFile f(dir.filePath(name));
            f.open(QIODevice::WriteOnly);
            f.write(bytes);
            return f.fileName();
        };
        LibraryImportDialogState state(rig.deps());
        QSignalSpy ready(&state, &LibraryImportSource::importReady);
        state.setDataSource(u"typed"_s);
        // Pairs of picker answer and label, the label being shown when a row fails. The bytes e9
        // ff are not valid UTF-8, and the large file is one byte over the limit, 4194305 bytes.
        const QList<std::pair<std::optional<QString>, QString>> failing{
            {std::nullopt, u"cancelled"_s},
            {QString(), u"no path"_s},
            {dir.filePath(u"missing.txt"_s), u"missing"_s},
            {write(u"latin1.txt"_s, "Tavolen_\xe9\xff"), u"not UTF-8"_s},
            {write(u"large.txt"_s, QByteArray(4 * 1024 * 1024 + 1, 'A')), u"over 4 MiB"_s},
        };
        for (const auto &[path, why] : failing) {
            // Cleared for each row, so the wait below cannot be met by the toast of the row
            // before.
            rig.toasts.clear();
            rig.pickers.nextPath = path;
            state.pickFile();
            QTRY_VERIFY2(!rig.toasts.isEmpty(), qPrintable(why));
            QCOMPARE(rig.toasts, QStringList{u"文件读取失败"_s});
            QCOMPARE(state.dataSource(), u"typed"_s);
            QVERIFY(!state.busy());
        }
        QCOMPARE(rig.pickers.asked.first(), u"open:txt"_s);
        rig.toasts.clear();
        rig.pickers.nextPath = write(u"share.txt"_s, kTwoEntries.toUtf8() + "\n");
        state.pickFile();
        // The line break from the file stays in the field; the import further down has to cope
        // with it, as with pasted text.
        QTRY_COMPARE(state.dataSource(), kTwoEntries + u"\n"_s);
        // The field is filled; nothing is imported until "sure".
        QTest::qWait(50);
        // The wait before this gives an import started by mistake time to show itself.
        QCOMPARE(ready.size(), 0);
        QVERIFY(rig.toasts.isEmpty());
        std::unique_ptr<LibraryImportRun> run(importOnce(state, rig));
        QVERIFY(run);
        QCOMPARE(run->entries().size(), 2);
    }

    // An Apple-CMS entry whose address an Emby library has: a new library; the Emby one keeps its
    // account and password.
    void importBesideAnEmbyLibrary()
    {
        ShareRig rig;
        // The address is the same as in the imported entry; the types differ, and that must be
        // enough to keep the two apart.
        const LibraryBean emby = rig.add(LibraryType::Emby, u"emby"_s, u"http://same.example"_s, u"emby-user"_s,
                                         u"emby-pass"_s);
        LibraryImportDialogState state(rig.deps());
        state.setDataSource(*LibraryShareText::write({shareEntry(1, u"cms"_s, u"http://same.example"_s)}, {},
                                                     kDefaultKey));
        LibraryImportRun *run = importOnce(state, rig);
        QVERIFY(run);
        // A started run deletes itself, so it is watched through a QPointer; a unique_ptr would
        // delete it a second time. The pointer turning null also tells that the import is over.
        QPointer<LibraryImportRun> alive(run);
        run->start();
        QTRY_VERIFY(!alive);
        const QList<LibraryBean> all = rig.stored();
        QCOMPARE(all.size(), 2);
        LibraryRepository repository(rig.database, nullptr);
        // Looked up by the id from before the import, which shows that the Emby row itself
        // survived and was not replaced by a copy.
        const std::optional<LibraryBean> kept = QCoro::waitFor(repository.getLibraryById(*emby.id)).value();
        QVERIFY(kept);
        QCOMPARE(kept->accountText(), u"emby-user"_s);
        QCOMPARE(kept->passwordText(), u"emby-pass"_s);
        QCOMPARE(kept->typeCode(), int(LibraryType::Emby));
        // Found by type, because the order of the stored rows is not part of what is tested here.
        const auto added = std::find_if(all.cbegin(), all.cend(),
                                        [](const LibraryBean &l) { return l.typeCode() == 1; });
        QVERIFY(added != all.cend());
        QCOMPARE(added->nameText(), u"cms"_s);
        // The new library must not take over the credentials of the Emby one at the same address.
        QVERIFY(added->accountText().isEmpty());
    }
};

TEST_CLASS(LibraryShareDialogTest);
#include "tst_libraryshare.moc"
