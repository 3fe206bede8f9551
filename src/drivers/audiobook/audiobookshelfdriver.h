#pragma once

#include "library/driver/httpdriver.h"
#include "library/driver/operationsets.h"
#include "library/driver/playbackreports.h"

#include <QHash>
#include <QJsonObject>
#include <QObject>

#include <functional>
#include <memory>

// Wakes the callers that joined a sign-in already running.
class AudiobookshelfLoginGate : public QObject
{
    Q_OBJECT
public:
    using QObject::QObject;
Q_SIGNALS:
    void finished();
};

// The driver of audiobookshelf servers: a bearer token from "/login", kept in the library's
// extend as "token". Every request carries the headers built for it (the shared client keeps none),
// so libraries on one server never send each other's token.
class AudiobookshelfDriver : public HttpDriver, public AudiobookDriver, public PlaybackReports
{
public:
    AudiobookshelfDriver(DriverContext context, DriverServices services);
    ~AudiobookshelfDriver() override;
    QString driverName() const override { return QStringLiteral("AudiobookshelfDriver"); }

    // User-Agent and, with a stored token, Authorization "Bearer " + token.
    QCoro::Task<HeaderMap> buildHeaders() override;
    // One sign-in at a time: a call while one runs waits for it and answers its result.
    QCoro::Task<DriverResult<LibraryBean>> login() override;
    QCoro::Task<DriverResult<QVariant>> checkAvailable() override;

    QCoro::Task<DriverResult<QList<AudiobookLibraryBean>>> getLibraries() override;
    // Every server library in turn; nothing found is a failure.
    QCoro::Task<DriverResult<QList<AudiobookBean>>> searchAudiobooks(CancelTokenPtr cancel, QString keyword) override;
    // `page` counts from 1; 20 books a page.
    QCoro::Task<DriverResult<QList<AudiobookBean>>> getBookList(QString libraryId, int page,
                                                                AudiobookQuery query = {}) override;
    QCoro::Task<DriverResult<QList<AudiobookShelfBean>>> getPersonalizedShelves(QString libraryId) override;
    QCoro::Task<DriverResult<AudiobookFilterBean>> getFilterData(QString libraryId) override;
    QCoro::Task<DriverResult<AudiobookDetailBean>> startPlaySession(QString bookId) override;
    // A book's progress is synchronised with its play session; nothing else is told.
    QCoro::Task<> report(PlaybackEvent event) override;
    // Reports the position (seconds) and the seconds played since the session's last report.
    // Answers success unless nothing was sent; the server's answer is not read.
    QCoro::Task<DriverResult<NoData>> syncProgress(QString playSessionId, double currentTime);

    AudiobookBean parseBook(const QJsonObject &item) const;
    // The translated label of a shelf key the app knows; any other key as it is.
    static QString getShelfLabel(const QString &labelKey);
    QString coverUrl(const QString &itemId, qint64 updatedAt) const;
    // "<kind>.<encoded id>" options from one list of the server's filter data.
    static QList<FilterOptionBean> makeFilterOption(const QString &kind, const QJsonArray &elements, bool objects);
    // The filter bean of a "filterdata" object.
    static AudiobookFilterBean filterFromData(const QJsonObject &filterData);
    // The tracks, size and resume point of a play-session answer (the library's url as prefix).
    static AudiobookDetailBean detailFromSession(const QJsonObject &session, const QString &baseUrl);
    // The track index and the position in it of `startTime` (seconds); (0, 0) when none holds it.
    static QPair<int, qint64> resumePoint(const QList<AudiobookTrackBean> &tracks, qint64 startTime);

    // Inactivity limit of every request (tests shorten it); the client's default when unset.
    void setRequestTimeout(std::optional<int> ms) { m_timeoutMs = ms; }
    // The monotonic clock of the listening time, in milliseconds (tests drive it).
    void setClock(std::function<qint64()> clock) { m_clock = std::move(clock); }

private:
    struct Sent
    {
        HttpResponse response;
        quint64 loginGeneration = 0;
    };
    QCoro::Task<Sent> send(HttpRequest request);
    // A 200 answer whose JSON is of `type`; otherwise `body` is unset and `failure` tells why.
    struct Fetched
    {
        std::optional<QJsonValue> body;
        DriverResult<NoData> failure;
    };
    QCoro::Task<Fetched> fetchJson(QString operation, HttpRequest request, QJsonValue::Type type);
    // The failure of an answer that was not a 200 (the request pattern): a 401 signs in again.
    QCoro::Task<DriverResult<NoData>> failure(const QString &operation, Sent sent);
    QCoro::Task<DriverResult<LibraryBean>> runLogin();
    void clearToken();

    struct Listening
    {
        double position = 0; // seconds, at the last report (or the session's start)
        qint64 clockMs = 0;  // when that was
    };

    QJsonObject m_deviceInfo; // sent as "deviceInfo"; nothing fills it
    std::optional<int> m_timeoutMs;
    std::function<qint64()> m_clock;
    QHash<QString, Listening> m_listening; // by play session
    bool m_loginRunning = false;
    quint64 m_loginGeneration = 0;
    std::optional<DriverResult<LibraryBean>> m_lastLogin;
    std::unique_ptr<AudiobookshelfLoginGate> m_gate;
};

// The base64 of the UTF-8 text, percent-encoded as a URI component.
QString encodeFilterValue(const QString &value);
