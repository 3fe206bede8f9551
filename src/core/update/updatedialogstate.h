#pragma once

#include "core/update/updatemanifest.h"

#include <QCoroTask>
#include <QFuture>
#include <QNetworkAccessManager>
#include <QObject>
#include <QPointer>
#include <QStringList>
#include <QUrl>

#include <functional>
#include <memory>

// The update dialog's state: the update file's texts, the buttons it offers, and the download of
// the Linux package with its progress. The package goes to "<name>.part" and is renamed when it
// is complete (of the announced length and, when the update file names one, of its SHA-256);
// then it is handed to the desktop, whose package installer asks the user. The program never runs
// the file itself.
class UpdateDialogState : public QObject
{
    Q_OBJECT
    Q_PROPERTY(QString version READ version CONSTANT)
    Q_PROPERTY(int versionCode READ versionCode CONSTANT)
    Q_PROPERTY(QString content READ content CONSTANT)
    Q_PROPERTY(bool hasNewVersion READ hasNewVersion CONSTANT)
    Q_PROPERTY(bool canUpdate READ canUpdate CONSTANT)
    Q_PROPERTY(bool downloading READ downloading NOTIFY progressChanged)
    Q_PROPERTY(double progress READ progress NOTIFY progressChanged)
    Q_PROPERTY(qint64 received READ received NOTIFY progressChanged)
    Q_PROPERTY(qint64 total READ total NOTIFY progressChanged)
    Q_PROPERTY(QString percentText READ percentText NOTIFY progressChanged)
    Q_PROPERTY(QString bytesText READ bytesText NOTIFY progressChanged)
public:
    struct Deps
    {
        // Where installers go; getInstallerDir() when empty.
        QString installerDir;
        // Starts `program` with `arguments` (no shell); a detached QProcess when unset.
        std::function<bool(const QString &program, const QStringList &arguments)> launch;
        // Opens the download page in the browser; nothing when unset.
        std::function<void(const QUrl &)> openUrl;
        // Ends the program once the package is handed on; QCoreApplication::quit when unset.
        std::function<void()> closeWindow;
        // Shows a translated message.
        std::function<void(const QString &)> showToast;
        // Plain http is accepted for a loopback installer address (runs against a local file host).
        bool allowLoopbackHttp = false;
        // Inactivity limit of the download.
        int timeoutMs = 30000;
    };

    UpdateDialogState(UpdateManifest manifest, bool hasNewVersion, Deps deps, QObject *parent = nullptr);
    ~UpdateDialogState() override;

    QString version() const { return m_manifest.version; }
    int versionCode() const { return m_manifest.versionCode; }
    QString content() const { return m_manifest.content; }
    bool hasNewVersion() const { return m_hasNewVersion; }
    // The installer address, when it is one this build downloads (https); else empty.
    QString installerUrl() const;
    // The "update" button: a new version with a package address.
    bool canUpdate() const { return m_hasNewVersion && !installerUrl().isEmpty(); }
    bool downloading() const { return m_downloading; }
    double progress() const { return m_progress; }
    qint64 received() const { return m_received; }
    qint64 total() const { return m_total; }
    // "42%".
    QString percentText() const;
    // "(1.00MB/2.00MB)".
    QString bytesText() const;

    // The "update" button: downloads the package (or reuses a complete one) and installs it.
    Q_INVOKABLE void update();
    // The "download" button: the download page in the browser.
    Q_INVOKABLE void openDownloadPage();
    // The dialog closed; a download running goes on and saves the file without opening it.
    Q_INVOKABLE void dialogClosed();
    bool dialogShown() const { return m_dialogShown; }

    QCoro::Task<> downloadAndInstall();
    // Hands the file to the desktop ("xdg-open" path), then ends the program.
    void installPackage(const QString &path);

    // "installer" under the per-user cache directory, created when missing.
    static QString getInstallerDir();
    // Deletes every file in `dir` on a worker thread.
    static QFuture<void> clearInstallerDir(const QString &dir);
    // "Tavolen_" version "_" version code and the installer address's extension, each part
    // reduced to [0-9A-Za-z._-].
    static QString installerFileName(const QString &version, int versionCode, const QUrl &installerUrl);
    // Lower-case hex SHA-256 of a file; empty when it cannot be read.
    static QString fileSha256(const QString &path);

Q_SIGNALS:
    void progressChanged();
    // A download ended: the file path on success, empty on failure.
    void downloadFinished(const QString &path);
    void dialogClosedChanged();

private:
    QCoro::Task<QString> fetchTo(QUrl url, QString path);
    void setDownloading(bool running);
    void failDownload(const QString &error);

    UpdateManifest m_manifest;
    bool m_hasNewVersion = false;
    Deps m_deps;
    QString m_dir;
    QFuture<void> m_clearing;
    std::unique_ptr<QNetworkAccessManager> m_network;
    bool m_dialogShown = true;
    bool m_downloading = false;
    double m_progress = 0;
    qint64 m_received = 0;
    qint64 m_total = 0;
};
