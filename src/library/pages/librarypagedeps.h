#pragma once

#include "core/db/dbresult.h"
#include "core/util/optionbean.h"
#include "library/records/librarybean.h"

#include <QCoroTask>
#include <QUrl>

#include <functional>

class DatabaseService;
class DriverManager;
class LibraryStore;
class SettingService;
class ToastService;

// Dialogs of higher layers that the library menu opens, filled by the app: QML components by
// address, each taking its state object as the property `dialogState` once it is made. An empty
// address or no state maker leaves its entry out. A maker makes the state as a child of `owner`
// (the dialog's content, so the state goes with it).
struct LibraryDialogTable
{
    QUrl importDialog;
    QUrl exportDialog;
    std::function<QObject *(QObject *owner)> makeImportState;
    std::function<QObject *(QObject *owner)> makeExportState;
};

// The services the library pages and dialogs use; all live for the run.
struct LibraryPageDeps
{
    LibraryDialogTable dialogs;
    DatabaseService *database = nullptr;
    SettingService *settings = nullptr;
    LibraryStore *store = nullptr;
    DriverManager *drivers = nullptr;
    ToastService *toast = nullptr;
};

// Repository calls whose repository lives in the coroutine's own frame, so that a controller can
// start one and attach its continuation without keeping anything alive itself.
namespace LibraryPageDb {
QCoro::Task<DbResult<QList<LibraryBean>>> allLibraries(LibraryPageDeps deps);
QCoro::Task<DbResult<std::optional<LibraryBean>>> libraryById(LibraryPageDeps deps, qint64 id);
// Stores the libraries one after the other; stops at the first failure.
QCoro::Task<DbResult<bool>> updateEach(LibraryPageDeps deps, QList<LibraryBean> libraries);
QCoro::Task<DbResult<bool>> deleteEach(LibraryPageDeps deps, QList<LibraryBean> libraries);
} // namespace LibraryPageDb

// Shows a toast when a toast service is there.
void libraryPageToast(const LibraryPageDeps &deps, const QString &message);
