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
    void listsAndDetails()
    {
        SmokeRig rig;
        MusicSmoke music(rig);
        QVERIFY(music.startServer());
        QVERIFY(rig.startToHome());
        QVERIFY(music.prepare());
        PageWalker walker(rig);
        for (const SmokeVisit &v : music.visits())
            walker.checkPage(v.name, v.open);
        QVERIFY2(walker.faults().isEmpty(), qPrintable(walker.report()));
    }

    // A song of the fake playing: the page with its lyrics, and its play list sheet.
    void playPage()
    {
        SmokeRig rig;
        MusicSmoke music(rig);
        QVERIFY(music.startServer());
        QVERIFY(rig.startToHome());
        QVERIFY(music.prepare());
        PageWalker walker(rig);
        const SmokeVisit play = music.playPage();
        walker.checkPage(play.name, play.open, [&] {
            const SmokeDialog sheet = music.playListSheet();
            walker.checkDialog(sheet.name, sheet.open);
        });
        QVERIFY2(walker.faults().isEmpty(), qPrintable(walker.report()));
    }
};

TEST_CLASS_XVFB_DBUS(MusicPagesSmokeTest);
#include "tst_musicsmoke.moc"
