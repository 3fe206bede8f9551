/*
 * Supplies the address of the assistant's button and a factory for chat sheet states. The factory
 * captures the router, the registry and the video opener once, but looks the services up again
 * each time it makes a sheet. Each state receives its tools and a set of callbacks, most of which
 * end in a push on the router. Router and registry are held as plain pointers, so both must
 * outlive the returned function.
 */
#include "app/routes/assistantroutes.h"

#include "app/router.h"
#include "app/routes/musicroutes.h"
#include "app/routes/routeopeners.h"
#include "assistant/chat/aichatsheetstate.h"
#include "assistant/tools/defaulttools.h"
#include "audiobook/audiobookdetailopener.h"
#include "core/db/databaseservice.h"
#include "core/settings/settingservice.h"
#include "library/driver/drivermanager.h"
#include "library/store/librarystore.h"
#include "music/musicplayerservice.h"

#include <QPointer>

using namespace Qt::StringLiterals;

QUrl assistantButtonUrl()
{
    return QUrl(u"qrc:/Tavolen/Assistant/qml/AiFloatingButton.qml"_s);
}

std::function<QObject *(QObject *parent)> assistantSheetFactory(Router &router, ServiceRegistry &registry,
                                                                const RouteOpeners &openers)
{
    Router *r = &router;
    ServiceRegistry *reg = &registry;
    // Taken out here so that the factory holds its own copy and does not refer to `openers` after
    // this call returns.
    const auto openVideo = openers.openVideo();
    return [r, reg, openVideo](QObject *parent) -> QObject * {
        AiChatSheetState::Deps deps;
        deps.registry = reg;
        deps.settings = reg->lookup<SettingService>();
        // Reads deps.settings, so it has to stay below the line that sets it.
        AiToolDeps tools{reg->lookup<DatabaseService>(), deps.settings, reg->lookup<DriverManager>(),
                         reg->lookup<LibraryStore>()};
        deps.makeTools = [tools] { return defaultToolRegistry(tools); };
        deps.openVideo = openVideo;
        // Without a music service the playMusic callback is not set. With one, the callback holds
        // a QPointer, so a card pressed after the player is gone does nothing.
        if (MusicPlayerService *music = reg->lookup<MusicPlayerService>()) {
            deps.playMusic = [player = QPointer<MusicPlayerService>(music)](const MusicBean &song) {
                if (player)
                    player->playMusic(song);
            };
        }
        const MusicRoutes routes = musicRoutesOf(*r);
        deps.openAlbumDetail = [routes](const QString &id, qint64 libraryId) {
            openAlbumDetail(routes, id, libraryId);
        };
        deps.openArtistDetail = [routes](const QString &id, qint64 libraryId) {
            openArtistDetail(routes, id, libraryId);
        };
        deps.openAudiobookDetail = [r](const QString &id, qint64 libraryId) {
            openAudiobookDetail([r](const QString &route, const QVariantMap &args) { return r->push(route, args); }, id,
                                libraryId);
        };
        // The keys must match the names in the route table, where "/libraryEdit" requires
        // libraryType and takes libraryId as optional; this callback gives both.
        deps.openLibraryEdit = [r](int type, int id) {
            r->push(u"/libraryEdit"_s, {{u"libraryType"_s, type}, {u"libraryId"_s, id}});
        };
        return new AiChatSheetState(std::move(deps), parent);
    };
}
