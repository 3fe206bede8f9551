/*
 * Runs library reads and writes as coroutines, each with a repository in its own frame that stays
 * alive until the last await is over. The repository is built from a dereferenced deps.database,
 * so callers check that pointer first. Toasts, in contrast, accept a missing service.
 */
#include "library/pages/librarypagedeps.h"

#include "library/store/libraryrepository.h"
#include "ui/shell/toastservice.h"

namespace LibraryPageDb {

QCoro::Task<DbResult<QList<LibraryBean>>> allLibraries(LibraryPageDeps deps)
{
    LibraryRepository repository(*deps.database, deps.settings);
    auto task = repository.getAllLibraries();
    co_return co_await std::move(task);
}

QCoro::Task<DbResult<std::optional<LibraryBean>>> libraryById(LibraryPageDeps deps, qint64 id)
{
    LibraryRepository repository(*deps.database, deps.settings);
    auto task = repository.getLibraryById(id);
    co_return co_await std::move(task);
}

// The list is taken by value so that the frame has its own copy to walk, even when the caller's
// list is gone before the first update ends.
QCoro::Task<DbResult<bool>> updateEach(LibraryPageDeps deps, QList<LibraryBean> libraries)
{
    LibraryRepository repository(*deps.database, deps.settings);
    bool changed = false;
    for (const LibraryBean &l : libraries) {
        auto task = repository.updateLibrary(l);
        const DbResult<bool> r = co_await std::move(task);
        // Updates already awaited are not undone here: if the third of five fails, the first two
        // stay as they were stored and the last two are not tried.
        if (!r.ok())
            co_return DbResult<bool>::failure(r.error());
        changed = changed || r.value();
    }
    co_return changed;
}

QCoro::Task<DbResult<bool>> deleteEach(LibraryPageDeps deps, QList<LibraryBean> libraries)
{
    LibraryRepository repository(*deps.database, deps.settings);
    bool changed = false;
    for (const LibraryBean &l : libraries) {
        auto task = repository.deleteLibrary(l);
        const DbResult<bool> r = co_await std::move(task);
        if (!r.ok())
            co_return DbResult<bool>::failure(r.error());
        changed = changed || r.value();
    }
    // True when at least one delete reported a change; an empty list gives false without a
    // repository call.
    co_return changed;
}

} // namespace LibraryPageDb

void libraryPageToast(const LibraryPageDeps &deps, const QString &message)
{
    if (deps.toast)
        deps.toast->showToast(message);
}
