#include "pages_smoke/fakeroutefixtures.h"
#include "pages_smoke/smokerig.h"
#include "support/testregistry.h"

using namespace Qt::StringLiterals;

// The audiobook list (whole, and by genre with its filter sheet) and a book's detail over the
// audiobookshelf fake, each walked, photographed and left with Back.
class AudiobookPagesSmokeTest : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    void listsAndDetail()
    {
        SmokeRig rig;
        AudiobookSmoke books(rig);
        QString error;
        QVERIFY2(books.prepare(&error), qPrintable(error));
        PageWalker walker(rig);
        for (const SmokeVisit &v : books.visits()) {
            // The sheet over the genre's list, where a filter is chosen (its chips take a while
            // to walk: once is enough).
            const bool genre = v.name.endsWith(u" genre"_s);
            walker.checkPage(v.name, v.open, [&] {
                if (genre)
                    walker.checkDialog(books.filterSheet(v.name).name, books.filterSheet(v.name).open);
            });
        }
        QVERIFY2(walker.faults().isEmpty(), qPrintable(walker.report()));
    }
};

// The trend list over the TMDB fake, its key in the credential store, and its filter sheet.
class TrendListSmokeTest : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    void listAndSheet()
    {
        SmokeRig rig;
        TrendSmoke trend(rig);
        QVERIFY(trend.startServer());
        QVERIFY(rig.startToHome());
        QVERIFY(trend.prepare());
        PageWalker walker(rig);
        const SmokeVisit list = trend.visit();
        walker.checkPage(list.name, list.open,
                         [&] { walker.checkDialog(trend.filterSheet().name, trend.filterSheet().open); });
        QVERIFY2(walker.faults().isEmpty(), qPrintable(walker.report()));
    }
};

TEST_CLASS_XVFB_DBUS(AudiobookPagesSmokeTest);
TEST_CLASS_XVFB_DBUS(TrendListSmokeTest);
#include "tst_booksandtrendsmoke.moc"
