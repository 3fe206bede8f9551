#pragma once

#include <QNetworkAccessManager>
#include <QObject>
#include <QStringList>
#include <QTimer>
#include <QUrl>

// A small client of the Matomo HTTP Tracking API: tracked events wait in a queue that is sent
// every dispatch interval as one bulk POST {"requests": ["?…", …]}; requests stay queued while
// the endpoint fails. The visitor id is random and lives only as long as the tracker; no cookie
// is kept or sent.
class MatomoTracker : public QObject
{
    Q_OBJECT
public:
    struct Options
    {
        QUrl endpoint; // ".../matomo.php"
        QString siteId;
        QString userAgent;
        int dispatchIntervalMs = 10000;
    };

    explicit MatomoTracker(Options options, QObject *parent = nullptr);

    void trackEvent(const QString &category, const QString &action, const QString &name, int value);

    QString visitorId() const { return m_visitorId; }
    qsizetype queuedCount() const { return m_queue.size(); }

Q_SIGNALS:
    // A bulk request ended: `sent` requests left the queue (0 when the endpoint failed).
    void dispatched(int sent);

private:
    void dispatch();
    QString buildQuery(const QList<QPair<QString, QString>> &parameters);

    Options m_options;
    QString m_visitorId;
    QNetworkAccessManager m_network;
    QTimer m_timer;
    QStringList m_queue;
    bool m_sending = false;
    bool m_newVisit = true;
};
