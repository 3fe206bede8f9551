/*
 * Declares a small value record that carries a server's name and item counts, exposes them to Qt's
 * property system and converts to and from JSON.
 */
#pragma once

#include "core/json/orderedjson.h"

#include <QJsonValue>
#include <QMetaType>
#include <QString>

#include <optional>

// A server's summary: its name and item counts (0 where the server does not report them).
struct ServerInfoBean
{
    Q_GADGET
    Q_PROPERTY(QString serverName MEMBER serverName)
    Q_PROPERTY(qint64 movieCount MEMBER movieCount)
    Q_PROPERTY(qint64 seriesCount MEMBER seriesCount)
    Q_PROPERTY(qint64 episodeCount MEMBER episodeCount)
    Q_PROPERTY(qint64 artistCount MEMBER artistCount)
    Q_PROPERTY(qint64 songCount MEMBER songCount)
    Q_PROPERTY(qint64 albumCount MEMBER albumCount)
public:
    QString serverName;
    // The initialisers matter: without them a default-constructed summary would hold indeterminate
    // counts.
    qint64 movieCount = 0;
    qint64 seriesCount = 0;
    qint64 episodeCount = 0;
    qint64 artistCount = 0;
    qint64 songCount = 0;
    qint64 albumCount = 0;

    OrderedJson toJson() const;
    static std::optional<ServerInfoBean> fromJson(const QJsonValue &value);
    // Compares member by member, so a change in a single count makes two summaries differ.
    bool operator==(const ServerInfoBean &) const = default;
};
