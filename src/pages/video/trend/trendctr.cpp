/*
 * Fills eight list models from the trend source, each by its own asynchronous request. refresh
 * raises m_generation, clears the models and calls loadRow for each row; the callbacks compare the
 * generation they captured with the current one before they apply an answer. The Row enum is the
 * shared index of m_rows, the title keys and the request table, so a change in its order has to be
 * made in all of them.
 */
#include "pages/video/trend/trendctr.h"

#include "core/registry/serviceregistry.h"
#include "core/settings/settingservice.h"
#include "library/driver/trendsource.h"

#include <QCoroTask>
#include <QJSEngine>
#include <QTimer>

using namespace Qt::StringLiterals;

TrendCtr::TrendCtr(Deps deps, QObject *parent)
    : QObject(parent)
    , m_deps(std::move(deps))
{
    // The models are members of this object, so the JavaScript engine must not delete them.
    for (VideoListModel &model : m_rows)
        QJSEngine::setObjectOwnership(&model, QJSEngine::CppOwnership);
    if (m_deps.settings)
        connect(m_deps.settings, &SettingService::tmdbApiKeyChanged, this, [this](const QString &key) {
            // The key the hint asked for has been set: load the lists now.
            if (m_started && !m_setupHint.isEmpty() && !key.isEmpty())
                refresh();
        });
}

TrendCtr::~TrendCtr() = default;

void TrendCtr::onStart()
{
    QTimer::singleShot(0, this, &TrendCtr::onInit);
}

void TrendCtr::onInit()
{
    // m_started also gates the key handler in the constructor, so a key set before the first load
    // does not start one early.
    if (m_started)
        return;
    m_started = true;
    refresh();
}

QString TrendCtr::titleKey(Row r)
{
    static const std::array<QString, RowCount> keys{
        u"now_playing_movie"_s, u"popular_movie"_s, u"top_rated_movie"_s, u"upcoming_movie"_s,
        u"now_playing_tv"_s,    u"popular_tv"_s,    u"top_rated_tv"_s,    u"upcoming_tv"_s,
    };
    return keys[static_cast<size_t>(r)];
}

QVariantList TrendCtr::rowMaps() const
{
    QVariantList out;
    // The const_cast below is needed because QML takes a mutable model pointer from this const
    // getter. The models stay at the same address for the controller's lifetime, which lets the
    // property be CONSTANT.
    for (int r = 0; r < RowCount; ++r) {
        out.append(QVariantMap{{u"row"_s, r},
                               {u"titleKey"_s, titleKey(static_cast<Row>(r))},
                               {u"items"_s,
                                QVariant::fromValue(const_cast<VideoListModel *>(&m_rows[static_cast<size_t>(r)]))}});
    }
    return out;
}

void TrendCtr::setState(PageStateBean state)
{
    // Signals at each call, even when the new state equals the old one.
    m_state = std::move(state);
    Q_EMIT stateChanged();
}

void TrendCtr::refresh()
{
    // A new generation: answers of an earlier refresh still on their way are dropped.
    ++m_generation;
    for (VideoListModel &model : m_rows)
        model.clear();
    // In display order: movies now playing, popular, top rated, upcoming, then the same for TV.
    for (int r = 0; r < RowCount; ++r)
        loadRow(static_cast<Row>(r));
    setState(PageStateBean::main());
    // Without a source the rows stay empty and the setup hint keeps its last value.
    if (!m_deps.source)
        return;
    // Copied so the callback remembers its own round: if a second refresh raises the member from 1
    // to 2, a hint that captured 1 is dropped.
    const quint64 generation = m_generation;
    QCoro::connect(m_deps.source->setupHint(), this, [this, generation](const QString &hint) {
        if (generation == m_generation)
            setSetupHint(hint);
    });
}

void TrendCtr::setSetupHint(const QString &hint)
{
    if (hint == m_setupHint)
        return;
    m_setupHint = hint;
    Q_EMIT setupHintChanged();
}

void TrendCtr::openSettings()
{
    if (m_deps.navigate)
        m_deps.navigate(u"/setting"_s, {});
}

void TrendCtr::loadRow(Row r)
{
    if (!m_deps.source)
        return;
    using Call = ListTask (TrendSource::*)(QString);
    struct Request
    {
        Call call;
        const char16_t *kind;
    };
    // The entries must follow the order of Row: TvPopular is 5, and entry 5 asks getPopular for
    // "tv".
    static constexpr std::array<Request, RowCount> requests{{
        {&TrendSource::getNowPlaying, u"movie"},
        {&TrendSource::getPopular, u"movie"},
        {&TrendSource::getTopRated, u"movie"},
        {&TrendSource::getUpcoming, u"movie"},
        {&TrendSource::getNowPlaying, u"tv"},
        {&TrendSource::getPopular, u"tv"},
        {&TrendSource::getTopRated, u"tv"},
        {&TrendSource::getUpcoming, u"tv"},
    }};
    const Request &request = requests[static_cast<size_t>(r)];
    const quint64 generation = m_generation;
    QCoro::connect((m_deps.source->*request.call)(QString::fromUtf16(request.kind)), this,
                   [this, r, generation](const std::optional<QList<VideoBean>> &answer) {
                       if (generation != m_generation)
                           return;
                       // No answer leaves the row as it is, but rowLoaded is still sent so that
                       // listeners learn the request has ended.
                       if (answer)
                           m_rows[static_cast<size_t>(r)].append(*answer);
                       Q_EMIT rowLoaded(r);
                   });
}

// Like the other single-row loads below, this neither clears the row nor raises the generation:
// the answer is appended to what the row holds.
void TrendCtr::loadMovieNowPlaying()
{
    loadRow(MovieNowPlaying);
}
void TrendCtr::loadMoviePopular()
{
    loadRow(MoviePopular);
}
void TrendCtr::loadMovieTopRated()
{
    loadRow(MovieTopRated);
}
void TrendCtr::loadMovieUpcoming()
{
    loadRow(MovieUpcoming);
}
void TrendCtr::loadTvAiringToday()
{
    loadRow(TvAiringToday);
}
void TrendCtr::loadTvPopular()
{
    loadRow(TvPopular);
}
void TrendCtr::loadTvTopRated()
{
    loadRow(TvTopRated);
}
void TrendCtr::loadTvOnTheAir()
{
    loadRow(TvOnTheAir);
}

void TrendCtr::openItem(int row, int index)
{
    // Checked before the cast to size_t, which would turn a negative row into a huge index.
    if (row < 0 || row >= RowCount)
        return;
    const QList<VideoBean> &items = m_rows[static_cast<size_t>(row)].items();
    if (index < 0 || index >= items.size() || !m_deps.navigate)
        return;
    // The search gets the video's name, not an id.
    m_deps.navigate(u"/search"_s, {{u"searchType"_s, u"vod"_s}, {u"searchKey"_s, items.at(index).name}});
}

void TrendCtr::openTrendList()
{
    if (m_deps.navigate)
        m_deps.navigate(u"/trend_list"_s, {});
}

TrendCtr *registerTrendCtr(ServiceRegistry &registry, TrendCtr::Deps deps)
{
    // The dependencies are moved only if the factory runs; when a controller is already
    // registered, it keeps its own and the ones passed in go unused.
    TrendCtr *ctr = registry.findOrRegister<TrendCtr>(QString(),
                                                      [&] { return std::make_unique<TrendCtr>(std::move(deps)); });
    // The registry owns it: QML must never collect it.
    QJSEngine::setObjectOwnership(ctr, QJSEngine::CppOwnership);
    return ctr;
}
