#pragma once

#include "core/util/optionbean.h"
#include "library/records/videobean.h"

#include <QCoroTask>
#include <QList>
#include <QString>

#include <optional>

// Public movie and TV lists that belong to no library (the trend rows and the trend list). The
// videos carry no library id. A list answers none on any failure; the genres answer an empty list.
// Kinds are "movie" and "tv". The app registers the one source; pages find it in the registry.
class TrendSource
{
public:
    virtual ~TrendSource() = default;

    virtual QCoro::Task<std::optional<QList<VideoBean>>> getNowPlaying(QString kind) = 0;
    virtual QCoro::Task<std::optional<QList<VideoBean>>> getPopular(QString kind) = 0;
    virtual QCoro::Task<std::optional<QList<VideoBean>>> getTopRated(QString kind) = 0;
    virtual QCoro::Task<std::optional<QList<VideoBean>>> getUpcoming(QString kind) = 0;
    // One page (from 1) of the kind's titles, narrowed by a genre and a region value (empty: all).
    virtual QCoro::Task<std::optional<QList<VideoBean>>> discover(QString kind, QString genre, QString region,
                                                                  int page) = 0;
    virtual QCoro::Task<QList<OptionBean>> getGenres(QString kind) = 0;
    // The regions a discover may be narrowed to, labels translated.
    virtual QList<OptionBean> getRegions() const = 0;
    // While the source cannot answer for want of a setting (an API key): the translated text that
    // says where to set it; empty once it can.
    virtual QCoro::Task<QString> setupHint() { co_return QString(); }
};
