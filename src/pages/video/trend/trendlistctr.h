#pragma once

#include "core/util/optionbean.h"
#include "core/util/pagestatebean.h"
#include "pages/video/videolistmodel.h"

#include <QObject>
#include <QVariantList>
#include <QVariantMap>
#include <QtQml/qqmlregistration.h>

#include <functional>
#include <optional>

class ServiceRegistry;
class TrendSource;

// The trend list ("/trend_list"): one discover query narrowed by kind, genre and region, loaded
// page by page. A refresh asks page 1, a load-more the page after the last one that answered.
//
// One request runs at a time: a refresh, load-more or genre or region choice arriving meanwhile is
// dropped. A kind change resets genre and region to "all" at once; when a request runs then, the
// list reloads for the new kind as soon as it ends (its answer, of the old kind, is dropped), so a
// later load-more never appends pages of another kind.
class TrendListCtr : public QObject
{
    Q_OBJECT
    QML_ELEMENT
    QML_UNCREATABLE("made by the route of the trend list")
    Q_PROPERTY(PageStateBean state READ state NOTIFY stateChanged)
    Q_PROPERTY(bool loading READ loading NOTIFY loadingChanged)
    Q_PROPERTY(bool atEnd READ atEnd NOTIFY atEndChanged)
    // {value, label} maps.
    Q_PROPERTY(QVariantList kinds READ kindMaps CONSTANT)
    Q_PROPERTY(int kindIndex READ kindIndex NOTIFY kindIndexChanged)
    Q_PROPERTY(QVariantList genres READ genreMaps NOTIFY genresChanged)
    Q_PROPERTY(int genreIndex READ genreIndex NOTIFY genreIndexChanged)
    Q_PROPERTY(QVariantList regions READ regionMaps NOTIFY regionsChanged)
    Q_PROPERTY(int regionIndex READ regionIndex NOTIFY regionIndexChanged)
    Q_PROPERTY(VideoListModel *results READ results CONSTANT)
public:
    struct Deps
    {
        TrendSource *source = nullptr;
        // Opens a route with its arguments ("/search").
        std::function<void(const QString &route, const QVariantMap &args)> navigate;
    };

    explicit TrendListCtr(Deps deps, QObject *parent = nullptr);
    ~TrendListCtr() override;

    // Run by the registry when registered: onInit on the next turn of the event loop.
    void onStart();
    // The first load: movies, with every genre and region. Runs once.
    Q_INVOKABLE void onInit();
    // Chooses kind `kind`, reloads its genres, resets genre and region to "all" and reloads.
    Q_INVOKABLE void selectType(int kind);
    // Stores the indexes given (the others stay) and asks a page: the first when `refresh`, else
    // the next. Nothing happens while a request runs.
    void queryList(std::optional<int> kind = std::nullopt, std::optional<int> genre = std::nullopt,
                   std::optional<int> region = std::nullopt, bool refresh = false);
    Q_INVOKABLE void refreshList() { queryList(std::nullopt, std::nullopt, std::nullopt, true); }
    Q_INVOKABLE void loadMore() { queryList(); }
    Q_INVOKABLE void selectGenre(int genre) { queryList(std::nullopt, genre, std::nullopt, true); }
    Q_INVOKABLE void selectRegion(int region) { queryList(std::nullopt, std::nullopt, region, true); }
    // Opens the search for result `index` with its name.
    Q_INVOKABLE void openItem(int index);

    PageStateBean state() const { return m_state; }
    bool loading() const { return m_loading; }
    bool atEnd() const { return m_atEnd; }
    const QList<OptionBean> &kinds() const { return m_kinds; }
    const QList<OptionBean> &genres() const { return m_genres; }
    const QList<OptionBean> &regions() const { return m_regions; }
    int kindIndex() const { return m_kindIndex; }
    int genreIndex() const { return m_genreIndex; }
    int regionIndex() const { return m_regionIndex; }
    VideoListModel *results() { return &m_results; }
    QVariantList kindMaps() const { return optionMaps(m_kinds); }
    QVariantList genreMaps() const { return optionMaps(m_genres); }
    QVariantList regionMaps() const { return optionMaps(m_regions); }
    // The page of the last answer that held results (0 before any).
    int page() const { return m_page; }

Q_SIGNALS:
    void stateChanged();
    void loadingChanged();
    void atEndChanged();
    void kindIndexChanged();
    void genresChanged();
    void genreIndexChanged();
    void regionsChanged();
    void regionIndexChanged();
    // The genres of a kind choice were applied.
    void genresLoaded();
    // A discover answer was applied (or dropped for a newer kind).
    void listLoaded();

private:
    static QVariantList optionMaps(const QList<OptionBean> &options);
    static QString valueAt(const QList<OptionBean> &options, int index);
    void setState(PageStateBean state);
    void setLoading(bool loading);
    void setAtEnd(bool atEnd);
    void setIndex(int &field, int value, void (TrendListCtr::*changed)());
    OptionBean allOption() const;

    Deps m_deps;
    PageStateBean m_state = PageStateBean::loading();
    bool m_loading = false;
    bool m_atEnd = false;
    QList<OptionBean> m_kinds;
    QList<OptionBean> m_genres;
    QList<OptionBean> m_regions;
    int m_kindIndex = 0;
    int m_genreIndex = 0;
    int m_regionIndex = 0;
    VideoListModel m_results;
    int m_page = 0;
    // Counts kind choices: a genre answer of an older choice is dropped.
    quint64 m_kindTicket = 0;
    // A kind was chosen while a request ran: drop its answer and reload.
    bool m_reloadForKind = false;
    bool m_started = false;
};

// Registers a trend list controller with `owner` (the route); answers it.
TrendListCtr *registerTrendListCtr(ServiceRegistry &registry, TrendListCtr::Deps deps, quint64 owner);
