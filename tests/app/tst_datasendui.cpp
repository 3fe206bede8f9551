/*
 * Walks the data centre's rows, the subscription import and the send dialogs by key presses,
 * checking focus, toasts and stored data on the way. The first test serves a subscription from a
 * local fixture server and follows it to the end of the import. The second seeds settings and
 * libraries, then sends to a receiver from the same registry, so what goes out comes back as a
 * receive dialog in the same window, above the send dialog. Steps build on each other: the focus
 * and dialogs left by one are the start of the next, and toasts are cleared before a later step
 * compares the whole list.
 */
#include "shellrig.h"

#include "core/db/databaseservice.h"
#include "core/settings/settingservice.h"
#include "exchange/datashareservices.h"
#include "library/driver/drivermanager.h"
#include "library/records/librarytype.h"
#include "library/store/libraryrepository.h"
#include "support/alwaysupdriver.h"
#include "support/fixtureserver.h"
#include "support/testregistry.h"

#include <QTimer>

using namespace Qt::StringLiterals;

namespace {

struct SendPageRig : WindowRig
{
    // Looks the item up anew on each call and gives null when it is not in the scene; the tests
    // use that to see that a dialog has gone.
    QQuickItem *item(const QString &name) const { return sceneItem(window(), name); }
    bool focusOn(const QString &name, int limit = 30) { return arrowFocusTo(window(), name, limit); }
    // Enter goes to whatever has the focus, so a focusOn() has to succeed first.
    bool enterAndWait(const QString &page)
    {
        key(Qt::Key_Return);
        return waitForPage(page) != nullptr;
    }
    // Sends one key click per character to the focused item. toLatin1() turns a character outside
    // Latin-1 into 0, so only Latin text such as a URL can be typed this way.
    void type(const QString &text)
    {
        for (const QChar c : text)
            QTest::keyClick(window(), c.toLatin1());
    }
    void clearField()
    {
        QTest::keyClick(window(), Qt::Key_A, Qt::ControlModifier);
        key(Qt::Key_Backspace);
    }

    // From the home page to the data centre by keys.
    bool openDataCenter()
    {
        return startAndShow() && openSettingPageByKeyboard(*this) && focusOn(u"setting_dataCenter"_s, 60)
               && enterAndWait(u"dataCenterPage"_s);
    }

    // Writes straight to the program's database instead of going through a page. The url is built
    // from the name, so CMS gives one ending in /CMS, and waiting for the coroutine means that the
    // insert has finished before the next step opens a list.
    void addLibrary(int type, const QString &name)
    {
        LibraryBean l;
        l.type = type;
        l.name = name;
        l.url = u"http://10.0.0.9/"_s + name;
        LibraryRepository repository(*registry.lookup<DatabaseService>(), registry.lookup<SettingService>());
        QCoro::waitFor(repository.insertLibrary(l));
    }
};

} // namespace

// The data centre, the send page and its dialogs in the real window, by keys only; the sending
// side talks to the program's own receiving server on 127.0.0.1.
class DataSendPageUiTest : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    // Every row of the data centre opens its page and Back comes back to the row; the TvBox page's
    // fields, path button and import.
    void dataCenterRows()
    {
        SendPageRig rig;
        QVERIFY(rig.openDataCenter());
        rig.shot(u"send-data-center.png"_s);
        const QList<std::pair<QString, QString>> rows{{u"dataCenter_barrage_service"_s, u"danMuApiPage"_s},
                                                      {u"dataCenter_epg_service"_s, u"epgApiPage"_s},
                                                      {u"dataCenter_cmsParseService"_s, u"cmsParseApiPage"_s},
                                                      {u"dataCenter_dataShare"_s, u"dataSharePage"_s}};
        for (const auto &[row, page] : rows) {
            QVERIFY2(rig.focusOn(row), qPrintable(row));
            QVERIFY2(rig.enterAndWait(page), qPrintable(page));
            rig.key(Qt::Key_Escape);
            QVERIFY(rig.waitForPage(u"dataCenterPage"_s));
            // The focus has to be back on the row before the next turn, as the walk to the
            // following row starts from here.
            QTRY_COMPARE(rig.focusedObject(), row);
        }

        // Both types get this driver before the import runs, since the subscription below names
        // hosts under .example, which do not resolve.
        for (int t : {int(LibraryType::AppleCms), int(LibraryType::Iptv)})
            rig.registry.lookup<DriverManager>()->registerDriver(t, [](DriverContext c) {
                return std::make_shared<AlwaysUpDriver>(std::move(c));
            });
        FixtureServer server;
        QVERIFY(server.listen());
        server.route("GET", u"/tv.json"_s,
                     FixtureResponse::json("{\"sites\":[{\"name\":\"<b>站A</b>\",\"api\":\"http://cms.example/api\"},"
                                           "{\"name\":\"本机\",\"api\":\"http://127.0.0.1:9978/api\"}],"
                                           "\"lives\":[{\"name\":\"直播\",\"url\":\"http://tv.example/a.m3u\"}]}"));

        QVERIFY(rig.focusOn(u"dataCenter_tvBoxSubscriptionImport"_s));
        QVERIFY(rig.enterAndWait(u"tvBoxImportPage"_s));
        QTRY_COMPARE(rig.focusedObject(), u"tvBoxLinkInput"_s);
        rig.type(u"ftp://x"_s);
        // The error shows while typing, without Enter. The field is then emptied, or the good
        // address would be appended to the bad one.
        QTRY_COMPARE(rig.item(u"field_tvBoxLink"_s)->property("errorText").toString(), u"服务器地址不合法"_s);
        rig.shot(u"tvbox-import-invalid.png"_s);
        rig.clearField();
        rig.type(server.baseUrl() + u"/tv.json"_s);
        QTRY_COMPARE(rig.item(u"field_tvBoxLink"_s)->property("errorText").toString(), QString());
        QVERIFY(rig.focusOn(u"userAgentInput"_s));
        rig.type(u"Box/1"_s);
        QVERIFY(rig.focusOn(u"selectPathButton"_s));
        rig.shot(u"tvbox-import-path-focus.png"_s);
        // The file chooser, left with Back: nothing picked.
        rig.toasts.clear();
        rig.key(Qt::Key_Return);
        // The chooser takes the focus.
        QTRY_VERIFY(rig.focusedObject() != u"selectPathButton"_s);
        rig.shot(u"tvbox-import-chooser.png"_s);
        rig.key(Qt::Key_Escape);
        // The whole list is compared, so leaving the chooser must raise this one toast and nothing
        // else since the clear above.
        QTRY_COMPARE_WITH_TIMEOUT(rig.toasts, QStringList{u"文件选择失败"_s}, 10000);
        QCOMPARE(rig.currentPage()->objectName(), u"tvBoxImportPage"_s);
        QTRY_COMPARE(rig.focusedObject(), u"selectPathButton"_s);
        QVERIFY(rig.focusOn(u"tvBoxImportButton"_s));
        rig.shot(u"tvbox-import-filled.png"_s);
        rig.key(Qt::Key_Return);
        QQuickItem *progress = nullptr;
        QTRY_VERIFY_WITH_TIMEOUT((progress = rig.item(u"libraryImportProgress"_s)) != nullptr, 15000);
        // The file served lists two sites and one live list, three in all, but the run holds two:
        // one entry is left out of the import.
        QTRY_COMPARE(progress->property("run").value<QObject *>()->property("entries").toList().size(), 2);
        QCOMPARE(server.requests().first().header("User-Agent"), QByteArray("Box/1"));
        // Back is pressed only after the run has ended; it closes the progress alone, and a second
        // Back then leaves the page.
        QTRY_COMPARE_WITH_TIMEOUT(progress->property("run").value<QObject *>()->property("running").toBool(), false,
                                  15000);
        rig.shot(u"tvbox-import-progress.png"_s);
        rig.key(Qt::Key_Escape);
        QTRY_VERIFY(!rig.item(u"libraryImportProgress"_s));
        QCOMPARE(rig.currentPage()->objectName(), u"tvBoxImportPage"_s);
        rig.key(Qt::Key_Escape);
        QVERIFY(rig.waitForPage(u"dataCenterPage"_s));
    }

    // "数据互传" → "数据发送": no address, no dialog; "连接" with a bad address keeps the dialog
    // and Back closes only it; then each send dialog against the program's own receiver.
    void sendDialogsByKeys()
    {
        SendPageRig rig;
        QVERIFY(rig.openDataCenter());
        auto *settings = rig.registry.lookup<SettingService>();
        QList<DanMuApiBean> danmaku;
        for (int i = 0; i < 12; ++i)
            danmaku << DanMuApiBean{u"弹幕%1"_s.arg(i), u"http://dm%1.example/"_s.arg(i), 1};
        settings->saveDanMuApiList(danmaku);
        settings->saveCmsParseApiList({CmsParseApiBean{u"解析"_s, u"http://parse.example/?url="_s, u""_s}});
        // One CMS library between two Emby ones: the send list shows 3 at first and 2 once the
        // type picker narrows it to Emby.
        rig.addLibrary(LibraryType::Emby, u"Emby一"_s);
        rig.addLibrary(LibraryType::AppleCms, u"CMS"_s);
        rig.addLibrary(LibraryType::Emby, u"Emby二"_s);
        auto *receiver = rig.registry.lookup<DataReceiveService>();
        receiver->setListenAddress(QHostAddress(QHostAddress::LocalHost), 0);
        // Started directly rather than from the receive page, because leaving that page stops the
        // service. The coroutine is waited for because the port chosen by the system is known only
        // once the server listens.
        QCoro::waitFor(receiver->startServer());
        QVERIFY(!receiver->address().isEmpty());
        const QString peer = u"http://127.0.0.1:"_s + receiver->address().section(u':', -1);

        QVERIFY(rig.focusOn(u"dataCenter_dataShare"_s));
        QVERIFY(rig.enterAndWait(u"dataSharePage"_s));
        QVERIFY(rig.focusOn(u"dataShare_dataSend"_s));
        QVERIFY(rig.enterAndWait(u"dataSendPage"_s));
        QTRY_COMPARE(rig.focusedObject(), u"connectButton"_s);
        QCOMPARE(rig.item(u"peerAddressLine"_s)->property("text").toString(), u"服务器: 未连接"_s);
        rig.shot(u"data-send-not-connected.png"_s);
        QVERIFY(rig.focusOn(u"send_sendEpgApi"_s));
        rig.key(Qt::Key_Return);
        QTRY_COMPARE(rig.toasts, QStringList{u"未连接"_s});
        QVERIFY(!rig.item(u"sendEpgApiDialog"_s));

        // A bad address: the error shows and the dialog stays; Back closes only the dialog.
        QVERIFY(rig.focusOn(u"connectButton"_s));
        rig.key(Qt::Key_Return);
        QTRY_COMPARE(rig.focusedObject(), u"peerAddressInput"_s);
        rig.type(u"192.168.1.20:8188"_s);
        rig.key(Qt::Key_Return);
        QTRY_COMPARE(rig.item(u"field_peerAddress"_s)->property("errorText").toString(), u"服务器地址不合法"_s);
        rig.shot(u"peer-address-illegal.png"_s);
        rig.clearField();
        // An empty field has a message of its own, apart from the one for an illegal address.
        QTRY_COMPARE(rig.item(u"field_peerAddress"_s)->property("errorText").toString(), u"请输入服务器地址"_s);
        rig.key(Qt::Key_Escape);
        QTRY_VERIFY(!rig.item(u"peerAddressDialog"_s));
        QCOMPARE(rig.currentPage()->objectName(), u"dataSendPage"_s);
        QTRY_COMPARE(rig.focusedObject(), u"connectButton"_s);

        rig.key(Qt::Key_Return);
        QTRY_COMPARE(rig.focusedObject(), u"peerAddressInput"_s);
        rig.type(u"http://192.168.1.20:8188"_s);
        // Confirmed with the button this time; the next round confirms with Enter in the field, so
        // both ways of accepting an address are covered.
        QVERIFY(rig.focusOn(u"peerSure"_s));
        rig.key(Qt::Key_Return);
        QTRY_VERIFY(!rig.item(u"peerAddressDialog"_s));
        QCOMPARE(rig.item(u"peerAddressLine"_s)->property("text").toString(), u"服务器: http://192.168.1.20:8188"_s);
        rig.shot(u"data-send-connected.png"_s);

        // The program's own receiver.
        QTRY_COMPARE(rig.focusedObject(), u"connectButton"_s);
        rig.key(Qt::Key_Return);
        QTRY_COMPARE(rig.focusedObject(), u"peerAddressInput"_s);
        // The dialog opens on the saved address.
        QCOMPARE(rig.item(u"peerAddressInput"_s)->property("text").toString(), u"http://192.168.1.20:8188"_s);
        rig.shot(u"peer-address-dialog.png"_s);
        // The field opens filled, so typing without clearing it would add the new address to the
        // old one.
        rig.clearField();
        rig.type(peer);
        rig.key(Qt::Key_Return);
        QTRY_VERIFY(!rig.item(u"peerAddressDialog"_s));

        // Danmaku: the list scrolls with the focus; one row chosen and sent; the receive dialog.
        rig.toasts.clear();
        QVERIFY(rig.focusOn(u"send_sendDanMuApi"_s));
        rig.key(Qt::Key_Return);
        QTRY_COMPARE(rig.focusedObject(), u"sendApiRow_0"_s);
        // Chooses row 0. Together with row 11 after the loop that makes 2 of the 12 entries, the
        // count that the receive dialog must show.
        rig.key(Qt::Key_Return);
        for (int i = 1; i <= 11; ++i) {
            QVERIFY(keyMovesFocus(rig.window(), Qt::Key_Down));
            QTRY_COMPARE(rig.focusedObject(), u"sendApiRow_%1"_s.arg(i));
            // Retried, because the list may still be scrolling when the focus has already moved.
            QTRY_VERIFY(rig.focusInView());
        }
        rig.key(Qt::Key_Return);
        // The choice changes in place: the focus and the scroll stay on the row.
        QTRY_COMPARE(sceneItem(rig.window(), u"sendApiRow_11"_s)->property("selected").toBool(), true);
        QCOMPARE(rig.focusedObject(), u"sendApiRow_11"_s);
        QVERIFY(rig.focusInView());
        rig.shot(u"send-danmu-dialog.png"_s);
        QVERIFY(rig.focusOn(u"sendSure"_s));
        rig.key(Qt::Key_Return);
        QTRY_COMPARE_WITH_TIMEOUT(rig.toasts, QStringList{u"发送成功"_s}, 15000);
        QTRY_VERIFY(rig.item(u"receiveDanMuApiDialog"_s));
        QTRY_COMPARE(rig.focusedObject(), u"receiveSure"_s);
        QCOMPARE(rig.item(u"receivedApis"_s)->property("count").toInt(), 2);
        rig.shot(u"receive-danmu-dialog.png"_s);
        // Sender and receiver share one set of settings, so the entries sent are already stored.
        // Cutting the list down to entry 3 first makes the merge visible: accepting adds entries 0
        // and 11 to it, 1 + 2 = 3, where replacing the list would give 2.
        settings->saveDanMuApiList({danmaku[3]});
        rig.key(Qt::Key_Return);
        QTRY_VERIFY(!rig.item(u"receiveDanMuApiDialog"_s));
        QCOMPARE(settings->getDanMuApiList().size(), 3);
        // The send dialog stays open under it.
        QVERIFY(rig.item(u"sendDanMuApiDialog"_s));
        rig.key(Qt::Key_Escape);
        QTRY_VERIFY(!rig.item(u"sendDanMuApiDialog"_s));

        // Nothing stored: "暂无数据" and the dialog closes by itself.
        rig.toasts.clear();
        // The row that answered with the missing address before now gets past that check and stops
        // at the empty list, as the test stores no EPG entries.
        QVERIFY(rig.focusOn(u"send_sendEpgApi"_s));
        rig.key(Qt::Key_Return);
        QTRY_COMPARE(rig.toasts, QStringList{u"暂无数据"_s});
        QTRY_VERIFY(!rig.item(u"sendEpgApiDialog"_s));

        // CMS parse: sent with nothing chosen; the receive dialog's "cancel".
        rig.toasts.clear();
        QVERIFY(rig.focusOn(u"send_sendCmsParseApi"_s));
        rig.key(Qt::Key_Return);
        QTRY_COMPARE(rig.focusedObject(), u"sendApiRow_0"_s);
        rig.shot(u"send-cmsparse-dialog.png"_s);
        // No row was chosen, yet the send succeeds and the receiver raises its dialog.
        QVERIFY(rig.focusOn(u"sendSure"_s));
        rig.key(Qt::Key_Return);
        QTRY_COMPARE_WITH_TIMEOUT(rig.toasts, QStringList{u"发送成功"_s}, 15000);
        QTRY_VERIFY(rig.item(u"receiveCmsParseApiDialog"_s));
        rig.shot(u"receive-cmsparse-dialog.png"_s);
        QTRY_COMPARE(rig.focusedObject(), u"receiveSure"_s);
        QVERIFY(keyMovesFocus(rig.window(), Qt::Key_Left));
        QCOMPARE(rig.focusedObject(), u"receiveCancel"_s);
        rig.key(Qt::Key_Return);
        QTRY_VERIFY(!rig.item(u"receiveCmsParseApiDialog"_s));
        QCOMPARE(settings->getCmsParseApiList().size(), 1);
        rig.key(Qt::Key_Escape);
        QTRY_VERIFY(!rig.item(u"sendCmsParseApiDialog"_s));

        // Libraries: the type picker over the dialog, Emby only, all chosen and sent.
        rig.toasts.clear();
        QVERIFY(rig.focusOn(u"send_sendLibrary"_s));
        rig.key(Qt::Key_Return);
        QTRY_VERIFY(rig.item(u"sendLibraryDialog"_s));
        QTRY_COMPARE(rig.item(u"sendLibraryList"_s)->property("count").toInt(), 3);
        rig.shot(u"send-library-dialog.png"_s);
        QVERIFY(rig.focusOn(u"sendLibraryType"_s));
        rig.key(Qt::Key_Return);
        QTRY_VERIFY(rig.item(u"libraryTypePicker"_s));
        QVERIFY(rig.focusOn(u"typeOption_3"_s, 40));
        rig.shot(u"send-library-type-picker.png"_s);
        rig.key(Qt::Key_Return);
        QTRY_VERIFY(!rig.item(u"libraryTypePicker"_s));
        QTRY_COMPARE(rig.item(u"sendLibraryList"_s)->property("count").toInt(), 2);
        // Pressed after narrowing, so it must cover only the two listed Emby libraries; if the CMS
        // one hidden by the filter went along, the received count would be 3.
        QVERIFY(rig.focusOn(u"selectAll"_s));
        rig.key(Qt::Key_Return);
        rig.shot(u"send-library-emby.png"_s);
        QVERIFY(rig.focusOn(u"sendSure"_s));
        rig.key(Qt::Key_Return);
        QTRY_COMPARE_WITH_TIMEOUT(rig.toasts, QStringList{u"发送成功"_s}, 15000);
        QTRY_VERIFY(rig.item(u"libraryReceiveConfirm"_s));
        QCOMPARE(rig.item(u"receivedLibraries"_s)->property("count").toInt(), 2);
        rig.shot(u"receive-library-confirm.png"_s);
        QTRY_COMPARE(rig.focusedObject(), u"receiveSure"_s);
        // Left moves from confirm to cancel, so the Enter that follows declines the libraries.
        QVERIFY(keyMovesFocus(rig.window(), Qt::Key_Left));
        rig.key(Qt::Key_Return);
        QTRY_VERIFY(!rig.item(u"libraryReceiveConfirm"_s));
        QVERIFY(rig.item(u"sendLibraryDialog"_s));
        rig.key(Qt::Key_Escape);
        QTRY_VERIFY(!rig.item(u"sendLibraryDialog"_s));
        // The test started the server without its page, so it also has to stop it.
        receiver->stopServer();
    }
};

TEST_CLASS_XVFB(DataSendPageUiTest);
#include "tst_datasendui.moc"
