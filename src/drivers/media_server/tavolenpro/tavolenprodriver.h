#pragma once

#include "library/driver/httpdriver.h"
#include "library/driver/loginflight.h"
#include "library/driver/operationsets.h"
#include "library/driver/playbackreports.h"

#include <QJsonArray>
#include <QJsonObject>

#include <memory>

// The driver of the maker's own media server. Every answer is {"code", "data", "msg"}, code 0 being
// success. The login token lives under "token" in the library's extend; headers are built for every
// request and attached to that request only.
//
// Operations hold a strong reference to the driver while they run when it is shared-owned (as the
// driver cache does), so a dropped cache entry never ends a request halfway.
class TavolenProDriver : public HttpDriver,
                         public VideoDriver,
                         public PlayLinkDriver,
                         public PlaybackReports,
                         public std::enable_shared_from_this<TavolenProDriver>
{
public:
    TavolenProDriver(DriverContext context, DriverServices services);
    QString driverName() const override { return QStringLiteral("TavolenProDriver"); }

    // The longest server text a login failure shows.
    static constexpr int kLoginTextLimit = 200;
    static constexpr int kPageSize = 30;

    // User-Agent, the library's headers and "authorization" = "Bearer " + the stored token.
    QCoro::Task<HeaderMap> buildHeaders() override;

    QCoro::Task<DriverResult<LibraryBean>> login() override;
    QCoro::Task<DriverResult<ServerInfoBean>> getServerSummary() override;

    QCoro::Task<DriverResult<QList<CategoryBean>>> getVideoLibraries() override;
    QCoro::Task<DriverResult<QList<FilterGroupBean>>> getFilters(CategoryBean category) override;
    // `page` counts from 1; the filter entries go out after "page" and "page_size", in their order.
    QCoro::Task<DriverResult<VideoPageBean>> getVideoList(CategoryBean category, int page,
                                                          FilterMap filter = {}) override;
    QCoro::Task<DriverResult<QList<VideoBean>>> getLatestVideos(CategoryBean category) override;
    // The server has no search: an empty list.
    QCoro::Task<DriverResult<QList<VideoBean>>> searchVideo(CancelTokenPtr cancel, QString keyword) override;

    // A movie is one group with one entry; anything else a group per season.
    QCoro::Task<DriverResult<VideoBean>> getVideoDetail(VideoBean video) override;
    QCoro::Task<QList<VideoGroupBean>> getSeasons(QString mediaId);
    QCoro::Task<QList<VideoPlayBean>> getEpisodes(QString mediaId, QString seasonId);

    // The entry with one link per file of the server's playback answer; never fails.
    QCoro::Task<VideoPlayBean> getPlayLinks(bool movie, QString mediaId, VideoPlayBean entry);
    QCoro::Task<VideoPlayBean> getPlayLinks(VideoBean item, VideoPlayBean entry) override;

    // Every event of a video is a play log with the status "start", "playing", "pause", "resume" or
    // "stop"; ids that are no number go out as 0.
    QCoro::Task<> report(PlaybackEvent event) override;
    // POST "/api/playlog", in seconds; failures are logged.
    QCoro::Task<> reportPlayLog(qint64 duration, qint64 episodeId, QString status, qint64 mediaId, qint64 position);

    bool isLoginRunning() const { return m_loginFlight.running(); }

private:
    struct Sent
    {
        HttpResponse response;
        quint64 loginGeneration = 0; // the sign-ins finished when the request was prepared
    };
    // What the reply rule makes of an answer: the envelope's data, or the failure to answer.
    struct Reply
    {
        bool ok = false;
        QJsonValue data;
        int code = -1;
        std::optional<QString> message; // none: the default message
        bool failedWithError = false;   // the transfer failed or the server refused (no envelope read)
    };

    // Builds the headers with the stored token and sends; the request's own headers win.
    QCoro::Task<Sent> send(HttpRequest request);
    // The reply rule: 200 with a body, code 0 and data answers the data. An HTTP error is logged
    // (400, 401), a 401 starts one sign-in when `relogin`; any other failure is logged with its text.
    Reply readReply(const QString &operation, const Sent &sent, bool relogin);
    // Logs a rejection the way the reply rule does and starts the sign-in for a 401.
    void onHttpError(const Sent &sent, const QString &text, bool relogin);
    void startLogin(quint64 loginGeneration);
    // The "list" under "data" of a GET; none for a failure, another status or no list.
    QCoro::Task<std::optional<QJsonArray>> fetchList(QString operation, QString path);
    std::shared_ptr<TavolenProDriver> keepAlive();
    VideoBean mediaItem(const QJsonObject &item) const;

    LoginFlight m_loginFlight;
};
