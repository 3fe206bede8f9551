#pragma once

#include "core/util/pagestatebean.h"
#include "library/records/categorybean.h"
#include "library/records/resumeitembean.h"
#include "library/records/serverinfobean.h"
#include "library/records/videobean.h"

#include <QAbstractListModel>
#include <QObject>
#include <QPointer>
#include <QVariantList>
#include <QVariantMap>
#include <QtQml/qqmlregistration.h>

#include <functional>
#include <memory>

class DriverManager;
class ServiceRegistry;
class VideoFacade;
class VodHomeCtr;

// One row of a library's newest items: the category's name, its position in the video tab's
// category list (pseudo-categories counted) and the items as the driver sent them.
struct LatestRowBean
{
    QString title;
    int index = 0;
    QList<VideoBean> items;
    bool operator==(const LatestRowBean &) const = default;
};

// The latest rows in the order their answers came; rows are only appended or all cleared, so a
// view keeps the rows it made while more arrive.
class LatestRowListModel : public QAbstractListModel
{
    Q_OBJECT
    QML_ELEMENT
    QML_UNCREATABLE("made by the library overview")
    Q_PROPERTY(int count READ count NOTIFY countChanged)
public:
    enum Role { TitleRole = Qt::UserRole + 1, CategoryIndexRole, ItemsRole };

    using QAbstractListModel::QAbstractListModel;
    int rowCount(const QModelIndex &parent = {}) const override;
    QVariant data(const QModelIndex &index, int role) const override;
    QHash<int, QByteArray> roleNames() const override;

    int count() const { return static_cast<int>(m_rows.size()); }
    const QList<LatestRowBean> &rows() const { return m_rows; }
    void append(LatestRowBean row);
    void clear();

Q_SIGNALS:
    void countChanged();

private:
    QList<LatestRowBean> m_rows;
};

// The "home" page of a video library: random picks, continue watching, one latest row per
// category and the server's counts, always for the video tab's current library. Registered under
// "<library id>&home" by its page.
//
// A refresh supersedes the one before it: answers of an older refresh are dropped, so two
// refreshes never fill the same lists. The state is LOADING until every request of the current
// refresh has answered, then MAIN when there are latest rows or entries to continue, else EMPTY.
// Failures are silent: the section concerned stays empty.
class LibraryHomeCtr : public QObject
{
    Q_OBJECT
    QML_ELEMENT
    QML_UNCREATABLE("made by the library overview page")
    Q_PROPERTY(PageStateBean state READ state NOTIFY stateChanged)
    Q_PROPERTY(LatestRowListModel *latestRows READ latestRows CONSTANT)
    // ResumeItemBean records.
    Q_PROPERTY(QVariantList resumeItems READ resumeItemValues NOTIFY resumeItemsChanged)
    Q_PROPERTY(ServerInfoBean serverSummary READ serverSummary NOTIFY serverSummaryChanged)
    // One map per pick: name, id, libraryId, image (the thumb, else the cover), overview, rating,
    // genres (names).
    Q_PROPERTY(QVariantList randomPicks READ randomPickValues NOTIFY randomPicksChanged)
    // The library driver's headers for covers and posters.
    Q_PROPERTY(QVariantMap imageHeaders READ imageHeaders NOTIFY imageHeadersChanged)
    Q_PROPERTY(QString tag READ tag CONSTANT)
public:
    struct Deps
    {
        DriverManager *drivers = nullptr;
        // The video tab: its current library and category list.
        QPointer<VodHomeCtr> vod;
        std::function<void(qint64 libraryId, const QString &videoId)> openVideo;
        // Opens the search page for (search type, search text).
        std::function<void(const QString &type, const QString &key)> openSearchPage;
    };

    LibraryHomeCtr(Deps deps, qint64 libraryId, QObject *parent = nullptr);
    ~LibraryHomeCtr() override;

    static QString tagFor(qint64 libraryId);

    // Run by the registry when registered: onInit.
    void onStart() { onInit(); }
    // The first refresh, not awaited.
    void onInit();
    // Reloads every section for the video tab's current library.
    Q_INVOKABLE void refresh();
    // One section each, for the current refresh (their answers are dropped once a newer one began).
    void loadServerSummary();
    void loadResumeItems();
    void loadRandomItems();
    void loadLatestRow(int index, const CategoryBean &category);

    // Activations: a pick, a latest item (row, column) and a continue-watching entry.
    Q_INVOKABLE void openPick(int row);
    Q_INVOKABLE void openLatestItem(int row, int column);
    Q_INVOKABLE void openResumeItem(int row);

    PageStateBean state() const { return m_state; }
    LatestRowListModel *latestRows() { return &m_latestRows; }
    const QList<ResumeItemBean> &resumeItems() const { return m_resumeItems; }
    QVariantList resumeItemValues() const;
    const ServerInfoBean &serverSummary() const { return m_serverSummary; }
    const QList<VideoBean> &randomPicks() const { return m_randomPicks; }
    QVariantList randomPickValues() const;
    QVariantMap imageHeaders() const;
    QString tag() const { return tagFor(m_libraryId); }
    // Whether a refresh is waiting for answers.
    bool refreshing() const { return m_pending > 0; }

Q_SIGNALS:
    void stateChanged();
    void resumeItemsChanged();
    void serverSummaryChanged();
    void randomPicksChanged();
    void imageHeadersChanged();
    // Every request of a refresh has answered and its final state is set.
    void refreshed();

private:
    void startSummary(quint64 ticket);
    void startResume(quint64 ticket);
    void startRandom(quint64 ticket);
    void startLatest(quint64 ticket, int index, const CategoryBean &category);
    // An answer of refresh `ticket` was applied (or dropped).
    void answered(quint64 ticket);
    void openVideoOrSearch(const VideoBean &video);
    void setState(PageStateBean state);

    Deps m_deps;
    qint64 m_libraryId = 0;
    std::unique_ptr<VideoFacade> m_facade;
    PageStateBean m_state = PageStateBean::loading();
    LatestRowListModel m_latestRows;
    QList<ResumeItemBean> m_resumeItems;
    ServerInfoBean m_serverSummary;
    QList<VideoBean> m_randomPicks;
    // The refresh whose answers count, and how many of its requests are still out.
    quint64 m_ticket = 0;
    int m_pending = 0;
    // The image headers last told to the page.
    QVariantMap m_shownHeaders;
};

// Registers an overview controller for the library under its tag unless one is registered there;
// answers the registered one.
LibraryHomeCtr *registerLibraryHome(ServiceRegistry &registry, LibraryHomeCtr::Deps deps, qint64 libraryId);
