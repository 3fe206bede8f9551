#pragma once

#include "core/util/pagestatebean.h"
#include "library/records/categorybean.h"
#include "library/records/librarybean.h"
#include "pages/video/videolistmodel.h"

#include <QObject>
#include <QVariantList>
#include <QVariantMap>
#include <QtQml/qqmlregistration.h>

#include <functional>
#include <memory>
#include <optional>

class DatabaseService;
class DriverManager;
class ServiceRegistry;
class SettingService;
class VideoFacade;

// One category of one video library as a paged grid: its items, the source's total and the
// category's filter rows. Registered under "<library id>&<category id>" by the category page.
//
// Only one page request runs at a time; a pull, load-more or retry arriving meanwhile is dropped.
// A filter chosen meanwhile is kept and reloads from the start once the running request ends.
// The page number advances only with an answer that succeeded, so a failed load-more is asked
// again, not skipped.
class CategoryListCtr : public QObject
{
    Q_OBJECT
    QML_ELEMENT
    QML_UNCREATABLE("made by its category page")
    Q_PROPERTY(PageStateBean state READ state NOTIFY stateChanged)
    Q_PROPERTY(VideoListModel *items READ items CONSTANT)
    Q_PROPERTY(bool loading READ loading NOTIFY loadingChanged)
    Q_PROPERTY(bool atEnd READ atEnd NOTIFY atEndChanged)
    Q_PROPERTY(qint64 total READ total NOTIFY totalChanged)
    // "total_resources" with the total; empty while the total is 0.
    Q_PROPERTY(QString totalText READ totalText NOTIFY totalChanged)
    // The filter rows as {key, title, options: [{value, label}], selectedIndex}.
    Q_PROPERTY(QVariantList filterGroups READ filterGroupMaps NOTIFY filterGroupsChanged)
    // The driver's image headers for the cards.
    Q_PROPERTY(QVariantMap imageHeaders READ imageHeaders NOTIFY imageHeadersChanged)
    Q_PROPERTY(QString tag READ tag CONSTANT)
public:
    struct Deps
    {
        DatabaseService *database = nullptr;
        SettingService *settings = nullptr;
        DriverManager *drivers = nullptr;
        // Opens a video of a library by id (the detail page or the player).
        std::function<void(qint64 libraryId, const QString &videoId)> openVideo;
    };

    CategoryListCtr(Deps deps, qint64 libraryId, CategoryBean category, QObject *parent = nullptr);
    ~CategoryListCtr() override;

    // The registry tag of a library's category page.
    static QString tagFor(qint64 libraryId, const QString &categoryId);

    // Run by the registry when registered: onReady on the next turn of the event loop.
    void onStart();
    // The first load: the library, its filters, then the first page. Runs once.
    Q_INVOKABLE void onReady();
    // Reads the library record and builds its facade, then loadFilters and loadItems(true).
    void loadLibrary();
    // The category's filter rows; on failure or an empty answer the rows stay as they were.
    void loadFilters(std::function<void()> then = {});
    // Reads a page: from the start when `refresh`, else the one after the last answered.
    Q_INVOKABLE void loadItems(bool refresh);
    // Chooses option `option` of filter row `group` and reloads from the start.
    Q_INVOKABLE void selectFilter(int group, int option);
    // Opens the video of grid row `row`.
    Q_INVOKABLE void openItem(int row);

    PageStateBean state() const { return m_state; }
    VideoListModel *items() { return &m_items; }
    bool loading() const { return m_loading; }
    bool atEnd() const { return m_atEnd; }
    qint64 total() const { return m_total; }
    QString totalText() const;
    QVariantList filterGroupMaps() const;
    const QList<FilterGroupBean> &filterGroups() const { return m_filterGroups; }
    QVariantMap imageHeaders() const;
    QString tag() const { return tagFor(m_libraryId, m_category.id); }
    qint64 libraryId() const { return m_libraryId; }
    const CategoryBean &category() const { return m_category; }
    // The page number (or item offset) of the last page that answered.
    int page() const { return m_page; }

Q_SIGNALS:
    void stateChanged();
    void loadingChanged();
    void atEndChanged();
    void totalChanged();
    void filterGroupsChanged();
    void imageHeadersChanged();
    // A page request ended (whatever its answer) and was applied.
    void itemsLoaded();
    // loadFilters ended.
    void filtersLoaded();

private:
    void setState(PageStateBean state);
    void setLoading(bool loading);
    void setAtEnd(bool atEnd);
    bool pagedByOffset() const;
    int nextPage(bool refresh) const;
    // How far into the source the loaded pages reach.
    qint64 loadedCount() const;

    Deps m_deps;
    qint64 m_libraryId = 0;
    CategoryBean m_category;
    std::optional<LibraryBean> m_library;
    std::unique_ptr<VideoFacade> m_facade;
    PageStateBean m_state = PageStateBean::loading();
    VideoListModel m_items;
    QList<FilterGroupBean> m_filterGroups;
    int m_page = 1;
    // Offset-paged sources: where the page after the last answered one starts, as the driver says.
    std::optional<qint64> m_nextOffset;
    qint64 m_total = 0;
    bool m_loading = false;
    bool m_atEnd = false;
    bool m_ready = false;
    // A filter changed while a request ran: reload from the start when it ends.
    bool m_refreshWhenDone = false;
};

// Registers a controller for (library id, category) under its tag unless one is registered
// there; answers the registered one.
CategoryListCtr *registerCategoryList(ServiceRegistry &registry, CategoryListCtr::Deps deps, qint64 libraryId,
                                      const CategoryBean &category);
