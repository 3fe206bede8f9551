/*
 * Fills a video library's overview page and opens what the user picks on it. A refresh takes a new
 * ticket, empties the sections and starts one request per section, plus one for each category that
 * is not a pseudo-category. The answers arrive in no fixed order and end in answered(), which
 * counts them down and sets the final state at the last one. The ticket ties an answer to its
 * refresh. The library and its categories come from the video tab, so its category list must be
 * filled before a refresh can ask for latest rows.
 */
#include "pages/home/vod/libraryhomectr.h"

#include "core/registry/serviceregistry.h"
#include "core/util/textformat.h"
#include "library/driver/headermapvalues.h"
#include "library/facade/libraryfacade.h"
#include "pages/home/vod/vodhomectr.h"

#include <QCoroTask>
#include <QJSEngine>

using namespace Qt::StringLiterals;

// The list is flat: a valid parent is a row, and rows have no children.
int LatestRowListModel::rowCount(const QModelIndex &parent) const
{
    return parent.isValid() ? 0 : count();
}

QVariant LatestRowListModel::data(const QModelIndex &index, int role) const
{
    if (!index.isValid() || index.row() >= m_rows.size())
        return {};
    const LatestRowBean &row = m_rows.at(index.row());
    switch (role) {
    case TitleRole:
        return row.title;
    case CategoryIndexRole:
        return row.index;
    case ItemsRole: {
        // Each record is wrapped on its own, so QML gets a plain list whose elements it can read
        // one by one.
        QVariantList items;
        items.reserve(row.items.size());
        for (const VideoBean &v : row.items)
            items << QVariant::fromValue(v);
        return items;
    }
    default:
        return {};
    }
}

QHash<int, QByteArray> LatestRowListModel::roleNames() const
{
    return {{TitleRole, "title"}, {CategoryIndexRole, "categoryIndex"}, {ItemsRole, "items"}};
}

void LatestRowListModel::append(LatestRowBean row)
{
    // The new row's position is the count before the append: with two rows present, the insert is
    // announced as 2 to 2. The announcement must come before m_rows changes.
    const int at = count();
    beginInsertRows({}, at, at);
    m_rows.append(std::move(row));
    endInsertRows();
    Q_EMIT countChanged();
}

void LatestRowListModel::clear()
{
    // Clearing an empty model sends neither a reset nor countChanged, so a first refresh causes no
    // needless rebuild in the view.
    if (m_rows.isEmpty())
        return;
    beginResetModel();
    m_rows.clear();
    endResetModel();
    Q_EMIT countChanged();
}

// Starts no request; the state stays LOADING until onInit runs the first refresh. The library id
// serves the tag, while the library actually loaded is the video tab's current one.
LibraryHomeCtr::LibraryHomeCtr(Deps deps, qint64 libraryId, QObject *parent)
    : QObject(parent)
    , m_deps(std::move(deps))
    , m_libraryId(libraryId)
{
}

// Defined here because the header only forward-declares VideoFacade, and the unique_ptr needs the
// complete type to delete it.
LibraryHomeCtr::~LibraryHomeCtr() = default;

QString LibraryHomeCtr::tagFor(qint64 libraryId)
{
    return buildItemTag(u"home"_s, libraryId);
}

void LibraryHomeCtr::onInit()
{
    refresh();
}

void LibraryHomeCtr::refresh()
{
    // Without the video tab or the drivers there is nothing to ask: the page turns EMPTY, no
    // ticket is taken and refreshed() is not emitted.
    if (!m_deps.vod || !m_deps.drivers) {
        setState(PageStateBean::empty());
        return;
    }
    // From here on answers carrying an older ticket no longer match, so they can't write into the
    // lists emptied below.
    const quint64 ticket = ++m_ticket;
    m_facade = std::make_unique<VideoFacade>(*m_deps.drivers, m_deps.vod->currentLibrary());
    setState(PageStateBean::loading());
    m_serverSummary = ServerInfoBean{};
    Q_EMIT serverSummaryChanged();
    m_latestRows.clear();
    m_resumeItems.clear();
    Q_EMIT resumeItemsChanged();
    m_randomPicks.clear();
    Q_EMIT randomPicksChanged();

    const QList<CategoryBean> categories = m_deps.vod->categoryList();
    // Holds positions in the full category list, not in the filtered one, because a row's index
    // must still name its tab. With trend, home and two views, this is 2 and 3.
    QList<int> latest;
    for (int i = 0; i < categories.size(); ++i)
        if (categories.at(i).id != u"trend"_s && categories.at(i).id != u"home"_s)
            latest << i;
    // The three fixed sections plus the latest rows: two views give 5. The total must stand before
    // the first start, since a request may answer within the call and would otherwise find nothing
    // pending.
    m_pending = 3 + static_cast<int>(latest.size());
    startSummary(ticket);
    startResume(ticket);
    startRandom(ticket);
    for (int i : std::as_const(latest))
        startLatest(ticket, i, categories.at(i));
}

void LibraryHomeCtr::loadServerSummary()
{
    startSummary(m_ticket);
}

void LibraryHomeCtr::loadResumeItems()
{
    startResume(m_ticket);
}

void LibraryHomeCtr::loadRandomItems()
{
    startRandom(m_ticket);
}

void LibraryHomeCtr::loadLatestRow(int index, const CategoryBean &category)
{
    startLatest(m_ticket, index, category);
}

void LibraryHomeCtr::startSummary(quint64 ticket)
{
    if (!m_facade)
        return answered(ticket);
    // With this as context, the callback is not run once the controller is destroyed. answered()
    // is called for failures as well, or the count would never reach zero.
    QCoro::connect(m_facade->getServerSummary(), this, [this, ticket](const DriverResult<ServerInfoBean> &result) {
        if (ticket == m_ticket && result.success && result.data) {
            m_serverSummary = *result.data;
            Q_EMIT serverSummaryChanged();
        }
        answered(ticket);
    });
}

void LibraryHomeCtr::startResume(quint64 ticket)
{
    if (!m_facade)
        return answered(ticket);
    QCoro::connect(m_facade->getResumeList(), this, [this, ticket](const DriverResult<QList<ResumeItemBean>> &result) {
        if (ticket == m_ticket && result.success && result.data && !result.data->isEmpty()) {
            // Appends rather than replaces, relying on refresh() having emptied the list.
            m_resumeItems << *result.data;
            Q_EMIT resumeItemsChanged();
        }
        answered(ticket);
    });
}

void LibraryHomeCtr::startRandom(quint64 ticket)
{
    if (!m_facade)
        return answered(ticket);
    QCoro::connect(m_facade->getRandomVideos(), this, [this, ticket](const DriverResult<QList<VideoBean>> &result) {
        if (ticket == m_ticket && result.success && result.data && !result.data->isEmpty()) {
            m_randomPicks << *result.data;
            Q_EMIT randomPicksChanged();
        }
        answered(ticket);
    });
}

void LibraryHomeCtr::startLatest(quint64 ticket, int index, const CategoryBean &category)
{
    if (!m_facade)
        return answered(ticket);
    // The category's name is copied into the callback, because the reference may be gone when the
    // answer comes. An empty or failed answer adds no row, so the page shows no bare title.
    QCoro::connect(m_facade->getLatestVideos(category), this,
                   [this, ticket, index, title = category.name](const DriverResult<QList<VideoBean>> &result) {
                       if (ticket == m_ticket && result.success && result.data && !result.data->isEmpty())
                           m_latestRows.append(LatestRowBean{title, index, *result.data});
                       answered(ticket);
                   });
}

void LibraryHomeCtr::answered(quint64 ticket)
{
    // Drops answers of a superseded refresh, and keeps the count from going below zero when a
    // section was loaded on its own after the refresh had finished.
    if (ticket != m_ticket || m_pending <= 0)
        return;
    // The driver has signed in by now: its headers are the ones images need. Told only when
    // they changed: every poster of the page re-reads them.
    if (QVariantMap headers = imageHeaders(); headers != m_shownHeaders) {
        // Stored before the signal, so the next answer with the same headers stays quiet.
        m_shownHeaders = std::move(headers);
        Q_EMIT imageHeadersChanged();
    }
    if (--m_pending > 0)
        return;
    // Random picks and the server summary don't count here: a library that returned only those
    // ends as EMPTY. The state is set before refreshed(), so listeners read the final one.
    setState(m_latestRows.count() > 0 || !m_resumeItems.isEmpty() ? PageStateBean::main() : PageStateBean::empty());
    Q_EMIT refreshed();
}

void LibraryHomeCtr::openVideoOrSearch(const VideoBean &video)
{
    // A library id of 0 means the video belongs to no library that could open it, so its name is
    // searched instead. With an id but no openVideo callback, nothing happens; the search is no
    // fallback for that.
    if (video.libraryId != 0) {
        if (m_deps.openVideo)
            m_deps.openVideo(video.libraryId, video.id);
    } else if (m_deps.openSearchPage) {
        m_deps.openSearchPage(u"vod"_s, video.name);
    }
}

void LibraryHomeCtr::openPick(int row)
{
    if (row >= 0 && row < m_randomPicks.size())
        openVideoOrSearch(m_randomPicks.at(row));
}

void LibraryHomeCtr::openLatestItem(int row, int column)
{
    const QList<LatestRowBean> &rows = m_latestRows.rows();
    // The row is checked before its items are touched; the order of the conditions matters, as
    // rows.at(row) needs a valid row.
    if (row < 0 || row >= rows.size() || column < 0 || column >= rows.at(row).items.size())
        return;
    openVideoOrSearch(rows.at(row).items.at(column));
}

void LibraryHomeCtr::openResumeItem(int row)
{
    if (row < 0 || row >= m_resumeItems.size() || !m_deps.openVideo)
        return;
    const ResumeItemBean &entry = m_resumeItems.at(row);
    m_deps.openVideo(entry.libraryId, entry.id);
}

QVariantList LibraryHomeCtr::resumeItemValues() const
{
    QVariantList out;
    out.reserve(m_resumeItems.size());
    for (const ResumeItemBean &r : m_resumeItems)
        out << QVariant::fromValue(r);
    return out;
}

QVariantList LibraryHomeCtr::randomPickValues() const
{
    QVariantList out;
    out.reserve(m_randomPicks.size());
    for (const VideoBean &v : m_randomPicks) {
        // Genres are optional in the record: absent ones give an empty list, and nameless ones are
        // left out.
        QStringList genres;
        for (const GenreBean &g : v.genres.value_or(QList<GenreBean>()))
            if (!g.name.isEmpty())
                genres << g.name;
        out << QVariantMap{{u"name"_s, v.name},           {u"id"_s, v.id},
                           {u"libraryId"_s, v.libraryId}, {u"image"_s, v.thumb.isEmpty() ? v.cover : v.thumb},
                           {u"overview"_s, v.overview},   {u"rating"_s, v.rating},
                           {u"genres"_s, genres}};
    }
    return out;
}

QVariantMap LibraryHomeCtr::imageHeaders() const
{
    // The facade exists from the first refresh on; before that the map is empty.
    return m_facade ? headerMapToVariant(m_facade->getDriverHeaders()) : QVariantMap();
}

void LibraryHomeCtr::setState(PageStateBean state)
{
    // An equal state is not announced again, so bindings on the page are not re-evaluated for
    // nothing.
    if (m_state == state)
        return;
    m_state = std::move(state);
    Q_EMIT stateChanged();
}

LibraryHomeCtr *registerLibraryHome(ServiceRegistry &registry, LibraryHomeCtr::Deps deps, qint64 libraryId)
{
    const QString tag = LibraryHomeCtr::tagFor(libraryId);
    // The dependencies are moved only when a controller is created; one already registered keeps
    // those it was made with.
    LibraryHomeCtr *ctr = registry.findOrRegister<LibraryHomeCtr>(tag, [&] {
        return std::make_unique<LibraryHomeCtr>(std::move(deps), libraryId);
    });
    // The registry owns it: QML must never collect it.
    QJSEngine::setObjectOwnership(ctr, QJSEngine::CppOwnership);
    return ctr;
}
