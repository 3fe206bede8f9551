/*
 * Runs the data receive service inside the test process, sends it requests with curl and records
 * the dialogs and toasts that follow. ReceiveRig wires the service to a recording host, and
 * start() has to succeed before port() and url() are of use, because the port is read from the
 * service's address. curl is a separate process, and the wait for it keeps the event loop turning
 * so that the service can answer.
 */
#pragma once

#include "core/i18n/languageservice.h"
#include "exchange/datashare/datareceiveservice.h"
#include "exchange/datashare/receivedialoghost.h"
#include "ui/shell/toastservice.h"

#include <QProcess>
#include <QStandardPaths>
#include <QTest>

#include <memory>

// Records the dialogs the service asks for; every kind has one.
class RecordingDialogHost : public ReceiveDialogHost
{
public:
    // Keeps only the kind and the number of entries; for libraries the full entries are stored as
    // well.
    struct Opened
    {
        DataShareKind kind;
        qsizetype entries;
    };
    QList<Opened> opened;
    QList<QList<LibraryImportBean>> libraries;

    bool canOpen(DataShareKind) const override { return true; }
    void openLibraries(const QList<LibraryImportBean> &e) override
    {
        opened << Opened{DataShareKind::Library, e.size()};
        libraries << e;
    }
    void openDanMuApis(const QList<DanMuApiBean> &e) override { opened << Opened{DataShareKind::DanMu, e.size()}; }
    void openEpgApis(const QList<EpgApiBean> &e) override { opened << Opened{DataShareKind::Epg, e.size()}; }
    void openCmsParseApis(const QList<CmsParseApiBean> &e) override
    {
        opened << Opened{DataShareKind::CmsParse, e.size()};
    }
    // The user closes one of them.
    void closeOne() { Q_EMIT dialogClosed(); }
};

// One answer as curl printed it with -i.
struct CurlAnswer
{
    int status = 0;
    QByteArray head;
    QByteArray body;
    // Searches the whole head as text, ignoring case, so a name, a full "name: value" line or a
    // part of one will match.
    bool hasHeader(const QByteArray &line) const { return head.toLower().contains(line.toLower()); }
};

// Runs curl without blocking the event loop the server runs on.
inline CurlAnswer runCurl(const QStringList &args)
{
    QProcess p;
    // curl gives up by itself after 20 seconds, well before the 30 seconds waited below, so kill()
    // is only a last resort. If curl is not found the process never runs, and the answer keeps
    // status 0.
    p.start(QStandardPaths::findExecutable(QStringLiteral("curl")),
            QStringList{QStringLiteral("-s"), QStringLiteral("-i"), QStringLiteral("--max-time"), QStringLiteral("20")}
                + args);
    if (!QTest::qWaitFor([&] { return p.state() == QProcess::NotRunning; }, 30000)) {
        p.kill();
        p.waitForFinished();
    }
    QByteArray out = p.readAllStandardOutput();
    CurlAnswer a;
    // A 100 Continue comes first when curl asked for it.
    while (out.startsWith("HTTP/1.1 100")) {
        // Drops the interim head with its four closing bytes. If the blank line is missing
        // everything is removed, which also ends the loop.
        const qsizetype end = out.indexOf("\r\n\r\n");
        out.remove(0, end < 0 ? out.size() : end + 4);
    }
    const qsizetype end = out.indexOf("\r\n\r\n");
    a.head = end < 0 ? out : out.left(end);
    a.body = end < 0 ? QByteArray() : out.mid(end + 4);
    // "HTTP/1.1 200 OK" split at blanks has "200" at index 1. With no output, value(1) is empty
    // and the status becomes 0.
    a.status = a.head.split(' ').value(1).toInt();
    return a;
}

// The service on 127.0.0.1 at a free port, with its dialogs recorded and its toasts kept.
struct ReceiveRig
{
    LanguageService language{nullptr};
    ToastService toast;
    RecordingDialogHost recorder;
    QStringList toasts;
    // Declared last so that it is destroyed first, while the toast service and the recorder it
    // points to still exist.
    std::unique_ptr<DataReceiveService> service;

    // Without a host the recorder is used. A host passed in has to outlive the rig. Port 0 lets
    // the system choose a free one.
    explicit ReceiveRig(HttpServerLimits limits = DataShareProtocol::serverLimits(), ReceiveDialogHost *host = nullptr,
                        quint16 port = 0)
    {
        language.setLanguage(QStringLiteral("zh_CN"));
        QObject::connect(&toast, &ToastService::toastRequested, &toast, [this](const QString &m) { toasts << m; });
        DataReceiveService::Deps deps;
        deps.dialogs = host ? host : &recorder;
        deps.toast = &toast;
        deps.bindAddress = QHostAddress(QHostAddress::LocalHost);
        deps.port = port;
        deps.limits = limits;
        // No interface qualifies: the page shows 127.0.0.1.
        deps.lan.interfaces = [] { return QList<LanInterface>{}; };
        service = std::make_unique<DataReceiveService>(std::move(deps));
    }

    bool start()
    {
        QCoro::waitFor(service->startServer());
        return service->isRunning() && !service->address().isEmpty();
    }
    quint16 port() const { return static_cast<quint16>(service->address().section(u':', -1).toUInt()); }
    QString url(const QString &path) const { return QStringLiteral("http://127.0.0.1:%1%2").arg(port()).arg(path); }
};
