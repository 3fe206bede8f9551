#pragma once

#include <QString>
#include <QVariantMap>

#include <optional>

// One row of c_library. Nullable text columns read as null QStrings and are written back as NULL.
struct LibraryRow
{
    std::optional<qint64> id; // unset before the first insert
    QString name;
    QString url;
    int type = 0;
    QString account;
    QString password;
    QString header; // JSON text
    QString extend; // JSON text
    int isMain = 1;
    int isSearch = 1;
    int isAdult = 0;
    QString userAgent;
    std::optional<qint64> sortIndex;

    // Column name → value, in column order; null where the row holds NULL.
    QVariantMap toMap() const;
    bool operator==(const LibraryRow &) const = default;
};
