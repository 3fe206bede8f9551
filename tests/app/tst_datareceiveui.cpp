/*
 * Switches an HTTP receiving service on and off through its settings page and checks that the
 * window and the service object agree. A rig starts the program, points the service at loopback
 * and walks the focus to the switch row, so that one Enter in the test starts the server. From
 * there the checks compare what the scene shows with what the service from the same registry
 * reports. Outside programs play the other side: zbarimg reads the QR code from a screenshot, curl
 * posts a library and a Python server occupies a port.
 */
#include "shellrig.h"

#include "exchange/datashareservices.h"
#include "support/logcapture.h"
#include "support/loopbackport.h"
#include "support/testregistry.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QStandardPaths>
#include <QTemporaryDir>

using namespace Qt::StringLiterals;

namespace {

struct ReceivePageRig : WindowRig
{
    DataReceiveService *service() { return registry.lookup<DataReceiveService>(); }

    QString stateText() const
    {
        QQuickItem *t = sceneItem(window(), u"serviceState"_s);
        return t ? t->property("text").toString() : QString();
    }

    // Starts the window with the service on 127.0.0.1:`port` (0: any free one) and opens the
    // page from the settings page by keys; the focus is then on the switch row.
    bool startOnPage(quint16 port = 0)
    {
        if (!startAndShow())
            return false;
        // Done before the page opens, so the address and port are in place when a test presses
        // Enter on the switch row. With port 0 the system picks a port, which the tests then read
        // back from address().
        service()->setListenAddress(QHostAddress(QHostAddress::LocalHost), port);
        return openSettingPageByKeyboard(*this) && openByKeys()
               && QTest::qWaitFor([&] { return focusedObject() == u"startServiceRow"_s; }, 5000);
    }

    // Needs the settings page to be showing. Each step acts on the row focused by the step before,
    // and the first one that fails returns null, which startOnPage() takes as false.
    QQuickItem *openByKeys()
    {
        if (!arrowFocusTo(window(), u"setting_dataCenter"_s, 60))
            return nullptr;
        key(Qt::Key_Return);
        if (!waitForPage(u"dataCenterPage"_s) || !arrowFocusTo(window(), u"dataCenter_dataShare"_s))
            return nullptr;
        shot(u"data-center.png"_s);
        key(Qt::Key_Return);
        if (!waitForPage(u"dataSharePage"_s) || !arrowFocusTo(window(), u"dataShare_dataReceive"_s))
            return nullptr;
        shot(u"data-share.png"_s);
        key(Qt::Key_Return);
        return waitForPage(u"dataReceivePage"_s);
    }

    // What zbarimg reads in the QR code's part of the window.
    QString readQr()
    {
        QQuickItem *qr = sceneItem(window(), u"addressQr"_s);
        if (!qr)
            return {};
        const QImage shot = grabSettled(window());
        const qreal dpr = shot.devicePixelRatio();
        const QRectF area = qr->mapRectToScene(QRectF(0, 0, qr->width(), qr->height()));
        // Scene coordinates count logical pixels and the image physical ones, so corner and size
        // are both scaled: at a ratio of 2, an item at (100, 50) measuring 200 by 200 is cut from
        // (200, 100) at 400 by 400.
        const QImage part = shot.copy(QRectF(area.topLeft() * dpr, area.size() * dpr).toRect());
        QTemporaryDir dir;
        const QString file = dir.filePath(u"qr.png"_s);
        part.save(file);
        part.save(shotPath(u"data-receive-qr.png"_s));
        QProcess p;
        // With -q and --raw the output is the bare payload and a line end, which trimmed() drops.
        // If nothing is decoded the result is empty and the caller's comparison fails.
        p.start(QStandardPaths::findExecutable(u"zbarimg"_s), {u"-q"_s, u"--raw"_s, file});
        p.waitForFinished(30000);
        return QString::fromUtf8(p.readAllStandardOutput()).trimmed();
    }
};

} // namespace

// The receive page in the real window, reached from the settings page by keys only.
class DataReceivePageUiTest : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    void switchShowsAddressAndQr()
    {
        if (QStandardPaths::findExecutable(u"zbarimg"_s).isEmpty())
            QSKIP("zbarimg is not installed");
        ReceivePageRig rig;
        QVERIFY(rig.startOnPage());
        QCOMPARE(rig.stateText(), u"服务已停止"_s);
        rig.shot(u"data-receive-stopped.png"_s);

        rig.key(Qt::Key_Return);
        QTRY_VERIFY_WITH_TIMEOUT(!rig.service()->address().isEmpty(), 10000);
        const QString address = rig.service()->address();
        QVERIFY(address.startsWith(u"http://"_s));
        QTRY_COMPARE(rig.stateText(), u"服务已启动: "_s + address);
        QVERIFY(sceneItem(rig.window(), u"serviceSwitch"_s)->property("checked").toBool());
        QCOMPARE(rig.focusedObject(), u"startServiceRow"_s);
        rig.shot(u"data-receive-running.png"_s);
        QCOMPARE(rig.readQr(), address);

        // Back leaves the page and stops the service; coming back shows it stopped.
        rig.key(Qt::Key_Escape);
        QVERIFY(rig.waitForPage(u"dataSharePage"_s));
        // The address after this is compared once, without retrying, so the service must have
        // cleared it by the time it reports that it is not running.
        QTRY_VERIFY(!rig.service()->isRunning());
        QCOMPARE(rig.service()->address(), QString());
        QTRY_COMPARE(rig.focusedObject(), u"dataShare_dataReceive"_s);
        rig.key(Qt::Key_Return);
        QVERIFY(rig.waitForPage(u"dataReceivePage"_s));
        QTRY_COMPARE(rig.stateText(), u"服务已停止"_s);
    }

    // A library post while the page is open: the confirmation lists the entry without its
    // secrets; "cancel" stores nothing, "sure" opens the import's progress with the entry.
    void libraryPostAsksFirst()
    {
        ReceivePageRig rig;
        QVERIFY(rig.startOnPage());
        rig.key(Qt::Key_Return);
        QTRY_VERIFY_WITH_TIMEOUT(!rig.service()->address().isEmpty(), 10000);
        // Takes the text after the last colon: an address ending in :40123 gives 40123.
        const QString port = rig.service()->address().section(u':', -1);
        const QJsonObject entry{{u"name"_s, u"客厅"_s},
                                {u"type"_s, 3},
                                {u"url"_s, u"http://127.0.0.1:9"_s},
                                {u"account"_s, u"u"_s},
                                {u"password"_s, u"SECRET1"_s}};
        const QString body = QString::fromUtf8(
            QJsonDocument(QJsonObject{{u"list"_s, QJsonArray{entry}}}).toJson(QJsonDocument::Compact));
        // Returns only the HTTP status, as the reply's body goes to /dev/null. The service lives
        // in this process, so the wait has to keep events running; a blocking waitForFinished()
        // would stop a server on this thread from answering.
        const auto post = [&] {
            QProcess curl;
            curl.start(QStandardPaths::findExecutable(u"curl"_s),
                       {u"-s"_s, u"-o"_s, u"/dev/null"_s, u"-w"_s, u"%{http_code}"_s, u"-H"_s,
                        u"Content-Type: application/json"_s, u"--data-binary"_s, body,
                        u"http://127.0.0.1:"_s + port + u"/library/send"_s});
            (void)QTest::qWaitFor([&] { return curl.state() == QProcess::NotRunning; }, 30000);
            return curl.readAllStandardOutput();
        };
        QCOMPARE(post(), QByteArray("200"));
        QTRY_VERIFY(sceneItem(rig.window(), u"libraryReceiveConfirm"_s));
        QTRY_COMPARE(rig.focusedObject(), u"receiveSure"_s);
        rig.shot(u"data-receive-confirm.png"_s);
        QVERIFY(keyMovesFocus(rig.window(), Qt::Key_Left));
        QCOMPARE(rig.focusedObject(), u"receiveCancel"_s);
        rig.key(Qt::Key_Return);
        QTRY_VERIFY(!sceneItem(rig.window(), u"libraryReceiveConfirm"_s));
        QTRY_COMPARE(rig.focusedObject(), u"startServiceRow"_s);

        // The first 200 came before the dialog was answered, so it only says that the post was
        // received. Sending the same body again checks that a cancel does not keep the dialog from
        // coming back.
        QCOMPARE(post(), QByteArray("200"));
        QTRY_VERIFY(sceneItem(rig.window(), u"libraryReceiveConfirm"_s));
        QTRY_COMPARE(rig.focusedObject(), u"receiveSure"_s);
        rig.key(Qt::Key_Return);
        QQuickItem *progress = nullptr;
        QTRY_VERIFY((progress = sceneItem(rig.window(), u"libraryImportProgress"_s)) != nullptr);
        QTRY_COMPARE(progress->property("run").value<QObject *>()->property("entries").toList().size(), 1);
        rig.shot(u"data-receive-progress.png"_s);
    }

    // A port held by another program: the toast says so, the switch goes back off and the page
    // reads stopped.
    void heldPortTurnsBackOff()
    {
        const quint16 port = freeLoopbackPort();
        QProcess python;
        python.start(u"/usr/bin/python3"_s,
                     {u"-m"_s, u"http.server"_s, QString::number(port), u"--bind"_s, u"127.0.0.1"_s});
        // The other server must hold the port before the rig starts the service, or the service
        // could bind it first and no failure would show.
        QVERIFY(waitUntilListening(python, {port}, 15000));
        ReceivePageRig rig;
        QVERIFY(rig.startOnPage(port));
        rig.key(Qt::Key_Return);
        QTRY_COMPARE_WITH_TIMEOUT(rig.toasts.size(), 1, 10000);
        QVERIFY2(rig.toasts[0].startsWith(u"服务启动失败："_s), qPrintable(rig.toasts[0]));
        QVERIFY(!rig.service()->isRunning());
        QTRY_VERIFY(!sceneItem(rig.window(), u"serviceSwitch"_s)->property("checked").toBool());
        QCOMPARE(rig.stateText(), u"服务已停止"_s);
        rig.shot(u"data-receive-port-held.png"_s);
        stopServerProcess(python, 3000);
    }
};

TEST_CLASS_XVFB(DataReceivePageUiTest);
#include "tst_datareceiveui.moc"
