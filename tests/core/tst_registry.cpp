/*
 * Checks how ServiceRegistry owns services, when it calls their hooks and when it deletes them.
 * Services are keyed by type plus an optional tag and are registered either globally or for an
 * owner; releasing the last owner removes the service. The fixture types write their events to a
 * Journal, so comparing its lines shows the order of calls. The Journal is declared before the
 * registry in each test because locals die in reverse order and the service destructors still
 * write to it.
 */
#include "core/registry/serviceregistry.h"
#include "support/testregistry.h"

#include <QTest>

using namespace Qt::StringLiterals;

namespace {

struct Journal
{
    QStringList lines;
};

// Service with both hooks; the registry calls onStart after taking it in and onClose before
// deleting it.
struct Hooked
{
    Hooked(Journal &j, QString n)
        : journal(j)
        , name(std::move(n))
    {
    }
    ~Hooked() { journal.lines << u"delete "_s + name; }
    void onStart() { journal.lines << u"start "_s + name; }
    void onClose() { journal.lines << u"close "_s + name; }
    Journal &journal;
    QString name;
};

// Service without hooks: the registry has to accept it and simply delete it, which leaves one
// line.
struct Other
{
    Other(Journal &j)
        : journal(j)
    {
    }
    ~Other() { journal.lines << u"delete other"_s; }
    Journal &journal;
};

} // namespace

class ServiceRegistryTest : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    void registerKeepsTheFirstAndRunsStartOnce()
    {
        Journal j;
        ServiceRegistry r;
        Hooked *first = r.registerService(std::make_unique<Hooked>(j, u"a"_s));
        Hooked *again = r.registerService(std::make_unique<Hooked>(j, u"b"_s));
        QCOMPARE(again, first);
        QCOMPARE(r.lookup<Hooked>(), first);
        // The rejected b is deleted without ever being started, and a is started just once.
        QCOMPARE(j.lines, (QStringList{u"start a"_s, u"delete b"_s}));
        QVERIFY(!r.lookup<Hooked>(u"tag"_s));
        QVERIFY(!r.lookup<Other>());
    }

    void entryNamesListTypesAndTagsInOrder()
    {
        Journal j;
        ServiceRegistry r;
        r.registerService(std::make_unique<Other>(j));
        const auto owner = r.newOwner();
        r.registerService(std::make_unique<Hooked>(j, u"a"_s), u"3&x1"_s, owner);
        QCOMPARE(r.entryNames(),
                 (QStringList{u"(anonymous namespace)::Other"_s, u"(anonymous namespace)::Hooked#3&x1"_s}));
        r.releaseOwner(owner);
        QCOMPARE(r.entryNames(), (QStringList{u"(anonymous namespace)::Other"_s}));
    }

    void tagsSeparateInstancesAndRemoveCloses()
    {
        Journal j;
        ServiceRegistry r;
        Hooked *x = r.registerService(std::make_unique<Hooked>(j, u"x"_s), u"1&x"_s);
        Hooked *y = r.registerService(std::make_unique<Hooked>(j, u"y"_s), u"1&y"_s);
        QVERIFY(x != y);
        QCOMPARE(r.lookup<Hooked>(u"1&y"_s), y);
        QVERIFY(r.remove<Hooked>(u"1&x"_s));
        QVERIFY(!r.remove<Hooked>(u"1&x"_s));
        QVERIFY(!r.lookup<Hooked>(u"1&x"_s));
        // mid skips the earlier start lines; onClose has to run while the object is still alive.
        QVERIFY(j.lines.mid(j.lines.size() - 2) == (QStringList{u"close x"_s, u"delete x"_s}));
    }

    void destroysInReverseOrder()
    {
        Journal j;
        {
            // The inner scope ends the registry before the journal is compared.
            ServiceRegistry r;
            r.registerService(std::make_unique<Other>(j));
            r.registerService(std::make_unique<Hooked>(j, u"later"_s));
        }
        QCOMPARE(j.lines, (QStringList{u"start later"_s, u"close later"_s, u"delete later"_s, u"delete other"_s}));
    }

    void routeOwnedInstanceLivesUntilTheLastOwnerLeaves()
    {
        Journal j;
        ServiceRegistry r;
        const auto route1 = r.newOwner();
        const auto route2 = r.newOwner();
        Hooked *shared = r.registerService(std::make_unique<Hooked>(j, u"ctr"_s), u"tag"_s, route1);
        // The duplicate is dropped, but route2 becomes a second owner of the shared instance.
        QCOMPARE(r.registerService(std::make_unique<Hooked>(j, u"dup"_s), u"tag"_s, route2), shared);
        r.releaseOwner(route1);
        QCOMPARE(r.lookup<Hooked>(u"tag"_s), shared);
        r.releaseOwner(route2);
        QVERIFY(!r.lookup<Hooked>(u"tag"_s));
        QVERIFY(j.lines.mid(j.lines.size() - 2) == (QStringList{u"close ctr"_s, u"delete ctr"_s}));
    }

    void findOrRegisterMakesOnlyWhenNoneIsThere()
    {
        Journal j;
        ServiceRegistry r;
        int made = 0;
        const auto make = [&](const QString &name) {
            // name is copied into the factory, so the factory does not depend on the caller's
            // string.
            return [&j, &made, name] {
                ++made;
                return std::make_unique<Hooked>(j, name);
            };
        };
        Hooked *first = r.findOrRegister<Hooked>(u"1&x"_s, make(u"x"_s));
        QCOMPARE(r.findOrRegister<Hooked>(u"1&x"_s, make(u"again"_s)), first);
        QCOMPARE(made, 1);
        QCOMPARE(r.lookup<Hooked>(u"1&x"_s), first);
        // Another tag is another instance; one registered by hand is found as it is.
        Hooked *byHand = r.registerService(std::make_unique<Hooked>(j, u"hand"_s), u"1&y"_s);
        QCOMPARE(r.findOrRegister<Hooked>(u"1&y"_s, make(u"y"_s)), byHand);
        QCOMPARE(made, 1);
        // There is no start line for again or y: the factory is not run when the key is already
        // taken.
        QCOMPARE(j.lines, (QStringList{u"start x"_s, u"start hand"_s}));
        // Registered globally: a route's release leaves it.
        const auto route = r.newOwner();
        // A null pointer is enough here, since the tag is already registered and the existing
        // instance is kept.
        r.registerService(std::unique_ptr<Hooked>(), u"1&x"_s, route);
        r.releaseOwner(route);
        QCOMPARE(r.lookup<Hooked>(u"1&x"_s), first);
    }

    void globalInstanceSurvivesRouteRelease()
    {
        Journal j;
        ServiceRegistry r;
        const auto route = r.newOwner();
        Hooked *g = r.registerService(std::make_unique<Hooked>(j, u"g"_s));
        // The null tag addresses the same entry as the untagged call, and a route joining it does
        // not turn a global service into a route-owned one.
        r.registerService(std::make_unique<Hooked>(j, u"dup"_s), QString(), route);
        r.releaseOwner(route);
        QCOMPARE(r.lookup<Hooked>(), g);
    }
};

TEST_CLASS(ServiceRegistryTest);
#include "tst_registry.moc"
