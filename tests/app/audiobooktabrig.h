#pragma once

#include "shellrig.h"

#include "audiobook/home/audiobookhomectr.h"
#include "core/settings/settingservice.h"
#include "library/driver/drivermanager.h"
#include "library/facade/libraryfacade.h"
#include "library/records/librarytype.h"
#include "support/fakeaudiobookshelfserver.h"
#include "support/ffmpegmedia.h"

#include <QJsonArray>
#include <QJsonObject>

// Shows the shell with only the audiobook tab, on a new audiobookshelf library of `fake` (user
// "alice" with `password`), signed in and chosen in the tab; answers it in `library`. The tab then
// loads its server libraries.
inline bool showAudiobookTab(WindowRig &rig, const FakeAudiobookshelfServer &fake, const QString &password,
                             LibraryBean *library, QString *error)
{
    if (!rig.startAndShow()) {
        *error = QStringLiteral("no active window");
        return false;
    }
    rig.window()->resize(1280, 760);
    LibraryBean l;
    l.type = LibraryType::Audiobookshelf;
    l.isMain = 1;
    l.name = QStringLiteral("听书");
    l.url = fake.baseUrl();
    l.account = QStringLiteral("alice");
    l.password = password;
    const auto added = rig.storeLibraryForTab(QStringLiteral("audiobook"), l);
    if (!added) {
        *error = QStringLiteral("library not stored");
        return false;
    }
    // Signed in, as a library is once it was added (the driver stores its token).
    const auto signedIn = QCoro::waitFor(AudiobookFacade(*rig.registry.lookup<DriverManager>(), *added).login());
    if (!signedIn.success || !signedIn.data) {
        *error = QStringLiteral("no sign-in");
        return false;
    }
    *library = *signedIn.data;
    rig.registry.lookup<SettingService>()->saveLibraryAudiobookChoose(static_cast<int>(library->idValue()));
    if (!rig.reloadHome()) {
        *error = QStringLiteral("no home page");
        return false;
    }
    return true;
}

// One audiobookshelf library on the fake ("lib-books", user "alice"): 45 books "有声书 00".. (every
// third of the genre "X"), the filter data of a large server (3,000 authors, 500 tags, 200
// series; genres and narrators "X" among them), a book listened to before ("li_03") and a new one
// ("li_04"), whose tracks play a tone made by ffmpeg.
struct BookShelf
{
    FakeAudiobookshelfServer fake;
    LibraryBean library;
    // How many authors, tags and series the filter sheet offers.
    int authorCount = 3000;
    int tagCount = 500;
    int seriesCount = 200;

    static QString serverLibrary() { return QStringLiteral("lib-books"); }

    // A play session of `itemId` over three files, with the metadata the detail page shows.
    static QJsonObject session(const QString &id, const QString &itemId, double startTime)
    {
        using namespace Qt::StringLiterals;
        QJsonObject s = FakeAudiobookshelfServer::session(id, itemId, {600, 300, 900}, startTime);
        QJsonObject meta = s.value(u"mediaMetadata"_s).toObject();
        meta.insert(u"title"_s, u"夜航西飞 <i>plain</i>"_s);
        meta.insert(u"publishedYear"_s, u"1942"_s);
        meta.insert(u"language"_s, u"中文"_s);
        meta.insert(u"description"_s, u"一位女飞行员的回忆。"_s.repeated(12));
        meta.insert(u"authors"_s, QJsonArray{QJsonObject{{u"id"_s, u"au7"_s}, {u"name"_s, u"作者 7"_s}}});
        meta.insert(u"narrators"_s, QJsonArray{u"X"_s});
        meta.insert(u"tags"_s, QJsonArray{u"标签 3"_s, u"回忆"_s});
        meta.insert(u"genres"_s, QJsonArray{u"X"_s});
        meta.insert(u"series"_s, QJsonArray{QJsonObject{{u"id"_s, u"se2"_s}, {u"name"_s, u"系列 2"_s}}});
        s.insert(u"mediaMetadata"_s, meta);
        s.insert(u"startedAt"_s, qint64(1709597049000));
        return s;
    }

    // Starts the fake with its books, then shows `rig` (not started yet) on the audiobook tab of
    // the library, its shelves loaded.
    bool show(WindowRig &rig, QString *error)
    {
        using namespace Qt::StringLiterals;
        fake.start();
        fake.addUser(u"alice"_s, u"pw-pages"_s, u"abs-pages-token-91cc"_s);
        QJsonArray all;
        for (int i = 0; i < 45; ++i) {
            QJsonObject book = FakeAudiobookshelfServer::book(
                u"li_%1"_s.arg(i, 2, 10, QLatin1Char('0')),
                i == 5 ? u"一本书名很长很长的有声书，长到一行放不下，两行也放不下，要四行才行"_s
                       : u"有声书 %1"_s.arg(i, 2, 10, QLatin1Char('0')));
            // Every third book is of the genre "X".
            if (i % 3 == 0) {
                QJsonObject media = book.value(u"media"_s).toObject();
                QJsonObject metadata = media.value(u"metadata"_s).toObject();
                metadata.insert(u"genres"_s, QJsonArray{u"X"_s});
                media.insert(u"metadata"_s, metadata);
                book.insert(u"media"_s, media);
            }
            all.append(book);
        }
        fake.addLibrary(serverLibrary(), u"Books"_s, all);
        QJsonArray authors;
        for (int i = 0; i < authorCount; ++i)
            authors.append(QJsonObject{{u"id"_s, u"au%1"_s.arg(i)}, {u"name"_s, u"作者 %1"_s.arg(i)}});
        QJsonArray tags;
        for (int i = 0; i < tagCount; ++i)
            tags.append(u"标签 %1"_s.arg(i));
        QJsonArray series;
        for (int i = 0; i < seriesCount; ++i)
            series.append(QJsonObject{{u"id"_s, u"se%1"_s.arg(i)}, {u"name"_s, u"系列 %1"_s.arg(i)}});
        fake.setFilterData(serverLibrary(), QJsonObject{{u"authors"_s, authors},
                                                        {u"genres"_s, QJsonArray{u"X"_s, u"悬疑"_s}},
                                                        {u"tags"_s, tags},
                                                        {u"series"_s, series},
                                                        {u"narrators"_s, QJsonArray{u"X"_s, u"某某"_s}},
                                                        {u"languages"_s, QJsonArray{u"中文"_s}},
                                                        {u"publishers"_s, QJsonArray()},
                                                        {u"publishedDecades"_s, QJsonArray{u"1940"_s}}});
        fake.setSession(u"li_03"_s, session(u"ps_old"_s, u"li_03"_s, 1025));
        fake.setSession(u"li_04"_s, session(u"ps_new"_s, u"li_04"_s, 0));
        fake.setTrackMedia(FfmpegMedia::make(u"pages-tone.mp3"_s,
                                             {u"-f"_s, u"lavfi"_s, u"-i"_s, u"sine=f=330:d=30"_s}));
        if (!showAudiobookTab(rig, fake, u"pw-pages"_s, &library, error))
            return false;
        const QString tag = AudiobookHomeCtr::tagFor(library.idValue(), serverLibrary());
        if (!QTest::qWaitFor(
                [&] {
                    auto *books = rig.registry.lookup<AudiobookHomeCtr>(tag);
                    return books && books->state().status == KStatusType::MAIN
                           && sceneItem(rig.window(), u"shelfMoreButton"_s);
                },
                20000)) {
            *error = u"the server library did not load"_s;
            return false;
        }
        return true;
    }
};
