#include "pages_smoke/pagewalker.h"
#include "pages_smoke/smokerig.h"
#include "support/testregistry.h"

using namespace Qt::StringLiterals;

// The pages that need nothing stored: the about pages without a file host, and a name no route
// has.
class PagesSmokeBasicTest : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    void pagesWithoutData_data()
    {
        QTest::addColumn<QString>("route");
        QTest::newRow("agree") << u"/agree"_s;
        QTest::newRow("sponsor") << u"/sponsor"_s;
        QTest::newRow("unknown") << u"/noSuchPage"_s;
    }
    void pagesWithoutData()
    {
        QFETCH(QString, route);
        SmokeRig rig;
        QVERIFY(rig.startToHome());
        PageWalker walker(rig);
        walker.checkPage(route, pushRoute(rig, route));
        QVERIFY2(walker.faults().isEmpty(), qPrintable(walker.report()));
    }

    // The walker finds what it looks for: on a page made with one fault of each kind, each is
    // reported, by route, and nothing else.
    void walkerReportsEachFault()
    {
        SmokeRig rig;
        QVERIFY(rig.startToHome());
        rig.usePage(u"/agree"_s, "pages_smoke/walker_probe.qml");
        PageWalker walker(rig);
        // Named apart from the real page, so that its screenshot does not replace the page's.
        QVERIFY(!walker.checkPage(u"/agree probe"_s, pushRoute(rig, u"/agree"_s)));
        const QStringList faults = walker.faults();
        const auto has = [&](const QString &text) {
            return std::any_of(faults.cbegin(), faults.cend(),
                               [&](const QString &f) { return f.startsWith(u"/agree probe: "_s) && f.contains(text); });
        };
        QVERIFY2(has(u"unreachable by arrows: probeUnreached (FocusButton"_s), qPrintable(faults.join(u'\n')));
        QVERIFY2(has(u"shows the translation key \"noData\""_s), qPrintable(faults.join(u'\n')));
        QVERIFY2(has(u"probe warning"_s), qPrintable(faults.join(u'\n')));
        // The trap keeps the arrows from the title bar's Back button too.
        QVERIFY(has(u"unreachable by arrows: backButton"_s));
        QCOMPARE(faults.size(), 4);
    }

    // A control that comes up after the walk passed the controls around it is still walked to.
    void walkerReachesALateControl()
    {
        SmokeRig rig;
        QVERIFY(rig.startToHome());
        rig.usePage(u"/sponsor"_s, "pages_smoke/walker_probe_late.qml");
        PageWalker walker(rig);
        QVERIFY2(walker.checkPage(u"/sponsor late probe"_s, pushRoute(rig, u"/sponsor"_s)),
                 qPrintable(walker.report()));
    }
};

TEST_CLASS_XVFB_DBUS(PagesSmokeBasicTest);
#include "tst_pagessmokebasic.moc"
