#pragma once

#include "core/json/orderedjson.h"
#include "core/util/optionbean.h"

#include <QJsonValue>
#include <QList>
#include <QMetaType>
#include <QString>

#include <optional>
#include <utility>

// One view, class or category of a library (also one channel group of a live source).
struct CategoryBean
{
    Q_GADGET
    Q_PROPERTY(QString id MEMBER id)
    Q_PROPERTY(QString name MEMBER name)
    Q_PROPERTY(QString cover READ coverText)
    Q_PROPERTY(QString type READ typeText)
public:
    QString id;
    QString name;
    std::optional<QString> cover;
    std::optional<QString> type; // the kind of items, as the driver reports it ("movies", "tvshows" ...)

    QString coverText() const { return cover.value_or(QString()); }
    QString typeText() const { return type.value_or(QString()); }
    OrderedJson toJson() const;
    static std::optional<CategoryBean> fromJson(const QJsonValue &value);
    bool operator==(const CategoryBean &) const = default;
};

// One filter row of a video category. The first option is "all" with the empty value.
struct FilterGroupBean
{
    QString key;   // the query parameter the row sets ("type", "genre_id", "year")
    QString title; // shown before the row
    int selectedIndex = 0;
    QList<OptionBean> options;

    // The chosen option's value; empty when the index lies outside the options.
    QString selectedValue() const;

    OrderedJson toJson() const;
    static std::optional<FilterGroupBean> fromJson(const QJsonValue &value);
    bool operator==(const FilterGroupBean &) const = default;

    // Each row's key with its chosen value, in row order; rows whose chosen value is empty are left out.
    static QList<std::pair<QString, QString>> chosenFilters(const QList<FilterGroupBean> &rows);
};
