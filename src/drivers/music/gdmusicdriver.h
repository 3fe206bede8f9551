#pragma once

#include "library/driver/httpdriver.h"
#include "library/driver/operationsets.h"

// The driver of GD music search APIs: every request is a GET of the library's address with
// "types" and the song's ids; a song keeps the four ids of the search answer as text.
class GdMusicDriver : public HttpDriver, public MusicDriver
{
public:
    GdMusicDriver(DriverContext context, DriverServices services);
    QString driverName() const override { return QStringLiteral("GdMusicDriver"); }
    // User-Agent, then the library's header JSON over it. Entries whose name is no HTTP token or
    // whose value holds CR, LF or NUL are dropped.
    QCoro::Task<HeaderMap> buildHeaders() override;
    QCoro::Task<DriverResult<QVariant>> checkAvailable() override;

    QCoro::Task<DriverResult<MusicSearchResultBean>> search(CancelTokenPtr cancel, QString keyword) override;
    // Fills what is empty: the play address (only an http or https one is taken), then the
    // lyrics, then the cover.
    QCoro::Task<DriverResult<MusicBean>> getMusicDetail(MusicBean music) override;
    QCoro::Task<DriverResult<QString>> getMusicCover(MusicBean music);
    QCoro::Task<DriverResult<QString>> getMusicLyric(MusicBean music);

    // One element of the search answer as a song of this library.
    MusicBean parseSong(const QJsonObject &item) const;

    // Inactivity limit of every request (tests shorten it); the client's default when unset.
    void setRequestTimeout(std::optional<int> ms) { m_timeoutMs = ms; }

private:
    QCoro::Task<HttpResponse> get(QueryItems query, CancelTokenPtr cancel = {});
    // "types" = `type` and "id" = `id`: the answer's `member` text, or a failure.
    QCoro::Task<DriverResult<QString>> getMember(QString operation, QString type, QString id, QString member);

    std::optional<int> m_timeoutMs;
};
