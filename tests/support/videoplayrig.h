#pragma once

#include "app/shellrig.h"

#include "core/db/databaseservice.h"
#include "core/settings/settingservice.h"
#include "library/driver/drivermanager.h"
#include "library/facade/libraryfacade.h"
#include "library/records/librarytype.h"
#include "library/store/libraryrepository.h"
#include "player/videoplay/videoplayctr.h"
#include "player/videoplay/videoplayopener.h"
#include "support/fakemediabrowserserver.h"
#include "support/nginxfixture.h"

#include <QJsonArray>
#include <QJsonObject>
#include <QProcess>
#include <QTemporaryDir>

// The program with its video page against a fake Emby whose media lies on a loopback nginx: the
// road test's set-up and the video benchmark's.
struct VideoPlayRig : ShellRig
{
    static inline const QString kToken = QStringLiteral("tok-road-91c2e7ab");

    QTemporaryDir media;
    NginxFixture nginx;
    FakeMediaBrowserServer emby{FakeMediaBrowserServer::Flavor::Emby};
    LibraryBean library;

    // mpv plays without a sound device unless a test asks for its own audio output.
    explicit VideoPlayRig(QList<std::pair<QByteArray, QByteArray>> mpvOptions = {{"ao", "null"}})
        : ShellRig([&mpvOptions] {
            AppShell::Options o;
            o.playerMpvOptions = std::move(mpvOptions);
            return o;
        }())
    {
    }

    // 20 s of the test pattern with sound, its index at the front, as `dir`/clip.mp4.
    static bool makeClip(const QString &dir, QString *error)
    {
        return makeClip(QDir(dir).filePath(QStringLiteral("clip.mp4")), QStringLiteral("testsrc2=size=640x360:rate=25"),
                        error);
    }

    // 20 s of the lavfi picture source `picture` with sound, its index at the front, as `path`.
    static bool makeClip(const QString &path, const QString &picture, QString *error)
    {
        using namespace Qt::StringLiterals;
        QProcess ffmpeg;
        ffmpeg.start(u"ffmpeg"_s, {u"-v"_s,
                                   u"error"_s,
                                   u"-y"_s,
                                   u"-f"_s,
                                   u"lavfi"_s,
                                   u"-i"_s,
                                   picture,
                                   u"-f"_s,
                                   u"lavfi"_s,
                                   u"-i"_s,
                                   u"sine=frequency=440"_s,
                                   u"-t"_s,
                                   u"20"_s,
                                   u"-c:v"_s,
                                   u"libx264"_s,
                                   u"-pix_fmt"_s,
                                   u"yuv420p"_s,
                                   u"-c:a"_s,
                                   u"aac"_s,
                                   u"-movflags"_s,
                                   u"+faststart"_s,
                                   path});
        if (!ffmpeg.waitForFinished(60000) || ffmpeg.exitCode() != 0) {
            *error = QString::fromUtf8(ffmpeg.readAllStandardError());
            return false;
        }
        return true;
    }

    // Serves clip.mp4 of `mediaDir` (made afresh when empty), starts the program and signs in to
    // the fake server's library.
    bool prepare(QString *error, const QString &mediaDir = {})
    {
        using namespace Qt::StringLiterals;
        if (mediaDir.isEmpty() && !makeClip(media.path(), error))
            return false;
        nginx.setStaticRoot(mediaDir.isEmpty() ? media.path() : mediaDir);
        if (!nginx.start(error) || !emby.start())
            return false;
        emby.addUser(u"alice"_s, u"pw"_s, u"u-alice"_s, kToken);
        useSource(clipUrl());
        if (!start()) {
            *error = u"no root view"_s;
            return false;
        }
        auto *database = registry.lookup<DatabaseService>();
        auto *settings = registry.lookup<SettingService>();
        LibraryBean l;
        l.type = LibraryType::Emby;
        l.name = u"Road Emby"_s;
        l.url = emby.baseUrl();
        l.account = u"alice"_s;
        l.password = u"pw"_s;
        LibraryRepository repository(*database, settings);
        library = QCoro::waitFor(repository.insertLibrary(l)).value();
        VideoFacade facade(*registry.lookup<DriverManager>(), library);
        const auto signedIn = QCoro::waitFor(facade.login());
        if (!signedIn.success) {
            *error = u"sign-in failed"_s;
            return false;
        }
        library = signedIn.data.value();
        QCoro::waitFor(repository.updateLibrary(library));
        return true;
    }

    QString clipUrl() const { return nginx.plainUrl() + QStringLiteral("/clip.mp4"); }

    // The home page shows the video tab alone (and the history tab when asked).
    void showVideoTabOnly(bool history = false)
    {
        HomeSettingBean tabs;
        tabs.show_trend = false;
        tabs.show_live = false;
        tabs.show_music = false;
        tabs.show_folder = false;
        tabs.show_audiobook = false;
        tabs.show_history = history;
        registry.lookup<SettingService>()->saveHomeSetting(tabs);
    }

    // The one media source of the playback-info answer.
    void useSource(const QString &path)
    {
        using namespace Qt::StringLiterals;
        emby.setMediaSources(QJsonArray{QJsonObject{
            {u"Id"_s, u"ms1"_s}, {u"Name"_s, u"Road 360p"_s}, {u"Container"_s, u"mp4"_s}, {u"Path"_s, path}}});
    }

    VideoBean movie() const
    {
        using namespace Qt::StringLiterals;
        VideoBean v;
        v.libraryId = library.idValue();
        v.id = u"m1"_s;
        v.name = u"Road Movie"_s;
        v.type = u"Movie"_s;
        VideoPlayBean entry;
        entry.id = u"m1"_s;
        entry.name = u"Road Movie"_s;
        VideoGroupBean group;
        group.episodes = {entry};
        v.groups = QList<VideoGroupBean>{group};
        return v;
    }

    // The controller of the page on top when it is the video page.
    VideoPlayCtr *shownController() const
    {
        QQuickItem *top = currentPage();
        if (!top || top->objectName() != QStringLiteral("videoPlayPage"))
            return nullptr;
        return qobject_cast<VideoPlayCtr *>(top->property("controller").value<QObject *>());
    }

    VideoPlayCtr *open()
    {
        auto *opener = registry.lookup<VideoPlayOpener>();
        if (!opener || !QCoro::waitFor(opener->openVideoPlayPage(0, 0, movie())))
            return nullptr;
        return waitForPage(QStringLiteral("videoPlayPage")) ? shownController() : nullptr;
    }
};
