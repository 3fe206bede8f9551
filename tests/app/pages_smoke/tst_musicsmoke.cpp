#include "pages_smoke/fakeroutefixtures.h"
#include "pages_smoke/smokerig.h"
#include "support/testregistry.h"

using namespace Qt::StringLiterals;

// The music lists, details and the play page over a Navidrome library on its fake, opened as
// their openers open them, each walked, photographed and left with Back.
class MusicPagesSmokeTest : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    void listsDetailsAndPlayPage()
    {
        SmokeRig rig;
        MusicSmoke music(rig);
        QVERIFY(music.startServer());
        QVERIFY(rig.startToHome());
        QVERIFY(music.prepare());
        PageWalker walker(rig);
        for (const SmokeVisit &v : music.visits()) {
            const bool artist = v.route == u"/artist_detail"_s;
            walker.checkPage(v.name, v.open, [&] {
                if (!artist)
                    return;
                // The artist's albums: the second tab, checked as it shows.
                QVERIFY(music.showArtistAlbums());
                walker.checkShown(v.name + u" albums"_s);
            });
        }
        // A song of the fake playing: the page with its lyrics, its popovers and its play list
        // sheet.
        const SmokeVisit play = music.playPage();
        walker.checkPage(play.name, play.open, [&] {
            for (const SmokeDialog &d : music.playPageDialogs())
                walker.checkDialog(d.name, d.open);
        });
        QVERIFY2(walker.faults().isEmpty(), qPrintable(walker.report()));
    }
};

TEST_CLASS_XVFB_DBUS(MusicPagesSmokeTest);
#include "tst_musicsmoke.moc"
