#pragma once

#include "core/http/httpclient.h"
#include "library/driver/driverresult.h"

#include <QByteArray>
#include <QCoroTask>
#include <QList>
#include <QMap>
#include <QString>
#include <QUrl>

#include <optional>

// One member of a WebDAV folder.
struct WebDavEntry
{
    QString path; // the folder's path + name, and "/" after a folder
    bool isDirectory = false;
    QString name;    // percent-decoded, without a closing "/"
    qint64 size = 0; // content length; 0 for folders and when absent
    bool operator==(const WebDavEntry &) const = default;
};

// What a folder read answered: the members, or an error with its cause and, when there was an
// answer, the server's status and body.
struct WebDavListing
{
    QList<WebDavEntry> entries;
    QString error; // empty when the read worked
    FailureCause cause = FailureCause::Unknown;
    std::optional<int> status;
    QByteArray body;
    bool ok() const { return error.isEmpty(); }
};

// A minimal WebDAV client: PROPFIND of depth 1 on a share whose address may carry a path ("/dav").
// Requests go only to the share's own address; folder paths that leave the share are refused.
class WebDavClient
{
public:
    WebDavClient(HttpClientPtr http, QString baseUrl);

    // Replaces every header the client sends (credentials included).
    void setHeaders(QMap<QString, QString> headers) { m_headers = std::move(headers); }
    const QMap<QString, QString> &headers() const { return m_headers; }
    // Inactivity limit of each request.
    void setTimeoutMs(int ms) { m_timeoutMs = ms; }
    int timeoutMs() const { return m_timeoutMs; }
    const HttpClientPtr &http() const { return m_http; }

    // The members of `folderPath` ("/" is the share's root), in the server's order, the folder
    // itself left out.
    QCoro::Task<WebDavListing> readDir(QString folderPath);

    // The fully encoded address of a path inside the share; none when the path leaves it.
    std::optional<QUrl> urlOf(const QString &path, bool folder) const;

    // Reads a DAV:multistatus answer to a PROPFIND of `requestUrl` (the address of the cleaned
    // `folder`). Members outside the folder, on another origin or named "." or ".." are left out;
    // a document with a DTD, or that is not a multistatus, is refused with `error` set.
    static std::optional<QList<WebDavEntry>> parseMultistatus(const QByteArray &xml, const QUrl &requestUrl,
                                                              const QString &folder, QString *error);

    static constexpr qint64 kMaxAnswerBytes = 32 * 1024 * 1024;
    static constexpr int kTimeoutMs = 10000;

private:
    HttpClientPtr m_http;
    QString m_baseUrl;
    QMap<QString, QString> m_headers;
    int m_timeoutMs = kTimeoutMs;
};
