#pragma once

#include <QProcess>
#include <QString>
#include <QTemporaryDir>

// A real WebDAV server on a free loopback port over a folder the test made: `rclone serve webdav`
// or Apache with mod_dav and mod_dav_fs. Both ask for Basic credentials; Apache reads them from an
// htpasswd file made here. The share sits at the root or under `basePath` ("/dav").
class WebDavFixture
{
public:
    enum class Server { Rclone, Apache };

    WebDavFixture(Server server, QString basePath = QString());
    ~WebDavFixture();
    WebDavFixture(const WebDavFixture &) = delete;
    WebDavFixture &operator=(const WebDavFixture &) = delete;

    // Serves `root` (made readable for Apache's unprivileged worker) until stop().
    bool start(const QString &root, const QString &user, const QString &password, QString *error);
    void stop();

    // "http://127.0.0.1:<port>" followed by the base path.
    QString url() const;
    quint16 port() const { return m_port; }
    static QString serverName(Server server);

private:
    bool startRclone(const QString &root, const QString &user, const QString &password, QString *error);
    bool startApache(const QString &root, const QString &user, const QString &password, QString *error);
    bool waitUntilAnswering(QString *error);

    Server m_server;
    QString m_basePath;
    QTemporaryDir m_dir;
    QProcess m_process;
    quint16 m_port = 0;
};
