#pragma once

#include <QProcess>
#include <QString>
#include <QTemporaryDir>

// A real nginx on loopback for TLS and HTTP/2 peers: one HTTP/2 TLS listener, one TLS listener
// that speaks only HTTP/1.1, one plain listener. The certificate is self-signed for 127.0.0.1.
// Every location answers 200 with the listener's name ("h2", "h1", "plain") as its body.
class NginxFixture
{
public:
    NginxFixture();
    ~NginxFixture();
    NginxFixture(const NginxFixture &) = delete;
    NginxFixture &operator=(const NginxFixture &) = delete;

    // Before start: the plain listener serves this folder (with byte ranges) instead of its name,
    // and logs each request as "<method> <uri> <range> <status> <bytes>" to accessLogPath().
    void setStaticRoot(const QString &dir) { m_root = dir; }
    // Before start: text added to the http block (a caching proxy for the benchmark).
    void addHttpConfig(const QString &text) { m_extra += text; }
    QString accessLogPath() const;
    QString dirPath() const { return m_dir.path(); }

    // Makes the certificate, writes the configuration and waits until every port answers.
    bool start(QString *error);
    void stop();

    quint16 http2Port() const { return m_ports[0]; }
    quint16 http1TlsPort() const { return m_ports[1]; }
    quint16 plainPort() const { return m_ports[2]; }
    QString http2Url() const;
    QString http1TlsUrl() const;
    QString plainUrl() const;
    QString certificatePath() const;

private:
    // Writes the configuration for the chosen ports and starts nginx on it.
    bool startServer(QString *error);

    QTemporaryDir m_dir;
    QProcess m_process;
    quint16 m_ports[3] = {0, 0, 0};
    QString m_root;
    QString m_extra;
};
