/*
 * Runs the controllers behind the library pages (list, batch, sort, edit form and import) against
 * a real database, with fake drivers in place of servers. Each controller test builds a PagesRig,
 * which resets the file's globals, opens the database and hands out the dependencies. Tests then
 * steer the fakes through those globals: which addresses are down, and whether checks wait to be
 * released. Results come back as signals, toasts and stored rows. The rig must be built before a
 * test sets a global, since its constructor clears them.
 */
#include "core/db/databaseservice.h"
#include "core/i18n/languageservice.h"
#include "core/settings/settingservice.h"
#include "library/driver/drivermanager.h"
#include "library/pages/librarybatchctr.h"
#include "library/pages/libraryctr.h"
#include "library/pages/libraryeditctr.h"
#include "library/pages/libraryimportrun.h"
#include "library/pages/librarysortctr.h"
#include "library/pages/librarytypetexts.h"
#include "library/records/librarytype.h"
#include "library/store/libraryrepository.h"
#include "library/store/librarystore.h"
#include "support/keyringlessdatabase.h"
#include "support/tempxdg.h"
#include "support/testregistry.h"
#include "ui/shell/toastservice.h"

#include <QAbstractItemModelTester>
#include <QCoroSignal>
#include <QCoroTask>
#include <QJsonDocument>
#include <QPointer>
#include <QSet>
#include <QSignalSpy>
#include <QTest>

#include <map>
#include <memory>

using namespace Qt::StringLiterals;

namespace {

// Addresses the fake drivers refuse; every other one answers.
QStringList g_pagesDownUrls;
// Every availability check a fake driver answered, by url.
QStringList g_pagesChecks;

// A check held until the test releases it.
class PagesHeldCheck : public QObject
{
    Q_OBJECT
Q_SIGNALS:
    // Emitted by the test, not by this class; the waiting coroutine in PagesFakeDriver resumes on
    // it.
    void released();
};

// While set, every check waits in g_pagesHeld (by url) until the test releases it: the test
// picks the order in which checks end.
bool g_pagesHoldChecks = false;
// Entries stay here after their release, so the size counts the checks held so far, not those
// still waiting. Being a std::map, it also lists its urls in sorted order.
std::map<QString, std::unique_ptr<PagesHeldCheck>> g_pagesHeld;

// Sorted by url because the map is, so callers must sort the list they compare with. Released
// checks are included.
QStringList pagesHeldUrls()
{
    QStringList out;
    for (const auto &held : g_pagesHeld)
        out << held.first;
    return out;
}

// Stands in for the driver of each library type. A check runs in four steps: wait one timer turn,
// wait for the test if checks are held, note the url, then answer from g_pagesDownUrls.
class PagesFakeDriver : public BaseDriver
{
public:
    using BaseDriver::BaseDriver;
    QString driverName() const override { return u"PagesFakeDriver"_s; }
    QCoro::Task<DriverResult<QVariant>> checkAvailable() override
    {
        const QString url = library().urlText();
        // Answers on a later turn, as a server would.
        QTimer timer;
        // Awaiting the timer suspends until its timeout, so the caller of a check always gets
        // control back before the answer exists. Code that counts on an immediate result would
        // show up here.
        timer.setSingleShot(true);
        timer.start(1);
        co_await timer;
        // Read after the timer and not at the start of the call, so the flag counts as it stands
        // when the check is about to answer.
        if (g_pagesHoldChecks) {
            auto &held = g_pagesHeld[url];
            // Replaces, and so deletes, an earlier held check of the same url. Just one check per
            // url can therefore be waiting at a time; tests that hold checks rely on the import
            // run not checking one url twice at once.
            held = std::make_unique<PagesHeldCheck>();
            auto released = qCoro(held.get(), &PagesHeldCheck::released);
            co_await std::move(released);
        }
        // Noted after the hold, so the list follows the order in which checks end, not the order
        // in which they start. A check still held is not in it.
        g_pagesChecks << url;
        if (g_pagesDownUrls.contains(url))
            co_return DriverResult<QVariant>::fail(u"down"_s);
        co_return DriverResult<QVariant>::ok(QVariant(true));
    }
    // Answers at once with a userId of u1. PagesRig::add stores kept instead, so a stored row
    // whose extend was overwritten by a login can be told from an untouched one.
    QCoro::Task<DriverResult<LibraryBean>> login() override
    {
        LibraryBean l = library();
        l.extend = u"{\"userId\":\"u1\"}"_s;
        co_return DriverResult<LibraryBean>::ok(l);
    }
};

// The order of the members matters: the temporary directories are in place before settings and
// database are built, and the store comes after the three objects it points to, so it is destroyed
// before them. The store and the toast handler hold addresses inside the rig, so it has to stay
// where it was created.
struct PagesRig
{
    TempXdg xdg;
    SettingService settings;
    LanguageService language{nullptr};
    DatabaseService database{keyringlessDatabase()};
    DriverManager drivers;
    ToastService toast;
    LibraryStore store{LibraryStore::Deps{&database, &settings, &drivers}};
    QStringList toasts;

    // The globals outlive a test function, so a url or held check left by one test would change
    // the next one if they were not cleared here.
    PagesRig()
    {
        g_pagesDownUrls.clear();
        g_pagesChecks.clear();
        g_pagesHoldChecks = false;
        g_pagesHeld.clear();
        // The tests compare toasts, labels and messages with their Chinese texts, so the language
        // is fixed before a controller exists.
        language.setLanguage(u"zh_CN"_s);
        // Blocks until the database is open, so tests can add rows on the next line.
        QCoro::waitFor(database.init());
        for (int t : LibraryType::codes())
            drivers.registerDriver(t, [](DriverContext c) { return std::make_shared<PagesFakeDriver>(std::move(c)); });
        QObject::connect(&toast, &ToastService::toastRequested, &toast, [this](const QString &m) { toasts << m; });
    }

    // Hands out pointers into the rig. A controller built from them must go before the rig does,
    // which the tests get by declaring the rig first.
    LibraryPageDeps deps()
    {
        LibraryPageDeps d;
        d.database = &database;
        d.settings = &settings;
        d.store = &store;
        d.drivers = &drivers;
        d.toast = &toast;
        return d;
    }

    // Writes straight through a repository, past the store, so no librariesChanged follows; a test
    // that wants open lists to see the row calls refreshLibraries itself. The returned bean
    // carries the id of the new row. The header and extend texts are marks that let a test prove
    // an update left them alone.
    LibraryBean add(int type, const QString &name, const QString &url, const QString &account = {},
                    const QString &password = {}, int adult = 0)
    {
        LibraryBean l;
        l.type = type;
        l.name = name;
        l.url = url;
        l.account = account;
        l.password = password;
        l.isAdult = adult;
        l.header = u"{\"X-Keep\":\"1\"}"_s;
        l.extend = u"{\"userId\":\"kept\"}"_s;
        LibraryRepository repository(database, &settings);
        return QCoro::waitFor(repository.insertLibrary(l)).value();
    }

    QList<LibraryBean> stored()
    {
        // No settings are given, so the repository cannot consult the rig's teen mode. The sort
        // test depends on this kind of read to look at a hidden adult library.
        LibraryRepository repository(database, nullptr);
        return QCoro::waitFor(repository.getAllLibraries()).value();
    }

    // Callers dereference the result without a check, so pass only ids of rows that are known to
    // be stored.
    std::optional<LibraryBean> byId(qint64 id)
    {
        LibraryRepository repository(database, nullptr);
        return QCoro::waitFor(repository.getLibraryById(id)).value();
    }
};

QStringList optionValues(const QList<OptionBean> &options)
{
    QStringList out;
    for (const OptionBean &o : options)
        out << o.value;
    return out;
}

// Keeps the row order, so a single comparison covers both which rows are shown and where they
// stand.
QStringList namesOf(const LibraryListModel &model)
{
    QStringList out;
    for (const auto &r : model.rows())
        out << r.library.nameText();
    return out;
}

} // namespace

// Most tests here follow one pattern: create the QSignalSpy before the call, let QTRY_VERIFY turn
// the event loop until the signal arrives, then clear the spy. Without the clear, the next wait
// would pass on the old signal and the checks after it would read stale rows.
class LibraryPagesTest : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    void typeOptions_data()
    {
        QTest::addColumn<int>("group");
        QTest::addColumn<bool>("includeAll");
        QTest::addColumn<QStringList>("values");
        // The expected order is the order of the menu, not of the numbers. Value 0 is the entry
        // for no filter, and group 0 stands for the groups taken together.
        QTest::newRow("all groups with all")
            << 0 << true << QStringList{u"0"_s, u"1"_s, u"3"_s, u"2"_s,  u"13"_s, u"7"_s,  u"8"_s, u"9"_s,
                                        u"4"_s, u"5"_s, u"6"_s, u"10"_s, u"15"_s, u"16"_s, u"11"_s};
        QTest::newRow("video without all") << 1 << false << QStringList{u"1"_s, u"3"_s, u"2"_s, u"13"_s};
        // Types 3 and 2 belong to video as well as to music, yet the lists for group 0 hold them
        // once: joining the groups must drop duplicates.
        QTest::newRow("music") << 2 << true << QStringList{u"0"_s, u"3"_s, u"2"_s, u"7"_s, u"8"_s, u"9"_s};
        QTest::newRow("live with all") << 4 << true << QStringList{u"0"_s, u"4"_s};
        // A group that does not exist gives no types and no error; what remains is the 0 entry if
        // it was asked for, else an empty list.
        QTest::newRow("unknown group") << 7 << true << QStringList{u"0"_s};
        QTest::newRow("unknown group without all") << 7 << false << QStringList{};
        QTest::newRow("add: all groups without all")
            << 0 << false << QStringList{u"1"_s, u"3"_s, u"2"_s, u"13"_s, u"7"_s,  u"8"_s,  u"9"_s,
                                         u"4"_s, u"5"_s, u"6"_s, u"10"_s, u"15"_s, u"16"_s, u"11"_s};
    }
    void typeOptions()
    {
        QFETCH(int, group);
        QFETCH(bool, includeAll);
        QFETCH(QStringList, values);
        LanguageService language(nullptr);
        language.setLanguage(u"zh_CN"_s);
        const QList<OptionBean> options = getLibraryTypeOptions(group, includeAll);
        QCOMPARE(optionValues(options), values);
        // Holds for each row whatever its expected list says, so adding 12 or 14 to a row cannot
        // make the test pass.
        QVERIFY(!optionValues(options).contains(u"14"_s));
        QVERIFY(!optionValues(options).contains(u"12"_s));
        if (includeAll)
            QCOMPARE(options.first().label, u"全部"_s);
        // The second call must return the new language's label, so labels are to be looked up when
        // the options are asked for and not kept from the first call.
        language.setLanguage(u"en_US"_s);
        if (!values.isEmpty() && includeAll)
            QCOMPARE(getLibraryTypeOptions(group, includeAll).first().label, u"All"_s);
    }

    void listFiltersReloadsAndKeepsFilter()
    {
        PagesRig rig;
        rig.add(LibraryType::Emby, u"e1"_s, u"http://e1"_s);
        rig.add(LibraryType::TavolenPro, u"pro"_s, u"http://pro"_s);
        rig.add(LibraryType::Local, u"disk"_s, u"/media"_s);
        LibraryCtr ctr(rig.deps());
        // Stays attached to the model for the whole test and fails it if the signals sent during a
        // reload do not match the rows.
        QAbstractItemModelTester tester(ctr.libraries(), QAbstractItemModelTester::FailureReportingMode::QtTest);
        QSignalSpy loaded(&ctr, &LibraryCtr::loaded);
        ctr.onStart();
        // Accepts one or more signals on start, then clears them, so the later waits react only to
        // the reload they caused.
        QTRY_VERIFY(!loaded.isEmpty());
        loaded.clear();
        QCOMPARE(ctr.selectedTypeValue(), u"0"_s);
        QCOMPARE(ctr.selectedTypeLabel(), u"全部"_s);
        // "all" lists the type no filter option selects too.
        QCOMPARE(namesOf(*ctr.libraries()), (QStringList{u"e1"_s, u"pro"_s, u"disk"_s}));

        ctr.selectType(u"3"_s, u"Emby"_s);
        QTRY_VERIFY(!loaded.isEmpty());
        loaded.clear();
        QCOMPARE(namesOf(*ctr.libraries()), QStringList{u"e1"_s});
        // No library of type 5 was added, so an empty result is a normal load that still emits
        // loaded.
        ctr.selectType(u"5"_s, u"Webdav"_s);
        QTRY_VERIFY(!loaded.isEmpty());
        loaded.clear();
        QCOMPARE(ctr.libraries()->count(), 0);

        // A change of the store reloads under the chosen filter.
        ctr.selectType(u"3"_s, u"Emby"_s);
        QTRY_VERIFY(!loaded.isEmpty());
        loaded.clear();
        // The new row is not visible to the controller yet; it is refreshLibraries that announces
        // the change and sets off the reload.
        rig.add(LibraryType::Emby, u"e2"_s, u"http://e2"_s);
        rig.store.refreshLibraries();
        QTRY_VERIFY(!loaded.isEmpty());
        loaded.clear();
        QCOMPARE(namesOf(*ctr.libraries()), (QStringList{u"e1"_s, u"e2"_s}));
        QCOMPARE(ctr.selectedTypeValue(), u"3"_s);
    }

    // A database that could not be opened shows its error on every list; rows already shown stay.
    void closedDatabaseShowsItsError()
    {
        PagesRig rig;
        rig.add(LibraryType::Emby, u"e1"_s, u"http://e1"_s);
        LibraryCtr list(rig.deps());
        LibraryBatchCtr batch(rig.deps());
        LibrarySortCtr sort(rig.deps());
        QSignalSpy listLoaded(&list, &LibraryCtr::loaded);
        QSignalSpy batchLoaded(&batch, &LibraryBatchCtr::loaded);
        QSignalSpy sortLoaded(&sort, &LibrarySortCtr::loaded);
        list.onStart();
        batch.onStart();
        sort.load();
        QTRY_VERIFY(!listLoaded.isEmpty());
        listLoaded.clear();
        QTRY_COMPARE(batchLoaded.size(), 1);
        QTRY_COMPARE(sortLoaded.size(), 1);

        // Closes the database under three controllers that have already shown a row, so the next
        // load of each one fails.
        rig.database.onClose();
        list.loadLibraries();
        batch.loadLibraries();
        sort.load();
        // The list's spy was cleared after the first load while the other two kept counting, hence
        // 1 here and 2 for them. A failed load must still emit loaded, or a page would wait for
        // ever.
        QTRY_COMPARE(listLoaded.size(), 1);
        QTRY_COMPARE(batchLoaded.size(), 2);
        QTRY_COMPARE(sortLoaded.size(), 2);
        QVERIFY(!list.error().isEmpty());
        QVERIFY(!batch.error().isEmpty());
        QVERIFY(!sort.error().isEmpty());
        // The single row left from the first load shows that an error does not empty the model.
        QCOMPARE(namesOf(*list.libraries()), QStringList{u"e1"_s});
        QCOMPARE(namesOf(*batch.items()), QStringList{u"e1"_s});
        QCOMPARE(namesOf(*sort.libraries()), QStringList{u"e1"_s});
    }

    void formFields_data()
    {
        QTest::addColumn<int>("type");
        QTest::addColumn<QStringList>("keys");
        QTest::addColumn<QString>("addressLabel");
        QTest::addColumn<QString>("addressHint");
        QTest::addColumn<bool>("folderButton");
        QTest::newRow("apple cms") << 1 << QStringList{u"name"_s, u"address"_s, u"userAgent"_s} << u"服务器"_s
                                   << u"苹果CMS Json接口地址"_s << false;
        QTest::newRow("jellyfin") << 2
                                  << QStringList{u"name"_s, u"address"_s, u"account"_s, u"password"_s, u"userAgent"_s}
                                  << u"服务器"_s << u"http://127.0.0.1:8096"_s << false;
        QTest::newRow("webdav") << 5
                                << QStringList{u"name"_s, u"address"_s, u"account"_s, u"password"_s, u"userAgent"_s}
                                << u"服务器"_s << u"http://127.0.0.1:5244/dav"_s << false;
        QTest::newRow("local") << 10 << QStringList{u"name"_s, u"address"_s} << u"文件"_s << u"本地文件夹路径"_s
                               << true;
        // These types take a cookie in place of address, account and password, so the expected
        // address label and hint are empty.
        QTest::newRow("quark") << 15 << QStringList{u"name"_s, u"cookie"_s, u"userAgent"_s} << QString() << QString()
                               << false;
        QTest::newRow("115") << 16 << QStringList{u"name"_s, u"cookie"_s, u"userAgent"_s} << QString() << QString()
                             << false;
        // A type without a form of its own falls back to name, address and user agent, with a
        // label but no hint.
        QTest::newRow("unknown") << 99 << QStringList{u"name"_s, u"address"_s, u"userAgent"_s} << u"服务器"_s
                                 << QString() << false;
    }
    void formFields()
    {
        QFETCH(int, type);
        QFETCH(QStringList, keys);
        QFETCH(QString, addressLabel);
        QFETCH(QString, addressHint);
        QFETCH(bool, folderButton);
        PagesRig rig;
        // The form is not loaded here: its fields follow from the type alone, before an id or a
        // stored library plays a part.
        LibraryEditCtr ctr(rig.deps(), type, std::nullopt);
        QStringList shown;
        QString label, hint;
        // Counts the fields marked secret; a form may have one at most, and forms without a
        // password may have none.
        int secrets = 0;
        for (const QVariant &v : ctr.fields()) {
            const QVariantMap f = v.toMap();
            shown << f.value(u"key"_s).toString();
            secrets += f.value(u"secret"_s).toBool() ? 1 : 0;
            // A form without an address field leaves label and hint as null strings, which
            // QCOMPARE treats as equal to the empty expected ones.
            if (f.value(u"key"_s) == u"address"_s) {
                label = f.value(u"label"_s).toString();
                hint = f.value(u"hint"_s).toString();
            }
            if (f.value(u"key"_s) == u"cookie"_s)
                QCOMPARE(f.value(u"label"_s).toString(), u"Cookie"_s);
        }
        QCOMPARE(shown, keys);
        QCOMPARE(label, addressLabel);
        QCOMPARE(hint, addressHint);
        QCOMPARE(ctr.showsFolderButton(), folderButton);
        QVERIFY(secrets <= 1);
        // The name is empty for the made-up type 99 and must be filled for the other rows, so this
        // one comparison checks both directions.
        QCOMPARE(ctr.typeName().isEmpty(), type == 99);
    }

    void formChecks_data()
    {
        QTest::addColumn<int>("type");
        QTest::addColumn<QString>("key");
        QTest::addColumn<QString>("text");
        QTest::addColumn<QString>("message");
        // The message column holds the expected error text; an empty string means the value
        // passes.
        QTest::newRow("ftp address") << 3 << u"address"_s << u"ftp://x"_s << u"服务器地址不合法"_s;
        QTest::newRow("bare host") << 3 << u"address"_s << u"emby.local"_s << u"服务器地址不合法"_s;
        // Spaces alone count as missing, not as a malformed address, so the message asks for an
        // address instead of calling it invalid.
        QTest::newRow("blank address") << 3 << u"address"_s << u"   "_s << u"请输入服务器地址"_s;
        QTest::newRow("good address") << 1 << u"address"_s << u"https://cms.example/api"_s << QString();
        QTest::newRow("blank name") << 2 << u"name"_s << u" "_s << u"请输入名称"_s;
        QTest::newRow("emby blank account") << 3 << u"account"_s << QString() << u"请输入账号"_s;
        // Type 3 allows an empty password but not an empty account. Types 5 and 6 below demand a
        // password, and for type 5 a single space is still missing.
        QTest::newRow("emby blank password") << 3 << u"password"_s << QString() << QString();
        QTest::newRow("webdav blank password") << 5 << u"password"_s << u" "_s << u"请输入密码"_s;
        QTest::newRow("alist blank password") << 6 << u"password"_s << QString() << u"请输入密码"_s;
        // A local path is checked only for being filled in: a relative one passes here, with no
        // scheme asked for and no folder looked up.
        QTest::newRow("local any path") << 10 << u"address"_s << u"relative/dir"_s << QString();
        // For a local folder the error reuses the address hint, and for a missing cookie it is the
        // field's label.
        QTest::newRow("local blank path") << 10 << u"address"_s << u" "_s << u"本地文件夹路径"_s;
        QTest::newRow("quark blank cookie") << 15 << u"cookie"_s << QString() << u"Cookie"_s;
        QTest::newRow("user agent free") << 16 << u"userAgent"_s << QString() << QString();
    }
    void formChecks()
    {
        QFETCH(int, type);
        QFETCH(QString, key);
        QFETCH(QString, text);
        QFETCH(QString, message);
        PagesRig rig;
        LibraryEditCtr ctr(rig.deps(), type, std::nullopt);
        // validateField judges the text it is given, not what the form holds, so it works on a
        // controller that was never loaded.
        QCOMPARE(ctr.validateField(key, text), message);
    }

    // A form that fails a check starts nothing and keeps what was typed.
    void badInputStartsNothingAndKeepsTheInput()
    {
        PagesRig rig;
        LibraryEditCtr ctr(rig.deps(), LibraryType::Webdav, std::nullopt);
        // Without an id there is nothing to read, so the form is loaded as soon as load returns.
        // The tests with an id have to wait for loadedChanged instead.
        ctr.load();
        QVERIFY(ctr.isLoaded());
        // A new library starts visible on the home page and included in search, and without the
        // adult flag.
        QVERIFY(ctr.property("isMain").toBool());
        QVERIFY(ctr.property("isSearch").toBool());
        QVERIFY(!ctr.property("isAdult").toBool());
        QVERIFY(!ctr.showsDelete());
        ctr.setProperty("name", u"dav"_s);
        ctr.setProperty("url", u"http://dav.local"_s);
        ctr.setProperty("account", u"me"_s);
        // Name, address and account are filled in and valid, so the missing password is the error
        // that remains.
        QCOMPARE(ctr.validateAll(), u"请输入密码"_s);
        // A failed check makes save return false without turning busy on; name and address stay as
        // typed, no row is stored and no driver check is noted.
        QVERIFY(!ctr.save());
        QVERIFY(!ctr.busy());
        QCOMPARE(ctr.property("name").toString(), u"dav"_s);
        QCOMPARE(ctr.property("url").toString(), u"http://dav.local"_s);
        QVERIFY(rig.stored().isEmpty());
        QVERIFY(g_pagesChecks.isEmpty());
    }

    void quarkPasswordNeverReachesTheForm()
    {
        PagesRig rig;
        // Stores a password for a type whose form has no password field. The cookie sits in the
        // account field, which is why it is expected there after loading.
        const LibraryBean q = rig.add(LibraryType::Quark, u"q"_s, u"https://drive.quark.cn"_s, u"cookie=1"_s,
                                      u"leaked"_s);
        LibraryEditCtr ctr(rig.deps(), LibraryType::Quark, q.id);
        QSignalSpy loaded(&ctr, &LibraryEditCtr::loadedChanged);
        ctr.load();
        QTRY_VERIFY(!loaded.isEmpty());
        loaded.clear();
        QCOMPARE(ctr.property("password").toString(), QString());
        QCOMPARE(ctr.property("account").toString(), u"cookie=1"_s);
        QVERIFY(ctr.showsDelete());
        QSignalSpy finished(&ctr, &LibraryEditCtr::finished);
        // Saving writes the form's empty password over the stored one, so the old value leaves the
        // database with the next save and not merely the form.
        QVERIFY(ctr.save());
        QTRY_VERIFY(!finished.isEmpty());
        finished.clear();
        QCOMPARE(rig.byId(*q.id)->passwordText(), QString());
        QCOMPARE(rig.toasts.last(), u"更新成功"_s);
    }

    // An id that no stored library has opens a new form without "delete".
    void missingIdHidesDelete()
    {
        PagesRig rig;
        LibraryEditCtr ctr(rig.deps(), LibraryType::Emby, 4242);
        QSignalSpy loaded(&ctr, &LibraryEditCtr::loadedChanged);
        ctr.load();
        QTRY_VERIFY(!loaded.isEmpty());
        loaded.clear();
        QVERIFY(!ctr.showsDelete());
        QSignalSpy outcome(&ctr, &LibraryEditCtr::outcome);
        ctr.remove();
        // The absence of a signal cannot be waited for, so the event loop gets a fixed time in
        // which a wrong outcome could still arrive.
        QTest::qWait(20); // no outcome follows
        QCOMPARE(outcome.size(), 0);
        QVERIFY(!rig.toasts.contains(u"删除成功"_s));
    }

    void deleteRemovesAndRefreshes()
    {
        PagesRig rig;
        const LibraryBean e = rig.add(LibraryType::Emby, u"e"_s, u"http://e"_s, u"a"_s);
        LibraryEditCtr ctr(rig.deps(), LibraryType::Emby, e.id);
        QSignalSpy loaded(&ctr, &LibraryEditCtr::loadedChanged);
        ctr.load();
        QTRY_VERIFY(!loaded.isEmpty());
        loaded.clear();
        // Created after loading and before the removal, so the single refresh counted below
        // belongs to the delete.
        QSignalSpy refreshed(&rig.store, &LibraryStore::librariesChanged);
        QSignalSpy finished(&ctr, &LibraryEditCtr::finished);
        ctr.remove();
        QTRY_VERIFY(!finished.isEmpty());
        finished.clear();
        QVERIFY(rig.stored().isEmpty());
        QCOMPARE(refreshed.size(), 1);
        QCOMPARE(rig.toasts.last(), u"删除成功"_s);
    }

    void folderChoice()
    {
        PagesRig rig;
        LibraryEditCtr ctr(rig.deps(), LibraryType::Local, std::nullopt);
        ctr.load();
        ctr.setProperty("url", u"/old"_s);
        // An empty path means nothing usable was chosen: a toast reports it and the address
        // already in the form is kept.
        ctr.applyChosenPath(QString());
        QCOMPARE(rig.toasts.last(), u"文件选择失败"_s);
        QCOMPARE(ctr.property("url").toString(), u"/old"_s);
        ctr.applyChosenPath(u"/srv/films"_s);
        QCOMPARE(ctr.property("url").toString(), u"/srv/films"_s);
        // The chosen path must reach the bean that would be saved as well as the property the page
        // shows.
        QCOMPARE(ctr.library().urlText(), u"/srv/films"_s);
    }

    void batchSelectionChecksAndFlags()
    {
        PagesRig rig;
        QList<LibraryBean> added;
        for (int i = 0; i < 5; ++i)
            added << rig.add(LibraryType::Emby, u"lib%1"_s.arg(i), u"http://lib%1"_s.arg(i));
        // Only the fourth library is down, which puts the expected 2 at index 3 of the states.
        g_pagesDownUrls << u"http://lib3"_s;
        LibraryBatchCtr ctr(rig.deps());
        QAbstractItemModelTester tester(ctr.items(), QAbstractItemModelTester::FailureReportingMode::QtTest);
        QSignalSpy loaded(&ctr, &LibraryBatchCtr::loaded);
        ctr.onStart();
        QTRY_VERIFY(!loaded.isEmpty());
        loaded.clear();
        QCOMPARE(ctr.items()->count(), 5);

        // Nothing tested yet: "unavailable" selects nothing.
        ctr.selectAll(true);
        // Replaces the selection instead of adding to it: five rows were selected a moment ago and
        // none is left, since an untested row is not an unavailable one.
        ctr.selectUnavailable();
        QCOMPARE(ctr.selectedCount(), 0);

        ctr.checkAvailability();
        // Works only because the count rises within checkAvailability itself; if it rose later,
        // this wait would see 0 at once and the states would still be untested.
        QTRY_COMPARE(ctr.checksRunning(), 0);
        QStringList states;
        for (const auto &r : ctr.items()->rows())
            states << QString::number(r.availability);
        // 1 stands for a library that answered and 2 for one that refused; 0, checked further
        // down, means not tested.
        QCOMPARE(states, (QStringList{u"1"_s, u"1"_s, u"1"_s, u"2"_s, u"1"_s}));
        ctr.selectUnavailable();
        QCOMPARE(ctr.selectedCount(), 1);
        QVERIFY(ctr.items()->rows().at(3).selected);

        // Three rows hidden from the home page: stored, badges follow, selection stays.
        ctr.selectAll(false);
        // Starts from an empty selection, so toggling by id selects exactly rows 0, 2 and 4.
        for (int i : {0, 2, 4})
            ctr.toggle(*added.at(i).id);
        QCOMPARE(ctr.selectedCount(), 3);
        QSignalSpy refreshed(&rig.store, &LibraryStore::librariesChanged);
        QSignalSpy done(&ctr, &LibraryBatchCtr::actionDone);
        ctr.setHomeVisible(false);
        QTRY_VERIFY(!done.isEmpty());
        done.clear();
        QCOMPARE(rig.toasts.last(), u"设置成功"_s);
        QStringList mains;
        for (const LibraryBean &l : rig.stored())
            mains << QString::number(l.isMain);
        // The selected rows 0, 2 and 4 lost the flag, while 1 and 3 keep the value they were
        // stored with.
        QCOMPARE(mains, (QStringList{u"0"_s, u"1"_s, u"0"_s, u"1"_s, u"0"_s}));
        // The model's own copy has to follow the database, or the badge would show the old value
        // until a reload.
        QCOMPARE(ctr.items()->rows().at(2).library.isMain, 0);
        QCOMPARE(ctr.selectedCount(), 3);
        QVERIFY(ctr.items()->rows().at(4).selected);
        // The other lists and the home tabs reload (teen mode must not keep a fresh adult library).
        QCOMPARE(refreshed.size(), 1);

        // A filter change clears selections and results.
        ctr.selectType(u"3"_s, u"Emby"_s);
        QTRY_VERIFY(!loaded.isEmpty());
        loaded.clear();
        // All five libraries are of the chosen type, so the same rows come back; the cleared
        // selection and results are due to the change of filter and not to rows that vanished.
        QCOMPARE(ctr.selectedCount(), 0);
        for (const auto &r : ctr.items()->rows())
            QCOMPARE(r.availability, 0);
    }

    void batchDeleteSelected()
    {
        PagesRig rig;
        const LibraryBean a = rig.add(LibraryType::Emby, u"a"_s, u"http://a"_s);
        rig.add(LibraryType::Emby, u"b"_s, u"http://b"_s);
        LibraryBatchCtr ctr(rig.deps());
        QSignalSpy loaded(&ctr, &LibraryBatchCtr::loaded);
        ctr.onStart();
        QTRY_VERIFY(!loaded.isEmpty());
        loaded.clear();
        QSignalSpy done(&ctr, &LibraryBatchCtr::actionDone);
        // With nothing selected the action still ends normally: actionDone and the success toast
        // come, and both rows stay stored.
        ctr.deleteSelected();
        QTRY_VERIFY(!done.isEmpty());
        done.clear();
        QCOMPARE(rig.stored().size(), 2);
        QCOMPARE(rig.toasts.last(), u"删除成功"_s);
        ctr.toggle(*a.id);
        ctr.deleteSelected();
        QTRY_VERIFY(!done.isEmpty());
        done.clear();
        // The row count is awaited too, because the list may still be reloading when actionDone
        // arrives.
        QTRY_COMPARE(ctr.items()->count(), 1);
        QCOMPARE(rig.stored().first().nameText(), u"b"_s);
    }

    // A moved row lands where QList::move puts it, and a view that follows the model's move
    // signals (rows go before the destination row, counted before they leave) shows the same.
    void listModelMoves_data()
    {
        QTest::addColumn<int>("from");
        QTest::addColumn<int>("to");
        QTest::addColumn<QStringList>("order");
        QTest::newRow("first to last") << 0 << 3 << QStringList{u"b"_s, u"c"_s, u"d"_s, u"a"_s};
        QTest::newRow("last to first") << 3 << 0 << QStringList{u"d"_s, u"a"_s, u"b"_s, u"c"_s};
        QTest::newRow("down one") << 1 << 2 << QStringList{u"a"_s, u"c"_s, u"b"_s, u"d"_s};
        QTest::newRow("up one") << 2 << 1 << QStringList{u"a"_s, u"c"_s, u"b"_s, u"d"_s};
        // Valid rows are 0 to 3, so 4 is refused and the order stays; the move is not clamped to
        // the last row.
        QTest::newRow("past the end") << 1 << 4 << QStringList{u"a"_s, u"b"_s, u"c"_s, u"d"_s};
        QTest::newRow("onto itself") << 2 << 2 << QStringList{u"a"_s, u"b"_s, u"c"_s, u"d"_s};
    }
    void listModelMoves()
    {
        QFETCH(int, from);
        QFETCH(int, to);
        QFETCH(QStringList, order);
        LibraryListModel model;
        QList<LibraryBean> libraries;
        for (const QString &name : {u"a"_s, u"b"_s, u"c"_s, u"d"_s}) {
            LibraryBean l;
            l.name = name;
            libraries << l;
        }
        model.setLibraries(libraries);
        QAbstractItemModelTester tester(&model, QAbstractItemModelTester::FailureReportingMode::QtTest);
        // Starts as a copy of the model's order and is changed only by rowsMoved, so it ends up
        // right only if the signal carries the right rows.
        QStringList shown = namesOf(model);
        connect(&model, &QAbstractItemModel::rowsMoved, this,
                [&shown](const QModelIndex &, int start, int end, const QModelIndex &, int row) {
                    const int n = end - start + 1;
                    const QStringList rows = shown.mid(start, n);
                    shown.remove(start, n);
                    // The destination is counted with the moved rows still in place, so moving
                    // down must subtract them. Moving row 0 to the end of four signals row 4: 4 -
                    // 1 = 3, the last index. Moving row 3 to the front signals 0, which is used as
                    // it is.
                    const int at = row > start ? row - n : row;
                    for (int i = 0; i < n; ++i)
                        shown.insert(at + i, rows.at(i));
                });
        model.move(from, to);
        QCOMPARE(namesOf(model), order);
        // The first comparison covers the model's data and this one its signals; a wrong
        // destination row in beginMoveRows would fail only here.
        QCOMPARE(shown, order);
    }

    void sortRewritesFromZeroAndKeepsHidden()
    {
        PagesRig rig;
        rig.add(LibraryType::Emby, u"a"_s, u"http://a"_s);
        // The last argument marks this library as adult. It is stored second, between a and b, so
        // teen mode later leaves a gap in the middle of the list.
        const LibraryBean hidden = rig.add(LibraryType::Emby, u"x"_s, u"http://x"_s, {}, {}, 1);
        rig.add(LibraryType::Emby, u"b"_s, u"http://b"_s);
        rig.add(LibraryType::Emby, u"c"_s, u"http://c"_s);
        const qint64 hiddenIndex = rig.byId(*hidden.id)->sortIndexValue();

        // Unchanged order: 0, 1, 2, 3.
        {
            // The first controller lives in its own block, so it and its spies are gone before
            // teen mode changes what a load returns.
            LibrarySortCtr sort(rig.deps());
            QSignalSpy loaded(&sort, &LibrarySortCtr::loaded);
            sort.load();
            QTRY_VERIFY(!loaded.isEmpty());
            loaded.clear();
            QSignalSpy saved(&sort, &LibrarySortCtr::saved);
            QSignalSpy refreshed(&rig.store, &LibraryStore::librariesChanged);
            sort.save();
            QTRY_VERIFY(!saved.isEmpty());
            saved.clear();
            // Four rows are rewritten, but the store announces it once.
            QCOMPARE(refreshed.size(), 1);
            QCOMPARE(rig.toasts.last(), u"保存成功"_s);
            QStringList order;
            for (const LibraryBean &l : rig.stored())
                order << l.nameText() + u'=' + QString::number(l.sortIndexValue());
            QCOMPARE(order, (QStringList{u"a=0"_s, u"x=1"_s, u"b=2"_s, u"c=3"_s}));
        }
        // Teen mode: the hidden library keeps its sort_index.
        rig.settings.saveTeenMode(true);
        // The save above numbered the rows from 0, so this is 1, the value the hidden library must
        // still have after the next save.
        const qint64 before = rig.byId(*hidden.id)->sortIndexValue();
        QVERIFY(before != hiddenIndex || before == 1);
        LibrarySortCtr sort(rig.deps());
        QAbstractItemModelTester tester(sort.libraries(), QAbstractItemModelTester::FailureReportingMode::QtTest);
        QSignalSpy loaded(&sort, &LibrarySortCtr::loaded);
        sort.load();
        QTRY_VERIFY(!loaded.isEmpty());
        loaded.clear();
        QCOMPARE(namesOf(*sort.libraries()), (QStringList{u"a"_s, u"b"_s, u"c"_s}));
        // Takes c from row 2 to row 0, which turns a, b, c into c, a, b.
        sort.move(2, 0);
        QSignalSpy saved(&sort, &LibrarySortCtr::saved);
        sort.save();
        QTRY_VERIFY(!saved.isEmpty());
        saved.clear();
        // The visible rows are numbered 0, 1, 2 without regard to the hidden one. Afterwards a and
        // the hidden library both hold 1, so a sort index is not unique across visible and hidden
        // rows.
        QCOMPARE(rig.byId(*hidden.id)->sortIndexValue(), before);
        QStringList shown;
        for (const LibraryBean &l : rig.stored())
            if (l.isAdult == 0)
                shown << l.nameText() + u'=' + QString::number(l.sortIndexValue());
        QCOMPARE(shown, (QStringList{u"c=0"_s, u"a=1"_s, u"b=2"_s}));
    }

    // A long list is checked 8 at a time; entries that share a library wait for each other
    // without holding the others up, and new libraries keep the entries' order.
    void importRunChecksEightAtATime()
    {
        PagesRig rig;
        QList<LibraryImportBean> entries;
        for (int i = 0; i < 20; ++i) {
            LibraryImportBean b;
            b.type = LibraryType::AppleCms;
            b.name = u"e%1"_s.arg(i);
            // Entries 0 and 19 are the same library: one chain from the first to the last.
            b.url = u"http://cms%1"_s.arg(i == 19 ? 0 : i);
            entries << b;
        }
        // The run is created with new and deletes itself when it ends, so the test must not delete
        // it; the QPointer turns null at that moment and serves as the end signal.
        auto *run = new LibraryImportRun(rig.deps(), entries);
        QPointer<LibraryImportRun> alive(run);
        // Must be set before the checks reach the flag, or the first ones would answer by
        // themselves and the limit could not be seen.
        g_pagesHoldChecks = true;
        run->start();
        QTRY_COMPARE(g_pagesHeld.size(), std::size_t(8));
        // Reaching eight does not prove a limit, so the loop gets time to start a ninth before the
        // size is compared again.
        QTest::qWait(20);
        QCOMPARE(g_pagesHeld.size(), std::size_t(8));
        // Release the newest first: each freed slot goes to the next waiting entry.
        QSet<PagesHeldCheck *> done;
        // Lists the checks that wait right now. The map keeps released ones, so those in done are
        // left out; what remains must not exceed eight.
        const auto running = [&done] {
            QStringList out;
            for (const auto &[url, check] : g_pagesHeld)
                if (!done.contains(check.get()))
                    out << url;
            out.sort();
            return out;
        };
        int released = 0;
        // Ends when the run has deleted itself. The bound of 40 is about twice the 19 releases
        // expected, so a run that kept checking would fail the count below instead of looping on.
        while (alive && released < 40) {
            const QStringList now = running();
            QVERIFY(now.size() <= 8);
            // Nothing is held while the next checks sit in their timers or a result is being
            // stored, so the event loop is given a turn.
            if (now.isEmpty()) {
                QTest::qWait(1);
                continue;
            }
            // The list is sorted as text, where cms9 comes after cms10, so this takes the last url
            // by text and not by number.
            PagesHeldCheck *check = g_pagesHeld.at(now.last()).get();
            // Marked before the signal, because emitting it lets the run go on and the check must
            // already count as finished.
            done.insert(check);
            Q_EMIT check->released();
            ++released;
        }
        QTRY_VERIFY(!alive);
        // Twenty entries need 19 checks: by its turn, entry 19 finds the library that entry 0
        // stored and updates it without asking the driver.
        QCOMPARE(released, 19);
        QStringList stored;
        for (const LibraryBean &l : rig.stored())
            stored << l.nameText();
        // Entry 19 renamed the row that entry 0 had created. The row kept its first place, so the
        // list starts with e19, and 19 rows exist instead of 20.
        QCOMPARE(stored.first(), u"e19"_s);
        QCOMPARE(stored.size(), 19);
    }

    void importRun()
    {
        PagesRig rig;
        const LibraryBean existing = rig.add(LibraryType::AppleCms, u"old"_s, u"http://cms"_s, u"acc"_s, u"pw"_s);
        // Same url and account but another type: not the entry's library.
        rig.add(LibraryType::Iptv, u"tv"_s, u"http://same"_s);
        g_pagesDownUrls << u"http://down"_s;

        auto entry = [](int type, const QString &name, const QString &url, const QString &account = {},
                        const QString &password = {}) {
            LibraryImportBean b;
            b.type = type;
            b.name = name;
            b.url = url;
            b.account = account;
            b.password = password;
            return b;
        };
        QList<LibraryImportBean> entries{
            entry(LibraryType::AppleCms, u"renamed"_s, u"http://cms"_s),              // update, keeps account
            entry(LibraryType::AppleCms, u"fresh"_s, u"http://same"_s),               // new: other type stored
            entry(LibraryType::AppleCms, u"gone"_s, u"http://down"_s),                // unreachable
            entry(LibraryType::Quark, u"q"_s, u"https://quark"_s, u"c=1"_s, u"pw"_s), // password dropped
            entry(LibraryType::Iptv, u"twin"_s, u"http://twin"_s),                    // twice: one row
            entry(LibraryType::Iptv, u"twin"_s, u"http://twin"_s),
        };
        auto *run = new LibraryImportRun(rig.deps(), entries);
        QPointer<LibraryImportRun> alive(run);
        // The run deletes itself once it has finished: read it as it finishes.
        QList<LibraryImportBean> out;
        QList<int> counters;
        // Copies the entries and counts while the run still exists; after the wait on alive the
        // pointer may no longer be used.
        connect(run, &LibraryImportRun::finished, this, [&out, &counters, run] {
            out = run->entries();
            counters = {run->pending(), run->succeeded(), run->failed()};
        });
        QSignalSpy refreshed(&rig.store, &LibraryStore::librariesChanged);
        // The checks end in the reverse of the entries' order: the stored order must not follow them.
        g_pagesHoldChecks = true;
        run->start();
        // No entry is settled within start itself, so the six entries are still pending when it
        // returns.
        QCOMPARE(run->pending(), 6);
        // Six entries lead to four checks: the first one matches a stored library, and the second
        // twin waits for the first and then finds it stored.
        const QStringList checked{u"http://same"_s, u"http://down"_s, u"https://quark"_s, u"http://twin"_s};
        QStringList waiting = checked;
        waiting.sort();
        // Waits until the four checks are held together; releasing earlier would let the reverse
        // order below break on a url that is not in the map yet.
        QTRY_COMPARE(pagesHeldUrls(), waiting);
        for (auto url = checked.crbegin(); url != checked.crend(); ++url)
            Q_EMIT g_pagesHeld.at(*url)->released();
        QTRY_VERIFY(!alive);
        // Pending 0, succeeded 5, failed 1. The update, the two new ones fresh and q, and both
        // twins count as successes; only the address that is down fails.
        QCOMPARE(counters, (QList<int>{0, 5, 1}));
        QCOMPARE(refreshed.size(), 1);
        // In an entry's result 1 marks success and 2 failure, and a success may carry a message
        // too, here that an existing library was updated.
        QCOMPARE(out.at(0).import_type, 1);
        QCOMPARE(out.at(0).import_error.value_or(QString()), u"资源库已存在,更新成功"_s);
        QCOMPARE(out.at(2).import_type, 2);
        QCOMPARE(out.at(2).import_error.value_or(QString()), u"资源库不可用"_s);
        // The second twin is reported as an update, which shows it ran after the first had been
        // stored.
        QCOMPARE(out.at(5).import_error.value_or(QString()), u"资源库已存在,更新成功"_s);
        // The stored library was updated without a check: no request for its address.
        QVERIFY(!g_pagesChecks.contains(u"http://cms"_s));
        const LibraryBean updated = *rig.byId(*existing.id);
        QCOMPARE(updated.nameText(), u"renamed"_s);
        // The entry gave neither account nor password, and the empty values must not wipe the
        // stored ones. Header, extend and sort index, which an entry does not carry, stay as well.
        QCOMPARE(updated.accountText(), u"acc"_s);
        QCOMPARE(updated.passwordText(), u"pw"_s);
        QCOMPARE(updated.typeCode(), int(LibraryType::AppleCms));
        QCOMPARE(updated.header, existing.header);
        QCOMPARE(updated.extend, existing.extend);
        QCOMPARE(updated.sortIndex, existing.sortIndex);
        QStringList names;
        for (const LibraryBean &l : rig.stored()) {
            names << l.nameText();
            if (l.typeCode() == LibraryType::Quark)
                QCOMPARE(l.passwordText(), QString());
        }
        // The updated row keeps its place, then come tv and the new ones in the order of the
        // entries, although the check for twin ended first. The entry that was down is missing and
        // the twins share one row.
        QCOMPARE(names, (QStringList{u"renamed"_s, u"tv"_s, u"fresh"_s, u"q"_s, u"twin"_s}));
    }

    void importEdgeRuns()
    {
        PagesRig rig;
        // An empty list: 0/0/0 and one refresh.
        {
            auto *run = new LibraryImportRun(rig.deps(), {});
            QPointer<LibraryImportRun> alive(run);
            // Starts at -1, so the comparison with 0 also fails if finished was never emitted.
            int total = -1;
            connect(run, &LibraryImportRun::finished, this,
                    [&total, run] { total = run->pending() + run->succeeded() + run->failed(); });
            QSignalSpy refreshed(&rig.store, &LibraryStore::librariesChanged);
            run->start();
            QTRY_VERIFY(!alive);
            QCOMPARE(total, 0);
            QCOMPARE(refreshed.size(), 1);
        }
        // Teen mode keeps a stored adult flag.
        const LibraryBean adult = rig.add(LibraryType::Iptv, u"a"_s, u"http://adult"_s, {}, {}, 1);
        rig.settings.saveTeenMode(true);
        LibraryImportBean b;
        b.type = LibraryType::Iptv;
        b.name = u"a2"_s;
        b.url = u"http://adult"_s;
        // Asks for the adult flag to be removed. In teen mode the stored 1 has to win, while the
        // new name from the same entry is still taken over.
        b.is_adult = 0;
        // The viewer of the run goes away at once: the run still stores and refreshes once.
        auto *run = new LibraryImportRun(rig.deps(), {b});
        QSignalSpy refreshed(&rig.store, &LibraryStore::librariesChanged);
        QPointer<LibraryImportRun> alive(run);
        run->start();
        QTRY_VERIFY(!alive);
        QCOMPARE(refreshed.size(), 1);
        const LibraryBean kept = *rig.byId(*adult.id);
        QCOMPARE(kept.isAdult, 1);
        QCOMPARE(kept.nameText(), u"a2"_s);
    }

    void importBeanJsonKeepsKeyOrder()
    {
        LibraryImportBean b;
        b.type = 4;
        b.name = u"n"_s;
        b.import_type = 2;
        b.import_error = u"e"_s;
        // The JSON is compared as text because the order of the keys is part of the result; a
        // QJsonObject would sort them by name. Fields that were not set appear with their
        // defaults, such as 1 for is_main and an empty string for url.
        QCOMPARE(b.toJson().toJsonText(),
                 u"{\"type\":4,\"name\":\"n\",\"url\":\"\",\"account\":\"\",\"password\":\"\",\"is_main\":1,"
                 "\"is_search\":1,\"is_adult\":0,\"user_agent\":\"\",\"import_type\":2,\"import_error\":\"e\"}"_s);
        // Reads the text back through QJsonDocument, which does not keep the order, so fromJson
        // has to find its values by key.
        const std::optional<LibraryImportBean> back =
            LibraryImportBean::fromJson(QJsonDocument::fromJson(b.toJson().toJsonText().toUtf8()).object());
        QVERIFY(back);
        QCOMPARE(back->import_error.value_or(QString()), u"e"_s);
        QCOMPARE(back->type, 4);
    }
};

// The moc output is included below because two classes with Q_OBJECT are defined in this .cpp; it
// needs their full definitions and so has to follow them.
TEST_CLASS(LibraryPagesTest);
#include "tst_librarypages.moc"
