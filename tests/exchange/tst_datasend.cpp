/*
 * Sends library and API lists through DataSendService and checks what reaches the other side, what
 * gets stored there and what the user is told. SendRig joins the sender to the real receiving
 * server, so a list travels over HTTP to a confirmation object and, after "sure", into the
 * settings. LibrarySendRig puts a fixture server in the receiver's place, which gives fixed
 * answers and records requests, and is used for the dialog states and the page's address rules.
 * Both rigs run within the test process, so waits have to keep the event loop turning.
 */
#include "datareceiverig.h"

#include "core/db/databaseservice.h"
#include "core/http/httpclientfactory.h"
#include "core/settings/settingservice.h"
#include "exchange/datasend/datasendctr.h"
#include "library/records/librarytype.h"
#include "library/store/libraryrepository.h"
#include "support/fixtureserver.h"
#include "support/keyringlessdatabase.h"
#include "support/logcapture.h"
#include "support/loopbackport.h"
#include "support/tempxdg.h"
#include "support/testregistry.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QSignalSpy>

#include <memory>

using namespace Qt::StringLiterals;

namespace {

// The fixed user agent lets the tests see that this field survives the trip as well.
CmsParseApiBean parser(const QString &name, const QString &url)
{
    return CmsParseApiBean{name, url, u"UA"_s};
}

ApiSourceBean source(const QString &name, const QString &url)
{
    return ApiSourceBean{name, url, 1};
}

// Puts name and url into one string per entry, keeping order and duplicates, so one comparison
// covers the whole list and a failure prints it readably.
QStringList names(const QList<CmsParseApiBean> &list)
{
    QStringList out;
    for (const auto &b : list)
        out << b.name + u'@' + b.url;
    return out;
}

QStringList names(const QList<ApiSourceBean> &list)
{
    QStringList out;
    for (const auto &b : list)
        out << b.name + u'@' + b.url;
    return out;
}

// A sender and the real receiving server of another installation on 127.0.0.1, one process;
// both sides' lists live in their own settings.
struct SendRig
{
    // The order of the members matters: each uses ones declared before it, and destruction runs in
    // reverse, so the sender and the receiving server go before the host and the settings they
    // point to.
    TempXdg xdg;
    SettingService settings; // the receiver's store
    HttpClientFactory http{&settings};
    std::unique_ptr<ReceiveDialogHost> host;
    std::unique_ptr<ReceiveRig> receiver;
    std::unique_ptr<DataSendService> sender;
    // The confirmations in the order of their arrival, which the tests use as an index. The rig
    // does not delete them.
    QList<ApiReceiveConfirm *> confirms;

    SendRig()
    {
        // Giving the host a settings store for the API lists is what makes the three API routes
        // available; the library callback stays empty.
        ReceiveDialogHost::ApiDeps apiDeps;
        apiDeps.settings = &settings;
        host = std::make_unique<ReceiveDialogHost>(std::function<LibraryPageDeps()>{}, apiDeps);
        // The handler captures this, so the rig must stay where it was built.
        QObject::connect(host.get(), &ReceiveDialogHost::apiConfirmRequested, host.get(),
                         [this](ApiReceiveConfirm *c) { confirms << c; });
        receiver = std::make_unique<ReceiveRig>(DataShareProtocol::serverLimits(), host.get());
        DataSendService::Deps deps;
        deps.http = &http;
        // One second, so that the peer which stalls in answers() fails quickly.
        deps.timeoutMs = 1000;
        sender = std::make_unique<DataSendService>(deps);
    }

    // Until this has run the sender has no address, which the "no address" row of answers() relies
    // on.
    bool start()
    {
        if (!receiver->start())
            return false;
        // As the user types it: blanks around it stay in the field, the posts trim them.
        sender->setPeerAddress(u" http://127.0.0.1:"_s + QString::number(receiver->port()) + u' ');
        return true;
    }

    // Tasks can be moved but not copied. waitFor() runs an event loop, in which the receiver in
    // this same process can answer the sender.
    static bool wait(QCoro::Task<bool> task) { return QCoro::waitFor(std::move(task)); }
};

// A store with Emby, Apple-CMS and IPTV libraries, and the dialog states over it.
struct LibrarySendRig
{
    TempXdg xdg;
    SettingService settings;
    LanguageService language{nullptr};
    DatabaseService database{keyringlessDatabase()};
    ToastService toast;
    HttpClientFactory http{&settings};
    // Stands in for the other installation: it answers what a test sets and keeps the requests for
    // inspection.
    FixtureServer peer;
    std::unique_ptr<DataSendService> sender;
    QStringList toasts;

    LibrarySendRig()
    {
        // The expected toasts and labels are Chinese, so the language is fixed and not taken from
        // the environment.
        language.setLanguage(u"zh_CN"_s);
        QCoro::waitFor(database.init());
        QObject::connect(&toast, &ToastService::toastRequested, &toast, [this](const QString &m) { toasts << m; });
        peer.listen();
        // Just the library route exists from the start; the tests that send API lists add their
        // own.
        peer.route("POST", u"/library/send"_s, FixtureResponse::empty(200));
        DataSendService::Deps deps;
        deps.http = &http;
        sender = std::make_unique<DataSendService>(deps);
        // An address is set from the beginning because the dialogs need one to send to.
        // peerAddress() clears it again.
        sender->setPeerAddress(peer.baseUrl());
    }

    // The url and password follow from the name, so "E1" gets "pw-E1" and an entry can be
    // recognised on the wire. The token in header and extend is there to be searched for in the
    // body that is sent.
    void add(int type, const QString &name)
    {
        LibraryBean l;
        l.type = type;
        l.name = name;
        l.url = u"http://10.0.0.2/"_s + name;
        l.account = u"acc"_s;
        l.password = u"pw-"_s + name;
        l.header = uR"({"X-Emby-Token":"TOK"})"_s;
        l.extend = uR"({"token":"TOK"})"_s;
        LibraryRepository repository(database, &settings);
        QCoro::waitFor(repository.insertLibrary(l));
    }

    // Hands out plain pointers into the rig, so the rig has to outlive whatever is built from
    // them; the tests declare it first. The library part has its own set of the same stores.
    SendDialogDeps deps()
    {
        SendDialogDeps d;
        d.sender = sender.get();
        d.settings = &settings;
        d.toast = &toast;
        d.library.database = &database;
        d.library.settings = &settings;
        d.library.toast = &toast;
        return d;
    }
};

} // namespace

// The sending side against the real receiving server: what arrives, what the receive dialogs
// store, what the senders answer, and the send page's dialogs.
class DataSendTest : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    // A, B, B sent to a store holding A: "sure" gives A, B, B; "cancel" stores nothing; a known url
    // with a new name keeps the stored name.
    void receivedCmsParseApis()
    {
        SendRig rig;
        QVERIFY(rig.start());
        rig.settings.saveCmsParseApiList({parser(u"A"_s, u"http://a/"_s)});
        // The first entry has the url of the stored one under a new name, and the other two are
        // identical to each other. The two kinds of duplicate are treated differently.
        const QList<CmsParseApiBean> sent{parser(u"A2"_s, u"http://a/"_s), parser(u"B"_s, u"http://b/"_s),
                                          parser(u"B"_s, u"http://b/"_s)};

        // True says that the receiver accepted the post, not that it stored anything.
        QVERIFY(SendRig::wait(rig.sender->sendCmsParseApiList(sent)));
        QTRY_COMPARE(rig.confirms.size(), 1);
        // The dialog shows the list as it was sent, with the known url and the repeated entry
        // still in it.
        QCOMPARE(rig.confirms[0]->entries().size(), 3);
        QCOMPARE(rig.confirms[0]->title(), u"cmsParseService"_s);
        rig.confirms[0]->cancel();
        rig.confirms[0]->dialogClosed();
        QCOMPARE(names(rig.settings.getCmsParseApiList()), QStringList{u"A@http://a/"_s});
        // The cancelled dialog no longer takes up a place among the pending ones.
        QCOMPARE(rig.receiver->service->pendingDialogs(), 0);

        QVERIFY(SendRig::wait(rig.sender->sendCmsParseApiList(sent)));
        QTRY_COMPARE(rig.confirms.size(), 2);
        // Nothing is stored before "sure".
        QCOMPARE(rig.settings.getCmsParseApiList().size(), 1);
        rig.confirms[1]->sure();
        rig.confirms[1]->dialogClosed();
        QCOMPARE(names(rig.settings.getCmsParseApiList()),
                 (QStringList{u"A@http://a/"_s, u"B@http://b/"_s, u"B@http://b/"_s}));
        QCOMPARE(rig.settings.getCmsParseApiList().at(1).userAgent, u"UA"_s);
    }

    // Two danmaku posts, both dialogs open, confirmed one after the other: both sets are kept.
    void twoOpenDialogsKeepBoth()
    {
        SendRig rig;
        QVERIFY(rig.start());
        QVERIFY(SendRig::wait(rig.sender->sendDanMuApiList({source(u"D1"_s, u"http://d1/"_s)})));
        // D1b repeats the url of D1, which is not yet stored while both dialogs are open.
        QVERIFY(SendRig::wait(rig.sender->sendDanMuApiList({source(u"D2"_s, u"http://d2/"_s),
                                                            source(u"D1b"_s, u"http://d1/"_s)})));
        QTRY_COMPARE(rig.confirms.size(), 2);
        rig.confirms[0]->sure();
        // The second confirmation must merge with what is stored now, not with what was stored
        // when its post arrived. With the older state D1 would be lost, or D1b would be added
        // beside it.
        rig.confirms[1]->sure();
        QCOMPARE(names(rig.settings.getDanMuApiList()), (QStringList{u"D1@http://d1/"_s, u"D2@http://d2/"_s}));
        for (ApiReceiveConfirm *c : rig.confirms)
            c->dialogClosed();

        QVERIFY(SendRig::wait(rig.sender->sendEpgApiList({source(u"E"_s, u"http://e/"_s)})));
        QTRY_COMPARE(rig.confirms.size(), 3);
        QCOMPARE(rig.confirms[2]->dialogName(), u"ReceiveEpgApiDialog"_s);
        rig.confirms[2]->sure();
        // The EPG list is stored apart from the danmaku list that was filled above.
        QCOMPARE(names(rig.settings.getEpgApiList()), QStringList{u"E@http://e/"_s});
    }

    // Success means exactly 200. A 201 is a success in HTTP terms, but the receiving server does
    // not answer with it, so it counts as failed.
    void answers_data()
    {
        QTest::addColumn<QString>("peer");
        QTest::addColumn<bool>("expected");
        QTest::newRow("receiver answers 200") << u"receiver"_s << true;
        QTest::newRow("answers 400") << u"400"_s << false;
        QTest::newRow("answers 201") << u"201"_s << false;
        QTest::newRow("is down") << u"down"_s << false;
        QTest::newRow("stalls") << u"stall"_s << false;
        QTest::newRow("no address") << u""_s << false;
    }
    void answers()
    {
        QFETCH(QString, peer);
        QFETCH(bool, expected);
        SendRig rig;
        FixtureServer fixture;
        QVERIFY(fixture.listen());
        FixtureResponse stall = FixtureResponse::empty(200);
        stall.hang = true;
        // The last branch also covers the rows that do not contact the fixture; for them the route
        // is simply unused.
        fixture.route("POST", u"/epg/send"_s,
                      peer == u"400"_s   ? FixtureResponse::text("Bad Request", 400)
                      : peer == u"201"_s ? FixtureResponse::empty(201)
                                         : stall);
        // With an empty peer none of the branches runs and the sender keeps no address.
        if (peer == u"receiver"_s)
            QVERIFY(rig.start());
        else if (peer == u"down"_s)
            rig.sender->setPeerAddress(u"http://127.0.0.1:"_s + QString::number(freeLoopbackPort()));
        else if (!peer.isEmpty())
            rig.sender->setPeerAddress(fixture.baseUrl());
        LogCapture capture;
        QCOMPARE(SendRig::wait(rig.sender->sendEpgApiList({source(u"E"_s, u"http://e/?token=SECRET9"_s)})), expected);
        const QString logged = capture.allText();
        // The log separates two kinds of failure. A 201 is still an answer and is logged as a
        // result although the call returns false; the 400, the refused connection, the timeout and
        // the absent address are logged as errors under the function's name.
        if (peer == u"receiver"_s || peer == u"201"_s)
            QVERIFY2(logged.contains(u"发送结果："_s), qPrintable(logged));
        else
            QVERIFY2(logged.contains(u"sendEpgApiList ==> "_s), qPrintable(logged));
        // The address stays whatever the answer.
        QCOMPARE(rig.sender->peerAddress().isEmpty(), peer.isEmpty());
    }

    // The result log keeps 256 characters of the body, redacted.
    void resultLogIsShort()
    {
        SendRig rig;
        FixtureServer fixture;
        QVERIFY(fixture.listen());
        // The text before the filler is 28 characters long, so "END" starts at position 428, well
        // beyond the 256 that are kept. The token lies inside the kept part, so cutting alone
        // would not hide it.
        fixture.route("POST", u"/danMu/send"_s,
                      FixtureResponse::text("see http://x/?token=SECRET7 " + QByteArray(400, 'z') + "END"));
        rig.sender->setPeerAddress(fixture.baseUrl());
        LogCapture capture;
        // An empty list is posted all the same, as {"list":[]}, and counts as sent.
        QVERIFY(SendRig::wait(rig.sender->sendDanMuApiList({})));
        const QString logged = capture.allText();
        QVERIFY(logged.contains(u"发送结果：200 OK see"_s));
        QVERIFY(!logged.contains(u"SECRET7"_s));
        QVERIFY(!logged.contains(u"END"_s));
        const QJsonObject body = QJsonDocument::fromJson(fixture.requests().first().body).object();
        QCOMPARE(body, (QJsonObject{{u"list"_s, QJsonArray{}}}));
        QCOMPARE(fixture.requests().first().header("Content-Type"), QByteArray("application/json"));
    }

    // Each API send dialog starts from its own stored list: nothing stored, "暂无数据" and no
    // dialog; two stored, two rows and none chosen.
    void apiSendDialogsStart_data()
    {
        QTest::addColumn<int>("kind");
        QTest::newRow("danmaku") << int(DataSendCtr::SendDanMu);
        QTest::newRow("epg") << int(DataSendCtr::SendEpg);
        QTest::newRow("cms parse") << int(DataSendCtr::SendCmsParse);
    }
    void apiSendDialogsStart()
    {
        QFETCH(int, kind);
        LibrarySendRig rig;
        // The other kinds hold entries: only the dialog's own list counts.
        const QList<ApiSourceBean> two{{u"A"_s, u"http://a/"_s, 1}, {u"B"_s, u"http://b/"_s, 1}};
        const QList<CmsParseApiBean> parsers{parser(u"P1"_s, u"http://p1/"_s), parser(u"P2"_s, u"http://p2/"_s)};
        if (kind != DataSendCtr::SendDanMu)
            rig.settings.saveDanMuApiList(two);
        if (kind != DataSendCtr::SendEpg)
            rig.settings.saveEpgApiList(two);
        if (kind != DataSendCtr::SendCmsParse)
            rig.settings.saveCmsParseApiList(parsers);
        DataSendCtr ctr(rig.deps());
        QObject owner;
        // The controller returns a plain object for every kind. The cast proves that the three API
        // kinds share one state class, and the owner deletes the states.
        auto *empty = qobject_cast<ApiSendDialogState *>(ctr.createSendState(kind, &owner));
        QVERIFY(empty);
        // False tells the dialog not to open; the toast has been shown by then.
        QVERIFY(!empty->load());
        QCOMPARE(rig.toasts, QStringList{u"暂无数据"_s});
        QVERIFY(empty->entriesForView().isEmpty());

        rig.toasts.clear();
        // Now every list is filled, and a second state is created for the filled case.
        rig.settings.saveDanMuApiList(two);
        rig.settings.saveEpgApiList(two);
        rig.settings.saveCmsParseApiList(parsers);
        auto *filled = qobject_cast<ApiSendDialogState *>(ctr.createSendState(kind, &owner));
        QVERIFY(filled->load());
        QVERIFY(rig.toasts.isEmpty());
        const QVariantList rows = filled->entriesForView();
        QCOMPARE(rows.size(), 2);
        // Nothing is preselected, so sending takes a deliberate choice.
        for (const QVariant &row : rows)
            QVERIFY(!row.toMap().value(u"selected"_s).toBool());
    }

    // The send dialogs' toasts: "发送成功" or "发送失败", the dialog staying open; nothing stored:
    // "暂无数据" and the dialog closes.
    void apiSendDialog()
    {
        LibrarySendRig rig;
        rig.peer.route("POST", u"/cmsParse/send"_s, FixtureResponse::empty(200));
        DataSendCtr ctr(rig.deps());
        // Held by pointer so that the test can delete the owner, and the dialog states with it, in
        // the middle of a send.
        std::unique_ptr<QObject> owner = std::make_unique<QObject>();
        auto *state = qobject_cast<ApiSendDialogState *>(ctr.createSendState(DataSendCtr::SendCmsParse, owner.get()));
        QVERIFY(state);
        QVERIFY(!state->load());
        QCOMPARE(rig.toasts, QStringList{u"暂无数据"_s});

        rig.toasts.clear();
        rig.settings.saveCmsParseApiList({parser(u"P1"_s, u"http://p1/"_s), parser(u"P2"_s, u"http://p2/"_s)});
        auto *second = qobject_cast<ApiSendDialogState *>(ctr.createSendState(DataSendCtr::SendCmsParse, owner.get()));
        QVERIFY(second->load());
        QCOMPARE(second->entriesForView().size(), 2);
        // Chooses the second row, P2; the unchosen P1 must not appear in the body.
        second->toggle(1);
        // Returns before the answer is there; the toast reports the outcome later.
        second->send();
        QTRY_COMPARE(rig.toasts, QStringList{u"发送成功"_s});
        const QJsonArray list = QJsonDocument::fromJson(rig.peer.requestsTo(u"/cmsParse/send"_s).first().body)
                                    .object()
                                    .value(u"list"_s)
                                    .toArray();
        QCOMPARE(list.size(), 1);
        QCOMPARE(list[0].toObject(),
                 (QJsonObject{{u"name"_s, u"P2"_s}, {u"url"_s, u"http://p2/"_s}, {u"userAgent"_s, u"UA"_s}}));
        // A successful send keeps the selection, so the same entries can be sent again as they
        // are.
        QCOMPARE(second->entriesForView().at(1).toMap().value(u"selected"_s).toBool(), true);

        // Replaces the earlier answer for this path, so the second send fails.
        rig.peer.route("POST", u"/cmsParse/send"_s, FixtureResponse::text("no", 500));
        second->send();
        // The toast comes even though the dialog has gone meanwhile.
        owner.reset();
        // The toast service belongs to the rig and not to the dialog, so it can still show the
        // result. A send that died with its dialog would leave the list at one toast.
        QTRY_COMPARE(rig.toasts, (QStringList{u"发送成功"_s, u"发送失败"_s}));
    }

    // The type filter "3" lists only the Emby libraries, none chosen; "全选" then "确认" sends them
    // all, each with its thirteen keys in order and id, header and extend null.
    void librarySendDialog()
    {
        LibrarySendRig rig;
        rig.add(LibraryType::Emby, u"E1"_s);
        rig.add(LibraryType::AppleCms, u"C1"_s);
        rig.add(LibraryType::Emby, u"E2"_s);
        rig.add(LibraryType::Iptv, u"L1"_s);
        DataSendCtr ctr(rig.deps());
        QObject owner;
        auto *state = qobject_cast<LibrarySendDialogState *>(ctr.createSendState(DataSendCtr::SendLibrary, &owner));
        QVERIFY(state);
        QCOMPARE(state->typeValue(), u"0"_s);
        QCOMPARE(state->typeLabel(), u"全部"_s);
        // Connected before load(), because the rows may be ready sooner than a later spy could
        // notice.
        QSignalSpy loaded(state, &LibrarySendDialogState::loaded);
        state->load();
        QTRY_COMPARE(loaded.size(), 1);
        QCOMPARE(state->rows().size(), 4);
        // Chooses one row of the full list so that the filter has a selection to drop: after
        // selectType() both remaining rows must be unchosen.
        state->toggle(1);
        // Changing the type loads again by itself, hence the second loaded signal without another
        // call to load().
        state->selectType(u"3"_s, u"Emby"_s);
        QTRY_COMPARE(loaded.size(), 2);
        QCOMPARE(state->rows().size(), 2);
        for (const QVariant &row : state->entriesForView()) {
            QCOMPARE(row.toMap().value(u"type"_s).toInt(), 3);
            QVERIFY(!row.toMap().value(u"selected"_s).toBool());
            QCOMPARE(row.toMap().value(u"icon"_s).toString(), LibraryType::icon(LibraryType::Emby));
        }
        // Covers the two rows that are listed; C1 and L1 are filtered out and must stay out of the
        // post.
        state->selectAll();
        state->send();
        QTRY_COMPARE(rig.toasts, QStringList{u"发送成功"_s});
        const QByteArray body = rig.peer.requestsTo(u"/library/send"_s).first().body;
        const QJsonArray list = QJsonDocument::fromJson(body).object().value(u"list"_s).toArray();
        QCOMPARE(list.size(), 2);
        QCOMPARE(list[0].toObject().value(u"name"_s).toString(), u"E1"_s);
        QCOMPARE(list[1].toObject().value(u"name"_s).toString(), u"E2"_s);
        // The wire text keeps the column order.
        const qsizetype first = body.indexOf('{', 1);
        // Cutting at the next closing brace works because header and extend are null here; their
        // JSON text would bring braces of its own.
        const QByteArray entry = body.mid(first, body.indexOf('}', first) - first + 1);
        QCOMPARE(entry.left(10), QByteArray("{\"id\":null"));
        // The key order is read from the raw text because a parsed QJsonObject sorts its keys.
        // Splitting at commas is enough as no value contains one, and taking the text up to the
        // first colon keeps the colon in the url out of the way.
        QStringList keys;
        for (const QByteArray &part : entry.mid(1).split(','))
            keys << QString::fromUtf8(part.left(part.indexOf(':'))).remove(u'"');
        QCOMPARE(keys, LibraryBean::columns());
        // A key that is absent would give an undefined value, for which isNull() is false, so this
        // also proves that the three keys are present.
        for (const QString &nulled : {u"id"_s, u"header"_s, u"extend"_s})
            QVERIFY(list[0].toObject().value(nulled).isNull());
        // The password does travel, as the receiver needs it for the import; the token in header
        // and extend does not.
        QCOMPARE(list[0].toObject().value(u"password"_s).toString(), u"pw-E1"_s);
        QVERIFY(!body.contains("TOK"));
        state->notSelectAll();
        for (const QVariant &row : state->entriesForView())
            QVERIFY(!row.toMap().value(u"selected"_s).toBool());
    }

    // The page's rules: no address, no dialog; the address field's checks.
    void peerAddress_data()
    {
        // An empty error means that the text is accepted. A text of blanks counts as nothing
        // entered, not as an invalid address.
        QTest::addColumn<QString>("text");
        QTest::addColumn<QString>("error");
        QTest::newRow("no scheme") << u"192.168.1.20:8188"_s << u"服务器地址不合法"_s;
        QTest::newRow("http") << u"http://192.168.1.20:8188"_s << QString();
        QTest::newRow("blanks around") << u" http://192.168.1.20:8188 "_s << QString();
        QTest::newRow("blanks") << u"   "_s << u"请输入服务器地址"_s;
    }
    void peerAddress()
    {
        QFETCH(QString, text);
        QFETCH(QString, error);
        LibrarySendRig rig;
        // Removes the address the rig has set, so that the page starts unconnected.
        rig.sender->setPeerAddress(QString());
        DataSendCtr ctr(rig.deps());
        // The check itself shows the toast, so the caller has nothing to add.
        QVERIFY(!ctr.canSend());
        QCOMPARE(rig.toasts, QStringList{u"未连接"_s});
        QCOMPARE(ctr.validateAddress(text), error);
        QCOMPARE(ctr.savePeerAddress(text), error.isEmpty());
        // An accepted text is stored as typed, blanks included; a refused one leaves the address
        // as it was, here empty.
        QCOMPARE(rig.sender->peerAddress(), error.isEmpty() ? text : QString());
        QCOMPARE(ctr.canSend(), error.isEmpty());
    }
};

TEST_CLASS(DataSendTest);
#include "tst_datasend.moc"
