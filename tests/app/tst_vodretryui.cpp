#include "embyhomerig.h"
#include "shellrig.h"
#include "pages/home/homectr.h"
#include "pages/home/vod/vodhomectr.h"
#include "support/fakemediabrowserserver.h"
#include "support/logcapture.h"
#include "support/testregistry.h"

using namespace Qt::StringLiterals;

namespace {

// The real shell with an Emby library on its fake, the video tab alone, driven by keys.
struct VodRetryRig : WindowRig
{
    FakeMediaBrowserServer emby{FakeMediaBrowserServer::Flavor::Emby};
    HomeCtr *home = nullptr;
    VodHomeCtr *vod = nullptr;

    bool prepare()
    {
        if (!emby.start())
            return false;
        emby.addUser(u"alice"_s, u"pw"_s, u"u-alice"_s, u"tok-a"_s);
        if (!startAndShow())
            return false;
        HomeSettingBean setting;
        setting.show_trend = false;
        setting.show_live = false;
        setting.show_music = false;
        setting.show_folder = false;
        setting.show_audiobook = false;
        registry.lookup<SettingService>()->saveHomeSetting(setting);
        const auto shown = showSignedInEmbyHome(*this, emby.baseUrl(), u"alice"_s, u"pw"_s, u"Emby 影院"_s);
        if (!shown)
            return false;
        home = shown->home;
        vod = registry.lookup<VodHomeCtr>();
        return vod != nullptr;
    }
    int categoryIndexOf(const QString &id) const
    {
        for (int i = 0; i < vod->categoryList().size(); ++i)
            if (vod->categoryList().at(i).id == id)
                return i;
        return -1;
    }
    int barIndex() const
    {
        QQuickItem *bar = sceneItem(window(), u"vodCategoryBar"_s);
        return bar ? bar->property("currentIndex").toInt() : -1;
    }
};

} // namespace

// The video tab's error view after the server went away and came back with the sessions it had
// handed out forgotten (a restart): the first "重试" by keys shows the data again, on the category
// the user was on; the button is reached by Tab.
class VodRetryUiTest : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    void retryAfterRestartByKeys()
    {
        LogCapture log;
        VodRetryRig rig;
        QVERIFY(rig.prepare());
        QTRY_VERIFY_WITH_TIMEOUT(rig.vod->categoryList().size() > 2, 20000);
        const int movies = rig.categoryIndexOf(u"v-movies"_s);
        QVERIFY(movies > 0);

        // The user walks the category tabs to the movies and opens them.
        QQuickItem *firstTab = nullptr;
        QTRY_VERIFY((firstTab = sceneItem(rig.window(), u"tab0"_s)));
        firstTab->forceActiveFocus();
        QVERIFY(rig.pressUntil(Qt::Key_Right, u"tab"_s + QString::number(movies), movies + 2));
        rig.key(Qt::Key_Return);
        QTRY_COMPARE(rig.barIndex(), movies);
        const int homeTab = rig.home->currentIndex();

        // The server restarts: unavailable while the tab reloads, then back without the sessions.
        rig.emby.setUnavailable(true);
        rig.emby.expireTokens(u"alice"_s, u"tok-after-restart"_s);
        rig.vod->loadLibraries();
        QTRY_COMPARE_WITH_TIMEOUT(rig.vod->state().status, KStatusType::ERROR, 20000);
        QQuickItem *retry = nullptr;
        QTRY_VERIFY((retry = sceneItem(rig.window(), u"retryButton"_s)));
        // The error view takes the focus the vanished tabs had.
        QTRY_COMPARE(rig.focusedObject(), u"retryButton"_s);
        rig.shot(u"vod-error-retry.png"_s);

        // Tab walks away from the button and comes back to it: it is in the Tab chain.
        rig.key(Qt::Key_Tab);
        QVERIFY(rig.focusedObject() != u"retryButton"_s);
        QVERIFY(rig.pressUntil(Qt::Key_Tab, u"retryButton"_s, 30));

        rig.emby.setUnavailable(false);
        rig.emby.server().clearRequests();
        rig.key(Qt::Key_Return);
        QTRY_COMPARE_WITH_TIMEOUT(rig.vod->state().status, KStatusType::MAIN, 20000);
        QTRY_VERIFY_WITH_TIMEOUT(rig.vod->categoryList().size() > 2, 20000);
        // One sign-in, the refused views request sent again, and the user's category again.
        QCOMPARE(rig.emby.signInCount(), 1);
        QCOMPARE(rig.emby.requestsTo(u"/Users/u-alice/Views"_s).size(), 2);
        QTRY_COMPARE(rig.barIndex(), rig.categoryIndexOf(u"v-movies"_s));
        QCOMPARE(rig.home->currentIndex(), homeTab);
        QTRY_VERIFY(rig.focused() && rig.focusInView());
        rig.shot(u"vod-after-retry.png"_s);
        QVERIFY(!log.allText().contains(u"tok-after-restart"_s));
    }
};

TEST_CLASS_XVFB(VodRetryUiTest);

#include "tst_vodretryui.moc"
