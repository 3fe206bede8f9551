#include "musictabrig.h"
#include "music/musicplayerservice.h"
#include "support/logcapture.h"
#include "support/testregistry.h"

#include <QQuickItem>

using namespace Qt::StringLiterals;

class MusicTabUiTest : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    // The rows by keys: Right walks a row and scrolls it, Down goes from section to section with
    // the card in view, Up from the first section reaches the tab strip; Enter plays a card.
    void sectionsByKeys()
    {
        LogCapture log;
        MusicTabRig rig;
        QVERIFY(rig.prepare());
        QVERIFY(arrowFocusTo(rig.window(), u"songGridCell"_s));
        QCOMPARE(rig.focusedSection(), u"shufflePlaySection"_s);
        rig.shot(u"music-tab-top.png"_s);

        QQuickItem *grid = rig.focusedRow();
        QVERIFY(grid);
        for (int n = 0; n < 8; ++n) {
            QVERIFY(keyMovesFocus(rig.window(), Qt::Key_Right));
            QTRY_VERIFY(rig.focusInView());
            QCOMPARE(rig.focusedSection(), u"shufflePlaySection"_s);
        }
        QVERIFY(grid->property("contentX").toReal() > 0);
        rig.shot(u"music-tab-row-walked.png"_s);

        // Down through the sections, each focused card in view.
        QStringList passed{rig.focusedSection()};
        for (int n = 0; n < 40 && rig.focusedSection() != u"songSection"_s; ++n) {
            keyMovesFocus(rig.window(), Qt::Key_Down);
            QTRY_VERIFY(rig.focusInView());
            if (passed.constLast() != rig.focusedSection() && !rig.focusedSection().isEmpty())
                passed << rig.focusedSection();
        }
        QCOMPARE(rig.focusedSection(), u"songSection"_s);
        for (const QString &s : {u"albumSection"_s, u"latestMusicSection"_s})
            QVERIFY2(passed.contains(s), qPrintable(passed.join(u',')));
        rig.shot(u"music-tab-songs.png"_s);
        // The server's summary under the last row: its name and three counts.
        if (!rig.music->serverSummary().serverName.isEmpty()) {
            QQuickItem *list = sceneItem(rig.window(), u"musicHomeList"_s);
            QMetaObject::invokeMethod(list, "flick", Q_ARG(qreal, 0), Q_ARG(qreal, -4000));
            QTRY_VERIFY(!list->property("moving").toBool());
            QCOMPARE(sceneItems(rig.window(), u"countCard"_s).size(), 3);
            rig.shot(u"music-tab-summary.png"_s);
        }

        // The shuffle row kept its place while the focus was away.
        QVERIFY(grid->property("contentX").toReal() > 0);

        // Up through the sections and out of the tab to the home page's bar above it.
        QQuickItem *tab = sceneItem(rig.window(), u"musicHomePage"_s);
        const auto inTab = [&] {
            for (QQuickItem *i = rig.focused(); i; i = i->parentItem())
                if (i == tab)
                    return true;
            return false;
        };
        for (int n = 0; n < 60 && inTab(); ++n) {
            QVERIFY(keyMovesFocus(rig.window(), Qt::Key_Up));
            QTRY_VERIFY(rig.focusInView());
        }
        QVERIFY(!inTab());
        QCOMPARE(rig.focusedSection(), QString());
        rig.shot(u"music-tab-strip.png"_s);

        // Down back into the shuffle row; Enter on a card plays that song and opens the play page.
        QVERIFY(rig.pressUntil(Qt::Key_Down, u"songGridCell"_s, 4));
        QCOMPARE(rig.focusedSection(), u"shufflePlaySection"_s);
        const QString name = rig.focusedName();
        rig.key(Qt::Key_Return);
        auto *player = rig.registry.lookup<MusicPlayerService>();
        QTRY_VERIFY_WITH_TIMEOUT(player->hasCurrentMusic(), 10000);
        QCOMPARE(player->currentMusic()->nameText(), name);
        QTRY_COMPARE_WITH_TIMEOUT(rig.router()->currentRoute(), u"/music_play"_s, 10000);
        rig.key(Qt::Key_Escape);
        QVERIFY(rig.waitForPage(u"homePage"_s));
        QVERIFY(!log.contains(u"TypeError"_s) && !log.contains(u"ReferenceError"_s));
        QVERIFY2(!log.contains(u".qml:"_s), qPrintable(log.allText()));
    }

    // The play pill of the song row plays that row from its first song.
    void playPillPlaysTheRow()
    {
        MusicTabRig rig;
        QVERIFY(rig.prepare());
        QQuickItem *section = sceneItem(rig.window(), u"songSection"_s);
        QVERIFY(section);
        QQuickItem *pill = nullptr;
        for (QQuickItem *p : sceneItems(rig.window(), u"playPill"_s))
            for (QQuickItem *i = p; i; i = i->parentItem())
                if (i == section)
                    pill = p;
        QVERIFY(pill);
        QVERIFY(arrowFocusTo(rig.window(), u"songGridCell"_s));
        pill->forceActiveFocus();
        rig.key(Qt::Key_Return);
        auto *player = rig.registry.lookup<MusicPlayerService>();
        QTRY_VERIFY_WITH_TIMEOUT(player->hasCurrentMusic(), 10000);
        QCOMPARE(player->playListModel().count(), rig.music->songs()->count());
        QCOMPARE(player->currentMusic()->id, rig.music->songs()->at(0).id);
        QTRY_COMPARE_WITH_TIMEOUT(rig.router()->currentRoute(), u"/music_play"_s, 10000);

        // Back on the tab: the music bar at its foot across the full width shows the song, and
        // its play-list button, reached by keys, opens the drawer over the tab. The drawer marks
        // the song playing, and Back closes it without leaving the home page.
        rig.key(Qt::Key_Escape);
        QVERIFY(rig.waitForPage(u"homePage"_s));
        QQuickItem *tab = sceneItem(rig.window(), u"musicHomePage"_s);
        QVERIFY(tab);
        QQuickItem *bar = sceneItem(rig.window(), u"musicMiniPlayer"_s);
        QVERIFY(bar && bar->isVisible());
        const QRectF barBox = bar->mapRectToItem(tab, QRectF(0, 0, bar->width(), bar->height()));
        QCOMPARE(barBox.bottom(), tab->height());
        QCOMPARE(barBox.width(), tab->width());
        QQuickItem *songLine = sceneItem(rig.window(), u"miniMusicSongLine"_s);
        QVERIFY(songLine);
        QTRY_VERIFY(songLine->property("text").toString().startsWith(player->currentMusic()->nameText()));
        QVERIFY(arrowFocusTo(rig.window(), u"miniMusicPlayListButton"_s, 60));
        rig.shot(u"music-tab-bar.png"_s);
        rig.key(Qt::Key_Return);
        QObject *drawer = tab->property("playListDrawer").value<QObject *>();
        QVERIFY(drawer);
        QTRY_VERIFY(drawer->property("opened").toBool());
        QTRY_VERIFY(sceneItem(rig.window(), u"musicPlayListSheet"_s));
        rig.shot(u"music-tab-play-list.png"_s);
        rig.key(Qt::Key_Escape);
        QTRY_VERIFY(!drawer->property("visible").toBool());
        QCOMPARE(rig.router()->currentRoute(), u"/home"_s);
        QTRY_COMPARE(rig.focusedObject(), u"miniMusicPlayListButton"_s);
    }
};

TEST_CLASS_XVFB(MusicTabUiTest);

#include "tst_musictabui.moc"
