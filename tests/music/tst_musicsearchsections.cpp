/*
 * Loads a scaffold page with lists of artists, albums and songs and checks which sections appear
 * and what a key press on their items reports. open() builds the window from three counts, where
 * -1 leaves a list out and 0 passes an empty one. The tests then read the sections through window
 * properties, find single items by object name with collect(), and read back the page's "told"
 * list, which gathers the activations in order.
 */
#include "support/settledgrab.h"
#include "support/testregistry.h"

#include <QQmlComponent>
#include <QQmlEngine>
#include <QQuickItem>
#include <QQuickWindow>
#include <QTest>

#include <memory>

using namespace Qt::StringLiterals;

namespace {

// Ids and names are the prefix plus the position: "al" with n = 2 gives al0 and al1. Artists,
// albums and songs share this one shape.
QVariantList cards(const QString &prefix, int n)
{
    QVariantList out;
    for (int i = 0; i < n; ++i)
        out << QVariantMap{{u"id"_s, prefix + QString::number(i)},
                           {u"name"_s, prefix + QString::number(i)},
                           {u"artistNames"_s, u"A/B"_s},
                           {u"durationText"_s, u"03:20"_s}};
    return out;
}

// The visible items named `name` under `root`, in scene order.
void collect(QQuickItem *root, const QString &name, QList<QQuickItem *> &out)
{
    for (QQuickItem *child : root->childItems()) {
        // Leaving a hidden item also leaves everything beneath it, since its children cannot be
        // seen either.
        if (!child->isVisible())
            continue;
        // A match is added before its own children are searched, so the position in the list
        // follows the order of the tree.
        if (child->objectName() == name)
            out << child;
        collect(child, name, out);
    }
}

// A list of `n` cards, absent for -1.
QVariant listOf(const QString &prefix, int n)
{
    // An absent list is an invalid QVariant, which is a different input from the empty list that 0
    // gives; both have to hide the section.
    return n < 0 ? QVariant() : QVariant(cards(prefix, n));
}

} // namespace

// Which of the three sections show for an answer, and what their items and play button tell.
class MusicSearchSectionsTest : public QObject
{
    Q_OBJECT
    QQmlEngine engine;

    // Returns null when the page does not load or its window does not become active, so callers
    // verify the result first. The window must be destroyed before the engine, which holds here
    // because the engine belongs to the test class.
    std::unique_ptr<QQuickWindow> open(int artists, int albums, int songs)
    {
        engine.addImportPath(u"qrc:/"_s);
        QQmlComponent component(&engine, QUrl::fromLocalFile(QStringLiteral(TESTS_SOURCE_DIR
                                                                            "/qml/SearchSectionsScaffold.qml")));
        // Initial properties are set before the page's bindings are first completed, so the
        // sections never start out without their lists.
        QObject *made = component.createWithInitialProperties({{u"artists"_s, listOf(u"ar"_s, artists)},
                                                               {u"albums"_s, listOf(u"al"_s, albums)},
                                                               {u"songs"_s, listOf(u"s"_s, songs)}});
        std::unique_ptr<QQuickWindow> window(qobject_cast<QQuickWindow *>(made));
        if (!window) {
            qWarning() << component.errorString();
            // The object may exist without being a window; then nobody else owns it. Deleting null
            // is harmless when creation failed altogether.
            delete made;
            return nullptr;
        }
        // Key presses reach the focused item only in an active window.
        window->requestActivate();
        if (!QTest::qWaitForWindowActive(window.get()))
            return nullptr;
        return window;
    }
    static QQuickItem *section(QQuickWindow *w, const char *name) { return w->property(name).value<QQuickItem *>(); }

private Q_SLOTS:
    void sectionsShown_data()
    {
        QTest::addColumn<int>("artists");
        QTest::addColumn<int>("albums");
        QTest::addColumn<int>("songs");
        // In the order artists, albums, songs, matching the names array in the test.
        QTest::addColumn<QList<bool>>("shown");
        QTest::newRow("songs only") << -1 << -1 << 2 << QList<bool>{false, false, true};
        QTest::newRow("empty artists, absent albums") << 0 << -1 << 3 << QList<bool>{false, false, true};
        QTest::newRow("all three") << 2 << 1 << 1 << QList<bool>{true, true, true};
        QTest::newRow("nothing") << 0 << 0 << 0 << QList<bool>{false, false, false};
    }
    void sectionsShown()
    {
        QFETCH(int, artists);
        QFETCH(int, albums);
        QFETCH(int, songs);
        QFETCH(QList<bool>, shown);
        auto w = open(artists, albums, songs);
        QVERIFY(w);
        const char *names[] = {"artistSection", "albumSection", "songSection"};
        for (int i = 0; i < 3; ++i) {
            QQuickItem *s = section(w.get(), names[i]);
            QCOMPARE(s->isVisible(), shown.at(i));
            // A hidden section takes no space.
            if (!shown.at(i))
                QCOMPARE(s->height(), 0.0);
        }
    }

    // Enter on the cards and the rows tells their index; the play button tells "play".
    void itemsByKeys()
    {
        auto w = open(2, 2, 3);
        QVERIFY(w);
        // Focuses the nth visible item of that name, counted from 0. It gives false when there are
        // too few, for example none found and nth 0.
        const auto focusNamed = [&](const QString &name, int nth) {
            QList<QQuickItem *> found;
            collect(w->contentItem(), name, found);
            if (found.size() <= nth)
                return false;
            found.at(nth)->forceActiveFocus();
            return true;
        };
        // Polls because the cards may not exist right after loading; the poll that succeeds has
        // already set the focus.
        QVERIFY(QTest::qWaitFor([&] { return focusNamed(u"artistCard"_s, 0); }));
        QTest::keyClick(w.get(), Qt::Key_Right);
        QTest::keyClick(w.get(), Qt::Key_Return);
        QVERIFY(focusNamed(u"albumCard"_s, 0));
        QTest::keyClick(w.get(), Qt::Key_Return);
        QVERIFY(focusNamed(u"songRow"_s, 0));
        // From row 0 to row 1, which is why the answer below is "song 1".
        QTest::keyClick(w.get(), Qt::Key_Down);
        QTest::keyClick(w.get(), Qt::Key_Return);
        QVERIFY(focusNamed(u"playPill"_s, 0));
        QTest::keyClick(w.get(), Qt::Key_Return);
        grabSettled(w.get()).save(u"music-search-sections.png"_s);
        // Compares the whole list, so a missing, doubled or misplaced activation fails too.
        QCOMPARE(w->property("told").toStringList(),
                 (QStringList{u"artist 1"_s, u"album 0"_s, u"song 1"_s, u"play"_s}));
    }
};

TEST_CLASS_XVFB(MusicSearchSectionsTest);

#include "tst_musicsearchsections.moc"
