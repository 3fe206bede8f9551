#pragma once

#include "drivers/media_server/common/mediabrowseritems.h"

#include <QByteArray>
#include <QJsonValue>
#include <QList>
#include <QString>
#include <QStringList>

// A list answer of Emby or Jellyfin read into VideoBean records.
struct VideoItemList
{
    bool hasList = false;                    // the list is there and not null
    QJsonValue total{QJsonValue::Undefined}; // "TotalRecordCount" as QJsonDocument holds it
    QList<VideoBean> items;
    qsizetype sent = 0;  // elements the server sent, skipped ones included
    QStringList skipped; // why each left-out element was left out, in list order

    // How the answer was read: all of it by QJsonDocument, or that many elements handed to the
    // QJsonObject readers one by one (elements of an odd shape).
    bool readByQt = false;
    qsizetype itemsByQt = 0;
};

// Reads the video items of an answer: the list under `listKey` of the answer's object, or the
// answer itself when `listKey` is empty; each element by the Emby or the Jellyfin rules of
// parseEmbyVideoItem / parseJellyfinVideoItem, with the same results. Parsed with simdjson straight
// into the records; an answer whose reading could differ from QJsonDocument's is read by
// readVideoItemsByQt. Takes the body so the parser's padding can be added in place.
VideoItemList readVideoItems(QByteArray body, const QString &listKey, bool emby, const ItemContext &context);
// The same with QJsonDocument and the QJsonObject readers.
VideoItemList readVideoItemsByQt(const QByteArray &body, const QString &listKey, bool emby, const ItemContext &context);
