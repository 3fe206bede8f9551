#pragma once

#include "core/json/orderedjson.h"

#include <QJsonObject>
#include <QString>

#include <optional>

// One library entry of the export, import and sharing formats, with the state an import gives it.
struct LibraryImportBean
{
    // import_type: waiting, stored, refused.
    enum ImportType { Pending = 0, Succeeded = 1, Failed = 2 };

    // 0: none.
    int type = 0;
    // A null text is none.
    QString name;
    QString url;
    QString account;
    QString password;
    int is_main = 1;
    int is_search = 1;
    int is_adult = 0;
    QString user_agent;
    int import_type = Pending;
    std::optional<QString> import_error;

    // {"type", "name", "url", "account", "password", "is_main", "is_search", "is_adult",
    // "user_agent", "import_type", "import_error"}, in that order.
    OrderedJson toJson() const;
    // Absent keys and keys present with null keep the defaults; other keys are ignored. A value
    // of the wrong kind (text for an integer, a number or bool for text, a number with a
    // fraction) is not converted: the whole entry is refused (none).
    static std::optional<LibraryImportBean> fromJson(const QJsonObject &json);
};
