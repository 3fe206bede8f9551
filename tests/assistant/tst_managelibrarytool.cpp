/*
 * Runs the manage_library tool on JSON arguments and checks its answer text, its result data, the
 * stored libraries and the requests a fake media server has seen. A change takes two calls: the
 * first, unapproved, answers with one confirmation option, and the second runs that option's args
 * with its approved flag, which is when the server is contacted and the store written. ManageRig
 * holds the store, tool and server of one test and gathers the answers of run(), which its
 * destructor searches for secrets together with the log. Other tests call the tool's static
 * helpers directly, or go through AiAgent and the tool registry built from the same deps().
 */
#include "assistant/agent/aiagent.h"
#include "assistant/tools/defaulttools.h"
#include "assistant/tools/managelibrarytool.h"
#include "assistant/tools/searchmediatool.h"
#include "core/db/videohistoryrepository.h"
#include "library/records/librarytype.h"
#include "support/fakemediabrowserserver.h"
#include "support/fakequarkserver.h"
#include "support/logcapture.h"
#include "support/testregistry.h"
#include "toolrig.h"

#include <QCoroTask>
#include <QJsonDocument>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>

using namespace Qt::StringLiterals;

namespace {

// The destructor of ManageRig looks for this text, so a test that uses another password is not
// covered by that search.
const QString kPassword = u"pw-SECRET"_s;
// The S1 part is the value the Quark fake is started with; the destructor of ManageRig looks for
// the __puus part alone, so a cookie that is only partly hidden is still found.
const QString kCookie = u"__pus=S1; __puus=SECRET"_s;

// Arguments as the model writes them. Addresses are written ":\/\/" (JSON's escaped slash): moc
// takes "//" inside a raw string for a comment.
QString j(const char *json)
{
    // The literals hold Chinese text, so they are decoded as UTF-8. Many are templates: callers
    // fill %1, %2 and so on with arg() before the text is parsed.
    return QString::fromUtf8(json);
}

// Text that does not parse, or whose top level is not an object, gives an empty object and no
// error. A slip in a test's JSON therefore reaches the tool as a call without an action.
QJsonObject obj(const QString &json)
{
    return QJsonDocument::fromJson(json.toUtf8()).object();
}

// Everything a run leaves for the user or the log, to look for secrets in.
QString shownText(const AiToolResult &r)
{
    // The args of an option are not appended here. They are what a tap sends back and have to
    // carry the real password: the add test gets it stored by running nothing but them.
    QString out = r.message + u'\n' + r.toJson().toJsonText();
    if (const auto *confirm = std::get_if<AiConfirmOptions>(&r.data)) {
        for (const AiConfirmOption &o : confirm->options)
            out += u'\n' + o.label + u'\n' + o.description;
    }
    return out;
}

// One test's world. The ToolRig base is built first, so deps() can be used for the tool; log comes
// before the server and the tool, so it is built before them and outlives them.
struct ManageRig : ToolRig
{
    LogCapture log;
    FakeMediaBrowserServer emby{FakeMediaBrowserServer::Flavor::Emby};
    ManageLibraryTool tool{deps()};
    // Text of the answers that went through run(). Answers obtained through AiAgent or a registry
    // are not added, so for those only the log is searched.
    QStringList shown;

    ManageRig()
    {
        emby.start();
        // The two accounts share a password, so a test can change the account alone. The third
        // argument is the user id that a sign-in leaves in the library's extend map, as the add
        // test checks with u-alice.
        emby.addUser(u"alice"_s, kPassword, u"u-alice"_s, u"tok-alice"_s);
        emby.addUser(u"bob"_s, kPassword, u"u-bob"_s, u"tok-bob"_s);
        emby.addUser(u"nopw"_s, QString(), u"u-nopw"_s, u"tok-nopw"_s);
    }
    ~ManageRig()
    {
        // No password or cookie in any answer, option or log line of the test.
        const QString all = shown.join(u'\n') + log.allText();
        // qFatal ends the whole test program, not just the current test, so the tests after it do
        // not run.
        if (all.contains(kPassword) || all.contains(u"__puus=SECRET"_s))
            qFatal("a secret was shown or logged: %s", qPrintable(all));
    }

    // waitFor spins an event loop until the coroutine ends, so network replies and timers can be
    // handled meanwhile. Approval is a parameter of its own and not part of args, because args
    // stand for what the model wrote.
    AiToolResult run(const QJsonObject &args, bool approved = false)
    {
        AiToolResult r = QCoro::waitFor(tool.call(args, approved));
        shown << shownText(r);
        return r;
    }
    AiToolResult run(const QString &json, bool approved = false) { return run(obj(json), approved); }

    // The one confirmation an unapproved change answers.
    static std::optional<AiConfirmOption> confirmationOf(const AiToolResult &r)
    {
        // Gives nothing when the call failed, carries another kind of data, or offers zero or
        // several options. Asking for confirmation counts as success, so success alone does not
        // tell a finished change from a question.
        const auto *confirm = std::get_if<AiConfirmOptions>(&r.data);
        if (!r.success || !confirm || confirm->options.size() != 1)
            return std::nullopt;
        return confirm->options.first();
    }
    // Asks, then taps the confirmation.
    AiToolResult confirmAndTap(const QString &json, AiConfirmOption *shownOption = nullptr)
    {
        // When the first call offers no confirmation, its answer is returned as it is and
        // shownOption stays untouched. The caller then sees the refusal in place of the result of
        // the change.
        const AiToolResult asked = run(json);
        const std::optional<AiConfirmOption> option = confirmationOf(asked);
        if (!option) {
            qWarning("no confirmation: %s", qPrintable(asked.message));
            return asked;
        }
        if (shownOption)
            *shownOption = *option;
        // The tap sends the option's args, not the JSON of the first call. The two differ: the
        // tool may have completed the address, turned a type name into its number or chosen a
        // library id.
        return run(option->args, option->approved);
    }

    // Puts a library in place without going through the tool, so no confirmation is asked and none
    // of the tool's checks on arguments run.
    LibraryBean embyLibrary(const QString &name, const QString &account, const QString &password = kPassword)
    {
        return add(library(LibraryType::Emby, name, emby.baseUrl(), account, password), true);
    }
    // Counts what reached the rig's own Emby fake only. A test with a second server has to look at
    // that server's requests itself.
    qsizetype requests() { return emby.server().requests().size(); }
};

// Expected texts take the label from the tool itself, so these tests hold for whatever wording it
// uses and do not pin that wording.
QString typeLabel(int type)
{
    return ManageLibraryTool::typeLabel(type);
}

} // namespace

// manage_library over the real store, drivers and the fake servers.
class ManageLibraryToolTest : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    void addWaitsForTheTapThenChecksAndStores()
    {
        ManageRig rig;
        QSignalSpy changed(&rig.store, &LibraryStore::librariesChanged);
        const QString address = u"127.0.0.1:%1/"_s.arg(rig.emby.server().port());
        const QString url = u"http://127.0.0.1:%1"_s.arg(rig.emby.server().port());
        const QString json =
            j(R"({"action":"add","library_type":"emby","url":"%1","account":"alice","password":"%2","name":"家里"})")
                .arg(address, kPassword);

        const AiToolResult asked = rig.run(json);
        QCOMPARE(asked.message, u"请确认是否添加这个资源库。"_s);
        const std::optional<AiConfirmOption> option = ManageRig::confirmationOf(asked);
        QVERIFY(option);
        QVERIFY(option->approved);
        QCOMPARE(option->tool, u"manage_library"_s);
        QCOMPARE(option->label, u"确认添加资源库：家里（"_s + typeLabel(3) + u"，"_s + url + u"）"_s);
        QCOMPARE(option->description, u"账号：alice；密码已隐藏，它已随对话发送给 AI 接口"_s);
        // From here the args are already normalised: the address is the completed one and the type
        // name emby has become 3. The server has still seen no request and the store is empty.
        QCOMPARE(option->args.value(u"url"_s).toString(), url);
        QCOMPARE(option->args.value(u"library_type"_s).toInt(), 3);
        QCOMPARE(rig.requests(), 0);
        QVERIFY(rig.stored().isEmpty());

        // The model's own word approves nothing.
        QJsonObject approvedByArgs = obj(json);
        approvedByArgs.insert(u"approved"_s, true);
        QVERIFY(ManageRig::confirmationOf(rig.run(approvedByArgs)));
        QVERIFY(rig.stored().isEmpty());

        const AiToolResult done = rig.run(option->args, option->approved);
        QCOMPARE(done.message, u"已添加资源库：家里（"_s + typeLabel(3) + u"，"_s + url + u"）。"_s);
        QVERIFY(done.success);
        const QList<LibraryBean> stored = rig.stored();
        QCOMPARE(stored.size(), 1);
        QCOMPARE(stored[0].urlText(), url);
        QCOMPARE(stored[0].passwordText(), kPassword);
        // The user id can only come from the fake server's answer, so this shows that the tap
        // signed in and that the result was stored with the library. The one signal below belongs
        // to that single write.
        QCOMPARE(stored[0].extendMap().value(u"userId"_s).toString(), u"u-alice"_s);
        QCOMPARE(changed.size(), 1);

        // Tapped again: the library is there now.
        QCOMPARE(rig.run(option->args, true).message, u"已存在相同地址的资源库，如需覆盖请说明“修改这个资源库”。"_s);
        QCOMPARE(rig.stored().size(), 1);
    }

    // Each row gives arguments and the one message they must end in. As the store is empty and the
    // server must stay silent, the answer has to come from the arguments alone or from a lookup
    // that finds nothing.
    void changesAreRefusedBeforeAnyRequest_data()
    {
        QTest::addColumn<QString>("args");
        QTest::addColumn<QString>("message");
        const QString address = u"资源库地址格式不正确。网络服务需要 http 或 https 地址。"_s;
        QTest::newRow("no action") << j(R"({"library_type":"emby"})") << u"请说明要查询、新增、修改还是删除资源库。"_s;
        QTest::newRow("unknown action") << j(R"({"action":"frobnicate"})")
                                        << u"请说明要查询、新增、修改还是删除资源库。"_s;
        QTest::newRow("action as a list")
            << j(R"({"action":["add"]})") << u"请说明要查询、新增、修改还是删除资源库。"_s;
        QTest::newRow("no type") << j(R"({"action":"add","url":"http:\/\/h"})")
                                 << u"请先确认资源库类型，例如 Emby、Jellyfin、飞牛、Navidrom。"_s;
        QTest::newRow("retired type") << j(R"({"action":"add","library_type":12,"url":"http:\/\/h"})")
                                      << u"请先确认资源库类型，例如 Emby、Jellyfin、飞牛、Navidrom。"_s;
        // A fraction is refused and not cut to 3, which would silently mean Emby.
        QTest::newRow("type 3.5") << j(R"({"action":"add","library_type":3.5,"url":"http:\/\/h"})")
                                  << u"请先确认资源库类型，例如 Emby、Jellyfin、飞牛、Navidrom。"_s;
        // Being asked for an account shows that the type was recognised, so capitals and the
        // hyphen do not matter. An unknown type would end in the message of the rows above.
        QTest::newRow("type name with separators")
            << j(R"({"action":"add","library_type":"Navi-Drome","url":"http:\/\/h"})")
            << u"这个资源库类型需要账号，请补充账号。"_s;
        QTest::newRow("webdav without password")
            << j(R"({"action":"add","type":"webdav","url":"http:\/\/h/dav","account":"a"})")
            << u"这个资源库类型需要密码，请补充密码。"_s;
        QTest::newRow("quark without cookie") << j(R"({"action":"add","type":"夸克","url":"https:\/\/pan.quark.cn"})")
                                              << u"这个资源库类型需要 Cookie，请补充 Cookie。"_s;
        QTest::newRow("script address") << u"{\"action\":\"add\",\"type\":\"emby\",\"url\":\"javascript:alert(1)\"}"_s
                                        << address;
        QTest::newRow("path for a server") << j(R"({"action":"add","type":"emby","url":"/etc/passwd"})") << address;
        QTest::newRow("relative folder") << j(R"({"action":"add","type":"local","url":"music/"})") << address;
        // Type 10 takes a folder, so a web address is as wrong here as a path is for a server two
        // rows up. A relative folder is refused too.
        QTest::newRow("web address for a folder")
            << j(R"({"action":"add","type":10,"url":"http:\/\/h/music"})") << address;
        QTest::newRow("add without address")
            << j(R"({"action":"add","type":"emby","account":"a"})") << u"新增资源库需要提供资源库地址。"_s;
        // Upsert looks for a library first. Id 1 matches nothing in an empty store, so the call is
        // treated as an add, and an add needs an address.
        QTest::newRow("upsert naming an id, no address")
            << j(R"({"action":"upsert","type":"emby","library_id":1})") << u"新增资源库需要提供资源库地址。"_s;
        QTest::newRow("update of nothing") << j(R"({"action":"update","type":"emby","library_id":"77"})")
                                           << u"没有找到要修改的资源库，请提供资源库 id，或提供资源库地址用于匹配。"_s;
        // A name given as null counts as blank and is refused. Leaving the name out is different:
        // the library then gets its type's label, as addGoesAheadOnlyForAnotherAccount checks.
        QTest::newRow("blank name") << j(R"({"action":"add","type":"iptv","url":"http:\/\/h/l.m3u","name":null})")
                                    << u"请输入资源库名称。"_s;
        QTest::newRow("huge name")
            << j(R"({"action":"add","type":"iptv","url":"http:\/\/h/l.m3u","name":"%1"})").arg(QString(20000, u'x'))
            << u"资源库信息过长，请检查后再试。"_s;
        QTest::newRow("delete without condition")
            << j(R"({"action":"delete"})") << u"删除资源库需要提供资源库 id、名称、地址、账号或类型等条件。"_s;
        QTest::newRow("delete of nothing")
            << j(R"({"action":"delete","name":"nowhere"})") << u"没有找到要删除的资源库。"_s;
    }
    void changesAreRefusedBeforeAnyRequest()
    {
        QFETCH(QString, args);
        QFETCH(QString, message);
        ManageRig rig;
        const AiToolResult r = rig.run(args);
        QCOMPARE(r.message, message);
        QVERIFY(!r.success);
        // A refusal is an ordinary answer: success is false, but error is not set either. The
        // monostate below means that it brings no option to tap and no rows to show.
        QVERIFY(!r.error);
        QVERIFY(std::holds_alternative<std::monostate>(r.data));
        QCOMPARE(rig.requests(), 0);
        QVERIFY(rig.stored().isEmpty());
    }

    void failedCheckOrSignInStoresNothing_data()
    {
        QTest::addColumn<QString>("account");
        QTest::addColumn<bool>("notFound");
        QTest::addColumn<QString>("prefix");
        // mallory is not among the users the rig adds, so the server is reached but refuses the
        // sign-in. Only the start of the message is fixed, since the rest is the driver's reason.
        QTest::newRow("sign-in refused") << u"mallory"_s << false << u"资源库不可用："_s;
        // The Emby driver reports a refused status as its own text (code -1); the "404 - " form of a
        // status code is unavailableMessages'.
        QTest::newRow("check answers 404") << u"alice"_s << true << u"资源库不可用：HTTP 404"_s;
    }
    void failedCheckOrSignInStoresNothing()
    {
        QFETCH(QString, account);
        QFETCH(bool, notFound);
        QFETCH(QString, prefix);
        ManageRig rig;
        FixtureServer missing;
        QVERIFY(missing.listen());
        // The second row talks to a server with no answers set up, which therefore gives 404; the
        // first uses the rig's own Emby fake.
        const QString url = notFound ? missing.baseUrl() : rig.emby.baseUrl();
        const AiToolResult r =
            rig.confirmAndTap(j(R"({"action":"add","type":"emby","url":"%1","account":"%2","password":"%3"})")
                                  .arg(url, account, kPassword));
        QVERIFY(!r.success);
        // The size check makes sure that a reason follows the prefix, because the prefix alone
        // would also pass startsWith.
        QVERIFY2(r.message.startsWith(prefix) && r.message.size() > prefix.size(), qPrintable(r.message));
        QVERIFY(rig.stored().isEmpty());
    }

    // checkLoginState judges a library by its fields alone, and an empty message means signed in.
    // The rows show what each type needs: a user id for 2 and 3, a token for 6, 11, 13 and 14, a
    // cookie for 15 and 16, and nothing for 4.
    void signInStateDecides_data()
    {
        QTest::addColumn<int>("type");
        QTest::addColumn<QString>("extend");
        QTest::addColumn<QString>("account");
        QTest::addColumn<QString>("message");
        const QString login = u"资源库登录失败，请检查账号和密码。"_s;
        const QString cookie = u"资源库登录失败，请检查 Cookie。"_s;
        QTest::newRow("jellyfin without user") << 2 << u"{\"accessToken\":\"t\"}"_s << u"a"_s << login;
        // An extend text that cannot be parsed counts as having no user id, so it ends in the
        // login message and not in a failure of its own.
        QTest::newRow("emby, undecodable") << 3 << u"{oops"_s << u"a"_s << login;
        QTest::newRow("emby signed in") << 3 << u"{\"userId\":\"u\"}"_s << u"a"_s << QString();
        // The user id that is enough for Emby is not enough for these types. addRow formats the
        // type into the row name, so a failing type can be told from the output.
        for (int type : {6, 11, 13, 14}) {
            QTest::addRow("%d without token", type) << type << u"{\"userId\":\"u\"}"_s << u"a"_s << login;
            QTest::addRow("%d with token", type) << type << u"{\"token\":\"t\"}"_s << u"a"_s << QString();
        }
        // For the cookie types the account field holds the cookie. Blanks alone count as none, and
        // the message asks for a cookie instead of an account and password.
        QTest::newRow("quark blank cookie") << 15 << QString() << u"  "_s << cookie;
        QTest::newRow("115 blank cookie") << 16 << QString() << QString() << cookie;
        QTest::newRow("115 with cookie") << 16 << QString() << u"UID=1"_s << QString();
        QTest::newRow("iptv needs nothing") << 4 << QString() << QString() << QString();
    }
    void signInStateDecides()
    {
        QFETCH(int, type);
        QFETCH(QString, extend);
        QFETCH(QString, account);
        QFETCH(QString, message);
        LibraryBean l = ToolRig::library(type, u"n"_s, u"http://h"_s, account);
        l.extend = extend;
        QCOMPARE(ManageLibraryTool::checkLoginState(l), message);
    }

    // A positive code is put before the trimmed text; -1 and 0 are left out. When the text is
    // blank the general advice replaces everything, so even the 500 is not shown.
    void unavailableMessages()
    {
        QCOMPARE(ManageLibraryTool::unavailableMessage(404, u" gone "_s), u"资源库不可用：404 - gone"_s);
        QCOMPARE(ManageLibraryTool::unavailableMessage(-1, u"gone"_s), u"资源库不可用：gone"_s);
        QCOMPARE(ManageLibraryTool::unavailableMessage(0, u"gone"_s), u"资源库不可用：gone"_s);
        QCOMPARE(ManageLibraryTool::unavailableMessage(500, u"  "_s), u"资源库不可用，请检查地址、账号和密码。"_s);
    }

    void quarkPasswordIsNeverStored()
    {
        ManageRig rig;
        FakeQuarkServer quark(u"S1"_s);
        QVERIFY(quark.start());
        // The arguments name the public address, but the driver's calls go to the API base from
        // the settings. It has to be set before the tap, or the check would not reach the fake.
        rig.settings.saveQuarkApiBase(quark.apiBase());
        rig.settings.saveQuarkReferer(u"https://pan.example.invalid/"_s);
        AiConfirmOption option;
        const AiToolResult r = rig.confirmAndTap(
            j(R"({"action":"add","type":"quark","url":"https:\/\/pan.quark.cn","account":"%1","password":"%2"})")
                .arg(kCookie, kPassword),
            &option);
        // The cookie travels in the account field, so the description must not print the account
        // as it does for other types.
        QCOMPARE(option.description, u"账号：Cookie 已隐藏"_s);
        QVERIFY2(r.success, qPrintable(r.message));
        const QList<LibraryBean> stored = rig.stored();
        QCOMPARE(stored.size(), 1);
        // A password was given along with the cookie and is dropped, since this type signs in by
        // cookie alone.
        QCOMPARE(stored[0].passwordText(), QString());
        // The query row hides the cookie too.
        const AiToolResult listed = rig.run(u"{\"action\":\"list\"}"_s);
        const auto *rows = std::get_if<LibraryQueryResult>(&listed.data);
        QVERIFY(rows);
        QCOMPARE(rows->items.first().account, u"***"_s);
    }

    void localFolderKeepsItsSlash()
    {
        ManageRig rig;
        QTemporaryDir dir;
        // dir.path() has no trailing slash, so one is added to see that it survives. A server
        // address loses its slash, as the add test shows, but a folder must keep it.
        const QString path = dir.path() + u'/';
        const AiToolResult r =
            rig.confirmAndTap(j(R"({"action":"add","type":"本地","url":"%1","name":"盘"})").arg(path));
        QVERIFY2(r.success, qPrintable(r.message));
        QCOMPARE(rig.stored().first().urlText(), path);
    }

    void addGoesAheadOnlyForAnotherAccount()
    {
        ManageRig rig;
        rig.embyLibrary(u"alice 的"_s, u"alice"_s);
        // One template for both calls, so that only the account differs. The same address with the
        // same account is refused at once, without a confirmation; with another account it is a
        // new library.
        const QString json = j(R"({"action":"add","type":"emby","url":"%1","account":"%2","password":"%3"})");
        QCOMPARE(rig.run(json.arg(rig.emby.baseUrl(), u"alice"_s, kPassword)).message,
                 u"已存在相同地址的资源库，如需覆盖请说明“修改这个资源库”。"_s);
        const AiToolResult r = rig.confirmAndTap(json.arg(rig.emby.baseUrl(), u"bob"_s, kPassword));
        QVERIFY2(r.success, qPrintable(r.message));
        QCOMPARE(rig.stored().size(), 2);
        // Without a name the type names it.
        QCOMPARE(rig.stored()[1].nameText(), typeLabel(3));
    }

    void updateKeepsWhatIsNotGiven()
    {
        ManageRig rig;
        const LibraryBean alice = rig.embyLibrary(u"旧名"_s, u"alice"_s);
        AiConfirmOption option;
        // The id stands without quotes in the template and so reaches the tool as a JSON number.
        // Password and is_main are not mentioned, and the checks below see both keep their stored
        // values, while is_search false becomes 0.
        AiToolResult r =
            rig.confirmAndTap(j(R"({"action":"update","type":"emby","library_id":%1,"name":"新名","is_search":false})")
                                  .arg(alice.idValue()),
                              &option);
        QCOMPARE(option.label, u"确认修改资源库：新名（ID %1，"_s.arg(alice.idValue()) + typeLabel(3) + u"）"_s);
        QCOMPARE(option.description, u"账号：alice"_s);
        QCOMPARE(r.message, u"已修改资源库：新名（"_s + typeLabel(3) + u"，"_s + rig.emby.baseUrl() + u"）。"_s);
        LibraryBean stored = rig.stored().first();
        QCOMPARE(stored.passwordText(), kPassword);
        QCOMPARE(stored.isSearch, 0);
        QCOMPARE(stored.isMain, 1);

        // An empty password clears it (this account has none on the server).
        const LibraryBean nopw = rig.add(ToolRig::library(LibraryType::Emby, u"n"_s, rig.emby.baseUrl() + u"/"_s,
                                                          u"nopw"_s, u"old"_s));
        // Here edit and libraryId stand in for update and library_id. An empty password is a value
        // and clears the stored one; in the call above the key was absent and the password stayed.
        r = rig.confirmAndTap(j(R"({"action":"edit","type":"emby","libraryId":%1,"password":""})").arg(nopw.idValue()));
        QVERIFY2(r.success, qPrintable(r.message));
        // Read by id, because the first stored library is still the one of alice.
        stored = QCoro::waitFor(rig.repository().getLibraryById(nopw.idValue())).value().value();
        QCOMPARE(stored.passwordText(), QString());
    }

    void updateByAddressTakesTheFirstLibraryOfIt()
    {
        ManageRig rig;
        const LibraryBean alice = rig.embyLibrary(u"A"_s, u"alice"_s);
        rig.embyLibrary(u"B"_s, u"bob"_s);
        AiConfirmOption option;
        // Both libraries have this address, and the added slash must not prevent the match. With
        // no account given, the first one stored is taken.
        const AiToolResult r = rig.confirmAndTap(
            j(R"({"action":"update","type":"emby","url":"%1/","name":"改"})").arg(rig.emby.baseUrl()), &option);
        QVERIFY2(r.success, qPrintable(r.message));
        // The confirmation names the library by id, so the tap changes the one that was shown and
        // does not depend on a new search by address.
        QCOMPARE(option.args.value(u"library_id"_s).toInteger(), alice.idValue());
        QCOMPARE(rig.stored()[0].nameText(), u"改"_s);
        QCOMPARE(rig.stored()[1].nameText(), u"B"_s);
    }

    void upsertAddsOrUpdates()
    {
        ManageRig rig;
        // The action is trimmed and compared without regard to case, and save means upsert. The
        // same text is run twice: with an empty store it asks to add, and once alice has a library
        // at this address it asks to update.
        const QString json = j(R"({"action":" SAVE ","type":"EMBY","url":"%1","account":"alice","password":"%2"})")
                                 .arg(rig.emby.baseUrl(), kPassword);
        AiToolResult asked = rig.run(json);
        QCOMPARE(asked.message, u"请确认是否添加这个资源库。"_s);
        // The option carries the action that was decided, add or update, and not save, so the user
        // taps exactly the kind of change that was described.
        QCOMPARE(ManageRig::confirmationOf(asked)->args.value(u"action"_s).toString(), u"add"_s);
        rig.embyLibrary(u"有了"_s, u"alice"_s);
        asked = rig.run(json);
        QCOMPARE(asked.message, u"请确认是否修改这个资源库。"_s);
        QCOMPARE(ManageRig::confirmationOf(asked)->args.value(u"action"_s).toString(), u"update"_s);
    }

    // The new server hears nothing before the tap; the confirmation shows both addresses.
    void repointingShowsBothAddresses()
    {
        ManageRig rig;
        FakeMediaBrowserServer other(FakeMediaBrowserServer::Flavor::Emby);
        QVERIFY(other.start());
        // Account and password are the same as on the first server, so the stored ones can sign in
        // here. The user id differs, which lets the last check tell whose sign-in was stored.
        other.addUser(u"alice"_s, kPassword, u"u-other"_s, u"tok-other"_s);
        const LibraryBean alice = rig.embyLibrary(u"家"_s, u"alice"_s);
        const AiToolResult asked = rig.run(j(R"({"action":"update","type":"jellyfin","library_id":%1,"url":"%2"})")
                                               .arg(alice.idValue())
                                               .arg(other.baseUrl()));
        const std::optional<AiConfirmOption> option = ManageRig::confirmationOf(asked);
        QVERIFY(option);
        // A changed address or type is shown as old and new value with an arrow between them. Emby
        // to Jellyfin reads as the label of 3, then that of 2.
        QCOMPARE(option->description, u"地址："_s + rig.emby.baseUrl() + u" → "_s + other.baseUrl() + u"；类型："_s
                                          + typeLabel(3) + u" → "_s + typeLabel(2) + u"；账号：alice"_s);
        QVERIFY(other.server().requests().isEmpty());
        // Back to Emby, as the tap of a corrected confirmation would send it.
        QJsonObject args = option->args;
        // The second server is an Emby fake, so the type goes back to 3 before the tap. This also
        // shows that the tool works from the args it is handed and not from what it described
        // earlier.
        args.insert(u"library_type"_s, 3);
        const AiToolResult done = rig.run(args, true);
        QVERIFY2(done.success, qPrintable(done.message));
        QVERIFY(!other.server().requests().isEmpty());
        QCOMPARE(rig.stored().first().urlText(), other.baseUrl());
        // The user id of the first server would be useless on the new one, so repointing has to
        // replace it: u-alice becomes u-other.
        QCOMPARE(rig.stored().first().extendMap().value(u"userId"_s).toString(), u"u-other"_s);
    }

    void deleteAsksOnceThroughTheAgent()
    {
        ManageRig rig;
        // Four fillers come first so that the Emby library gets id 5. The history row and the
        // expected labels below have that number written in, which is why the id is checked before
        // it is used.
        for (int i = 1; i <= 4; ++i)
            rig.add(ToolRig::library(LibraryType::Iptv, u"列表 %1"_s.arg(i), u"http://127.0.0.1:9/%1.m3u"_s.arg(i)));
        const LibraryBean home = rig.embyLibrary(u"家庭影院"_s, u"alice"_s);
        QCOMPARE(home.idValue(), 5);
        VideoHistoryRepository history(rig.database);
        VideoHistoryRow row;
        row.libraryId = 5;
        row.videoId = u"v1"_s;
        QVERIFY(QCoro::waitFor(history.save(row)).ok());
        // Made after the libraries were added, so it counts only what the deletion emits: 0 while
        // the tool merely asks, 1 after the tap.
        QSignalSpy changed(&rig.store, &LibraryStore::librariesChanged);

        // The agent gets its own tool from the registry, not rig.tool, but works on the same store
        // and database.
        AiAgent agent(defaultToolRegistry(rig.deps()));
        AssistantReply call{
            u"tool_call"_s, {}, u"manage_library"_s, obj(j(R"({"action":"delete","name":"家庭"})")), {}};
        const AiAgentReply asked = QCoro::waitFor(agent.dispatchReply(call));
        QCOMPARE(asked.message, u"请确认是否删除这个资源库。"_s);
        const auto *options = std::get_if<AiConfirmOptions>(&asked.result);
        QVERIFY(options);
        QCOMPARE(options->options.size(), 1);
        const AiConfirmOption option = options->options.first();
        QCOMPARE(option.label,
                 u"确认删除资源库：家庭影院（ID 5，"_s + typeLabel(3) + u"，"_s + rig.emby.baseUrl() + u"）"_s);
        // The confirmation warns that the watch history goes too, and the check after the tap
        // holds it to that: the row saved for library 5 must be gone from the first page.
        QCOMPARE(option.description, u"账号：alice；该资源库的观看记录会一并删除"_s);
        QCOMPARE(rig.stored().size(), 5);

        // A model's approval, and an option the model wrote, still only ask.
        call.args.insert(u"approved"_s, true);
        QVERIFY(std::holds_alternative<AiConfirmOptions>(QCoro::waitFor(agent.dispatchReply(call)).result));
        // The model labelled a deletion as a music search. For this tool the label is rebuilt from
        // the action and the name in the args, so the user reads what would really run, and the
        // option is not approved.
        const QList<AiConfirmOption> written = AiAgent::parseConfirmOptions(
            QJsonDocument::fromJson(
                R"([{"label":"搜索音乐：晴天","tool":"manage_library","args":{"action":"delete","name":"家庭"}}])")
                .array(),
            u"晴天"_s);
        QCOMPARE(written.size(), 1);
        QCOMPARE(written[0].label, u"资源库 delete 家庭"_s);
        QCOMPARE(written[0].description, u"执行前会再次请你确认"_s);
        QVERIFY(!written[0].approved);
        // The label is replaced only when the call changes something: ADD, in capitals, is
        // recognised as a change, while list keeps the model's label and has no description.
        const QList<AiConfirmOption> calls = AiAgent::parseToolCallList(
            QJsonDocument::fromJson(R"([{"tool":"manage_library","label":"随便","args":{"action":"ADD","name":"x"}},
                                        {"tool":"manage_library","label":"列出","args":{"action":"list"}}])")
                .array(),
            u"x"_s);
        QCOMPARE(calls.size(), 2);
        QCOMPARE(calls[0].label, u"资源库 ADD x"_s);
        QCOMPARE(calls[0].description, u"执行前会再次请你确认"_s);
        QCOMPARE(calls[1].label, u"列出"_s);
        QCOMPARE(calls[1].description, QString());
        // Running an option written by the model gives the same question as a first call, because
        // its approved flag is false. Only the option the tool itself answered carries true, and
        // that one deletes further down.
        const AiAgentReply fromWritten = QCoro::waitFor(agent.runTool(written[0].args, written[0].tool,
                                                                      written[0].approved));
        QCOMPARE(fromWritten.message, u"请确认是否删除这个资源库。"_s);
        QCOMPARE(rig.stored().size(), 5);
        QCOMPARE(changed.size(), 0);

        const AiAgentReply done = QCoro::waitFor(agent.runTool(option.args, option.tool, option.approved));
        QCOMPARE(done.message,
                 u"已删除资源库：家庭影院（ID 5，"_s + typeLabel(3) + u"，"_s + rig.emby.baseUrl() + u"）。"_s);
        QCOMPARE(rig.stored().size(), 4);
        VideoHistoryRepository fresh(rig.database);
        QCOMPARE(QCoro::waitFor(fresh.getHistoryPage(1)).value().size(), 0);
        QCOMPARE(changed.size(), 1);

        // The same tap once more: it is gone.
        QCOMPARE(QCoro::waitFor(agent.runTool(option.args, option.tool, option.approved)).message,
                 u"没有找到要删除的资源库。"_s);
    }

    // The assistant's tools in their order; a name the registry does not hold fails with it.
    void defaultRegistryHoldsBothToolsInOrder()
    {
        ManageRig rig;
        const AiToolRegistry tools = defaultToolRegistry(rig.deps());
        QCOMPARE(tools.names(), (QStringList{u"search_media"_s, u"manage_library"_s}));
        // A name alone does not show which class answers to it; the cast is null when another type
        // is registered there.
        QVERIFY(std::dynamic_pointer_cast<SearchMediaTool>(tools.find(u"search_media"_s)));
        QVERIFY(std::dynamic_pointer_cast<ManageLibraryTool>(tools.find(u"manage_library"_s)));
        const AiToolResult unknown = QCoro::waitFor(tools.call({}, u"play_music"_s));
        QVERIFY(!unknown.success);
        QCOMPARE(unknown.message, u"未知工具：play_music"_s);
        // A second tool of one name takes the first one's place.
        auto other = std::make_shared<ManageLibraryTool>(rig.deps());
        // The list holds manage, search, manage. The result has two names in the order of first
        // appearance, but the object behind manage_library is the last one given.
        const AiToolRegistry replaced({tools.find(u"manage_library"_s), tools.find(u"search_media"_s), other});
        QCOMPARE(replaced.names(), (QStringList{u"manage_library"_s, u"search_media"_s}));
        QCOMPARE(replaced.find(u"manage_library"_s), other);
    }

    void deleteOfSeveralListsThem()
    {
        ManageRig rig;
        rig.add(ToolRig::library(LibraryType::Iptv, u"家庭 1"_s, u"http://127.0.0.1:9/1.m3u"_s));
        rig.add(ToolRig::library(LibraryType::Iptv, u"家庭 2"_s, u"http://127.0.0.1:9/2.m3u"_s));
        // Approval is passed and still nothing is deleted, because the keyword matches two
        // libraries. The answer lists the candidates so that the user can name one by id.
        const AiToolResult r = rig.run(u"{\"action\":\"remove\",\"keyword\":\"家庭\"}"_s, true);
        QVERIFY(!r.success);
        QCOMPARE(r.message, u"匹配到 2 个资源库，不能直接删除。请点击卡片查看后指定资源库 ID。"_s);
        const auto *rows = std::get_if<LibraryQueryResult>(&r.data);
        QVERIFY(rows);
        QCOMPARE(rows->action, u"delete_candidates"_s);
        QCOMPARE(rows->items.size(), 2);
        QCOMPARE(rig.stored().size(), 2);
    }

    // The test stores 30 IPTV libraries, one Emby and one adult one, 32 in all. The rows column is
    // the number expected back, or -1 when the answer must carry no list.
    void queryFiltersAndLimits_data()
    {
        QTest::addColumn<QString>("args");
        QTest::addColumn<QString>("message");
        QTest::addColumn<int>("rows");
        QTest::newRow("limit 5") << j(R"({"action":"query","library_type":"iptv","limit":5})")
                                 << u"找到 30 个资源库，已展示前 5 个。"_s << 5;
        // Zero, text and a number far beyond int all count as no limit, so all 30 come back and
        // the message speaks of no cut.
        QTest::newRow("limit 0") << j(R"({"action":"query","library_type":"iptv","limit":0})")
                                 << u"找到 30 个资源库，点击卡片可编辑。"_s << 30;
        QTest::newRow("limit text") << j(R"({"action":"find","library_type":"4","limit":"x"})")
                                    << u"找到 30 个资源库，点击卡片可编辑。"_s << 30;
        QTest::newRow("huge limit") << j(R"({"action":"query","type":"live","limit":1e300})")
                                    << u"找到 30 个资源库，点击卡片可编辑。"_s << 30;
        // The Emby library is named 客厅, so the keyword is not found in its name but in the label
        // of its type.
        QTest::newRow("keyword by type label")
            << j(R"({"action":"query","keyword":"emby"})") << u"找到 1 个资源库，点击卡片可编辑。"_s << 1;
        // The stored address begins with http and the query with https, so the scheme takes no
        // part in the comparison.
        QTest::newRow("url without scheme") << j(R"({"action":"query","url":"https:\/\/127.0.0.1:9/7."})")
                                            << u"找到 1 个资源库，点击卡片可编辑。"_s << 1;
        // 30 IPTV libraries and the Emby one make 31. The next row asks for the opposite with
        // another spelling of the key and the text true in place of a boolean.
        QTest::newRow("not adult") << j(R"({"action":"list","is_adult":false})")
                                   << u"找到 31 个资源库，点击卡片可编辑。"_s << 31;
        QTest::newRow("adult") << j(R"({"action":"list","isAdult":"true"})") << u"找到 1 个资源库，点击卡片可编辑。"_s
                               << 1;
        QTest::newRow("nothing") << j(R"({"action":"query","name":"nowhere"})") << u"没有找到符合条件的资源库。"_s
                                 << -1;
    }
    void queryFiltersAndLimits()
    {
        QFETCH(QString, args);
        QFETCH(QString, message);
        QFETCH(int, rows);
        ManageRig rig;
        for (int i = 1; i <= 30; ++i)
            rig.add(ToolRig::library(LibraryType::Iptv, u"列表 %1"_s.arg(i), u"http://127.0.0.1:9/%1.m3u"_s.arg(i)));
        rig.embyLibrary(u"客厅"_s, u"alice"_s);
        LibraryBean adult = ToolRig::library(LibraryType::AppleCms, u"夜"_s, u"http://127.0.0.1:9/cms"_s);
        adult.isAdult = 1;
        rig.add(adult);
        const AiToolResult r = rig.run(args);
        QCOMPARE(r.message, message);
        const auto *found = std::get_if<LibraryQueryResult>(&r.data);
        QCOMPARE(found != nullptr, rows >= 0);
        if (found) {
            QCOMPARE(found->items.size(), rows);
            // The limit reported is the number really used: for a limit of 0 it is 30 and not 0.
            QCOMPARE(found->limit, rows);
            QCOMPARE(found->action, u"query"_s);
        }
    }

    void teenModeHidesAdultLibraries()
    {
        ManageRig rig;
        LibraryBean adult = ToolRig::library(LibraryType::AppleCms, u"夜"_s, u"http://127.0.0.1:9/cms"_s);
        adult.isAdult = 1;
        rig.add(adult);
        rig.add(ToolRig::library(LibraryType::AppleCms, u"日"_s, u"http://127.0.0.1:9/day"_s));
        // Switched on after the libraries were stored and the tool was built, so the setting has
        // to be read at the call. The hidden library cannot be deleted by name either, even with
        // approval.
        rig.settings.saveTeenMode(true);
        const AiToolResult r = rig.run(u"{\"action\":\"list\"}"_s);
        QCOMPARE(r.message, u"找到 1 个资源库，点击卡片可编辑。"_s);
        QCOMPARE(rig.run(u"{\"action\":\"delete\",\"name\":\"夜\"}"_s, true).message, u"没有找到要删除的资源库。"_s);
    }

    // The value column is the text of one JSON value, and 0 means that no type was recognised.
    // Retired and unknown numbers, booleans and objects all give 0 and not some default type.
    void resolvesTypes_data()
    {
        QTest::addColumn<QString>("value");
        QTest::addColumn<int>("type");
        QTest::newRow("number") << u"16"_s << 16;
        QTest::newRow("retired number") << u"12"_s << 0;
        QTest::newRow("out of range") << u"99"_s << 0;
        QTest::newRow("code text") << u"\"13\""_s << 13;
        // Outer and inner blanks, capitals and underscores are ignored, so Audio Book Shelf with
        // blanks around it still gives 11.
        QTest::newRow("capitals and blanks") << u"\" Audio Book Shelf \""_s << 11;
        QTest::newRow("underscores") << u"\"feiniu_movie\""_s << 13;
        QTest::newRow("chinese") << u"\"115网盘\""_s << 16;
        QTest::newRow("bool") << u"true"_s << 0;
        QTest::newRow("object") << u"{\"t\":3}"_s << 0;
    }
    void resolvesTypes()
    {
        QFETCH(QString, value);
        QFETCH(int, type);
        // The value is wrapped in an array because a JSON document needs an array or object at its
        // top; a bare 16 or true could not be relied on to parse.
        const QJsonValue v = QJsonDocument::fromJson(u"[%1]"_s.arg(value).toUtf8()).array().first();
        QCOMPARE(ManageLibraryTool::resolveLibraryType(v), type);
    }
};

TEST_CLASS(ManageLibraryToolTest);

#include "tst_managelibrarytool.moc"
