#pragma once

#include <QList>
#include <QString>

#include <optional>
#include <utility>

// Query text built value by value. Keys and values are percent-encoded (everything outside
// A-Z a-z 0-9 - . _ ~, "+" included), so no value can add or change a parameter.

// "&key=value"; an absent value gives "&key", an empty one "&key=".
QString toQueryParam(const QString &key, const std::optional<QString> &value);

using QueryParams = QList<std::pair<QString, std::optional<QString>>>;

// The parameters joined by "&" in the given order, without a leading "?" or "&".
QString toQueryString(const QueryParams &params);
