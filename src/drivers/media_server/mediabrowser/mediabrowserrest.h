#pragma once

#include "core/http/httpclient.h"

#include <QByteArray>
#include <QJsonObject>
#include <QString>

#include <optional>

// Request and answer helpers shared by the source files of MediaBrowserDriver.
namespace MediaBrowserRest {

// The item fields the lists and seasons ask for, and those a detail request leaves out.
extern const QString kItemFields;
extern const QString kExcludeFields;

void add(QueryItems &q, const QString &key, const std::optional<QString> &value);
// The answer as a JSON object; an empty object for anything else.
QJsonObject decodeMap(const QByteArray &body);
// Whether `key` is there and not null.
bool hasList(const QJsonObject &body, const QString &key);

} // namespace MediaBrowserRest
