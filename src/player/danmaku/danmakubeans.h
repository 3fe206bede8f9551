#pragma once

#include "core/settings/settingbeans.h"

#include <QList>
#include <QString>

#include <optional>

// One comment of an episode: seconds from the episode's start, its text, its mode (4 bottom,
// 5 top, anything else scrolls) and its colour as 0xRRGGBB.
struct DanmakuCommentBean
{
    double time = 0;
    QString text;
    int mode = 0;
    int color = 0;
    bool operator==(const DanmakuCommentBean &) const = default;
};

// One episode of a matched work; `comments` stay empty until they are loaded.
struct DanmakuEpisodeBean
{
    QString episodeId;
    QString episodeTitle;
    QList<DanmakuCommentBean> comments;
};

// One work found by one danmaku source.
struct DanmakuAnimeBean
{
    DanMuApiBean source;
    QString animeTitle;
    QString typeDescription;
    QString imageUrl;
    QString startDate;
    int episodeCount = 0;
    QString rating;
    QList<DanmakuEpisodeBean> episodes;
};

// The work and episode chosen now, with the episode's comments; each part absent when there is
// no such choice.
struct DanmakuMatchBean
{
    std::optional<DanmakuAnimeBean> anime;
    std::optional<DanmakuEpisodeBean> episode;
    std::optional<QList<DanmakuCommentBean>> comments;
};
