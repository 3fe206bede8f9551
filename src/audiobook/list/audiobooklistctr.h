#pragma once

#include "audiobook/audiobookdetailopener.h"
#include "audiobook/list/audiobooklistmodel.h"
#include "core/util/pagestatebean.h"
#include "library/driver/driverresult.h"
#include "library/records/audiobookplaybean.h"
#include "library/records/librarybean.h"

#include <QCoroTask>
#include <QObject>
#include <QVariantList>
#include <QVariantMap>
#include <QtQml/qqmlregistration.h>

#include <functional>
#include <memory>
#include <optional>
#include <utility>

class AudiobookFacade;
class DriverManager;

// All books of one server library of an audiobook library as a paged grid (20 a page), with one
// filter (a row of the filter data), one sort and one order. They persist for the controller's
// life and go with every request.
//
// One request at a time: a load, a choice or a retry arriving while one runs is dropped, and the
// choice it carries is not taken. Only an empty page ends the list.
class AudiobookListCtr : public QObject
{
    Q_OBJECT
    QML_ELEMENT
    QML_UNCREATABLE("made by the route of the book list")
    Q_PROPERTY(PageStateBean state READ state NOTIFY stateChanged)
    Q_PROPERTY(AudiobookListModel *books READ booksModel CONSTANT)
    Q_PROPERTY(bool loading READ loading NOTIFY loadingChanged)
    Q_PROPERTY(bool noMore READ noMore NOTIFY noMoreChanged)
    // The sheet's rows: each {label, options: [option labels]}; changes with the filter data only.
    Q_PROPERTY(QVariantList filterRows READ filterRows NOTIFY filterDataChanged)
    // Per row, the index of its current option, or -1.
    Q_PROPERTY(QVariantList currentIndexes READ currentIndexes NOTIFY currentChanged)
    // The library's request headers for the covers.
    Q_PROPERTY(QVariantMap imageHeaders READ imageHeaders NOTIFY imageHeadersChanged)
    Q_PROPERTY(QString tag READ tag CONSTANT)
public:
    // The sheet's rows, in order: nine filter rows, then the sort and the order.
    enum Row {
        DefaultRow,
        AuthorRow,
        GenreRow,
        TagRow,
        SeriesRow,
        NarratorRow,
        LanguageRow,
        PublisherRow,
        DecadeRow,
        SortRow,
        OrderRow,
        RowCount
    };

    struct Deps
    {
        DriverManager *drivers = nullptr;
        // The library record by its app library id; none when it is gone.
        std::function<QCoro::Task<std::optional<LibraryBean>>(qint64 libraryId)> findLibrary;
        AudiobookNavigate navigate;
    };

    AudiobookListCtr(Deps deps, qint64 libraryId, QString serverLibraryId, std::optional<int> filterType,
                     std::optional<QString> filterValue, QObject *parent = nullptr);
    ~AudiobookListCtr() override;

    // Called by its view once the first frame after the view got the controller has shown: the
    // first load (initData). Only the first call loads; a controller registered without a view
    // sends nothing.
    Q_INVOKABLE void onReady()
    {
        if (!std::exchange(m_ready, true))
            initData();
    }

    // LOADING; looks the library record up (ERROR "query_library_fail" without it), then asks for
    // the filter data.
    void initData();
    // The filter data's answer: the preset filter chosen from it, the first sort and order, then
    // the first page. A failed answer: ERROR.
    void onFilterDataLoaded(const DriverResult<AudiobookFilterBean> &result);
    // The first page (refresh) or the next one, adopting the choices given.
    void loadAudiobooks(bool refresh, std::optional<FilterOptionBean> filter = std::nullopt,
                        std::optional<FilterOptionBean> sort = std::nullopt,
                        std::optional<FilterOptionBean> order = std::nullopt);

    Q_INVOKABLE void refresh() { loadAudiobooks(true); }
    Q_INVOKABLE void loadMore() { loadAudiobooks(false); }
    // The error view's retry: the first page, or the whole start again when the record was missing.
    Q_INVOKABLE void retry();
    // Option `index` of sheet row `row` (Row) chosen.
    Q_INVOKABLE void choose(int row, int index);
    Q_INVOKABLE void openBook(const QString &bookId);

    PageStateBean state() const { return m_state; }
    AudiobookListModel *booksModel() { return &m_books; }
    const QList<AudiobookBean> &books() const { return m_books.books(); }
    bool loading() const { return m_loading; }
    bool noMore() const { return m_noMore; }
    int page() const { return m_page; }
    const AudiobookFilterBean &filterData() const { return m_filterData; }
    const std::optional<FilterOptionBean> &currentFilter() const { return m_currentFilter; }
    const std::optional<FilterOptionBean> &currentSort() const { return m_currentSort; }
    const std::optional<FilterOptionBean> &currentOrder() const { return m_currentOrder; }
    QVariantList filterRows() const;
    QVariantList currentIndexes() const;
    QVariantMap imageHeaders() const;
    QString tag() const;
    // The options of sheet row `row`.
    const QList<FilterOptionBean> &rowOptions(int row) const;

Q_SIGNALS:
    void stateChanged();
    void loadingChanged();
    void noMoreChanged();
    void filterDataChanged();
    void currentChanged();
    void imageHeadersChanged();

private:
    void setState(PageStateBean state);
    void setLoading(bool loading);
    void setNoMore(bool noMore);
    FilterOptionBean presetFilter() const;

    Deps m_deps;
    qint64 m_libraryId;
    QString m_serverLibraryId;
    std::optional<int> m_filterType;
    std::optional<QString> m_filterValue;
    PageStateBean m_state = PageStateBean::loading();
    std::optional<LibraryBean> m_library;
    std::unique_ptr<AudiobookFacade> m_facade;
    AudiobookFilterBean m_filterData;
    AudiobookListModel m_books;
    int m_page = 1;
    bool m_loading = false;
    bool m_noMore = false;
    std::optional<FilterOptionBean> m_currentFilter;
    std::optional<FilterOptionBean> m_currentSort;
    std::optional<FilterOptionBean> m_currentOrder;
    // The record was looked up and not found: a retry looks again.
    bool m_libraryMissing = false;
    // The library look-up or the filter data is on its way.
    bool m_starting = false;
    bool m_ready = false;
};
