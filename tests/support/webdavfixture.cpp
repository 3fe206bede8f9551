#include "support/webdavfixture.h"

#include "support/loopbackport.h"

#include <QDir>
#include <QDirIterator>
#include <QFile>

using namespace Qt::StringLiterals;

namespace {

// Apache drops root for an unprivileged worker, which must read the tree and everything above it.
void openForReading(const QString &root)
{
    const QFileDevice::Permissions dirMode = QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner
                                             | QFileDevice::ReadGroup | QFileDevice::ExeGroup | QFileDevice::ReadOther
                                             | QFileDevice::ExeOther;
    QDirIterator it(root, QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden, QDirIterator::Subdirectories);
    while (it.hasNext()) {
        const QString p = it.next();
        const QFileInfo fi(p);
        if (fi.isSymLink())
            continue;
        QFile::setPermissions(p, fi.isDir() ? dirMode
                                            : (QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ReadGroup
                                               | QFileDevice::ReadOther));
    }
    QDir d(root);
    // Only folders that lack the bits are touched (a rewrite would drop the sticky bit of /tmp).
    do {
        const QFileDevice::Permissions p = QFile::permissions(d.path());
        if (!(p & QFileDevice::ExeOther) || !(p & QFileDevice::ReadOther))
            QFile::setPermissions(d.path(), p | QFileDevice::ExeOther | QFileDevice::ReadOther);
    } while (d.cdUp() && !d.isRoot());
}

} // namespace

WebDavFixture::WebDavFixture(Server server, QString basePath)
    : m_server(server)
    , m_basePath(std::move(basePath))
{
}

WebDavFixture::~WebDavFixture()
{
    stop();
}

QString WebDavFixture::serverName(Server server)
{
    return server == Server::Rclone ? u"rclone"_s : u"apache"_s;
}

QString WebDavFixture::url() const
{
    return u"http://127.0.0.1:%1"_s.arg(m_port) + m_basePath;
}

bool WebDavFixture::start(const QString &root, const QString &user, const QString &password, QString *error)
{
    if (!m_dir.isValid()) {
        *error = u"no temporary folder"_s;
        return false;
    }
    m_process.setProcessChannelMode(QProcess::MergedChannels);
    // The free port can be handed to another test before the server binds it: then start again on a new one.
    for (int attempt = 0; attempt < 3; ++attempt) {
        stop();
        m_port = freeLoopbackPort();
        const bool started = m_server == Server::Rclone ? startRclone(root, user, password, error)
                                                        : startApache(root, user, password, error);
        if (!started)
            return false;
        if (waitUntilAnswering(error))
            return true;
    }
    return false;
}

bool WebDavFixture::startRclone(const QString &root, const QString &user, const QString &password, QString *error)
{
    QStringList args{u"serve"_s,
                     u"webdav"_s,
                     root,
                     u"--addr"_s,
                     u"127.0.0.1:%1"_s.arg(m_port),
                     u"--user"_s,
                     user,
                     u"--pass"_s,
                     password,
                     u"--config"_s,
                     QDir(m_dir.path()).filePath(u"rclone.conf"_s)};
    if (!m_basePath.isEmpty())
        args << u"--baseurl"_s << m_basePath;
    m_process.start(u"rclone"_s, args);
    if (!m_process.waitForStarted(5000)) {
        *error = u"rclone did not start: "_s + m_process.errorString();
        return false;
    }
    return true;
}

bool WebDavFixture::startApache(const QString &root, const QString &user, const QString &password, QString *error)
{
    const QDir dir(m_dir.path());
    const QString d = m_dir.path();
    openForReading(root);
    dir.mkpath(u"lock"_s);
    QFile::setPermissions(d, QFile::permissions(d) | QFileDevice::ExeOther | QFileDevice::ReadOther);
    QFile::setPermissions(dir.filePath(u"lock"_s), QFileDevice::Permissions(0x7777));
    QProcess htpasswd;
    htpasswd.start(u"htpasswd"_s, {u"-bc"_s, dir.filePath(u"htpasswd"_s), user, password});
    if (!htpasswd.waitForFinished(10000) || htpasswd.exitCode() != 0) {
        *error = u"htpasswd failed: "_s + QString::fromUtf8(htpasswd.readAllStandardError());
        return false;
    }
    QFile::setPermissions(dir.filePath(u"htpasswd"_s), QFileDevice::ReadOwner | QFileDevice::WriteOwner
                                                           | QFileDevice::ReadGroup | QFileDevice::ReadOther);
    const QString modules = u"/usr/lib/apache2/modules/"_s;
    QString conf;
    for (const char *m :
         {"mpm_event", "authz_core", "authz_user", "authn_core", "authn_file", "auth_basic", "dav", "dav_fs", "alias"})
        conf += u"LoadModule %1_module %2mod_%1.so\n"_s.arg(QString::fromLatin1(m), modules);
    conf += u"ServerName 127.0.0.1\nListen 127.0.0.1:%1\nPidFile %2/httpd.pid\nErrorLog %2/error.log\n"
            "LogLevel warn\nDefaultRuntimeDir %2\nMutex file:%2 default\nUser nobody\nGroup nogroup\n"
            "StartServers 1\nServerLimit 1\nThreadsPerChild 8\nMaxRequestWorkers 8\n"
            "DavLockDB %2/lock/DavLock\n"_s.arg(m_port)
                .arg(d);
    if (m_basePath.isEmpty()) {
        conf += u"DocumentRoot \"%1\"\n"_s.arg(root);
    } else {
        dir.mkpath(u"empty"_s);
        conf += u"DocumentRoot \"%1/empty\"\nAlias %2 \"%3\"\n"_s.arg(d, m_basePath, root);
    }
    conf += u"<Directory \"%1\">\n  Dav On\n  AuthType Basic\n  AuthName \"dav\"\n  AuthUserFile %2/htpasswd\n"
            "  Require valid-user\n</Directory>\n"_s.arg(root, d);
    QFile f(dir.filePath(u"httpd.conf"_s));
    if (!f.open(QIODevice::WriteOnly) || f.write(conf.toUtf8()) < 0) {
        *error = u"cannot write the Apache configuration"_s;
        return false;
    }
    f.close();
    m_process.start(u"apache2"_s, {u"-f"_s, f.fileName(), u"-DFOREGROUND"_s});
    if (!m_process.waitForStarted(5000)) {
        *error = u"apache2 did not start: "_s + m_process.errorString();
        return false;
    }
    return true;
}

bool WebDavFixture::waitUntilAnswering(QString *error)
{
    if (waitUntilListening(m_process, {m_port}, 15000))
        return true;
    QString log = QString::fromUtf8(m_process.readAll());
    QFile errors(QDir(m_dir.path()).filePath(u"error.log"_s));
    if (errors.open(QIODevice::ReadOnly))
        log += QString::fromUtf8(errors.readAll());
    *error = serverName(m_server) + u" is not listening on its port: "_s + log;
    return false;
}

void WebDavFixture::stop()
{
    stopServerProcess(m_process, 5000);
}
