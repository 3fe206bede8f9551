#pragma once

#include "core/json/orderedjson.h"
#include "library/driver/httpdriver.h"
#include "library/driver/libraryhomedriver.h"
#include "library/driver/loginflight.h"
#include "library/driver/operationsets.h"
#include "library/driver/playbackreports.h"
#include "library/records/resumeitembean.h"

#include <QJsonObject>
#include <QJsonValue>
#include <QList>
#include <QPair>

#include <memory>
#include <optional>
#include <variant>

// The driver of FeiNiu video libraries. Every request is signed in its "Authx" header with the
// client's signing secret and application key (the settings "feiniu_sign_secret" and
// "feiniu_app_key", kept in the credential store); while one of them is empty nothing is sent and
// every operation fails with a message naming the settings row. Neither value, the signing string nor the token reaches
// a log.
//
// The login token lives in the library's extend under "token"; headers are built for every request
// and attached to that request only. A refused token (reply code -2 or HTTP 401) is answered by one
// sign-in that parallel refusals join, and the refused request is sent once more with the new
// token; a second refusal is the answer.
class FeiNiuMovieDriver : public HttpDriver,
                          public VideoDriver,
                          public LibraryHomeDriver,
                          public PlayLinkDriver,
                          public PlaybackReports,
                          public std::enable_shared_from_this<FeiNiuMovieDriver>
{
public:
    // The query pairs of a GET, in the order they are signed and sent.
    using Query = QList<QPair<QString, QString>>;
    // What a request carries: nothing, a GET's query, or a POST's JSON body.
    using Data = std::variant<std::monostate, Query, OrderedJson>;

    FeiNiuMovieDriver(DriverContext context, DriverServices services);
    QString driverName() const override { return QStringLiteral("FeiNiuMovieDriver"); }

    // User-Agent, the library's headers, with a stored token "Authorization" and its cookie, then
    // the client identification. A later entry replaces an earlier one of the same name in any case.
    QCoro::Task<HeaderMap> buildHeaders() override;
    HeaderMap makeHeaders();

    // The "Authx" value of one request: "nonce=<n>&timestamp=<ms>&sign=<md5>". `path` is the path as
    // sent, without query.
    QString signRequest(const QString &path, const Data &data, const QByteArray &method) const;
    // The text whose digest is signed: a GET's raw "k=v" pairs joined by "&" (no encoding), or the
    // compact JSON of a body, byte for byte as sent; empty without data.
    static QByteArray payloadText(const Data &data, const QByteArray &method);
    // The sign of explicit parts: md5Hex of secret_path_nonce_timestamp_md5Hex(payload)_appKey.
    static QString signOf(const QString &secret, const QString &appKey, const QString &path, const QString &nonce,
                          qint64 timestampMs, const QByteArray &payload);
    // A decimal integer from 100000 to 999999.
    static QString randomNonce();

    struct Sent
    {
        HttpResponse response;
        quint64 loginGeneration = 0; // sign-ins finished when the request was prepared
        bool renewed = false;        // a refused token was answered by a sign-in: no further one
    };
    // The signed request. A refused token (reply code -2 or HTTP 401) to anything but the login is
    // answered by the shared sign-in and one more try, signed anew.
    QCoro::Task<Sent> request(QString path, QByteArray method, Data data = {}, CancelTokenPtr cancel = {});

    QCoro::Task<DriverResult<LibraryBean>> login() override;
    QCoro::Task<DriverResult<QVariant>> checkAvailable() override;
    QCoro::Task<DriverResult<ServerInfoBean>> getServerSummary() override;
    // url + "/v/api/v1/sys/img" + path + "?w=400"; empty for an empty path.
    QString imageUrl(const QString &path) const;

    QCoro::Task<DriverResult<QList<CategoryBean>>> getVideoLibraries() override;
    // Never fails: the genre and tag rows the server gave, then the sort and order rows.
    QCoro::Task<DriverResult<QList<FilterGroupBean>>> getFilters(CategoryBean category) override;
    QCoro::Task<QList<OptionBean>> getGenres();
    QCoro::Task<QList<FilterGroupBean>> getTagFilters(QString categoryId);
    // Pages count from 1, 30 items each.
    QCoro::Task<DriverResult<VideoPageBean>> getVideoList(CategoryBean category, int page,
                                                          FilterMap filter = {}) override;
    // The body of a page query, keys in the order they are signed.
    static OrderedJson videoListBody(const QString &categoryId, int page, FilterMap filter);
    QCoro::Task<DriverResult<QList<VideoBean>>> getLatestVideos(CategoryBean category) override;
    QCoro::Task<DriverResult<QList<VideoBean>>> searchVideo(CancelTokenPtr cancel, QString keyword) override;
    QCoro::Task<DriverResult<VideoBean>> getVideoDetail(VideoBean video) override;
    QCoro::Task<QList<ActorBean>> getPersons(QString itemGuid);
    QCoro::Task<QList<VideoGroupBean>> getSeasons(QString seriesGuid);
    QCoro::Task<QList<VideoPlayBean>> getEpisodes(QString seasonGuid);
    // The service's play list; it has no random picks (the plain failure).
    QCoro::Task<DriverResult<QList<ResumeItemBean>>> getResumeList() override;

    // The episode with its links; never fails (on an error the episode keeps what it had).
    QCoro::Task<VideoPlayBean> getPlayLinks(VideoPlayBean episode);
    QCoro::Task<VideoPlayBean> getPlayLinks(VideoBean item, VideoPlayBean entry) override;
    QCoro::Task<VideoPlayBean> getStreamList(QString itemGuid, QString mediaGuid, VideoPlayBean episode);
    QCoro::Task<std::optional<PlayLinkBean>> getStream(QString fileGuid);

    // Every event of a video is a play record. While it plays (start, progress) the entry's first
    // link names the media, otherwise (and without links) the entry itself.
    QCoro::Task<> report(PlaybackEvent event) override;
    // POST "/v/api/v1/play/record" with the driver's headers (unsigned), in seconds; failures are
    // logged.
    QCoro::Task<> reportPlayRecord(qint64 duration, QString mediaGuid, QString itemGuid, qint64 position);

    // An item of a list, the latest row or a search as a VideoBean; none (with `error`) for an
    // element that is not an object.
    std::optional<VideoBean> parseItem(const QJsonValue &value, QString *error) const;
    // The objects of a list answer; an element of another kind is left out and logged as `what`.
    QList<QJsonObject> objectsOf(const QString &operation, const QJsonValue &list, const QString &what) const;

private:
    // How an operation reads its answer.
    enum class Style {
        Full,  // the whole reply rule: 400 and 401 logged, a 401 starts the sign-in
        Plain, // every error logged with its text and answered with it; no sign-in
    };
    struct Reply
    {
        bool ok = false;
        QJsonValue data;
        DriverResult<NoData> failure;
    };
    Reply readReply(const QString &operation, const Sent &sent, Style style);
    template<typename T>
    static DriverResult<T> failedAs(const Reply &r)
    {
        return DriverResult<T>::failedAs(r.failure);
    }
    // The message of a missing signing setting, or empty when both are set.
    QString missingSetting() const;
    // Reads both signing values (once per run, from the credential store); answers missingSetting().
    QCoro::Task<QString> readSigningSettings();
    void onRefusedToken(quint64 preparedAt);
    QCoro::Task<Sent> requestOnce(QString path, QByteArray method, Data data, CancelTokenPtr cancel);
    QCoro::Task<DriverResult<LibraryBean>> signIn();
    // Joins the running sign-in, takes one that ended since `preparedAt`, or runs one; true when it
    // opened a session.
    QCoro::Task<bool> renewLogin(quint64 preparedAt);
    std::shared_ptr<FeiNiuMovieDriver> keepAlive();

    LoginFlight m_loginFlight;
};
