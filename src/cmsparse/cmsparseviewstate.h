#pragma once

#include "cmsparse/headlesswebview.h"
#include "core/settings/settingbeans.h"

#include <QList>
#include <QMap>
#include <QObject>
#include <QPointer>
#include <QString>
#include <QTimer>
#include <QtQml/qqmlregistration.h>

#include <chrono>
#include <functional>
#include <memory>

class HttpClientFactory;
class SettingService;

// One CMS parse of a page address: each "cms_parse_apis" source in turn, first as a JSON API,
// then by loading the joined address headless and catching the first ".m3u8" it asks for. Every
// period the next source is tried; after the last one the parse fails. At most one success or
// one failure is reported, and nothing after dispose().
class CmsParseViewState : public QObject
{
    Q_OBJECT
    QML_ELEMENT
    QML_UNCREATABLE("CmsParseViewState comes from the CMS parse")
    Q_PROPERTY(int index READ index NOTIFY indexChanged)
    Q_PROPERTY(int sourceCount READ sourceCount NOTIFY indexChanged)
    // "name(i/n)" of the source being tried; empty before the first one and past the last.
    Q_PROPERTY(QString sourceLine READ sourceLine NOTIFY indexChanged)
public:
    using Success = std::function<void(const QString &address)>;
    using Failure = std::function<void(const QString &message)>;

    struct Deps
    {
        SettingService *settings = nullptr;
        HttpClientFactory *http = nullptr;
        // How long one source is tried before the next.
        std::chrono::milliseconds period{15000};
    };

    CmsParseViewState(Deps deps, QString url, Success onSuccess, Failure onFail, QObject *parent = nullptr);
    ~CmsParseViewState() override;

    QString url() const { return m_url; }
    int index() const { return m_index; }
    int sourceCount() const { return int(m_apis.size()); }
    QString sourceLine() const;
    bool isDisposed() const { return m_disposed; }
    bool isFinished() const { return m_finished; }
    // The page of the running attempt, null while none runs.
    HeadlessWebView *webView() const { return m_webView; }
    // Pages made so far by this parse.
    int webViewCount() const { return m_webViewCount; }

    // Reads the sources and starts trying them; none: the parse fails with "no_cms_parse_source".
    Q_INVOKABLE void startParse();
    void startTrying();
    // The next source: its API, then its page. Past the last source the parse fails.
    void tryNextApi();
    void sniffWithWebView(const QMap<QString, QString> &headers, const QString &address);
    void cancelTimeout();
    // The dialog closed (success, failure or cancel): the timer stops, the page goes, nothing is
    // reported any more.
    Q_INVOKABLE void dispose();

Q_SIGNALS:
    void indexChanged();
    // The parse ended by itself: the dialog should close.
    void closeRequested();
    // A page was made for `address` (tests and benchmarks follow the attempts here).
    void webViewStarted(const QString &address);

private:
    void askApi(int attempt, CmsParseApiBean source, QString address);
    // Ends the parse once: the timer and the page go and the dialog is asked to close.
    bool finish();
    void succeed(const QString &address);
    void fail(const QString &message);
    void disposeWebView();

    Deps m_deps;
    QString m_url;
    Success m_onSuccess;
    Failure m_onFail;
    QList<CmsParseApiBean> m_apis;
    int m_index = -1;
    std::unique_ptr<QTimer> m_timer;
    QPointer<HeadlessWebView> m_webView;
    int m_webViewCount = 0;
    bool m_disposed = false;
    bool m_finished = false;
};
