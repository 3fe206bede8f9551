/*
 * Shows the books of one server library page by page, narrowed by one filter, one sort field and
 * one order. initData runs once through the library look-up and the filter data, with m_starting
 * set all the way; onFilterDataLoaded then picks the first choices and asks for page 1. From there
 * every change goes through loadAudiobooks, which m_loading limits to one request at a time. The
 * sheet works by row number: rowOptions maps a row to its options, and filterRows, currentIndexes
 * and choose all build on it.
 */
#include "audiobook/list/audiobooklistctr.h"

#include "core/i18n/translate.h"
#include "core/log/applogger.h"
#include "drivers/audiobook/audiobookshelfdriver.h"
#include "library/driver/headermapvalues.h"
#include "library/facade/libraryfacade.h"

#include <array>

using namespace Qt::StringLiterals;

namespace {

// The translation keys of the sheet's row labels, in row order.
constexpr std::array<const char16_t *, AudiobookListCtr::RowCount> kRowLabels{
    u"default_filter", u"author",    u"category",     u"tag",  u"series", u"narrator",
    u"lang",           u"publisher", u"publish_date", u"sort", u"order"};

} // namespace

AudiobookListCtr::AudiobookListCtr(Deps deps, qint64 libraryId, QString serverLibraryId, std::optional<int> filterType,
                                   std::optional<QString> filterValue, QObject *parent)
    : QObject(parent)
    , m_deps(std::move(deps))
    , m_libraryId(libraryId)
    , m_serverLibraryId(std::move(serverLibraryId))
    , m_filterType(filterType)
    , m_filterValue(std::move(filterValue))
{
}

AudiobookListCtr::~AudiobookListCtr() = default;

QString AudiobookListCtr::tag() const
{
    return buildAudiobookListTag(m_libraryId, m_serverLibraryId, m_filterType.value_or(0), m_filterValue);
}

void AudiobookListCtr::setState(PageStateBean state)
{
    m_state = std::move(state);
    Q_EMIT stateChanged();
}

// Signals only a real change, so loadAudiobooks may call it freely without waking QML bindings.
void AudiobookListCtr::setLoading(bool loading)
{
    if (m_loading == loading)
        return;
    m_loading = loading;
    Q_EMIT loadingChanged();
}

void AudiobookListCtr::setNoMore(bool noMore)
{
    if (m_noMore == noMore)
        return;
    m_noMore = noMore;
    Q_EMIT noMoreChanged();
}

void AudiobookListCtr::initData()
{
    // One start at a time: the flag covers both the look-up and the filter request, so replies of
    // two starts can never mix and no generation number is needed.
    if (m_starting)
        return;
    setState(PageStateBean::loading());
    if (!m_deps.findLibrary || !m_deps.drivers) {
        m_libraryMissing = true;
        setState(PageStateBean(KStatusType::ERROR, translate(u"query_library_fail"_s)));
        return;
    }
    m_starting = true;
    QCoro::connect(m_deps.findLibrary(m_libraryId), this, [this](const std::optional<LibraryBean> &found) {
        if (!found) {
            // Each way out has to clear the flag; left set, it would block both initData and
            // loadAudiobooks from then on.
            m_starting = false;
            m_libraryMissing = true;
            AppLogger::error(u"AudiobookListCtr initData => library "_s + QString::number(m_libraryId)
                             + u" not found"_s);
            setState(PageStateBean(KStatusType::ERROR, translate(u"query_library_fail"_s)));
            return;
        }
        m_libraryMissing = false;
        m_library = found;
        m_facade = std::make_unique<AudiobookFacade>(*m_deps.drivers, *m_library);
        Q_EMIT imageHeadersChanged();
        AppLogger::debug(QString::number(m_filterType.value_or(0)) + u"  ===>  "_s + m_filterValue.value_or(u"null"_s));
        QCoro::connect(m_facade->getFilterData(m_serverLibraryId), this,
                       [this](const DriverResult<AudiobookFilterBean> &result) {
                           // Cleared before the handler, which calls loadAudiobooks; that call
                           // would return at once while the flag is set.
                           m_starting = false;
                           onFilterDataLoaded(result);
                       });
    });
}

// Turns the filter the page was opened with into one of the loaded options, so m_filterData must
// be filled first. An unknown type or a value that is not in its list falls back to the first
// filter kind.
FilterOptionBean AudiobookListCtr::presetFilter() const
{
    // value(0) gives a default option when the list is empty, where first() would be invalid.
    const FilterOptionBean all = m_filterData.filterKinds.value(0);
    const QList<FilterOptionBean> *list = nullptr;
    QString prefix;
    bool logged = false;
    switch (m_filterType.value_or(0)) {
    case 1:
        list = &m_filterData.authors, prefix = u"authors."_s;
        break;
    case 2:
        list = &m_filterData.narrators, prefix = u"narrators."_s;
        break;
    case 3:
        list = &m_filterData.genres, prefix = u"genres."_s, logged = true;
        break;
    case 4:
        list = &m_filterData.tags, prefix = u"tags."_s, logged = true;
        break;
    case 5:
        list = &m_filterData.series, prefix = u"series."_s, logged = true;
        break;
    default:
        return all;
    }
    // Option keys carry a group prefix and an encoded value, so the plain value is put into the
    // same form before comparing: type 1 with value X looks for "authors." followed by the encoded
    // X.
    const QString wanted = prefix + encodeFilterValue(m_filterValue.value_or(QString()));
    for (const FilterOptionBean &option : *list) {
        if (logged)
            AppLogger::debug(option.label + u" : "_s + option.key + u"  ===>  "_s + wanted);
        if (option.key == wanted)
            return option;
    }
    return all;
}

void AudiobookListCtr::onFilterDataLoaded(const DriverResult<AudiobookFilterBean> &result)
{
    if (!result.success || !result.data) {
        setState(PageStateBean::error());
        return;
    }
    // Stored before the choices are made, because presetFilter and the sort and order defaults all
    // read from it.
    m_filterData = *result.data;
    Q_EMIT filterDataChanged();
    m_currentFilter = presetFilter();
    AppLogger::debug(m_currentFilter->label + u' ' + m_currentFilter->key);
    // The first option is the default; with an empty list the choice stays unset and the query
    // keeps its own default sort field.
    m_currentSort = m_filterData.sortOptions.isEmpty() ? std::nullopt : std::optional(m_filterData.sortOptions.first());
    m_currentOrder = m_filterData.orderOptions.isEmpty() ? std::nullopt
                                                         : std::optional(m_filterData.orderOptions.first());
    Q_EMIT currentChanged();
    loadAudiobooks(true);
}

// An argument left out keeps the current choice, so a caller passes only what changes. A call
// refused by the guard below drops its arguments too: a choice made during a load is not
// remembered.
void AudiobookListCtr::loadAudiobooks(bool refresh, std::optional<FilterOptionBean> filter,
                                      std::optional<FilterOptionBean> sort, std::optional<FilterOptionBean> order)
{
    // At the end of the list only a refresh asks again.
    if (m_loading || m_starting || !m_facade || (!refresh && m_noMore))
        return;
    // Set before the other signals, so a handler that asks for more books in response is turned
    // away.
    setLoading(true);
    setNoMore(false);
    // A further page keeps MAIN so that the rows already loaded stay visible; a refresh replaces
    // the view with LOADING.
    setState(refresh ? PageStateBean::loading() : PageStateBean::main());
    if (filter || sort || order) {
        if (filter)
            m_currentFilter = std::move(filter);
        if (sort)
            m_currentSort = std::move(sort);
        if (order)
            m_currentOrder = std::move(order);
        Q_EMIT currentChanged();
    }
    // After page 3 the next call asks for page 4, while a refresh, and so every new filter, sort
    // or order, starts again at 1.
    m_page = refresh ? 1 : m_page + 1;
    AudiobookQuery query;
    if (m_currentFilter)
        query.filter = m_currentFilter->key;
    if (m_currentSort)
        query.sortField = m_currentSort->key;
    // Descending only for the descending option itself, whatever its key reads as.
    query.sortOrder = m_currentOrder && *m_currentOrder == AudiobookFilterBean::descendingOrder() ? u"1"_s : u"0"_s;
    QCoro::connect(m_facade->getBookList(m_serverLibraryId, m_page, std::move(query)), this,
                   [this, refresh](const DriverResult<QList<AudiobookBean>> &result) {
                       setLoading(false);
                       // Only an empty page marks the end; a short page does not, so one more
                       // request follows it. A failure without data leaves the list open.
                       setNoMore(result.data && result.data->isEmpty());
                       if (!result.success || !result.data) {
                           setState(PageStateBean::error());
                           return;
                       }
                       // The old rows go only once the new ones are here, so a failed refresh
                       // leaves m_books as it was.
                       if (refresh)
                           m_books.clear();
                       m_books.append(*result.data);
                       // Tests the whole list, not the page: an empty page 1 gives EMPTY, but an
                       // empty page 4 keeps MAIN because earlier rows remain.
                       setState(m_books.count() == 0 ? PageStateBean::empty() : PageStateBean::main());
                   });
}

void AudiobookListCtr::retry()
{
    // Without a usable library the whole start is repeated; otherwise page 1 is requested again
    // with the current choices.
    if (m_libraryMissing || !m_facade)
        initData();
    else
        loadAudiobooks(true);
}

const QList<FilterOptionBean> &AudiobookListCtr::rowOptions(int row) const
{
    // Static because a reference is returned; a local list would be gone by the time the caller
    // reads it.
    static const QList<FilterOptionBean> none;
    switch (row) {
    case DefaultRow:
        return m_filterData.filterKinds;
    case AuthorRow:
        return m_filterData.authors;
    case GenreRow:
        return m_filterData.genres;
    case TagRow:
        return m_filterData.tags;
    case SeriesRow:
        return m_filterData.series;
    case NarratorRow:
        return m_filterData.narrators;
    case LanguageRow:
        return m_filterData.languages;
    case PublisherRow:
        return m_filterData.publishers;
    case DecadeRow:
        return m_filterData.publishedDecades;
    case SortRow:
        return m_filterData.sortOptions;
    case OrderRow:
        return m_filterData.orderOptions;
    default:
        return none;
    }
}

// An index outside the row is ignored. The rows other than sort and order share m_currentFilter,
// so picking an author replaces a genre picked before, while sort and order stay.
void AudiobookListCtr::choose(int row, int index)
{
    const QList<FilterOptionBean> &options = rowOptions(row);
    if (index < 0 || index >= options.size())
        return;
    const FilterOptionBean &option = options.at(index);
    if (row == SortRow)
        loadAudiobooks(true, std::nullopt, option);
    else if (row == OrderRow)
        loadAudiobooks(true, std::nullopt, std::nullopt, option);
    else
        loadAudiobooks(true, option);
}

void AudiobookListCtr::openBook(const QString &bookId)
{
    openAudiobookDetail(m_deps.navigate, bookId, m_libraryId);
}

QVariantList AudiobookListCtr::filterRows() const
{
    QVariantList out;
    out.reserve(RowCount);
    for (int row = 0; row < RowCount; ++row) {
        // The built-in options carry translation keys, the server's its own texts.
        const bool builtIn = row == DefaultRow || row == SortRow || row == OrderRow;
        QStringList labels;
        const QList<FilterOptionBean> &options = rowOptions(row);
        labels.reserve(options.size());
        for (const FilterOptionBean &o : options)
            labels << (builtIn ? translate(o.label) : o.label);
        // Labels are found by row number, so kRowLabels must keep the order of the row constants.
        out << QVariantMap{{u"label"_s, translate(QString::fromUtf16(kRowLabels[std::size_t(row)]))},
                           {u"options"_s, labels}};
    }
    return out;
}

QVariantList AudiobookListCtr::currentIndexes() const
{
    QVariantList out;
    out.reserve(RowCount);
    for (int row = 0; row < RowCount; ++row) {
        const std::optional<FilterOptionBean> &current = row == SortRow    ? m_currentSort
                                                         : row == OrderRow ? m_currentOrder
                                                                           : m_currentFilter;
        // The filter is looked up in each filter row, and indexOf gives -1 where it is absent:
        // with the second author chosen, the author row gives 1 and a row without that option -1.
        out << (current ? int(rowOptions(row).indexOf(*current)) : -1);
    }
    return out;
}

QVariantMap AudiobookListCtr::imageHeaders() const
{
    // QML may read this before the look-up ends; imageHeadersChanged makes it read again once the
    // facade is built.
    if (!m_facade)
        return {};
    return headerMapToVariant(m_facade->getDriverHeaders());
}
