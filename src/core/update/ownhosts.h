#pragma once

#include <QString>
#include <QUrl>

// The program's own hosts: the maker's file host (update file, agreement, installers), the sponsor
// QR image and the statistics host. Each is fixed by the build (https; empty turns its feature
// off) and may be replaced for a run by an environment variable, accepted only when it is https
// or names a loopback address. Traffic to these hosts always checks certificates.
namespace OwnHosts {

// "TAVOLEN_UPDATE_BASE_URL": the file host's base address, without trailing "/".
QString fileHostUrl();
// "TAVOLEN_SPONSOR_QR_URL": the full address of the sponsor QR image.
QString sponsorQrUrl();
// "TAVOLEN_STATS_URL": the statistics host's base address; the tracker posts to its "/matomo.php".
QString statsUrl();

// The build number's text as the build gives it; the update check reads it as a whole number.
QString buildNumberText();

// An https address, or an http address of a loopback host (127.0.0.0/8, ::1, localhost).
bool isHttpsOrLoopback(const QUrl &url);
bool isLoopbackHttp(const QUrl &url);
// The environment value of `variable` when set and acceptable, else `built` (an unacceptable
// value is logged and ignored). A trailing "/" is dropped.
QString resolveHost(const char *variable, const QString &built);

} // namespace OwnHosts
