#pragma once

#include "core/json/orderedjson.h"

#include <QJsonValue>
#include <QMetaType>
#include <QString>

#include <optional>

// One continue-watching card of a library overview. For an episode the card opens its series.
struct ResumeItemBean
{
    Q_GADGET
    Q_PROPERTY(QString title MEMBER title)
    Q_PROPERTY(QString subtitle MEMBER subtitle)
    Q_PROPERTY(QString id MEMBER id)
    Q_PROPERTY(QString cover READ coverText)
    Q_PROPERTY(QString position MEMBER position)
    Q_PROPERTY(QString rating READ ratingText)
    Q_PROPERTY(qint64 libraryId MEMBER libraryId)
public:
    QString title;
    QString subtitle; // "S2E5-Pilot" for an episode, else the production year
    QString id;
    std::optional<QString> cover;
    QString position; // "HH:MM:SS", hours not wrapped
    std::optional<QString> rating;
    qint64 libraryId = 0;

    QString coverText() const { return cover.value_or(QString()); }
    QString ratingText() const { return rating.value_or(QString()); }
    OrderedJson toJson() const;
    static std::optional<ResumeItemBean> fromJson(const QJsonValue &value);
    bool operator==(const ResumeItemBean &) const = default;
};
