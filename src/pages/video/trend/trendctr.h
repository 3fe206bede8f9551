#pragma once

#include "core/util/pagestatebean.h"
#include "pages/video/videolistmodel.h"

#include <QObject>
#include <QVariantList>
#include <QVariantMap>
#include <QtQml/qqmlregistration.h>

#include <array>
#include <functional>
#include <optional>

class ServiceRegistry;
class SettingService;
class TrendSource;

// The trend page of the video tab: eight public movie and TV lists, loaded side by side. There is
// one at a time, registered without tag by its page.
//
// A refresh clears the lists and starts the eight loads; it is MAIN at once and each list fills
// when its answer comes. A refresh begun while an earlier one still waits for answers supersedes
// it: the older answers are dropped, so two refreshes never fill the same lists.
class TrendCtr : public QObject
{
    Q_OBJECT
    QML_ELEMENT
    QML_UNCREATABLE("made by the trend page")
    Q_PROPERTY(PageStateBean state READ state NOTIFY stateChanged)
    // The rows in display order as {titleKey, items (a VideoListModel)}.
    Q_PROPERTY(QVariantList rows READ rowMaps CONSTANT)
    // The first row's videos: the banner shows them.
    Q_PROPERTY(VideoListModel *bannerItems READ bannerItems CONSTANT)
    // While the lists cannot load for want of a setting (the API key): the text that says where to
    // set it; empty otherwise.
    Q_PROPERTY(QString setupHint READ setupHint NOTIFY setupHintChanged)
public:
    enum Row {
        MovieNowPlaying,
        MoviePopular,
        MovieTopRated,
        MovieUpcoming,
        TvAiringToday,
        TvPopular,
        TvTopRated,
        TvOnTheAir,
        RowCount
    };
    Q_ENUM(Row)

    struct Deps
    {
        TrendSource *source = nullptr;
        // Opens a route with its arguments ("/search", "/trend_list").
        std::function<void(const QString &route, const QVariantMap &args)> navigate;
        // Tells when the API key changes: a page that shows the setup hint then loads again.
        SettingService *settings = nullptr;
    };

    explicit TrendCtr(Deps deps, QObject *parent = nullptr);
    ~TrendCtr() override;

    // Run by the registry when registered: onInit on the next turn of the event loop.
    void onStart();
    // The first refresh; runs once.
    Q_INVOKABLE void onInit();
    Q_INVOKABLE void refresh();
    void loadMovieNowPlaying();
    void loadMoviePopular();
    void loadMovieTopRated();
    void loadMovieUpcoming();
    void loadTvAiringToday();
    void loadTvPopular();
    void loadTvTopRated();
    void loadTvOnTheAir();

    // Opens the search for the video at `index` of row `row` (search type "vod").
    Q_INVOKABLE void openItem(int row, int index);
    // "more" of any row: the trend list, which starts on movies.
    Q_INVOKABLE void openTrendList();
    // The hint's button: the settings page, where the key is set.
    Q_INVOKABLE void openSettings();
    QString setupHint() const { return m_setupHint; }

    PageStateBean state() const { return m_state; }
    QVariantList rowMaps() const;
    VideoListModel *bannerItems() { return &m_rows[MovieNowPlaying]; }
    VideoListModel *row(Row r) { return &m_rows[static_cast<size_t>(r)]; }
    static QString titleKey(Row r);
    // How many refreshes have started.
    quint64 generation() const { return m_generation; }

Q_SIGNALS:
    void stateChanged();
    // The answer of `row` was applied (whatever it was); a dropped answer signals nothing.
    void rowLoaded(int row);
    void setupHintChanged();

private:
    using ListTask = QCoro::Task<std::optional<QList<VideoBean>>>;
    // Starts the request of row `r`; its answer fills the row unless a newer refresh began.
    void loadRow(Row r);
    void setState(PageStateBean state);
    void setSetupHint(const QString &hint);

    Deps m_deps;
    PageStateBean m_state = PageStateBean::loading();
    std::array<VideoListModel, RowCount> m_rows;
    quint64 m_generation = 0;
    bool m_started = false;
    QString m_setupHint;
};

// Registers the trend controller unless one is registered; answers the registered one.
TrendCtr *registerTrendCtr(ServiceRegistry &registry, TrendCtr::Deps deps);
