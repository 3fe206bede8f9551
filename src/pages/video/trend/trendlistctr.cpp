/*
 * Drives a filtered list that grows page by page. selectType resets the filters and asks the
 * source for genres, and their answer starts the first query; queryList turns the stored indexes
 * into values, asks for one page and appends it to the results model. The two kinds of request
 * overlap and meet through shared fields: m_kindTicket lets through the genre answer of the latest
 * kind choice alone, m_loading keeps a second discover request from starting, and m_reloadForKind
 * makes the running one discard its answer.
 */
#include "pages/video/trend/trendlistctr.h"

#include "core/i18n/translate.h"
#include "core/registry/serviceregistry.h"
#include "library/driver/trendsource.h"

#include <QCoroTask>
#include <QJSEngine>
#include <QTimer>

using namespace Qt::StringLiterals;

TrendListCtr::TrendListCtr(Deps deps, QObject *parent)
    : QObject(parent)
    , m_deps(std::move(deps))
    , m_kinds{OptionBean{u"movie"_s, translate(u"movie_type"_s)}, OptionBean{u"tv"_s, translate(u"tv_show_type"_s)}}
{
    // The model is a member without a parent, so the QML engine must not take it over: collecting
    // it would free memory inside this object.
    QJSEngine::setObjectOwnership(&m_results, QJSEngine::CppOwnership);
}

TrendListCtr::~TrendListCtr() = default;

void TrendListCtr::onStart()
{
    // With this object as context, the deferred call is dropped if the controller is destroyed
    // first.
    QTimer::singleShot(0, this, &TrendListCtr::onInit);
}

void TrendListCtr::onInit()
{
    // QML can call onInit as well as the timer; a second run would throw away the filters chosen
    // since.
    if (m_started)
        return;
    m_started = true;
    selectType(0);
}

OptionBean TrendListCtr::allOption() const
{
    // Stands at index 0 of the genre and region lists, so a reset to 0 is valid even before the
    // source has answered.
    return OptionBean{QString(), translate(u"all"_s)};
}

QVariantList TrendListCtr::optionMaps(const QList<OptionBean> &options)
{
    QVariantList out;
    out.reserve(options.size());
    for (const OptionBean &o : options)
        out.append(QVariantMap{{u"value"_s, o.value}, {u"label"_s, o.label}});
    return out;
}

QString TrendListCtr::valueAt(const QList<OptionBean> &options, int index)
{
    return index >= 0 && index < options.size() ? options.at(index).value : QString();
}

void TrendListCtr::setState(PageStateBean state)
{
    m_state = std::move(state);
    Q_EMIT stateChanged();
}

void TrendListCtr::setLoading(bool loading)
{
    if (m_loading == loading)
        return;
    m_loading = loading;
    Q_EMIT loadingChanged();
}

void TrendListCtr::setAtEnd(bool atEnd)
{
    if (m_atEnd == atEnd)
        return;
    m_atEnd = atEnd;
    Q_EMIT atEndChanged();
}

// Stores the value before it signals, so a handler that reads the property sees the new index; the
// member pointer lets the three indexes share this code.
void TrendListCtr::setIndex(int &field, int value, void (TrendListCtr::*changed)())
{
    if (field == value)
        return;
    field = value;
    Q_EMIT(this->*changed)();
}

void TrendListCtr::selectType(int kind)
{
    if (kind < 0 || kind >= m_kinds.size())
        return;
    // Raised before the source is asked. If tv is chosen while the first movie genres are on their
    // way, their callback holds 1, the field holds 2, and the answer is dropped.
    const quint64 ticket = ++m_kindTicket;
    setIndex(m_kindIndex, kind, &TrendListCtr::kindIndexChanged);
    // The new kind's genre list has other entries: the old indexes mean nothing in it.
    setIndex(m_genreIndex, 0, &TrendListCtr::genreIndexChanged);
    setIndex(m_regionIndex, 0, &TrendListCtr::regionIndexChanged);
    // Until the genres arrive there is one entry: a genre index of 3 sent meanwhile changes
    // nothing, though its refresh still runs with index 0.
    m_genres = {allOption()};
    m_regions = {allOption()};
    Q_EMIT genresChanged();
    Q_EMIT regionsChanged();
    // The running request was built from the former indexes. Should it end before the genres
    // arrive, its callback already loads the new kind with "all".
    if (m_loading)
        m_reloadForKind = true;
    if (!m_deps.source)
        return;
    QCoro::connect(m_deps.source->getGenres(m_kinds.at(kind).value), this,
                   [this, ticket, kind](const QList<OptionBean> &genres) {
                       if (ticket != m_kindTicket)
                           return;
                       // The source's own entries start at index 1, behind "all".
                       m_genres = {allOption()};
                       m_genres.append(genres);
                       m_regions = {allOption()};
                       m_regions.append(m_deps.source->getRegions());
                       Q_EMIT genresChanged();
                       Q_EMIT regionsChanged();
                       Q_EMIT genresLoaded();
                       // queryList would return at once while a request runs and the reload would
                       // be lost; the flag leaves it to that request's callback.
                       if (m_loading)
                           m_reloadForKind = true;
                       else
                           queryList(kind, 0, 0, true);
                   });
}

void TrendListCtr::queryList(std::optional<int> kind, std::optional<int> genre, std::optional<int> region, bool refresh)
{
    // Tested before the indexes are stored, so a dropped call leaves the selection matching the
    // request that runs.
    if (m_loading || !m_deps.source)
        return;
    if (kind && *kind >= 0 && *kind < m_kinds.size())
        setIndex(m_kindIndex, *kind, &TrendListCtr::kindIndexChanged);
    if (genre && *genre >= 0 && *genre < m_genres.size())
        setIndex(m_genreIndex, *genre, &TrendListCtr::genreIndexChanged);
    if (region && *region >= 0 && *region < m_regions.size())
        setIndex(m_regionIndex, *region, &TrendListCtr::regionIndexChanged);
    setAtEnd(false);
    setLoading(true);
    setState(refresh ? PageStateBean::loading() : PageStateBean::main());
    // After pages 1 and 2, m_page is 2 and a load-more asks 3. If that fails or comes back empty,
    // m_page stays 2 and the next attempt asks 3 again.
    const int page = refresh ? 1 : m_page + 1;
    // Cleared before the indexes are read for the request, so a flag found set in the callback
    // belongs to a later kind choice.
    m_reloadForKind = false;
    QCoro::connect(m_deps.source->discover(valueAt(m_kinds, m_kindIndex), valueAt(m_genres, m_genreIndex),
                                           valueAt(m_regions, m_regionIndex), page),
                   this, [this, refresh, page](const std::optional<QList<VideoBean>> &answer) {
                       // Must come before refreshList below, which does nothing while m_loading is
                       // set.
                       setLoading(false);
                       if (m_reloadForKind) {
                           // Pages of the kind chosen before: the new kind starts afresh.
                           Q_EMIT listLoaded();
                           refreshList();
                           return;
                       }
                       // A failure counts as the end too, until the next query clears it.
                       setAtEnd(!answer || answer->isEmpty());
                       // The old results stay until the answer is here; a failed refresh removes
                       // them as well and shows the error state, while a failed load-more keeps
                       // the earlier pages in view.
                       if (refresh) {
                           m_results.clear();
                           m_page = 0;
                       }
                       if (!answer) {
                           setState(refresh ? PageStateBean(KStatusType::ERROR) : PageStateBean::main());
                           Q_EMIT listLoaded();
                           return;
                       }
                       if (!answer->isEmpty())
                           m_page = page;
                       m_results.append(*answer);
                       // Counts the whole list, not this page: an empty page 3 behind 40 results
                       // stays on main, an empty page 1 shows the empty state.
                       setState(m_results.count() > 0 ? PageStateBean::main() : PageStateBean::empty());
                       Q_EMIT listLoaded();
                   });
}

void TrendListCtr::openItem(int index)
{
    const QList<VideoBean> &items = m_results.items();
    if (index < 0 || index >= items.size() || !m_deps.navigate)
        return;
    // No search type: the search page starts on its default kind.
    m_deps.navigate(u"/search"_s, {{u"searchKey"_s, items.at(index).name}});
}

TrendListCtr *registerTrendListCtr(ServiceRegistry &registry, TrendListCtr::Deps deps, quint64 owner)
{
    TrendListCtr *ctr = registry.registerService(std::make_unique<TrendListCtr>(std::move(deps)), {}, owner);
    // The registry owns it: QML must never collect it.
    QJSEngine::setObjectOwnership(ctr, QJSEngine::CppOwnership);
    return ctr;
}
