#include "core/db/databaseservice.h"
#include "core/i18n/translate.h"
#include "core/settings/settingservice.h"
#include "library/records/librarytype.h"
#include "library/store/libraryrepository.h"
#include "pages/video/detail/videodetailctr.h"
#include "pages/video/videoopener.h"
#include "player/videoplay/videoplayctr.h"
#include "support/testregistry.h"
#include "support/videoplayrig.h"

#include <QJsonArray>
#include <QJsonObject>
#include <QPointer>
#include <QSignalSpy>

using namespace Qt::StringLiterals;

namespace {

// A series of the fake Emby with everything the page shows: logo, facts, people, and a second
// season of five episodes.
QJsonObject detailSeriesItem()
{
    const auto person = [](const QString &id, const QString &name, const QString &type) {
        return QJsonObject{{u"Id"_s, id}, {u"Name"_s, name}, {u"Type"_s, type}, {u"PrimaryImageTag"_s, u"pt-"_s + id}};
    };
    return QJsonObject{{u"Id"_s, u"s9"_s},
                       {u"Name"_s, u"Northern Lights"_s},
                       {u"Type"_s, u"Series"_s},
                       {u"Overview"_s,
                        u"A night crew keeps a lighthouse on a far coast running through one long winter, "
                        u"while the town below slowly learns what the light is really for."_s},
                       {u"PremiereDate"_s, u"2019-03-01T00:00:00.0000000Z"_s},
                       {u"ProductionYear"_s, 2019},
                       {u"ProductionLocations"_s, QJsonArray{u"Norway"_s}},
                       {u"Genres"_s, QJsonArray{u"Drama"_s, u"Mystery"_s}},
                       {u"CommunityRating"_s, 8.1},
                       {u"CriticRating"_s, 92},
                       {u"ImageTags"_s, QJsonObject{{u"Primary"_s, u"p9"_s}, {u"Thumb"_s, u"t9"_s}}},
                       {u"People"_s, QJsonArray{person(u"d1"_s, u"Ada Berg"_s, u"Director"_s),
                                                person(u"a1"_s, u"Ola Nord"_s, u"Actor"_s),
                                                person(u"a2"_s, u"Kari Lund"_s, u"Actor"_s),
                                                person(u"a3"_s, u"Per Vik"_s, u"Actor"_s)}}};
}

QJsonArray detailSeasonEpisodes(int season, int count)
{
    QJsonArray out;
    for (int n = 1; n <= count; ++n) {
        out.append(QJsonObject{{u"Id"_s, u"e%1-%2"_s.arg(season).arg(n)},
                               {u"Name"_s, u"Chapter %1"_s.arg(n)},
                               {u"Type"_s, u"Episode"_s},
                               {u"ParentIndexNumber"_s, season},
                               {u"IndexNumber"_s, n},
                               {u"Overview"_s, u"The crew faces night %1 of season %2."_s.arg(n).arg(season)},
                               {u"PremiereDate"_s, u"2019-03-0%1T00:00:00.0000000Z"_s.arg(n)},
                               {u"ImageTags"_s, QJsonObject{{u"Primary"_s, u"ep%1%2"_s.arg(season).arg(n)}}}});
    }
    return out;
}

// The program signed in to a fake Emby whose series resumes at the second season's fourth
// episode, its media on a loopback nginx; "auto_play" off.
struct DetailRig : VideoPlayRig
{
    QStringList toasts;

    bool prepareDetail(QString *error)
    {
        emby.setServesImages(true);
        emby.setMusicItem(u"s9"_s, detailSeriesItem());
        emby.setEpisodes(u"season-1"_s, detailSeasonEpisodes(1, 3));
        emby.setEpisodes(u"season-2"_s, detailSeasonEpisodes(2, 5));
        emby.setEpisodes(u"season-3"_s, detailSeasonEpisodes(3, 2));
        emby.setNextUp(2, 4, 0);
        if (!prepare(error))
            return false;
        registry.lookup<SettingService>()->saveAutoPlay(false);
        QObject::connect(registry.lookup<ToastService>(), &ToastService::toastRequested, window(),
                         [this](const QString &m) { toasts << m; });
        window()->resize(1280, 720);
        window()->requestActivate();
        return QTest::qWaitForWindowActive(window());
    }

    // Opens the video as a grid card does; answers the detail page once it shows its sections.
    QQuickItem *openDetail(qint64 libraryId, const QString &videoId, VideoOpener::Options options = {})
    {
        auto *opener = registry.lookup<VideoOpener>();
        if (!opener || !QCoro::waitFor(opener->openVideo(libraryId, videoId, std::move(options))))
            return nullptr;
        QQuickItem *page = waitForPage(u"videoDetailPage"_s);
        if (!page || !QTest::qWaitFor([&] { return detailCtr() && detailCtr()->state().status == KStatusType::MAIN; }))
            return nullptr;
        return page;
    }

    VideoDetailCtr *detailCtr() const
    {
        QQuickItem *top = currentPage();
        return top ? qobject_cast<VideoDetailCtr *>(top->property("controller").value<QObject *>()) : nullptr;
    }

    QQuickItem *item(const QString &name) const { return sceneItem(window(), name); }
    void key(int k) { QTest::keyClick(window(), Qt::Key(k)); }
    QString focusedName() const
    {
        QQuickItem *f = window()->activeFocusItem();
        return f ? f->objectName() : QString();
    }
    // Saves the window once the pictures in view have come (or after a while without them).
    void shot(const QString &name)
    {
        (void)QTest::qWaitFor(
            [this] {
                for (QQuickItem *p : sceneItems(window(), QStringLiteral("placeholder")))
                    if (p->isVisible() && p->property("active").toBool()
                        && p->mapToScene(QPointF(0, 0)).y() < window()->height())
                        return false;
                return true;
            },
            8000);
        grabSettled(window()).save(shotPath(name));
    }

    // A local-folder library and a built two-source item of it (file videos carry no pictures).
    VideoBean fileVideo()
    {
        LibraryBean l;
        l.type = LibraryType::Local;
        l.name = u"Films"_s;
        l.url = media.path();
        LibraryRepository repository(*registry.lookup<DatabaseService>(), registry.lookup<SettingService>());
        const LibraryBean saved = QCoro::waitFor(repository.insertLibrary(l)).value();
        VideoBean v;
        v.libraryId = saved.idValue();
        v.id = u"/Shows/Harbour/"_s;
        v.name = u"Harbour"_s;
        v.year = u"null"_s;
        v.language = QString();
        v.area = u"Iceland"_s;
        v.rating = u"7.4"_s;
        v.overview = u"Six short films about one harbour."_s;
        GenreBean genre;
        genre.name = u"Documentary"_s;
        v.genres = QList<GenreBean>{genre};
        QList<VideoGroupBean> groups;
        for (int g = 0; g < 2; ++g) {
            VideoGroupBean group;
            group.name = g == 0 ? u"Season 1"_s : u"Extras"_s;
            for (int n = 1; n <= (g == 0 ? 6 : 2); ++n) {
                VideoPlayBean e;
                e.id = u"/Shows/Harbour/%1-%2.mp4"_s.arg(g).arg(n);
                e.name = u"%1-%2.mp4"_s.arg(g).arg(n);
                group.episodes << e;
            }
            groups << group;
        }
        v.groups = groups;
        v.groupIndex = 0;
        v.playIndex = 2;
        return v;
    }
};

QList<QQuickItem *> visibleItems(QQuickWindow *window, const QString &name)
{
    QList<QQuickItem *> out;
    for (QQuickItem *i : sceneItems(window, name))
        if (i->isVisible())
            out << i;
    return out;
}

// The cards of the episode row in episode order.
QList<QQuickItem *> episodeCards(QQuickWindow *window)
{
    QList<QQuickItem *> cards = visibleItems(window, u"episodeCard"_s);
    std::sort(cards.begin(), cards.end(), [](QQuickItem *a, QQuickItem *b) { return a->x() < b->x(); });
    return cards;
}

int markedCard(QQuickWindow *window)
{
    const QList<QQuickItem *> cards = episodeCards(window);
    for (int i = 0; i < cards.size(); ++i) {
        for (QQuickItem *mark : sceneItems(window, u"currentMark"_s))
            if (mark->isVisible() && cards.at(i)->isAncestorOf(mark))
                return cards.at(i)->property("index").toInt();
    }
    return -1;
}

// Whether the mark `name` shows on the card of episode `index`.
bool cardShows(QQuickWindow *window, int index, const QString &name)
{
    for (QQuickItem *card : episodeCards(window)) {
        if (card->property("index").toInt() != index)
            continue;
        for (QQuickItem *mark : sceneItems(window, name))
            if (mark->isVisible() && card->isAncestorOf(mark))
                return true;
    }
    return false;
}

// Season 2 of the series as a user left it: the first `watched` episodes seen to the end, the
// next one begun (40 %).
QJsonArray watchedSeasonEpisodes(int count, int watched)
{
    QJsonArray out = detailSeasonEpisodes(2, count);
    for (int i = 0; i < out.size(); ++i) {
        QJsonObject e = out.at(i).toObject();
        e.insert(u"RunTimeTicks"_s, 200'000'000LL);
        if (i < watched)
            e.insert(u"UserData"_s, QJsonObject{{u"Played"_s, true}, {u"PlaybackPositionTicks"_s, 0}});
        else if (i == watched)
            e.insert(u"UserData"_s, QJsonObject{{u"Played"_s, false},
                                                {u"PlaybackPositionTicks"_s, 80'000'000LL},
                                                {u"PlayedPercentage"_s, 40.0}});
        out[i] = e;
    }
    return out;
}

} // namespace

// The detail page over the real program and a fake Emby: its header, its sources and episodes,
// the episode dialog, and the road into the player, by keys alone.
class VideoDetailUiTest : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    void headerFollowsTheWindowHeight_data()
    {
        QTest::addColumn<int>("windowHeight");
        QTest::addColumn<int>("headerHeight");
        QTest::newRow("700 high") << 700 << 500;
        QTest::newRow("1000 high") << 1000 << 600;
    }

    void headerFollowsTheWindowHeight()
    {
        QFETCH(int, windowHeight);
        QFETCH(int, headerHeight);
        DetailRig rig;
        QString error;
        QVERIFY2(rig.prepareDetail(&error), qPrintable(error));
        QVERIFY(rig.openDetail(rig.library.idValue(), u"s9"_s));
        rig.window()->resize(1200, windowHeight);
        QTRY_COMPARE(qRound(rig.item(u"videoDetailInfo"_s)->height()), headerHeight);
    }

    void embySeriesOpensOnItsResumeSource()
    {
        DetailRig rig;
        QString error;
        QVERIFY2(rig.prepareDetail(&error), qPrintable(error));
        QVERIFY(rig.openDetail(rig.library.idValue(), u"s9"_s));
        VideoDetailCtr *ctr = rig.detailCtr();
        QCOMPARE(ctr->groupIndex(), 1);
        QCOMPARE(ctr->playIndex(), 3);
        QQuickWindow *w = rig.window();
        // The resume point's source first, its episode marked.
        QTRY_COMPARE(episodeCards(w).size(), 5);
        QCOMPARE(markedCard(w), 3);
        QVERIFY(visibleItems(w, u"episodeChips"_s).isEmpty());
        const QStringList chips{u"2019"_s, u"Norway"_s, u"8.1"_s, u"92"_s, u"Drama"_s, u"Mystery"_s};
        QStringList shown;
        for (QQuickItem *c : visibleItems(w, u"detailChip"_s))
            shown << c->property("chipText").toString();
        QCOMPARE(shown.mid(0, chips.size()), chips);
        QCOMPARE(visibleItems(w, u"personItem"_s).size(), 4);
        rig.shot(u"videodetail_emby_series.png"_s);

        // The first source chip: its episodes, none marked, the row at its start.
        QList<QQuickItem *> sourceChips = visibleItems(w, u"sourceChip"_s);
        std::sort(sourceChips.begin(), sourceChips.end(), [](QQuickItem *a, QQuickItem *b) { return a->x() < b->x(); });
        QCOMPARE(sourceChips.size(), 3);
        QVERIFY(sourceChips.at(1)->property("selected").toBool());
        auto *row = rig.item(u"episodeCards"_s)->findChild<QQuickItem *>(u"sectionList"_s);
        QVERIFY(row);
        row->setProperty("contentX", 200.0);
        sourceChips.at(0)->forceActiveFocus();
        rig.key(Qt::Key_Return);
        QTRY_COMPARE(episodeCards(w).size(), 3);
        QCOMPARE(markedCard(w), -1);
        QCOMPARE(row->property("contentX").toDouble(), row->property("originX").toDouble());
        rig.shot(u"videodetail_emby_source1.png"_s);
        // Further down: the episode texts, the directors and the cast.
        QQuickItem *scroller = rig.item(u"detailScroller"_s);
        scroller->setProperty("contentY", scroller->property("contentHeight").toDouble() - scroller->height());
        rig.shot(u"videodetail_emby_people.png"_s);
    }

    void fileVideoShowsNameChips()
    {
        DetailRig rig;
        QString error;
        QVERIFY2(rig.prepareDetail(&error), qPrintable(error));
        const VideoBean video = rig.fileVideo();
        VideoOpener::Options options;
        options.item = video;
        QVERIFY(rig.openDetail(video.libraryId, video.id, options));
        QQuickWindow *w = rig.window();
        QVERIFY(visibleItems(w, u"episodeCards"_s).isEmpty());
        QTRY_COMPARE(visibleItems(w, u"episodeChip"_s).size(), 6);
        // The current episode is marked on the video's own source.
        QCOMPARE(visibleItems(w, u"episodeChip"_s).at(2)->property("current").toBool(), true);
        // No "null" year, no empty language; no people strips.
        QStringList shown;
        for (QQuickItem *c : visibleItems(w, u"detailChip"_s))
            shown << c->property("chipText").toString();
        QCOMPARE(shown, (QStringList{u"Iceland"_s, u"7.4"_s, u"Documentary"_s}));
        QVERIFY(visibleItems(w, u"personItem"_s).isEmpty());
        QVERIFY(!rig.item(u"detailLogo"_s));
        rig.shot(u"videodetail_file_video.png"_s);
    }

    void viewMoreOpensOnTheSectionsSource()
    {
        DetailRig rig;
        QString error;
        QVERIFY2(rig.prepareDetail(&error), qPrintable(error));
        QVERIFY(rig.openDetail(rig.library.idValue(), u"s9"_s));
        QQuickWindow *w = rig.window();
        QList<QQuickItem *> sourceChips = visibleItems(w, u"sourceChip"_s);
        std::sort(sourceChips.begin(), sourceChips.end(), [](QQuickItem *a, QQuickItem *b) { return a->x() < b->x(); });
        QCOMPARE(sourceChips.size(), 3);
        sourceChips.at(2)->forceActiveFocus();
        rig.key(Qt::Key_Return);
        QTRY_COMPARE(episodeCards(w).size(), 2);
        rig.item(u"episodeViewMore"_s)->forceActiveFocus();
        rig.key(Qt::Key_Return);
        QQuickItem *panel = nullptr;
        QTRY_VERIFY((panel = rig.item(u"episodeListPanel"_s)) != nullptr);
        QCOMPARE(panel->property("selectedSourceIndex").toInt(), 2);
        QCOMPARE(panel->property("selectedEpisodeIndex").toInt(), 3);
        auto *tabs = panel->property("tabBar").value<QQuickItem *>();
        QVERIFY(tabs);
        QTRY_COMPARE(tabs->property("currentIndex").toInt(), 2);
        rig.shot(u"videodetail_episode_dialog.png"_s);
        // Back closes the dialog, not the page.
        rig.key(Qt::Key_Escape);
        QTRY_VERIFY(!rig.item(u"episodeListPanel"_s));
        QCOMPARE(rig.currentPage()->objectName(), u"videoDetailPage"_s);
    }

    // Arrows from the play button to the sources and the episodes, Enter plays the episode in
    // the player, Back comes back to the page with that episode current, Back again leaves.
    void keysOnlyThroughTheSections()
    {
        DetailRig rig;
        QString error;
        QVERIFY2(rig.prepareDetail(&error), qPrintable(error));
        QVERIFY(rig.openDetail(rig.library.idValue(), u"s9"_s));
        QTRY_COMPARE(rig.focusedName(), u"detailPlayButton"_s);
        rig.key(Qt::Key_Left);
        QCOMPARE(rig.focusedName(), u"detailDevelopingButton"_s);
        rig.key(Qt::Key_Return);
        QTRY_COMPARE(rig.toasts.size(), 1);
        // Down from the play row: the selected source's chip, the resume point's.
        rig.key(Qt::Key_Down);
        QCOMPARE(rig.focusedName(), u"sourceChip"_s);
        QCOMPARE(rig.window()->activeFocusItem()->property("index").toInt(), 1);
        rig.key(Qt::Key_Left);
        QCOMPARE(rig.window()->activeFocusItem()->property("index").toInt(), 0);
        rig.key(Qt::Key_Return);
        QTRY_COMPARE(episodeCards(rig.window()).size(), 3);
        rig.key(Qt::Key_Right);
        rig.key(Qt::Key_Return);
        QTRY_COMPARE(episodeCards(rig.window()).size(), 5);
        // Down from the resume point's source: its episode.
        rig.key(Qt::Key_Down);
        QCOMPARE(rig.focusedName(), u"episodeCard"_s);
        QCOMPARE(rig.window()->activeFocusItem()->property("index").toInt(), 3);
        rig.key(Qt::Key_Right);
        QCOMPARE(rig.window()->activeFocusItem()->property("index").toInt(), 4);
        // Down goes on to the people.
        rig.key(Qt::Key_Down);
        QCOMPARE(rig.focusedName(), u"personItem"_s);
        rig.key(Qt::Key_Up);
        QCOMPARE(rig.focusedName(), u"episodeCard"_s);
        const int episode = rig.window()->activeFocusItem()->property("index").toInt();
        rig.key(Qt::Key_Return);
        QVERIFY(rig.waitForPage(u"videoPlayPage"_s));
        VideoPlayCtr *player = rig.shownController();
        QVERIFY(player);
        QCOMPARE(player->sourceIndex(), 1);
        QCOMPARE(player->episodeIndex(), episode);
        rig.key(Qt::Key_Escape);
        QVERIFY(rig.waitForPage(u"videoDetailPage"_s));
        QCOMPARE(rig.detailCtr()->groupIndex(), 1);
        QCOMPARE(rig.detailCtr()->playIndex(), episode);
        rig.key(Qt::Key_Escape);
        QVERIFY(rig.waitForPage(u"homePage"_s));
    }

    // A user who stopped in season 2's fifth episode, a "Specials" season in front: the page
    // opens on season 2 with the fifth episode current and the way down by keys leads to it;
    // the episodes seen show a check, the one begun how far.
    void opensWhereTheUserIsWithProgressMarks()
    {
        DetailRig rig;
        QString error;
        QVERIFY2(rig.prepareDetail(&error), qPrintable(error));
        rig.emby.setSpecialsFirst(true);
        rig.emby.setEpisodes(u"season-2"_s, watchedSeasonEpisodes(6, 4));
        rig.emby.setNextUp(2, 5, 80'000'000LL);
        QVERIFY(rig.openDetail(rig.library.idValue(), u"s9"_s));
        VideoDetailCtr *ctr = rig.detailCtr();
        QCOMPARE(ctr->groupIndex(), 2);
        QCOMPARE(ctr->playIndex(), 4);
        QQuickWindow *w = rig.window();
        QTRY_COMPARE(episodeCards(w).size(), 6);
        QCOMPARE(markedCard(w), 4);
        for (int i = 0; i < 6; ++i) {
            QCOMPARE(cardShows(w, i, u"watchedMark"_s), i < 4);
            QCOMPARE(cardShows(w, i, u"progressMark"_s), i == 4);
        }
        QTRY_COMPARE(rig.focusedName(), u"detailPlayButton"_s);
        rig.key(Qt::Key_Down);
        QCOMPARE(rig.focusedName(), u"sourceChip"_s);
        QCOMPARE(rig.window()->activeFocusItem()->property("index").toInt(), 2);
        QVERIFY(rig.window()->activeFocusItem()->property("selected").toBool());
        rig.key(Qt::Key_Down);
        QCOMPARE(rig.focusedName(), u"episodeCard"_s);
        QCOMPARE(rig.window()->activeFocusItem()->property("index").toInt(), 4);
        rig.shot(u"videodetail_progress_marks.png"_s);
    }

    // Enter on season 2's first episode plays it; the player goes on to the second by itself at
    // the end; Back shows the page with the second episode current, focused and begun, and the
    // first seen.
    void followsThePlayerToItsNextEpisode()
    {
        DetailRig rig;
        QString error;
        QVERIFY2(rig.prepareDetail(&error), qPrintable(error));
        rig.emby.setNextUp(2, 1, 0);
        QVERIFY(rig.openDetail(rig.library.idValue(), u"s9"_s));
        QCOMPARE(rig.detailCtr()->groupIndex(), 1);
        QCOMPARE(rig.detailCtr()->playIndex(), 0);
        QTRY_COMPARE(rig.focusedName(), u"detailPlayButton"_s);
        rig.key(Qt::Key_Down);
        rig.key(Qt::Key_Down);
        QCOMPARE(rig.focusedName(), u"episodeCard"_s);
        QCOMPARE(rig.window()->activeFocusItem()->property("index").toInt(), 0);
        rig.key(Qt::Key_Return);
        QVERIFY(rig.waitForPage(u"videoPlayPage"_s));
        VideoPlayCtr *player = rig.shownController();
        QVERIFY(player);
        QCOMPARE(player->episodeIndex(), 0);
        QTRY_VERIFY_WITH_TIMEOUT(player->player()->value().position() > std::chrono::milliseconds(1000), 30000);
        // Near the end of the 20 s clip: the end moves the player on.
        QCoro::waitFor(player->player()->seekTo(std::chrono::milliseconds(18500)));
        QTRY_COMPARE_WITH_TIMEOUT(player->episodeIndex(), 1, 30000);
        QCOMPARE(player->sourceIndex(), 1);
        QTRY_VERIFY_WITH_TIMEOUT(player->player()->value().position() > std::chrono::milliseconds(1000), 30000);
        rig.key(Qt::Key_Escape);
        QVERIFY(rig.waitForPage(u"videoDetailPage"_s));
        QTRY_COMPARE_WITH_TIMEOUT(rig.detailCtr()->playIndex(), 1, 15000);
        QCOMPARE(rig.detailCtr()->groupIndex(), 1);
        QQuickWindow *w = rig.window();
        QTRY_COMPARE(markedCard(w), 1);
        QTRY_COMPARE(rig.focusedName(), u"episodeCard"_s);
        QTRY_COMPARE(rig.window()->activeFocusItem()->property("index").toInt(), 1);
        QTRY_VERIFY(cardShows(w, 0, u"watchedMark"_s));
        // The player's stop row comes once the player page has gone.
        QTRY_VERIFY_WITH_TIMEOUT(cardShows(w, 1, u"progressMark"_s), 15000);
        QVERIFY(!cardShows(w, 1, u"watchedMark"_s));
        rig.shot(u"videodetail_followed_next_episode.png"_s);
    }

    // A missing library: the page's error view with the library text; once the library is
    // there, the retry button (reached by keys) reads it and the page shows.
    void missingLibraryShowsTheError()
    {
        DetailRig rig;
        QString error;
        QVERIFY2(rig.prepareDetail(&error), qPrintable(error));
        VideoBean gone;
        // The id the next library added gets.
        gone.libraryId = rig.library.idValue() + 1;
        gone.id = u"x"_s;
        gone.name = u"Gone"_s;
        VideoOpener::Options options;
        options.item = gone;
        QVERIFY(QCoro::waitFor(rig.registry.lookup<VideoOpener>()->openVideo(gone.libraryId, gone.id, options)));
        QVERIFY(rig.waitForPage(u"videoDetailPage"_s));
        QTRY_COMPARE(rig.detailCtr()->state().status, KStatusType::ERROR);
        QTRY_VERIFY(rig.item(u"errorText"_s));
        QCOMPARE(rig.item(u"errorText"_s)->property("text").toString(), translate(u"query_library_fail"_s));
        rig.shot(u"videodetail_error.png"_s);

        LibraryBean back = rig.library;
        back.id.reset();
        back.name = u"Back again"_s;
        LibraryRepository repository(*rig.registry.lookup<DatabaseService>(), rig.registry.lookup<SettingService>());
        const auto added = QCoro::waitFor(repository.insertLibrary(back));
        QVERIFY(added.ok());
        QCOMPARE(added.value().idValue(), gone.libraryId);
        for (int n = 0; n < 4 && rig.focusedName() != u"retryButton"_s; ++n)
            rig.key(Qt::Key_Down);
        QCOMPARE(rig.focusedName(), u"retryButton"_s);
        rig.key(Qt::Key_Return);
        QTRY_COMPARE_WITH_TIMEOUT(rig.detailCtr()->state().status, KStatusType::MAIN, 10000);
        QTRY_VERIFY(!rig.item(u"errorText"_s) || !rig.item(u"errorText"_s)->isVisible());
        rig.shot(u"videodetail_after_retry.png"_s);
    }
};

TEST_CLASS_XVFB(VideoDetailUiTest);

#include "tst_videodetailui.moc"
