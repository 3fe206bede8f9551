#pragma once

#include "core/json/orderedjson.h"

#include <QJsonValue>
#include <QMetaType>
#include <QString>

#include <optional>

// One entry of a file-library listing.
struct FileItemBean
{
    Q_GADGET
    Q_PROPERTY(QString name MEMBER name)
    Q_PROPERTY(QString path MEMBER path)
    Q_PROPERTY(QString thumb READ thumbText)
    Q_PROPERTY(QString type MEMBER type)
    Q_PROPERTY(QString playUrl READ playUrlText)
    Q_PROPERTY(QString extension READ extensionText)
    Q_PROPERTY(qint64 size READ sizeValue)
public:
    QString name;                   // a folder's name, or a file's name without its extension
    QString path;                   // inside the library, as the driver takes it back; folders end with "/"
    std::optional<QString> thumb;   // thumbnail; for a picture the picture itself
    QString type;                   // "Folder", "Video", "Audio", "Image", "NFO" or "Live"
    std::optional<QString> playUrl; // http(s) address, or a local file path for local folders
    std::optional<QString> extension;
    std::optional<qint64> size;    // bytes
    std::optional<QString> fileId; // the source's own id of the entry

    QString thumbText() const { return thumb.value_or(QString()); }
    QString playUrlText() const { return playUrl.value_or(QString()); }
    QString extensionText() const { return extension.value_or(QString()); }
    qint64 sizeValue() const { return size.value_or(0); }
    bool isFolder() const { return type == QStringLiteral("Folder"); }

    OrderedJson toJson() const;
    static std::optional<FileItemBean> fromJson(const QJsonValue &value);
    bool operator==(const FileItemBean &) const = default;
};
