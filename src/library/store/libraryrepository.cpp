/*
 * Reads and writes the stored libraries through LibraryDao and translates between its rows and the
 * LibraryBean records used elsewhere. Each operation is a coroutine that takes a dao from the
 * database service, awaits one task and passes a database error on as a failed result. Lookups
 * have three outcomes: an error, success without a library, and success with one. getAllLibraries
 * is the exception to plain forwarding, as it filters the rows and may start deletions. A
 * repository has to live until the tasks it handed out are finished.
 */
#include "library/store/libraryrepository.h"

#include "core/db/databaseservice.h"
#include "core/log/applogger.h"
#include "core/settings/settingservice.h"
#include "core/async/background.h"
#include "library/records/librarytype.h"

using namespace Qt::StringLiterals;

namespace {

// Tells null from empty: QString() becomes unset, while a text of length 0 that is not null stays
// a set, empty value. Together with plain, both survive the way from record to row and back.
std::optional<QString> opt(const QString &s)
{
    return s.isNull() ? std::nullopt : std::optional<QString>(s);
}

// The reverse of opt: unset becomes a null QString, not an empty one, so that opt can recognise it
// again.
QString plain(const std::optional<QString> &s)
{
    return s ? *s : QString();
}

} // namespace

// The database is taken by reference because it is required, and it must outlive the repository,
// which keeps only its address. The settings may be null; teen mode then counts as off.
LibraryRepository::LibraryRepository(DatabaseService &database, SettingService *settings)
    : m_database(&database)
    , m_settings(settings)
{
}

LibraryRow LibraryRepository::toRow(const LibraryBean &l)
{
    LibraryRow r;
    r.id = l.id;
    r.name = plain(l.name);
    r.url = plain(l.url);
    // Takes what typeCode() answers, not the type member; fromRow puts the stored number back into
    // that member.
    r.type = l.typeCode();
    r.account = plain(l.account);
    r.password = plain(l.password);
    r.header = plain(l.header);
    r.extend = plain(l.extend);
    r.isMain = l.isMain;
    r.isSearch = l.isSearch;
    r.isAdult = l.isAdult;
    r.userAgent = plain(l.userAgent);
    r.sortIndex = l.sortIndex;
    return r;
}

LibraryBean LibraryRepository::fromRow(const LibraryRow &r)
{
    LibraryBean l;
    l.id = r.id;
    l.name = opt(r.name);
    l.url = opt(r.url);
    l.type = r.type;
    l.account = opt(r.account);
    l.password = opt(r.password);
    l.header = opt(r.header);
    l.extend = opt(r.extend);
    l.isMain = r.isMain;
    l.isSearch = r.isSearch;
    l.isAdult = r.isAdult;
    l.userAgent = opt(r.userAgent);
    l.sortIndex = r.sortIndex;
    return l;
}

QCoro::Task<DbResult<QList<LibraryBean>>> LibraryRepository::getAllLibraries()
{
    const LibraryDao dao = m_database->libraryDao();
    // The dao and the task are locals of the coroutine, so they live in its frame and stay valid
    // while it is suspended.
    auto query = dao.queryAllLibraries();
    const DbResult<QList<LibraryRow>> rows = co_await std::move(query);
    if (!rows.ok())
        co_return DbResult<QList<LibraryBean>>::failure(rows.error());
    // Read after the query has finished, so the mode at that moment counts. This member access
    // after a suspension is why the repository must still exist then.
    const bool teenMode = m_settings && m_settings->getTeenMode();
    QList<LibraryBean> out;
    for (const LibraryRow &row : rows.value()) {
        LibraryBean l = fromRow(row);
        if (teenMode) {
            // Only exactly 0 passes; every other value counts as adult and is left out.
            if (l.isAdult == 0)
                out << l;
            // Skips the check below, so in teen mode nothing is deleted and a retired library that
            // is not adult stays in the list.
            continue;
        }
        if (LibraryType::isRetired(l.typeCode())) {
            // Retired rows go; a failure is tried again at the next load.
            const qint64 id = l.idValue();
            // The dao and the id are captured by value because the deletion may still run when
            // this coroutine, its rows and the repository are gone. The list is returned without
            // waiting for it.
            runInBackground([dao, id]() -> QCoro::Task<> {
                auto removal = dao.deleteLibrary(id);
                co_await std::move(removal);
            });
            continue;
        }
        out << l;
    }
    co_return out;
}

QCoro::Task<DbResult<std::optional<LibraryBean>>> LibraryRepository::getLibraryById(qint64 id)
{
    const LibraryDao dao = m_database->libraryDao();
    auto task = dao.getLibraryById(id);
    const auto row = co_await std::move(task);
    if (!row.ok())
        co_return DbResult<std::optional<LibraryBean>>::failure(row.error());
    // Finding no row is a success with an empty optional; only a database error is a failure.
    co_return row.value() ? std::optional<LibraryBean>(fromRow(*row.value())) : std::nullopt;
}

QCoro::Task<std::optional<LibraryBean>> LibraryRepository::readLibrary(DatabaseService *database,
                                                                       SettingService *settings, qint64 id)
{
    if (!database)
        co_return std::nullopt;
    // The repository is a local of this coroutine, so it outlives the read awaited below.
    LibraryRepository repository(*database, settings);
    auto reading = repository.getLibraryById(id);
    const auto result = co_await std::move(reading);
    if (result.ok())
        co_return result.value();
    // Only the log tells a failed read from a library that does not exist, since the caller gets
    // nullopt for both.
    AppLogger::error(u"查询媒体库失败 "_s + result.error());
    co_return std::nullopt;
}

// The texts come by value because a coroutine keeps its own copy of such parameters; references
// could dangle once it is suspended.
QCoro::Task<DbResult<std::optional<LibraryBean>>> LibraryRepository::findLibraryByUrl(QString url, QString account)
{
    const LibraryDao dao = m_database->libraryDao();
    auto task = dao.findLibraryByUrl(url, account);
    const auto row = co_await std::move(task);
    if (!row.ok())
        co_return DbResult<std::optional<LibraryBean>>::failure(row.error());
    co_return row.value() ? std::optional<LibraryBean>(fromRow(*row.value())) : std::nullopt;
}

QCoro::Task<DbResult<std::optional<LibraryBean>>> LibraryRepository::findLibraryOfType(QString url, QString account,
                                                                                       int type)
{
    const LibraryDao dao = m_database->libraryDao();
    auto task = dao.findLibraryOfType(url, account, type);
    const auto row = co_await std::move(task);
    if (!row.ok())
        co_return DbResult<std::optional<LibraryBean>>::failure(row.error());
    co_return row.value() ? std::optional<LibraryBean>(fromRow(*row.value())) : std::nullopt;
}

QCoro::Task<DbResult<LibraryBean>> LibraryRepository::insertLibrary(LibraryBean library)
{
    const LibraryDao dao = m_database->libraryDao();
    auto task = dao.insertLibrary(toRow(library));
    const auto row = co_await std::move(task);
    if (!row.ok())
        co_return DbResult<LibraryBean>::failure(row.error());
    // Built from the row the database answered, not from the argument. Callers go on with this
    // record, because the one they passed in lacks the new id.
    co_return fromRow(row.value());
}

// Hands over the whole record, including an extend text that may have been read long before. To
// change state alone, use updateLibraryExtend or mergeLibraryState.
QCoro::Task<DbResult<bool>> LibraryRepository::updateLibrary(LibraryBean library)
{
    const LibraryDao dao = m_database->libraryDao();
    auto task = dao.updateLibrary(toRow(library));
    co_return co_await std::move(task);
}

QCoro::Task<DbResult<bool>> LibraryRepository::updateLibraryExtend(qint64 id, QString extend)
{
    const LibraryDao dao = m_database->libraryDao();
    auto task = dao.updateLibraryExtend(id, std::move(extend));
    co_return co_await std::move(task);
}

QCoro::Task<DbResult<std::optional<QString>>> LibraryRepository::lastFolder(qint64 id)
{
    const LibraryDao dao = m_database->libraryDao();
    auto task = dao.lastFolder(id);
    co_return co_await std::move(task);
}

QCoro::Task<DbResult<bool>> LibraryRepository::saveLastFolder(qint64 id, QString path)
{
    const LibraryDao dao = m_database->libraryDao();
    auto task = dao.saveLastFolder(id, std::move(path));
    co_return co_await std::move(task);
}

QCoro::Task<DbResult<bool>> LibraryRepository::mergeLibraryState(LibraryStatePatch patch)
{
    const LibraryDao dao = m_database->libraryDao();
    // Each argument moves from a different member of the patch, so the unspecified order in which
    // arguments are evaluated does not matter. The patch is this coroutine's own copy and is not
    // used again.
    auto task = dao.mergeLibraryState(patch.id, std::move(patch.account), std::move(patch.password),
                                      std::move(patch.extendSet), std::move(patch.extendRemove));
    co_return co_await std::move(task);
}

QCoro::Task<DbResult<bool>> LibraryRepository::deleteLibrary(LibraryBean library)
{
    const LibraryDao dao = m_database->libraryDao();
    // Only the id decides what is deleted; the other fields of the record play no part.
    auto task = dao.deleteLibrary(library.idValue());
    co_return co_await std::move(task);
}
