/*
 * Loads eight rows of videos side by side, one source request for each, and offers their models to
 * QML. refresh empties the rows and starts the loaders; each loader pairs a row with a source call
 * and passes the task to load, which appends the answer whenever it comes, in no fixed order. The
 * rows are independent except for m_generation, which ties an answer to the refresh that asked for
 * it.
 */
#include "trendctr.h"

#include "core/registry/serviceregistry.h"
#include "library/driver/trendsource.h"

#include <QCoroTask>
#include <QJSEngine>
#include <QTimer>

using namespace Qt::StringLiterals;

TrendCtr::TrendCtr(Deps deps, QObject *parent)
    : QObject(parent)
    , m_deps(std::move(deps))
{
    // rowMaps hands out pointers to these models, which are parts of this object; C++ ownership
    // keeps the QML engine from deleting them.
    for (VideoListModel &model : m_rows)
        QJSEngine::setObjectOwnership(&model, QJSEngine::CppOwnership);
}

TrendCtr::~TrendCtr() = default;

void TrendCtr::onStart()
{
    QTimer::singleShot(0, this, &TrendCtr::onInit);
}

void TrendCtr::onInit()
{
    // Keeps a repeated call from emptying the rows and asking for all of them again.
    if (m_started)
        return;
    m_started = true;
    refresh();
}

QString TrendCtr::titleKey(Row r)
{
    // The row's number is the index here, so the keys must stand in the order of the Row values; a
    // new Row needs its key at the same place.
    static const std::array<QString, RowCount> keys{
        u"now_playing_movie"_s, u"popular_movie"_s, u"top_rated_movie"_s, u"upcoming_movie"_s,
        u"now_playing_tv"_s,    u"popular_tv"_s,    u"top_rated_tv"_s,    u"upcoming_tv"_s,
    };
    return keys[static_cast<size_t>(r)];
}

QVariantList TrendCtr::rowMaps() const
{
    QVariantList out;
    for (int r = 0; r < RowCount; ++r) {
        // The map carries a pointer to the live model, not a copy of its videos, so a view follows
        // later appends without new maps. The cast is needed because this method is const and QML
        // takes a plain pointer.
        out.append(QVariantMap{{u"row"_s, r},
                               {u"titleKey"_s, titleKey(static_cast<Row>(r))},
                               {u"items"_s, QVariant::fromValue(const_cast<VideoListModel *>(&m_rows[static_cast<size_t>(r)]))}});
    }
    return out;
}

void TrendCtr::setState(PageStateBean state)
{
    m_state = std::move(state);
    Q_EMIT stateChanged();
}

void TrendCtr::refresh()
{
    // A new generation: answers of an earlier refresh still on their way are dropped.
    ++m_generation;
    // Emptied at once, so a row whose request fails stays empty rather than keeping the videos of
    // the former refresh.
    for (VideoListModel &model : m_rows)
        model.clear();
    loadMovieNowPlaying();
    loadMoviePopular();
    loadMovieTopRated();
    loadMovieUpcoming();
    loadTvAiringToday();
    loadTvPopular();
    loadTvTopRated();
    loadTvOnTheAir();
    // Does not wait for the answers: the page shows and its rows fill one by one.
    setState(PageStateBean::main());
}

void TrendCtr::load(Row r, ListTask task)
{
    // The callback compares this copy with the counter. If a second refresh moves it from 1 to 2,
    // answers asked under 1 are dropped; otherwise a row would hold its videos twice.
    const quint64 generation = m_generation;
    QCoro::connect(std::move(task), this, [this, r, generation](const std::optional<QList<VideoBean>> &answer) {
        if (generation != m_generation)
            return;
        if (answer)
            m_rows[static_cast<size_t>(r)].append(*answer);
        // Sent for a failed answer too, so a listener learns that the row's request has ended.
        Q_EMIT rowLoaded(r);
    });
}

void TrendCtr::loadMovieNowPlaying()
{
    if (m_deps.source)
        load(MovieNowPlaying, m_deps.source->getNowPlaying(u"movie"_s));
}

void TrendCtr::loadMoviePopular()
{
    if (m_deps.source)
        load(MoviePopular, m_deps.source->getPopular(u"movie"_s));
}

void TrendCtr::loadMovieTopRated()
{
    if (m_deps.source)
        load(MovieTopRated, m_deps.source->getTopRated(u"movie"_s));
}

void TrendCtr::loadMovieUpcoming()
{
    if (m_deps.source)
        load(MovieUpcoming, m_deps.source->getUpcoming(u"movie"_s));
}

void TrendCtr::loadTvAiringToday()
{
    // The source has one call for both kinds, so the airing-today row uses "now playing" with tv.
    if (m_deps.source)
        load(TvAiringToday, m_deps.source->getNowPlaying(u"tv"_s));
}

void TrendCtr::loadTvPopular()
{
    if (m_deps.source)
        load(TvPopular, m_deps.source->getPopular(u"tv"_s));
}

void TrendCtr::loadTvTopRated()
{
    if (m_deps.source)
        load(TvTopRated, m_deps.source->getTopRated(u"tv"_s));
}

void TrendCtr::loadTvOnTheAir()
{
    // In the same way the on-the-air row is the "upcoming" call with tv.
    if (m_deps.source)
        load(TvOnTheAir, m_deps.source->getUpcoming(u"tv"_s));
}

void TrendCtr::openItem(int row, int index)
{
    // Must precede the access to m_rows, which has no bounds check of its own.
    if (row < 0 || row >= RowCount)
        return;
    const QList<VideoBean> &items = m_rows[static_cast<size_t>(row)].items();
    if (index < 0 || index >= items.size() || !m_deps.navigate)
        return;
    m_deps.navigate(u"/search"_s, {{u"searchType"_s, u"vod"_s}, {u"searchKey"_s, items.at(index).name}});
}

void TrendCtr::openTrendList()
{
    if (m_deps.navigate)
        m_deps.navigate(u"/trend_list"_s, {});
}

TrendCtr *registerTrendCtr(ServiceRegistry &registry, TrendCtr::Deps deps)
{
    // A later registration gets the controller already there, with its loaded rows, and the deps
    // passed then are not used.
    TrendCtr *ctr = registry.lookup<TrendCtr>();
    if (!ctr)
        ctr = registry.registerService(std::make_unique<TrendCtr>(std::move(deps)));
    // The registry owns it: QML must never collect it.
    QJSEngine::setObjectOwnership(ctr, QJSEngine::CppOwnership);
    return ctr;
}
