#pragma once

#include "core/json/orderedjson.h"

#include <QJsonValue>
#include <QList>
#include <QMetaType>
#include <QString>

#include <optional>

// One book of an audiobook library.
struct AudiobookBean
{
    Q_GADGET
    Q_PROPERTY(qint64 libraryId MEMBER libraryId)
    Q_PROPERTY(QString id MEMBER id)
    Q_PROPERTY(QString title MEMBER title)
    Q_PROPERTY(QString description MEMBER description)
    Q_PROPERTY(QString cover MEMBER cover)
    Q_PROPERTY(QString authorName MEMBER authorName)
public:
    qint64 libraryId = 0; // the app's library
    QString id;           // the server's item id
    QString title;
    QString description;
    QString cover;
    QString authorName;

    OrderedJson toJson() const;
    static std::optional<AudiobookBean> fromJson(const QJsonValue &value);
    bool operator==(const AudiobookBean &) const = default;
};

// One library of an audiobook server.
struct AudiobookLibraryBean
{
    Q_GADGET
    Q_PROPERTY(QString id MEMBER id)
    Q_PROPERTY(QString name MEMBER name)
public:
    QString id;
    QString name;

    OrderedJson toJson() const;
    static std::optional<AudiobookLibraryBean> fromJson(const QJsonValue &value);
    bool operator==(const AudiobookLibraryBean &) const = default;
};

// One labelled row of books of an audiobook server's personalized view.
struct AudiobookShelfBean
{
    QString label;
    QList<AudiobookBean> books;

    OrderedJson toJson() const;
    static std::optional<AudiobookShelfBean> fromJson(const QJsonValue &value);
    bool operator==(const AudiobookShelfBean &) const = default;
};
