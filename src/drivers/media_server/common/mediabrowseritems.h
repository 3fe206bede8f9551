#pragma once

#include "library/records/resumeitembean.h"
#include "library/records/videobean.h"

#include <QAnyStringView>
#include <QJsonObject>
#include <QString>

#include <chrono>
#include <optional>

// How Emby and Jellyfin items become the app's records. Items are JSON objects with "Id", "Name",
// "Type", "ImageTags" and further keys; ticks count 10,000,000 per second.

// "Movie", "Series", "Audio" or "Unknown"; the comparison is case-sensitive.
QString normalizeMediaType(QAnyStringView type);
// "movies", "tvshows", "boxsets", "musics" (from "music"), or none for anything else.
std::optional<QString> normalizeCollectionType(const std::optional<QString> &type);
// Two episode items are one episode when they are the same item ("Id"), or when both carry an
// episode number ("IndexNumber") and their season and episode numbers match. Items without an
// episode number are never merged.
bool isSameEpisode(const QJsonObject &a, const QJsonObject &b);
GenreBean toGenreBean(const QString &name);

// Whole seconds of a tick count (truncated).
qint64 ticksToSeconds(qint64 ticks);
std::chrono::microseconds ticksToDuration(qint64 ticks);
qint64 durationToTicks(std::chrono::microseconds duration);

// base + "/emby/Items/<id>/Images/<type>?tag=<tag>&<preset>"; none when the id or the tag is empty.
std::optional<QString> embyImageUrl(QStringView base, QStringView itemId, QStringView preset, QAnyStringView tag,
                                    QStringView imageType);
// base + "/Items/<id>/Images/<type>?tag=<tag>&<preset>", built from the values as they are.
QString jellyfinImageUrl(QStringView base, QStringView itemId, QStringView preset, QAnyStringView tag,
                         QStringView imageType);

// What the item readers need of their driver.
struct ItemContext
{
    QString baseUrl;
    qint64 libraryId = 0;
    QString posterQuery;
    QString wideQuery;
};

// A video item as a VideoBean. Emby reads every value leniently; Jellyfin rejects a "Name",
// "Overview" or "PremiereDate" that is not text and an "UnplayedItemCount" that is not an integer.
// A rejected item answers none with `error` set.
std::optional<VideoBean> parseEmbyVideoItem(const QJsonObject &item, const ItemContext &context, QString *error);
std::optional<VideoBean> parseJellyfinVideoItem(const QJsonObject &item, const ItemContext &context, QString *error);

// One continue-watching card; an episode's card names and opens its series.
ResumeItemBean parseResumeItem(const QJsonObject &item, bool emby, const ItemContext &context);

// "yyyy-MM-dd" of a server time text as written (its own offset); none when it is no time.
std::optional<QString> serverDateText(const QString &time);
// The local calendar date of a server time as year-month-day without padding; empty when none.
QString serverDateYmd(const QString &time);
