/*
 * Loads one library category page by page and exposes the result to QML. Once registered, it reads
 * the library record, builds the facade, fetches the filter rows and then asks for the first page;
 * later steps need the facade and return early without it. Page requests go through loadItems,
 * where m_loading keeps them from overlapping and m_refreshWhenDone remembers a filter choice made
 * meanwhile. The position in the source is kept either as a page number or as an item offset,
 * depending on the library type.
 */
#include "pages/video/categorylistctr.h"

#include "core/i18n/translate.h"
#include "core/log/applogger.h"
#include "core/registry/serviceregistry.h"
#include "core/util/textformat.h"
#include "library/driver/headermapvalues.h"
#include "library/facade/libraryfacade.h"
#include "library/pages/librarypagedeps.h"
#include "library/records/librarytype.h"

#include <QCoroTask>
#include <QJSEngine>
#include <QTimer>

using namespace Qt::StringLiterals;

CategoryListCtr::CategoryListCtr(Deps deps, qint64 libraryId, CategoryBean category, QObject *parent)
    : QObject(parent)
    , m_deps(std::move(deps))
    , m_libraryId(libraryId)
    , m_category(std::move(category))
{
    // totalText is translated when it is read, so a language change has to announce it again. With
    // a total of 0 the text is empty in any language and no signal is needed.
    onLanguageChange(this, [this] {
        if (m_total > 0)
            Q_EMIT totalChanged();
    });
}

// Defined here, where VideoFacade is a complete type: the header only forward-declares it, and the
// unique_ptr member could not delete it there.
CategoryListCtr::~CategoryListCtr() = default;

QString CategoryListCtr::tagFor(qint64 libraryId, const QString &categoryId)
{
    return buildItemTag(categoryId, libraryId);
}

void CategoryListCtr::onStart()
{
    // The zero delay lets the registering caller finish first. With this as context, the call is
    // dropped if the controller is destroyed before the event loop turns.
    QTimer::singleShot(0, this, &CategoryListCtr::onReady);
}

void CategoryListCtr::onReady()
{
    // Both the timer and QML can call this; the flag is set before loading starts, so a second
    // call does nothing even while the first load is running.
    if (m_ready)
        return;
    m_ready = true;
    loadLibrary();
}

void CategoryListCtr::loadLibrary()
{
    if (!m_deps.database) {
        setState(PageStateBean(KStatusType::ERROR, translate(u"query_library_fail"_s)));
        return;
    }
    LibraryPageDeps db;
    db.database = m_deps.database;
    db.settings = m_deps.settings;
    QCoro::connect(LibraryPageDb::libraryById(db, m_libraryId), this,
                   [this](const DbResult<std::optional<LibraryBean>> &found) {
                       // A database error, an absent record and a null driver manager show the
                       // same error page, but only the database error is logged.
                       if (!found.ok() || !found.value() || !m_deps.drivers) {
                           if (!found.ok())
                               AppLogger::error(u"查询资源库失败 => "_s + found.error());
                           setState(PageStateBean(KStatusType::ERROR, translate(u"query_library_fail"_s)));
                           return;
                       }
                       // The library must be stored before the first page request, because
                       // pagedByOffset reads its type to choose the paging scheme.
                       m_library = *found.value();
                       m_facade = std::make_unique<VideoFacade>(*m_deps.drivers, *m_library);
                       // Filters come before items because loadItems sends the options chosen in
                       // the filter rows.
                       loadFilters([this] { loadItems(true); });
                   });
}

void CategoryListCtr::loadFilters(std::function<void()> then)
{
    // The continuation runs even without a facade, and below also after a failed answer, so a
    // filter problem does not stop the caller's next step.
    if (!m_facade) {
        if (then)
            then();
        return;
    }
    QCoro::connect(m_facade->getFilters(m_category), this,
                   [this, then = std::move(then)](const DriverResult<QList<FilterGroupBean>> &result) {
                       if (result.success && result.data && !result.data->isEmpty()) {
                           m_filterGroups = *result.data;
                           Q_EMIT filterGroupsChanged();
                       }
                       Q_EMIT filtersLoaded();
                       if (then)
                           then();
                   });
}

bool CategoryListCtr::pagedByOffset() const
{
    const int type = m_library ? m_library->typeCode() : 0;
    return type == LibraryType::Emby || type == LibraryType::Jellyfin;
}

// Compared with the total to find the end. If a server sends 20 entries, one of them malformed,
// the grid holds 19 but the next offset is 20; with a total of 20 the end is reached, which
// counting grid items would miss.
qint64 CategoryListCtr::loadedCount() const
{
    // An offset-paged source also counts the items it sent malformed.
    return pagedByOffset() ? m_nextOffset.value_or(m_items.count()) : m_items.count();
}

int CategoryListCtr::nextPage(bool refresh) const
{
    if (pagedByOffset()) {
        if (refresh)
            return 0;
        // Where the server's last page ended; items it sent malformed count as well.
        return static_cast<int>(m_nextOffset.value_or(m_items.count()));
    }
    // Page numbers start at 1. After page 2 succeeded this gives 3, and it gives 3 again if that
    // request fails, since m_page has not moved.
    return refresh ? 1 : m_page + 1;
}

void CategoryListCtr::loadItems(bool refresh)
{
    if (m_loading || !m_facade)
        return;
    setAtEnd(false);
    setLoading(true);
    setState(refresh ? PageStateBean::loading() : PageStateBean::main());
    const int page = nextPage(refresh);
    FilterMap filter;
    // Read at request time, so a reload after several filter choices sends the latest ones.
    for (const auto &[key, value] : FilterGroupBean::chosenFilters(m_filterGroups))
        filter.insert(key, value);
    QCoro::connect(m_facade->getVideoList(m_category, page, filter), this,
                   [this, refresh, page](const DriverResult<VideoPageBean> &result) {
                       setLoading(false);
                       // Only a failed refresh shows the error page; a failed load-more leaves the
                       // grid visible with the items it has.
                       setState(refresh && !result.success ? PageStateBean(KStatusType::ERROR) : PageStateBean::main());
                       // An empty page ends the list even when the source reports no total.
                       bool reachedEnd = result.data && result.data->items.isEmpty();
                       if (result.success && result.data) {
                           const VideoPageBean &answer = *result.data;
                           m_page = page;
                           // Replaced even when the answer carries no offset; the item count then
                           // serves as the next start.
                           m_nextOffset = answer.nextStartIndex;
                           // An empty page leaves the known total as it was.
                           if (!answer.items.isEmpty() && m_total != answer.total) {
                               m_total = answer.total;
                               Q_EMIT totalChanged();
                           }
                           // The old items go only once a new first page has arrived, so a failed
                           // refresh does not clear the model.
                           if (refresh)
                               m_items.clear();
                           m_items.append(answer.items);
                           // Every item the source counts is here: nothing more to ask for.
                           reachedEnd = reachedEnd || (m_total > 0 && loadedCount() >= m_total);
                           setState(m_items.count() > 0 ? PageStateBean::main() : PageStateBean::empty());
                           // The driver has signed in by now: its headers are the ones images need.
                           Q_EMIT imageHeadersChanged();
                       }
                       setAtEnd(reachedEnd);
                       Q_EMIT itemsLoaded();
                       // Runs after success and failure alike. m_loading is already false, so the
                       // reload passes the guard, and several choices made during one request lead
                       // to a single reload.
                       if (m_refreshWhenDone) {
                           m_refreshWhenDone = false;
                           loadItems(true);
                       }
                   });
}

void CategoryListCtr::selectFilter(int group, int option)
{
    if (group < 0 || group >= m_filterGroups.size())
        return;
    FilterGroupBean &row = m_filterGroups[group];
    if (option < 0 || option >= row.options.size())
        return;
    // The new choice is stored and shown at once, even if its reload has to wait.
    row.selectedIndex = option;
    Q_EMIT filterGroupsChanged();
    if (m_loading)
        m_refreshWhenDone = true;
    else
        loadItems(true);
}

void CategoryListCtr::openItem(int row)
{
    // The row comes from QML and may be out of range after a refresh shortened the list.
    if (row < 0 || row >= m_items.count() || !m_deps.openVideo)
        return;
    m_deps.openVideo(m_libraryId, m_items.items().at(row).id);
}

QString CategoryListCtr::totalText() const
{
    if (m_total < 1)
        return {};
    return translate(u"total_resources"_s, {{u"n"_s, m_total}});
}

QVariantList CategoryListCtr::filterGroupMaps() const
{
    QVariantList out;
    // Rows and options keep their order, because their positions are the indexes selectFilter
    // expects back.
    for (const FilterGroupBean &g : m_filterGroups) {
        QVariantList options;
        for (const OptionBean &o : g.options)
            options << QVariantMap{{u"value"_s, o.value}, {u"label"_s, o.label}};
        out << QVariantMap{{u"key"_s, g.key},
                           {u"title"_s, g.title},
                           {u"options"_s, options},
                           {u"selectedIndex"_s, g.selectedIndex}};
    }
    return out;
}

QVariantMap CategoryListCtr::imageHeaders() const
{
    return m_facade ? headerMapToVariant(m_facade->getDriverHeaders()) : QVariantMap();
}

void CategoryListCtr::setState(PageStateBean state)
{
    // An unchanged value emits nothing; otherwise the member is assigned first, so that handlers
    // read the new state.
    if (m_state == state)
        return;
    m_state = std::move(state);
    Q_EMIT stateChanged();
}

void CategoryListCtr::setLoading(bool loading)
{
    if (m_loading == loading)
        return;
    m_loading = loading;
    Q_EMIT loadingChanged();
}

void CategoryListCtr::setAtEnd(bool atEnd)
{
    if (m_atEnd == atEnd)
        return;
    m_atEnd = atEnd;
    Q_EMIT atEndChanged();
}

CategoryListCtr *registerCategoryList(ServiceRegistry &registry, CategoryListCtr::Deps deps, qint64 libraryId,
                                      const CategoryBean &category)
{
    const QString tag = CategoryListCtr::tagFor(libraryId, category.id);
    // The factory captures the arguments by reference, so it has to run within this call. deps is
    // moved from only if a controller is made.
    CategoryListCtr *ctr = registry.findOrRegister<CategoryListCtr>(tag, [&] {
        return std::make_unique<CategoryListCtr>(std::move(deps), libraryId, category);
    });
    // The registry owns it: QML must never collect it.
    QJSEngine::setObjectOwnership(ctr, QJSEngine::CppOwnership);
    return ctr;
}
