// Starts the database service as the program does, issues work without waiting for it, and quits
// through the service registry's close order, as the program's main does.
//
//   db_quit_child DIR writes N   one library, then N history saves nobody waits for, then quit
#include "core/db/databaseservice.h"
#include "core/db/videohistoryrepository.h"
#include "core/registry/serviceregistry.h"

#include <QCoreApplication>

#include <cstdio>

using namespace Qt::StringLiterals;

namespace {

QCoro::Task<> writeThenQuit(DatabaseService *database, int count)
{
    try {
        co_await database->init();
    } catch (const std::exception &e) {
        std::fprintf(stderr, "open failed: %s\n", e.what());
        QCoreApplication::exit(3);
        co_return;
    }
    LibraryRow library;
    library.name = u"lib"_s;
    library.url = u"http://lib"_s;
    library.type = 3;
    auto inserting = database->libraryDao().insertLibrary(library);
    const auto inserted = co_await std::move(inserting);
    if (!inserted.ok()) {
        std::fprintf(stderr, "insert failed: %s\n", qPrintable(inserted.error()));
        QCoreApplication::exit(3);
        co_return;
    }
    const VideoHistoryRepository repository(*database);
    for (int i = 0; i < count; ++i) {
        VideoHistoryRow row;
        row.libraryId = *inserted.value().id;
        row.libraryName = u"lib"_s;
        row.videoId = QString::number(i);
        row.name = row.cover = row.overview = row.groupName = row.indexName = u""_s;
        row.position = i;
        // As the play-progress writer does: nobody waits for the save.
        auto saving = repository.save(row);
    }
    QCoreApplication::quit();
}

} // namespace

int main(int argc, char *argv[])
{
    QCoreApplication app(argc, argv);
    const QStringList args = app.arguments();
    if (args.size() != 4 || args.at(2) != u"writes"_s) {
        std::fprintf(stderr, "usage: db_quit_child DIR writes N\n");
        return 2;
    }
    ServiceRegistry registry; // destroyed before the application, as in the program
    DatabaseService::Options options;
    options.directory = args.at(1);
    options.useCredentialStore = false;
    auto *database = registry.registerService(std::make_unique<DatabaseService>(options));
    auto writing = writeThenQuit(database, args.at(3).toInt());
    return app.exec();
}
