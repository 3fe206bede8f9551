#pragma once

#include "support/fixtureserver.h"

#include <QJsonArray>
#include <QJsonObject>
#include <QMap>
#include <QString>

// A fake 115 drive on the fixture server, after the public description of its web services: the
// app version service, the passport check, the file list (entries "fid", "cid", "pc", "n", "s",
// "u"; folders have no "fid"), and the download-URL service with its enciphered request and answer.
// One server plays all four hosts.
//
// The download-URL service holds an RSA private key (PEM text): it unpads each request block with
// OpenSSL, takes the request key and the payload apart with the table and XOR key it was given,
// and enciphers its answer with the private key the way the drive does. Answers come on a later
// event-loop turn; every request is recorded.
class Fake115Server
{
public:
    Fake115Server();

    bool start();
    FixtureServer &server() { return m_server; }
    QString baseUrl() const { return m_server.baseUrl(); }

    // The passport check names this user (0: signed out, with `message`).
    void setUserId(qint64 id, const QString &message = {})
    {
        m_userId = id;
        m_loginMessage = message;
    }
    // The passport check answers with these Set-Cookie headers.
    void setLoginCookies(QList<QByteArray> setCookies) { m_loginCookies = std::move(setCookies); }
    // The app version service names `version`; empty answers 500.
    void setAppVersion(const QString &version) { m_appVersion = version; }
    // The entries of the folder `cid` (the file list pages them by offset and limit).
    void setFolder(const QString &cid, const QJsonArray &entries) { m_folders.insert(cid, entries); }

    // The download-URL service: its private key and the cipher's table and XOR key.
    bool setCipher(const QByteArray &privateKeyPem, const QByteArray &table, const QByteArray &xorKey);
    // The deciphered answer for a pick code: the JSON text of an object of file id ->
    // {"file_name", "file_size", "url"}, sent as written (its member order kept).
    void setDownload(const QString &pickCode, const QByteArray &files) { m_downloads.insert(pickCode, files); }

    // What the download-URL service read from each request: the request key, the payload, and
    // the length of the enciphered "data" before base64; a request it could not read is recorded
    // with an empty payload.
    struct DownloadRequest
    {
        QByteArray key;
        QByteArray payload;
        qsizetype cipherBytes = 0;
    };
    QList<DownloadRequest> downloadRequests() const { return m_downloadRequests; }

    QList<FixtureRequest> requestsTo(const QString &path) const { return m_server.requestsTo(path); }

private:
    FixtureResponse answerFiles(const FixtureRequest &request) const;
    FixtureResponse answerDownload(const FixtureRequest &request);

    FixtureServer m_server;
    qint64 m_userId = 1;
    QString m_loginMessage;
    QList<QByteArray> m_loginCookies;
    QString m_appVersion = QStringLiteral("36.1.0");
    QMap<QString, QJsonArray> m_folders;
    QMap<QString, QByteArray> m_downloads;
    QByteArray m_privateKeyPem;
    QByteArray m_table;
    QByteArray m_xorKey;
    QList<DownloadRequest> m_downloadRequests;
};
