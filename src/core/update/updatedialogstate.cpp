/*
 * Carries an update from the button press to the package handed to the desktop.
 * downloadAndInstall() is the main path: it waits for the clearing begun in the constructor, then
 * reuses a file already in place or has fetchTo() bring one, checks the digest if there is one and
 * calls installPackage(). m_downloading admits one run at a time, and m_dialogShown decides
 * whether a freshly downloaded file is opened. Progress and the end of a download reach the dialog
 * as signals.
 */
#include "core/update/updatedialogstate.h"

#include "core/http/bufferedsockets.h"
#include "core/i18n/translate.h"
#include "core/log/applogger.h"
#include "core/platform/appdirs.h"
#include "core/update/ownhosts.h"
#include "core/util/textformat.h"

#include <QCoreApplication>
#include <QCoroFuture>
#include <QCoroNetworkReply>
#include <QCryptographicHash>
#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QFileInfo>
#include <QNetworkReply>
#include <QProcess>
#include <QtConcurrent>

using namespace Qt::StringLiterals;

namespace {

// Keeps [0-9A-Za-z._-] of a text that becomes part of a file name.
QString installerNamePart(const QString &text, bool dotsAllowed = true)
{
    // Path separators are dropped with the rest, so a version "1.2/../3" becomes "1.2..3" and
    // names no other directory.
    QString out;
    for (const QChar c : text) {
        const char16_t u = c.unicode();
        const bool plain = (u >= u'0' && u <= u'9') || (u >= u'a' && u <= u'z') || (u >= u'A' && u <= u'Z') || u == u'_'
                           || u == u'-' || (dotsAllowed && u == u'.');
        if (plain)
            out.append(c);
    }
    return out;
}

} // namespace

UpdateDialogState::UpdateDialogState(UpdateManifest manifest, bool hasNewVersion, Deps deps, QObject *parent)
    : QObject(parent)
    , m_manifest(std::move(manifest))
    , m_hasNewVersion(hasNewVersion)
    , m_deps(std::move(deps))
{
    m_dir = m_deps.installerDir.isEmpty() ? getInstallerDir() : m_deps.installerDir;
    QDir().mkpath(m_dir);
    // Old installers go while the dialog shows; a download waits for this first.
    m_clearing = clearInstallerDir(m_dir);
}

UpdateDialogState::~UpdateDialogState() = default;

QString UpdateDialogState::installerUrl() const
{
    // Every refused address gives an empty text, which makes canUpdate() false and sends
    // downloadAndInstall() to the download page.
    const QUrl url(m_manifest.downloadLinuxUrl.trimmed(), QUrl::StrictMode);
    if (!url.isValid() || url.host().isEmpty())
        return {};
    if (url.scheme() == u"https"_s || (m_deps.allowLoopbackHttp && OwnHosts::isLoopbackHttp(url)))
        return url.toString();
    return {};
}

QString UpdateDialogState::percentText() const
{
    // The cast cuts off rather than rounds: 0.999 shows as "99%".
    return QString::number(static_cast<int>(m_progress * 100)) + u'%';
}

QString UpdateDialogState::bytesText() const
{
    return u"("_s + formatBytes(m_received) + u'/' + formatBytes(m_total) + u')';
}

void UpdateDialogState::update()
{
    // QCoro starts the task at once and lets it run on after this handle is gone, so the call
    // returns at the first wait.
    auto running = downloadAndInstall();
    Q_UNUSED(running)
}

void UpdateDialogState::openDownloadPage()
{
    if (m_deps.openUrl)
        m_deps.openUrl(QUrl(m_manifest.downloadUrl));
}

void UpdateDialogState::dialogClosed()
{
    m_dialogShown = false;
    Q_EMIT dialogClosedChanged();
}

QString UpdateDialogState::getInstallerDir()
{
    const QString dir = AppDirs::cacheSubdir(u"installer"_s);
    // When cacheSubdir() gives nothing, the path is put together by hand; the constructor's
    // mkpath() then tries to create it.
    return dir.isEmpty() ? QDir(AppDirs::cacheDir()).filePath(u"installer"_s) : dir;
}

QFuture<void> UpdateDialogState::clearInstallerDir(const QString &dir)
{
    // The path is captured by value because the worker can outlast the caller's string. The
    // iterator does not descend, so subdirectories stay, while left-over ".part" files go too.
    return QtConcurrent::run([dir] {
        QDirIterator it(dir, QDir::Files | QDir::Hidden | QDir::System);
        while (it.hasNext())
            QFile::remove(it.next());
    });
}

QString UpdateDialogState::installerFileName(const QString &version, int versionCode, const QUrl &installerUrl)
{
    // Only the text after the last dot counts, so "app.tar.gz" gives "gz". Version "1.4.0" with
    // code 140 and a "deb" address gives "Tavolen_1.4.0_140.deb".
    const QString suffix = installerNamePart(QFileInfo(installerUrl.path()).suffix(), false);
    return u"Tavolen_"_s + installerNamePart(version) + u'_' + installerNamePart(QString::number(versionCode))
           + (suffix.isEmpty() ? QString() : u'.' + suffix);
}

// The file is read through the device rather than loaded whole. The empty result of a failed read
// equals no real digest, so the callers treat an unreadable file as a mismatch.
QString UpdateDialogState::fileSha256(const QString &path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return {};
    QCryptographicHash hash(QCryptographicHash::Sha256);
    if (!hash.addData(&file))
        return {};
    return QString::fromLatin1(hash.result().toHex());
}

void UpdateDialogState::setDownloading(bool running)
{
    m_downloading = running;
    // The figures are reset only at the start; after a run they keep their last values.
    if (running) {
        m_progress = 0;
        m_received = 0;
        m_total = 0;
    }
    Q_EMIT progressChanged();
}

void UpdateDialogState::failDownload(const QString &error)
{
    // Comes before the toast and the signal, so that a handler calling update() again is not
    // turned away as a second run.
    setDownloading(false);
    AppLogger::error(u"安装包下载失败: "_s + error);
    // The translated text ends in its own separator.
    if (m_deps.showToast)
        m_deps.showToast(translate(u"download_fail"_s) + error);
    Q_EMIT downloadFinished(QString());
}

QCoro::Task<> UpdateDialogState::downloadAndInstall()
{
    if (m_downloading)
        co_return;
    const QString address = installerUrl();
    if (address.isEmpty()) {
        openDownloadPage();
        co_return;
    }
    // Turns null when the object is destroyed, which can happen during each co_await below; after
    // one, members may be used only once this has been checked.
    QPointer<UpdateDialogState> self(this);
    // Set before the first wait, so a second call made during that wait returns early.
    setDownloading(true);
    // A QFuture is a shared handle, so awaiting a copy leaves m_clearing usable for a later run.
    // Without this wait the worker could delete the very file being downloaded.
    auto clearing = m_clearing;
    co_await std::move(clearing);
    if (!self)
        co_return;

    const QUrl url(address);
    const QString path = QDir(m_dir).filePath(installerFileName(m_manifest.version, m_manifest.versionCode, url));
    // Backs up the name filter: the target must lie directly in m_dir.
    if (QFileInfo(path).absolutePath() != QDir(m_dir).absolutePath()) {
        failDownload(u"bad installer name"_s);
        co_return;
    }
    // fileSha256() gives lower-case hex, so the named digest is brought to the same form before
    // the two are compared.
    const QString digest = m_manifest.downloadLinuxSha256.trimmed().toLower();
    if (QFile::exists(path)) {
        // Only complete files carry the final name; a digest still has to match.
        if (digest.isEmpty() || fileSha256(path) == digest) {
            AppLogger::debug(u"安装文件已下载: "_s + path);
            // A reused file sends no downloadFinished, since nothing was downloaded.
            setDownloading(false);
            installPackage(path);
            co_return;
        }
        QFile::remove(path);
    }

    auto fetching = fetchTo(url, path);
    const QString error = co_await std::move(fetching);
    if (!self)
        co_return;
    if (!error.isEmpty()) {
        failDownload(error);
        co_return;
    }
    if (!digest.isEmpty()) {
        // Hashing a large package here would hold up the event loop, so a worker does it with its
        // own copy of the path.
        auto hashing = QtConcurrent::run([path] { return fileSha256(path); });
        const QString actual = co_await std::move(hashing);
        if (!self)
            co_return;
        if (actual != digest) {
            // The file already carries the final name, which stands for a complete package, so a
            // mismatch has to take it away again.
            QFile::remove(path);
            failDownload(u"sha256 mismatch"_s);
            co_return;
        }
    }
    AppLogger::debug(u"安装包已保存到: "_s + path);
    // Cleared before the signal, so its receivers already see downloading() as false.
    setDownloading(false);
    Q_EMIT downloadFinished(path);
    if (m_dialogShown)
        installPackage(path);
}

QCoro::Task<QString> UpdateDialogState::fetchTo(QUrl url, QString path)
{
    const QString partPath = path + u".part"_s;
    QFile part(partPath);
    // Each attempt starts from the first byte, so whatever an earlier one left in the file is cut
    // away.
    if (!part.open(QIODevice::WriteOnly | QIODevice::Truncate))
        co_return part.errorString();
    if (!m_network) {
        m_network = std::make_unique<QNetworkAccessManager>();
        BufferedSockets::install(*m_network);
    }
    QNetworkRequest request(url);
    // https stays https; at most five redirects; certificates are always checked.
    request.setAttribute(QNetworkRequest::RedirectPolicyAttribute, QNetworkRequest::NoLessSafeRedirectPolicy);
    request.setMaximumRedirectsAllowed(5);
    request.setTransferTimeout(m_deps.timeoutMs);
    QNetworkReply *reply = m_network->get(request);
    QString writeError;
    QObject::connect(reply, &QNetworkReply::readyRead, reply, [reply, &part, &writeError] {
        const QByteArray chunk = reply->readAll();
        // A failed write, as on a full disk, aborts the request and so ends the wait below. The
        // file's error is kept because the reply itself would only report a cancelled operation.
        // Later chunks are read and dropped.
        if (writeError.isEmpty() && part.write(chunk) != chunk.size()) {
            writeError = part.errorString();
            reply->abort();
        }
    });
    QPointer<UpdateDialogState> self(this);
    QObject::connect(reply, &QNetworkReply::downloadProgress, this, [this, reply](qint64 received, qint64 total) {
        // An unknown total leaves the display as it is; Qt's closing report of such a body
        // (received as total) does not count as one.
        if (total <= 0 || !reply->header(QNetworkRequest::ContentLengthHeader).isValid())
            return;
        m_received = received;
        m_total = total;
        // The total is above 0 here, so the division is defined: 1 MiB of 4 MiB gives 0.25, shown
        // as "25%".
        m_progress = static_cast<double>(received) / static_cast<double>(total);
        Q_EMIT progressChanged();
    });
    co_await qCoro(reply).waitForFinished();
    // The coroutine may resume from inside the reply's own finished signal, where deleting it
    // directly would pull the object from under its caller; the event loop deletes it later.
    const std::unique_ptr<QNetworkReply, void (*)(QNetworkReply *)> owned(reply,
                                                                          [](QNetworkReply *r) { r->deleteLater(); });
    // Bytes not yet taken by readyRead are written now, before the length is compared.
    if (reply->bytesAvailable() > 0 && writeError.isEmpty()) {
        const QByteArray rest = reply->readAll();
        if (part.write(rest) != rest.size())
            writeError = part.errorString();
    }
    // The first error wins, in the order write, network, status, length, flush, rename; each check
    // runs only while the text is still empty.
    QString error = writeError;
    const int status = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt();
    if (error.isEmpty() && reply->error() != QNetworkReply::NoError)
        error = reply->errorString();
    // Only 200 stands for the whole file; a 204 or 206 reply also ends without a network error.
    if (error.isEmpty() && status != 200)
        error = u"HTTP "_s + QString::number(status);
    const QVariant announced = reply->header(QNetworkRequest::ContentLengthHeader);
    if (error.isEmpty() && announced.isValid() && part.size() != announced.toLongLong())
        error = u"incomplete download"_s;
    // Written bytes may still sit in QFile's buffer, so a late write failure has to show up before
    // the rename.
    if (error.isEmpty() && !part.flush())
        error = part.errorString();
    part.close();
    if (error.isEmpty()) {
        // QFile::rename() does not overwrite, so a file under the final name must go first.
        QFile::remove(path);
        if (!QFile::rename(partPath, path))
            error = u"rename failed"_s;
    }
    if (!error.isEmpty())
        QFile::remove(partPath);
    Q_UNUSED(self)
    co_return error;
}

void UpdateDialogState::installPackage(const QString &path)
{
    // The path is passed as one argument without a shell, so spaces in it need no quoting.
    const QStringList arguments{path};
    const bool started = m_deps.launch ? m_deps.launch(u"xdg-open"_s, arguments)
                                       : QProcess::startDetached(u"xdg-open"_s, arguments);
    Q_UNUSED(started)
    if (m_deps.closeWindow)
        m_deps.closeWindow();
    else
        QCoreApplication::quit();
}
