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
};

TEST_CLASS_XVFB_DBUS(PagesSmokeBasicTest);
#include "tst_pagessmokebasic.moc"
