#include "support/testregistry.h"

#include "core/platform/mpvlibrary.h"
#include "player/mpv/mpvcontroller.h"

#include <QCoroTask>
#include <QTest>

#include <clocale>

// The playback engine's library loads on a thread of its own; whoever needs it first waits.
class MpvLibraryLoadTest : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    void initTestCase() { std::setlocale(LC_NUMERIC, "C"); }

    // The class runs in a process of its own, so the load starts here, not in an earlier test.
    void aPlayerMadeWhileTheLoadRunsWaitsForIt()
    {
        QVERIFY(!MpvLibrary::isLoaded());
        MpvLibrary::startLoading();
        MpvLibrary::startLoading(); // a second start is no second load
        QString error;
        const auto player = MpvController::create({{"ao", "null"}, {"vo", "null"}}, &error);
        QVERIFY2(player, qPrintable(error));
        QVERIFY(MpvLibrary::isLoaded());
        QVERIFY(MpvLibrary::errorString().isEmpty());
    }

    void theStartUpAwaitsTheSameLoad()
    {
        auto loaded = MpvLibrary::whenLoaded();
        QVERIFY(QCoro::waitFor(std::move(loaded)));
        QVERIFY(MpvLibrary::ensureLoaded());
        QVERIFY(MpvLibrary::api().create != nullptr);
    }
};

TEST_CLASS(MpvLibraryLoadTest);
#include "tst_mpvlibraryload.moc"
