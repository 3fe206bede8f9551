#pragma once

#include <QJsonObject>
#include <QString>

#include <optional>

// The update file the maker publishes at "/file/tavolen/update.json".
struct UpdateManifest
{
    QString version;
    int versionCode = 0;
    QString content;
    QString downloadUrl;         // the download page, opened in the browser
    QString downloadLinuxUrl;    // the Linux package; may be empty
    QString downloadLinuxSha256; // hex SHA-256 of that package; may be empty
    bool isForce = false;        // read, not used

    // Every listed key must have its type: version, content and download_url texts,
    // version_code a whole number, the platform addresses and the digest texts when present,
    // is_force a boolean when present. Anything else answers nullopt with `error` set.
    static std::optional<UpdateManifest> fromJson(const QJsonObject &map, QString *error);
};
