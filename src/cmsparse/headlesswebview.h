#pragma once

#include <QMap>
#include <QObject>
#include <QString>
#include <QUrl>

#include <memory>

class QWebEngineProfile;
class QWebEnginePage;
class QWebEngineUrlRequestInterceptor;

// A page of a catalogue's video site, loaded without a window to see which addresses it asks
// for. The page is untrusted code: it runs in an off-the-record profile of its own, without file
// access, plugins, PDF viewer, popups, downloads or permissions, and only http, https, data and
// blob requests leave it. Certificates keep the engine's own checks.
//
// Qt WebEngine tells of requests before they are sent (the profile's request interceptor sees
// the page, its subresources, fetch and XHR) but has no event for a loaded resource, so
// `requestSeen` stands for both.
class HeadlessWebView : public QObject
{
    Q_OBJECT
public:
    explicit HeadlessWebView(QObject *parent = nullptr);
    ~HeadlessWebView() override;

    // Loads `address` with `headers` on its first request. A header whose name or value holds
    // CR, LF or NUL is left out (logged).
    void start(const QUrl &address, const QMap<QString, QString> &headers);

    QWebEngineProfile *profile() const { return m_profile.get(); }
    QWebEnginePage *page() const { return m_page.get(); }

    // Whether a scheme may be requested by the page.
    static bool allowsScheme(const QString &scheme);

Q_SIGNALS:
    // An allowed request of the page or one of its frames, about to be sent.
    void requestSeen(const QString &url);
    // A request or a navigation that was refused.
    void blocked(const QUrl &url);
    void loadFinished(const QUrl &url, bool ok);

private:
    std::unique_ptr<QWebEngineUrlRequestInterceptor> m_interceptor;
    std::unique_ptr<QWebEngineProfile> m_profile;
    std::unique_ptr<QWebEnginePage> m_page;
};
