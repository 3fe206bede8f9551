/*
 * Checks how SettingService reads, normalises and saves its values, each test under a TempXdg made
 * before the service. The usual path is raw values put into the service's own store with storeRaw,
 * or a save through one service, followed by the getters of the same or of a second service. Where
 * two services follow each other on one TempXdg, the second can draw on what the first left
 * behind, not on its members. Getters such as getPlayerType() are told apart from accessors such
 * as playerType(), which give the value last loaded. LogCapture joins in where bad input must also
 * leave a log line.
 */
#include "core/log/applogger.h"
#include "core/platform/appdirs.h"
#include "core/settings/settingservice.h"
#include "support/logcapture.h"
#include "support/tempxdg.h"
#include "support/testregistry.h"

#include <QCoroTask>
#include <QFile>
#include <QSignalSpy>
#include <QTest>

#include <atomic>

using namespace Qt::StringLiterals;

namespace {

// Writes raw values the way an earlier run (or a damaged file) left them.
void storeRaw(SettingService &s, const QMap<QString, QVariant> &values)
{
    // The loop uses iterators because a range-for over a QMap yields the values without their
    // keys, and both are needed here.
    for (auto it = values.begin(); it != values.end(); ++it)
        s.store()->setValue(it.key(), it.value());
    // Brings the values to the file at once, so that a service opened later on the same directory
    // finds them, as tvForceAppliesAfterThePlayerTypeIsRead needs.
    s.store()->sync();
}

} // namespace

// Qt Test calls each private slot as a test. A slot named x_data() fills a table first, and x()
// then runs once per row and fetches the columns by name. Every test builds its own directory and
// service, so a new test must not count on values another one saved.
class SettingsTest : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    // A recognised upper-case name stays as it is, on a TV too. Absent, empty or differently cased
    // text falls back, and the fallback depends on the TV mode: "mpv" gives "MPV" without a TV but
    // "AV" on one, which shows that "mpv" is not simply put into upper case.
    void playerTypeRules_data()
    {
        QTest::addColumn<QVariant>("stored");
        QTest::addColumn<bool>("tv");
        QTest::addColumn<QString>("expected");
        // An invalid QVariant marks a key that was never stored, which is a different case from
        // the empty text below.
        QTest::newRow("absent") << QVariant() << false << u"MPV"_s;
        QTest::newRow("EXO stays") << QVariant(u"EXO"_s) << false << u"EXO"_s;
        QTest::newRow("MDK stays on a TV") << QVariant(u"MDK"_s) << true << u"MDK"_s;
        QTest::newRow("empty") << QVariant(u""_s) << false << u"MPV"_s;
        QTest::newRow("lower case") << QVariant(u"mpv"_s) << false << u"MPV"_s;
        QTest::newRow("lower case on a TV") << QVariant(u"mpv"_s) << true << u"AV"_s;
    }
    void playerTypeRules()
    {
        QFETCH(QVariant, stored);
        QFETCH(bool, tv);
        QFETCH(QString, expected);
        TempXdg xdg;
        SettingService s;
        // Leaves the key out of the store altogether for the absent row, instead of storing an
        // invalid value under it.
        if (stored.isValid())
            storeRaw(s, {{u"player_type"_s, stored}});
        // The mode has to be set before the getter runs, as the fallback is chosen at the moment
        // of reading.
        s.setTvMode(tv);
        // The getter goes first because it also refreshes what playerType() returns.
        QCOMPARE(s.getPlayerType(), expected);
        QCOMPARE(s.playerType(), expected);
        // The normalised value is not written back.
        QCOMPARE(s.store()->value(u"player_type"_s), stored);
    }

    // Pins the order inside init(): the player type is read while TV mode is still off, so the
    // unknown "vlc" becomes "MPV", and only then does is_tv_force switch the mode on.
    void tvForceAppliesAfterThePlayerTypeIsRead()
    {
        // Declared outside the inner block so that the directory outlives the first service and
        // the second one reads the same file.
        TempXdg xdg;
        {
            SettingService s;
            storeRaw(s, {{u"player_type"_s, u"vlc"_s}, {u"is_tv_force"_s, true}});
        }
        SettingService s;
        QCoro::waitFor(s.init());
        QVERIFY(s.isTvMode());
        // Switching the mode does not touch the loaded value. It stays "MPV" until getPlayerType()
        // evaluates the stored text again, now with TV mode on, and leaves "AV" behind for the
        // accessor.
        QCOMPARE(s.playerType(), u"MPV"_s);
        QCOMPARE(s.getPlayerType(), u"AV"_s);
        QCOMPARE(s.playerType(), u"AV"_s);
    }

    // The volume is held within 0 to 100: 150 comes back as 100, -3 as 0, and 42.5 passes
    // unchanged with its fraction.
    void volumeIsClamped_data()
    {
        QTest::addColumn<double>("saved");
        QTest::addColumn<double>("expected");
        QTest::newRow("above") << 150.0 << 100.0;
        QTest::newRow("below") << -3.0 << 0.0;
        QTest::newRow("inside") << 42.5 << 42.5;
    }
    void volumeIsClamped()
    {
        QFETCH(double, saved);
        QFETCH(double, expected);
        TempXdg xdg;
        {
            SettingService s;
            // Nothing is stored yet in the fresh directory, so this is the default.
            QCOMPARE(s.getVolume(), 100.0);
            s.saveVolume(saved);
            // The limit already shows in the running service. The reopened one below must agree,
            // so the range also holds across a restart.
            QCOMPARE(s.volume(), expected);
        }
        SettingService reopened;
        QCOMPARE(reopened.getVolume(), expected);
    }

    // The bound of the decoded covers in memory: a stored number of MiB above 0, else the default.
    void imageMemoryCache_data()
    {
        QTest::addColumn<QVariant>("stored");
        QTest::addColumn<int>("expected");
        QTest::newRow("absent") << QVariant() << kImageCacheDefaultMib;
        // The number is stored as text and has to be converted: "200" gives 200.
        QTest::newRow("set") << QVariant(u"200"_s) << 200;
        // Zero does not switch the cache off. It counts as unusable, like a negative number or a
        // word, and gives the default.
        QTest::newRow("zero") << QVariant(u"0"_s) << kImageCacheDefaultMib;
        QTest::newRow("negative") << QVariant(u"-5"_s) << kImageCacheDefaultMib;
        QTest::newRow("not a number") << QVariant(u"lots"_s) << kImageCacheDefaultMib;
    }
    void imageMemoryCache()
    {
        QFETCH(QVariant, stored);
        QFETCH(int, expected);
        TempXdg xdg;
        SettingService s;
        if (stored.isValid())
            storeRaw(s, {{u"image_memory_cache_mib"_s, stored}});
        QCOMPARE(s.getImageMemoryCacheMib(), expected);
    }

    // Saves one value of many kinds, drops the service and reads everything back through a second
    // one. Values that were not saved must come back as defaults, and two of the stored texts are
    // compared literally.
    void roundTripsThroughAFreshConfigDirectory()
    {
        TempXdg xdg;
        VideoPlayerSettingBean video;
        video.speed = 1.5;
        video.jumpStart = 90;
        video.danMu->hide = true;
        HomeSettingBean home;
        home.show_history = true;
        home.show_live = false;
        {
            // The block ends the first service before the second starts, so nothing can be
            // answered from the first one's memory.
            SettingService s;
            s.saveAppLanguage(u"en_US"_s);
            s.saveTeenMode(true);
            s.saveLibraryVodChoose(7);
            s.saveWindowWidth(1024.5);
            s.saveThemeModel({1});
            s.saveHomeSetting(home);
            s.saveVideoPlayerSetting(video);
            s.saveMusicPlayerSetting({1.25, 2});
            // The comma inside one entry checks that the text is not split on the way back: the
            // list must return as the single entry "b, c", not as two. The empty list in the
            // middle must not shift the third one out of its place.
            s.saveSearchHistory({{u"a"_s}, {}, {u"b, c"_s}});
            s.saveDanMuApiList({{u"弹幕"_s, u"https://dm.example"_s, 1}});
            s.saveCmsParseApiList({{u"p"_s, u"https://parse.example/?url="_s, u"UA, with comma"_s}});
        }
        SettingService s;
        // Awaited before the getters run, as a normal start would have loaded the settings by
        // then.
        QCoro::waitFor(s.init());
        QCOMPARE(s.getAppLanguage(), u"en_US"_s);
        QVERIFY(s.getTeenMode());
        QCOMPARE(s.getLibraryVodChoose(), 7);
        // Never saved above, so this shows the default and also that the neighbouring vod choice
        // of 7 does not leak into it. getWindowHeight() does the same beside the saved width.
        QCOMPARE(s.getLibraryMusicChoose(), 0);
        QCOMPARE(s.getWindowWidth(), 1024.5);
        QCOMPARE(s.getWindowHeight(), 0.0);
        QCOMPARE(s.getThemeModel().themeMode, 1);
        QCOMPARE(s.getHomeSetting(), home);
        QCOMPARE(s.getVideoPlayerSetting(), video);
        QCOMPARE(s.getMusicPlayerSetting(), (MusicPlayerSettingBean{1.25, 2}));
        QCOMPARE(s.getSearchHistory().music, QStringList{u"b, c"_s});
        QCOMPARE(s.getDanMuApiList(), (QList<DanMuApiBean>{{u"弹幕"_s, u"https://dm.example"_s, 1}}));
        // value(0) gives a default entry when the list is empty, so a lost list fails the
        // comparison instead of reading out of range.
        QCOMPARE(s.getCmsParseApiList().value(0).userAgent, u"UA, with comma"_s);
        // Stored forms that peers and older versions read.
        QCOMPARE(s.store()->value(u"danmu_apis"_s).toString(),
                 u"[{\"name\":\"弹幕\",\"url\":\"https://dm.example\",\"type\":1}]"_s);
        // Compared as text, so the names and the order of the keys are part of the format.
        // show_live and show_history were assigned above; the other six keys carry the defaults,
        // four true and two false.
        QCOMPARE(s.store()->value(u"home_setting"_s).toString(),
                 u"{\"show_trend\":true,\"show_vod\":true,\"show_live\":false,\"show_folder\":true,"
                 "\"show_music\":true,\"show_history\":true,\"show_library\":false,\"show_audiobook\":false}"_s);
    }

    // Mode 2 is the default and covers an absent key, an object without a mode and text that is
    // not JSON. A mode of another JSON type is converted: the text "1" and the boolean true both
    // give 1.
    void themeModel_data()
    {
        QTest::addColumn<QVariant>("stored");
        QTest::addColumn<int>("expected");
        QTest::newRow("absent is dark") << QVariant() << 2;
        QTest::newRow("number as text") << QVariant(u"{\"themeMode\":\"1\"}"_s) << 1;
        QTest::newRow("boolean") << QVariant(u"{\"themeMode\":true}"_s) << 1;
        QTest::newRow("no mode") << QVariant(u"{}"_s) << 2;
        QTest::newRow("not JSON") << QVariant(u"dark please"_s) << 2;
    }
    void themeModel()
    {
        QFETCH(QVariant, stored);
        QFETCH(int, expected);
        TempXdg xdg;
        SettingService s;
        if (stored.isValid())
            storeRaw(s, {{u"theme_model"_s, stored}});
        QCOMPARE(s.getThemeModel().themeMode, expected);
    }

    // One damaged value reads the key's default and is logged; nothing else is lost.
    void damagedValuesReadTheirDefaults()
    {
        TempXdg xdg;
        // Started before the service exists, so that messages from init() are caught as well.
        LogCapture log;
        SettingService s;
        // Each value is damaged in its own way: an array or a bare number where an object belongs,
        // words for a boolean and a number, and JSON that breaks off. auto_play is the one good
        // value and shows that its neighbours do not drag it down.
        storeRaw(s, {{u"home_setting"_s, u"[]"_s},
                     {u"is_hardware"_s, u"maybe"_s},
                     {u"volume"_s, u"loud"_s},
                     {u"video_player_setting"_s, u"{broken"_s},
                     {u"music_player_setting"_s, u"7"_s},
                     {u"auto_play"_s, true}});
        QCoro::waitFor(s.init());
        QCOMPARE(s.getHomeSetting(), HomeSettingBean{});
        // The record that replaces the damaged one must still leave at least two tabs to show.
        QVERIFY(s.getHomeSetting().visibleTabCount() >= 2);
        // "maybe" is not taken for false; hardware use falls back to its default, which is on.
        QVERIFY(s.isHardware());
        QCOMPARE(s.volume(), 100.0);
        QCOMPARE(s.getVideoPlayerSetting(), VideoPlayerSettingBean{});
        QCOMPARE(s.getMusicPlayerSetting(), MusicPlayerSettingBean{});
        QVERIFY(s.getAutoPlay());
        // At least one and not exactly one, because the key is read several times in this test and
        // each read may log again.
        QVERIFY(log.count(u"设置值无效 => home_setting"_s) >= 1);
        QVERIFY(log.count(u"设置值无效 => is_hardware"_s) >= 1);

        // Here the object itself parses and just one field has the wrong type; the result is still
        // the default record.
        storeRaw(s, {{u"home_setting"_s, u"{\"show_vod\":\"yes\"}"_s}});
        QCOMPARE(s.getHomeSetting(), HomeSettingBean{});
        // Absent keys of a stored record read as shown.
        storeRaw(s, {{u"home_setting"_s, u"{\"show_vod\":false}"_s}});
        QVERIFY(s.getHomeSetting().show_history);
        QVERIFY(!s.getHomeSetting().show_vod);
    }

    // The stored record is flat, with names such as subtitleFontSize and danMuHide at the top
    // level, and the reader spreads them over the nested subtitle and danMu parts. Loose types are
    // converted, "2" to 2.0 and "yes" to true, and the stray number under "danMu" must not upset
    // the fields around it.
    void videoPlayerSettingReadsTheFlatForm()
    {
        TempXdg xdg;
        SettingService s;
        storeRaw(s, {{u"video_player_setting"_s,
                      u"{\"speed\":\"2\",\"subtitleFontSize\":30,\"danMuHide\":\"yes\",\"danMuFontWeight\":6,"
                      "\"danMu\":5}"_s}});
        const VideoPlayerSettingBean b = s.getVideoPlayerSetting();
        QCOMPARE(b.speed, 2.0);
        QCOMPARE(b.subtitle->fontSize, 30.0);
        // Not in the stored text, so the nested part keeps its own default.
        QCOMPARE(b.subtitle->margin, 100.0);
        QVERIFY(b.danMu->hide);
        QCOMPARE(b.danMu->fontWeight, 6);
        // Fixes the start of the written text: the key order, and a whole speed written as 2
        // without a fraction.
        QVERIFY(QByteArray(b.toJsonText()).startsWith("{\"videoFitIndex\":0,\"speed\":2,\"jumpStart\":0"));
    }

    // An empty "logged" column means that the read must log nothing at all; otherwise the given
    // text must appear exactly once at debug level.
    void apiSourceLists_data()
    {
        QTest::addColumn<QString>("key");
        QTest::addColumn<QVariant>("stored");
        QTest::addColumn<int>("count");
        QTest::addColumn<QString>("logged");
        // The three lists differ on missing input, so each case has its row: an absent danmaku or
        // cms list is silent, an absent epg list is logged, and empty text is logged for danmaku
        // but not for cms.
        QTest::newRow("danmaku absent") << u"danmu_apis"_s << QVariant() << 0 << QString();
        QTest::newRow("danmaku empty text") << u"danmu_apis"_s << QVariant(u""_s) << 0 << u"getDanMuApiList error: "_s;
        QTest::newRow("epg never written") << u"epg_apis"_s << QVariant() << 0 << u"getEpgApiList error: "_s;
        QTest::newRow("cms absent") << u"cms_parse_apis"_s << QVariant() << 0 << QString();
        QTest::newRow("cms empty") << u"cms_parse_apis"_s << QVariant(u""_s) << 0 << QString();
        // A null element still counts as an entry and is not logged, unlike the number in the next
        // row, which is dropped.
        QTest::newRow("null entry") << u"epg_apis"_s << QVariant(u"[null]"_s) << 1 << QString();
        QTest::newRow("bad element is skipped")
            << u"danmu_apis"_s << QVariant(u"[{\"url\":\"https://a\"},3,{\"url\":\"https://b\"}]"_s) << 2
            << u"getDanMuApiList error: "_s;
        // Two entries that differ just in the trailing slash give a count of 1, so the comparison
        // with the built-in endpoint is exact to that character.
        QTest::newRow("built-in endpoint left out")
            << u"danmu_apis"_s
            << QVariant(u"[{\"url\":\"https://api.dandanplay.net\"},{\"url\":\"https://api.dandanplay.net/\"}]"_s) << 1
            << QString();
        QTest::newRow("not an array") << u"cms_parse_apis"_s << QVariant(u"{\"a\":1}"_s) << 0
                                      << u"getCmsParseApiList error: "_s;
    }
    void apiSourceLists()
    {
        QFETCH(QString, key);
        QFETCH(QVariant, stored);
        QFETCH(int, count);
        QFETCH(QString, logged);
        TempXdg xdg;
        SettingService s;
        if (stored.isValid())
            storeRaw(s, {{key, stored}});
        // Started after the service and the stored value are in place, because rows without an
        // expected message demand an empty log.
        LogCapture log;
        qsizetype n = 0;
        if (key == u"danmu_apis"_s)
            n = s.getDanMuApiList().size();
        else if (key == u"epg_apis"_s)
            n = s.getEpgApiList().size();
        else
            n = s.getCmsParseApiList().size();
        QCOMPARE(n, count);
        if (logged.isEmpty())
            QCOMPARE(log.entries().size(), 0);
        else
            QCOMPARE(log.count(logged, LogLevel::Debug), 1);
    }

    // Follows the queue through three states: no file, a save still under way, and a file
    // overwritten from outside. The last one shows that a read goes back to the file and does not
    // answer from memory.
    void musicPlayListKeepsItsItems()
    {
        TempXdg xdg;
        LogCapture log;
        SettingService s;
        QVERIFY(s.getMusicPlayList().isEmpty());
        // A read waits for the save still on its way.
        s.saveMusicPlayList(QJsonArray{QJsonObject{{u"id"_s, u"s1"_s}}});
        QCOMPARE(s.getMusicPlayList().size(), 1);
        QFile file(s.musicPlayListPath());
        QVERIFY(file.open(QIODevice::WriteOnly));
        file.write("not json");
        file.close();
        QVERIFY(s.getMusicPlayList().isEmpty());
        // Exactly one, although the list also read empty at the start: a missing file is no error,
        // unreadable content is.
        QCOMPARE(log.count(u"getMusicPlayList error: "_s, LogLevel::Debug), 1);
    }

    // Saves of the queue within one window are one write of the last; a quit waits for it; the
    // file is private.
    void musicPlayListSavesAreCoalesced_data()
    {
        QTest::addColumn<bool>("quitAtOnce");
        QTest::newRow("the window ends") << false;
        QTest::newRow("a quit inside the window") << true;
    }
    void musicPlayListSavesAreCoalesced()
    {
        QFETCH(bool, quitAtOnce);
        TempXdg xdg;
        // Shared and atomic, so that the counter stays valid whenever and on whatever thread the
        // function is called; the lambda holds its own reference.
        auto made = std::make_shared<std::atomic<int>>(0);
        // Kept outside the block because the file is read after the service is gone.
        QString path;
        {
            SettingService s;
            QCoro::waitFor(s.init());
            path = s.musicPlayListPath();
            for (int i = 1; i <= 5; ++i) {
                // The save takes a function that builds the bytes, not the bytes. Of the five
                // calls just the last is carried out, so the count ends at 1 and the file holds
                // "[5]"; replaced saves cost no building.
                s.saveMusicPlayListLater([made, i] {
                    ++*made;
                    return QByteArray("[") + QByteArray::number(i) + ']';
                });
            }
            QVERIFY(!QFile::exists(path));
            // In the quit row this wait is skipped, and the closing brace destroys the service
            // with the save still pending. The write then has to be finished before the destructor
            // returns.
            if (!quitAtOnce)
                QTRY_VERIFY_WITH_TIMEOUT(!s.isSavingMusicPlayList(), 5000);
        }
        QFile file(path);
        QVERIFY(file.open(QIODevice::ReadOnly));
        QCOMPARE(file.readAll(), QByteArray("[5]"));
        QCOMPARE(made->load(), 1);
        // Qt reports the current user's rights beside the owner's, so the user bits are masked
        // out. What remains must be exactly owner read and write; a group or other bit would fail
        // the comparison.
        QCOMPARE(file.permissions() & ~(QFileDevice::ReadUser | QFileDevice::WriteUser),
                 QFileDevice::ReadOwner | QFileDevice::WriteOwner);
    }

    // Without a session bus there is no credential store: the key is not kept anywhere.
    void aiKeyIsNotWrittenWithoutACredentialStore()
    {
        TempXdg xdg;
        // Removed before the service is built, so that it finds no session bus from the start. The
        // change applies to the whole process.
        qunsetenv("DBUS_SESSION_BUS_ADDRESS");
        SettingService s;
        QSignalSpy published(&s, &SettingService::aiSettingChanged);
        // The result tells whether the key was stored. False does not mean that the save was
        // dropped: the record is still published once and aiUse() is already true.
        const bool kept = QCoro::waitFor(s.saveAiSetting({true, u"https://ai.example"_s, u"sk-secret"_s, u"m"_s}));
        QVERIFY(!kept);
        QVERIFY(!s.secretStoreAvailable());
        QCOMPARE(published.size(), 1);
        QVERIFY(s.aiUse());
        s.store()->sync();
        QFile file(s.store()->fileName());
        QVERIFY(file.open(QIODevice::ReadOnly));
        const QByteArray ini = file.readAll();
        // Proves that the record did reach the file, so that the missing key below is not just the
        // result of an empty file.
        QVERIFY(ini.contains("ai.example"));
        QVERIFY(!ini.contains("sk-secret"));
    }

    // Without a credential store a key an older run left in the file is used and kept there (it is
    // the only copy); a key saved now serves this run only, and the file then holds no key. The
    // other TMDB values stay plain settings.
    void tmdbKeyWithoutACredentialStore()
    {
        TempXdg xdg;
        qunsetenv("DBUS_SESSION_BUS_ADDRESS");
        LogCapture log;
        SettingService s;
        // The spaces tell two things apart: the key is trimmed for use, while the stored text
        // stays exactly as it was.
        storeRaw(s, {{u"tmdb_api_key"_s, u" tmdb-old-key "_s}});
        QCOMPARE(QCoro::waitFor(s.getTmdbApiKey()), u"tmdb-old-key"_s);
        QVERIFY(!s.secretStoreAvailable());
        QCOMPARE(s.store()->value(u"tmdb_api_key"_s).toString(), u" tmdb-old-key "_s);

        // Returns false because the key could not be stored, yet the calls below already get the
        // new one from memory.
        QVERIFY(!QCoro::waitFor(s.saveTmdbApiKey(u"tmdb-new-key"_s)));
        QCOMPARE(QCoro::waitFor(s.getTmdbApiKey()), u"tmdb-new-key"_s);
        QCOMPARE(s.tmdbApiKey(), u"tmdb-new-key"_s);
        s.saveTmdbApiBase(u"http://127.0.0.1:9"_s);
        // An empty value is written as an entry of its own, which the check for
        // "tmdb_image_proxy=" relies on.
        s.saveTmdbImageProxy(QString());
        s.saveTmdbImageHost(u"http://127.0.0.1:8"_s);
        s.store()->sync();
        QFile file(s.store()->fileName());
        QVERIFY(file.open(QIODevice::ReadOnly));
        const QByteArray ini = file.readAll();
        // The name itself must be gone: saving the new key removes the old entry, and nothing
        // takes its place.
        QVERIFY(!ini.contains("tmdb_api_key"));
        QVERIFY(ini.contains("tmdb_api_base=http://127.0.0.1:9"));
        QVERIFY(ini.contains("tmdb_image_proxy="));
        QVERIFY(ini.contains("tmdb_image_host=http://127.0.0.1:8"));
        QVERIFY(!log.contains(u"tmdb-old-key"_s));
        QVERIFY(!log.contains(u"tmdb-new-key"_s));
    }
};

TEST_CLASS(SettingsTest);
#include "tst_settings.moc"
