#pragma once

#include "library/pages/libraryimportrun.h"
#include "library/pages/librarypagedeps.h"
#include "ui/shell/filepickers.h"

#include <QtQml/qqmlregistration.h>

#include <optional>

class HttpClientFactory;
class LoadingDialogService;

// The TvBox import page: a subscription link or a local ".json" path and an optional user agent;
// the configuration's live lists and VOD sites become IPTV and Apple-CMS entries of an import run
// (importReady). Nothing of the subscription is kept.
class TvBoxImportCtr : public LibraryImportSource
{
    Q_OBJECT
    QML_ELEMENT
    QML_UNCREATABLE("TvBoxImportCtr is made by its route")
    Q_PROPERTY(QString link READ link WRITE setLink NOTIFY linkChanged)
    Q_PROPERTY(QString userAgent READ userAgent WRITE setUserAgent NOTIFY userAgentChanged)
    Q_PROPERTY(bool busy READ busy NOTIFY busyChanged)
    Q_PROPERTY(FilePickers *pickers READ pickers CONSTANT)
public:
    struct Deps
    {
        // The import run's services, the settings ("tvbox_decrypt_api") and the toasts.
        LibraryPageDeps library;
        HttpClientFactory *http = nullptr;
        LoadingDialogService *loading = nullptr;
        // Without them the page's own chooser answers.
        FilePickers *pickers = nullptr;
        std::optional<int> fetchTimeoutMs;
    };

    explicit TvBoxImportCtr(Deps deps, QObject *parent = nullptr);
    ~TvBoxImportCtr() override;

    QString link() const { return m_link; }
    void setLink(const QString &value);
    QString userAgent() const { return m_userAgent; }
    void setUserAgent(const QString &value);
    bool busy() const { return m_busy; }
    FilePickers *pickers() const { return m_pickers; }

    // The link field's check: empty when valid, else the translated message.
    Q_INVOKABLE QString validateLink(const QString &text) const;
    // A picked ".json" file's path goes into the link field; it is read when importing.
    Q_INVOKABLE void pickJsonFile();
    Q_INVOKABLE void importSubscription();

Q_SIGNALS:
    void linkChanged();
    void userAgentChanged();
    void busyChanged();

private:
    void finishImport(const QJsonObject &config, const QString &reason);
    void setBusy(bool busy);
    void toast(const QString &message) const;

    Deps m_deps;
    FilePickers *m_pickers = nullptr;
    QString m_link;
    QString m_userAgent;
    bool m_busy = false;
};
