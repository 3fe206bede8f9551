#pragma once

#include "support/fixtureserver.h"

#include <QHash>
#include <QList>
#include <QString>

// A fake Quark drive API on the fixture server, after the drive's public web API: under
// "/1/clouddrive", GET "config", GET "file/sort" (the folder "pdir_fid" paged by "_page" and
// "_size", entries {fid, file_name, file, dir, size, thumbnail}) and POST "file/download"
// (body {"fids": [...]}, answers {"data": [{fid, file_name, download_url}]} in the order asked).
// Download addresses point at GET "/dl/<fid>" of this server (or of `downloadBase`). Answers are
// {"status", "code", "message", "data"}; a request without the session cookie "__pus" answers
// HTTP 401 with code 31001. Every request is recorded by the fixture server.
class FakeQuarkServer
{
public:
    explicit FakeQuarkServer(QString sessionCookie = QStringLiteral("S1"));

    bool start() { return m_server.listen(); }
    FixtureServer &server() { return m_server; }
    QString apiBase() const { return m_server.baseUrl() + QStringLiteral("/1/clouddrive"); }
    QList<FixtureRequest> requestsTo(const QString &path) const { return m_server.requestsTo(path); }
    QList<FixtureRequest> apiRequests(const QString &endpoint) const
    {
        return m_server.requestsTo(QStringLiteral("/1/clouddrive/") + endpoint);
    }

    // Adds a folder or a file under `parentFid` ("0" is the root) and answers its fid.
    QString addFolder(const QString &parentFid, const QString &name, const QString &thumbnail = {});
    QString addFile(const QString &parentFid, const QString &name, const QByteArray &content = QByteArrayLiteral("x"),
                    const QString &thumbnail = {});
    // Adds the folders and files below `localDir` (file contents read now) under `parentFid`, with
    // their paths inside the drive starting at `drivePath` ("/" for the root).
    void addTree(const QString &localDir, const QString &parentFid = QStringLiteral("0"),
                 const QString &drivePath = QStringLiteral("/"));
    // The fid of a path added by addTree ("/Show/", "/Show/poster.jpg"); empty when none.
    QString fidOf(const QString &drivePath) const { return m_paths.value(drivePath); }
    // The download address the drive gives for a fid.
    QString downloadUrl(const QString &fid) const;
    // The address base of download links ("http://localhost:<port>"); this server's own by default.
    void setDownloadBase(const QString &base) { m_downloadBase = base; }
    // Set-Cookie values sent with every API answer.
    void setSetCookies(QList<QByteArray> values) { m_setCookies = std::move(values); }
    // The session value the drive accepts ("__pus").
    void setSession(const QString &value) { m_session = value; }
    // Listing this folder answers {"status":500,"code":32003}.
    void failFolder(const QString &fid) { m_failing << fid; }
    // The download request answers without addresses.
    void setNoAddresses(bool none) { m_noAddresses = none; }
    // GET "/dl/<fid>" answers this instead of the file's content (a stall, a cut body, a refusal).
    void setFileResponse(const QString &fid, const FixtureResponse &response) { m_fileResponses.insert(fid, response); }

private:
    struct Entry
    {
        QString fid;
        QString parent;
        QString name;
        bool file = false;
        QByteArray content;
        QString thumbnail;
    };
    FixtureResponse handleApi(const FixtureRequest &request) const;
    FixtureResponse withCookies(FixtureResponse response) const;
    QString newFid();

    FixtureServer m_server;
    QString m_session;
    QString m_downloadBase;
    QList<Entry> m_entries;
    QHash<QString, qsizetype> m_byFid;
    QHash<QString, QString> m_paths;
    QList<QByteArray> m_setCookies;
    QStringList m_failing;
    QHash<QString, FixtureResponse> m_fileResponses;
    bool m_noAddresses = false;
    int m_next = 1;
};
