/*
 * Runs nginx as a child process whose certificate, configuration and logs live in one temporary
 * folder. start() makes the certificate once, then tries up to three times to pick ports, write
 * the configuration, launch nginx and see it listen. The port array ties these steps to the URLs,
 * which hold port 0 until start() has chosen ports and change if it is called again.
 */
#include "support/nginxfixture.h"

#include "support/loopbackport.h"

#include <QDir>
#include <QFile>

NginxFixture::NginxFixture() = default;

// Ends nginx while m_process still exists and before m_dir removes the folder nginx works in.
NginxFixture::~NginxFixture()
{
    stop();
}

QString NginxFixture::http2Url() const
{
    return QStringLiteral("https://127.0.0.1:%1").arg(m_ports[0]);
}

QString NginxFixture::http1TlsUrl() const
{
    return QStringLiteral("https://127.0.0.1:%1").arg(m_ports[1]);
}

QString NginxFixture::plainUrl() const
{
    return QStringLiteral("http://127.0.0.1:%1").arg(m_ports[2]);
}

QString NginxFixture::accessLogPath() const
{
    return QDir(m_dir.path()).filePath(QStringLiteral("access.log"));
}

QString NginxFixture::certificatePath() const
{
    return QDir(m_dir.path()).filePath(QStringLiteral("cert.pem"));
}

bool NginxFixture::start(QString *error)
{
    const QDir dir(m_dir.path());
    QProcess openssl;
    // Clients check an IP address against subjectAltName, so the common name alone would not do.
    // -nodes leaves the key unencrypted, so nginx can load it without a passphrase. The
    // certificate names no port, so every attempt below can use it.
    openssl.start(QStringLiteral("openssl"),
                  {QStringLiteral("req"), QStringLiteral("-x509"), QStringLiteral("-newkey"),
                   QStringLiteral("rsa:2048"), QStringLiteral("-nodes"), QStringLiteral("-days"), QStringLiteral("2"),
                   QStringLiteral("-subj"), QStringLiteral("/CN=127.0.0.1"), QStringLiteral("-addext"),
                   QStringLiteral("subjectAltName=IP:127.0.0.1"), QStringLiteral("-keyout"),
                   dir.filePath(QStringLiteral("key.pem")), QStringLiteral("-out"), certificatePath()});
    if (!openssl.waitForFinished(20000) || openssl.exitCode() != 0) {
        *error = QStringLiteral("openssl failed: ") + QString::fromUtf8(openssl.readAllStandardError());
        return false;
    }
    m_process.setProcessChannelMode(QProcess::MergedChannels);
    // A free port can be handed to another test before nginx binds it: then start again on new ones.
    for (int attempt = 0; attempt < 3; ++attempt) {
        // Ends the nginx of the last attempt or of an earlier start(), since a QProcess cannot be
        // started while it runs.
        stop();
        for (quint16 &p : m_ports)
            p = freeLoopbackPort();
        // A configuration that cannot be written or a program that cannot be launched is no port
        // clash, so new ports are not tried.
        if (!startServer(error))
            return false;
        if (waitUntilListening(m_process, {m_ports[0], m_ports[1], m_ports[2]}, 10000))
            return true;
        *error = QStringLiteral("nginx is not listening on its ports: ") + QString::fromUtf8(m_process.readAll());
    }
    return false;
}

bool NginxFixture::startServer(QString *error)
{
    const QDir dir(m_dir.path());
    dir.mkpath(QStringLiteral("tmp"));
    const QString d = m_dir.path();
    const QString tls =
        QStringLiteral("    ssl_certificate %1/cert.pem;\n    ssl_certificate_key %1/key.pem;\n").arg(d);
    QString conf;
    // Without a daemon or master process, nginx stays the very process m_process started: its pid
    // is the one that holds the listening sockets, and stopping it leaves no worker behind.
    conf += QStringLiteral("daemon off;\nmaster_process off;\nworker_processes 1;\npid %1/nginx.pid;\n"
                           "error_log %1/error.log warn;\nevents { worker_connections 64; }\nhttp {\n"
                           "  access_log off;\n  client_body_temp_path %1/tmp;\n  proxy_temp_path %1/tmp;\n"
                           "  fastcgi_temp_path %1/tmp;\n  uwsgi_temp_path %1/tmp;\n  scgi_temp_path %1/tmp;\n")
                .arg(d);
    conf += QStringLiteral("  server {\n    listen 127.0.0.1:%1 ssl http2;\n").arg(m_ports[0]) + tls
            + QStringLiteral("    location / { return 200 \"h2\"; }\n  }\n");
    conf += QStringLiteral("  server {\n    listen 127.0.0.1:%1 ssl;\n").arg(m_ports[1]) + tls
            + QStringLiteral("    location / { return 200 \"h1\"; }\n  }\n");
    if (m_root.isEmpty()) {
        conf += QStringLiteral("  server {\n    listen 127.0.0.1:%1;\n    location / { return 200 \"plain\"; }\n  }\n")
                    .arg(m_ports[2]);
    } else {
        // A request may log as "GET /a.mp4 bytes=0-99 206 100"; nginx writes "-" when there is no
        // Range header. The two paths go into one arg() call, so a "%1" inside the first is not
        // replaced by the second.
        conf += QStringLiteral("  log_format ranges '$request_method $uri $http_range $status $body_bytes_sent';\n"
                               "  server {\n    listen 127.0.0.1:%1;\n    access_log %2 ranges;\n"
                               "    location / { root %3; }\n  }\n")
                    .arg(m_ports[2])
                    .arg(accessLogPath(), m_root);
    }
    conf += m_extra + QStringLiteral("}\n");
    QFile f(dir.filePath(QStringLiteral("nginx.conf")));
    if (!f.open(QIODevice::WriteOnly) || f.write(conf.toUtf8()) < 0) {
        *error = QStringLiteral("cannot write the nginx configuration");
        return false;
    }
    // Flushes the buffered text to disk before nginx reads it.
    f.close();
    m_process.start(QStringLiteral("nginx"), {QStringLiteral("-p"), d, QStringLiteral("-c"), f.fileName(),
                                              QStringLiteral("-e"), dir.filePath(QStringLiteral("error.log"))});
    // This shows only that the program was launched. A port that cannot be bound comes out later,
    // in waitUntilListening().
    if (!m_process.waitForStarted(5000)) {
        *error = QStringLiteral("nginx did not start: ") + m_process.errorString();
        return false;
    }
    return true;
}

void NginxFixture::stop()
{
    stopServerProcess(m_process, 3000);
}
