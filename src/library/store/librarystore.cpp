/*
 * Carries out what the user does to the list of libraries: save, remove, reorder and export. A
 * save first tries the server and logs in, and writes to the database only when both succeeded.
 * Changes that went through end in refreshLibraries, which drops the drivers and tells listeners
 * to load the list again. Results come back as an outcome with a translated message or as a
 * DbResult, and each operation makes its own short-lived LibraryRepository.
 */
#include "library/store/librarystore.h"

#include "core/db/databaseservice.h"
#include "core/i18n/translate.h"
#include "core/json/jsonutil.h"
#include "core/log/applogger.h"
#include "core/log/redact.h"
#include "library/driver/drivermanager.h"
#include "library/facade/libraryfacade.h"
#include "library/records/librarytype.h"
#include "library/store/libraryrepository.h"

#include <QRegularExpression>
#include <QUrl>

using namespace Qt::StringLiterals;

namespace {
LibrarySaveOutcome failed(const QString &message)
{
    return LibrarySaveOutcome{false, message, std::nullopt};
}
} // namespace

LibraryStore::LibraryStore(Deps deps, QObject *parent)
    : QObject(parent)
    , m_deps(deps)
{
}

QString LibraryStore::logText(const LibraryBean &library)
{
    OrderedJson map = library.toLogMap();
    const QMap<QString, QString> headers = Redact::headers(library.headerMap());
    // Without headers the entry is left as toLogMap made it. Otherwise the redacted headers go in
    // as JSON text, so the value is a string inside the outer object and not a nested object.
    if (!headers.isEmpty()) {
        OrderedJson h = OrderedJson::object();
        for (auto it = headers.begin(); it != headers.end(); ++it)
            h.insert(it.key(), it.value());
        map.insert(u"header"_s, h.toJsonText());
    }
    const int type = library.typeCode();
    // For these two types the account is masked as a whole, and only when one is set, so the log
    // still shows whether there was any.
    if ((type == LibraryType::Quark || type == LibraryType::Drive115) && library.account)
        map.insert(u"account"_s, u"***"_s);
    if (library.url)
        map.insert(u"url"_s, Redact::url(*library.url));
    return map.toJsonText();
}

void LibraryStore::refreshLibraries()
{
    // Must come before the signal: directly connected slots run inside the emit and would
    // otherwise still meet the old drivers.
    if (m_deps.drivers)
        m_deps.drivers->clear();
    Q_EMIT librariesChanged();
}

// The form replaces only the fields assigned below; id, type, headers and extend come from the
// record. Needs both the drivers and the database in the deps.
QCoro::Task<LibrarySaveOutcome> LibraryStore::save(LibraryBean record, LibraryForm form)
{
    static const QRegularExpression trailingSlashes(u"/+$"_s);
    record.name = form.name.trimmed();
    // Trimming comes first because the pattern is tied to the end of the text: in "host/path// "
    // the last space would keep it from matching. The result is "host/path", which also lets the
    // duplicate search compare like with like.
    record.url = form.address.trimmed().remove(trailingSlashes);
    record.account = form.account.trimmed();
    const int type = record.typeCode();
    const bool cookieDrive = type == LibraryType::Quark || type == LibraryType::Drive115;
    // These types never take a password from the form, whatever was typed there.
    record.password = cookieDrive ? QString() : form.password.trimmed();
    record.userAgent = form.userAgent.trimmed();
    record.isMain = form.home ? 1 : 0;
    record.isSearch = form.search ? 1 : 0;
    record.isAdult = form.adult ? 1 : 0;

    // The toast says why by cause, in the user's language; the server's own text and the codes
    // are in the drivers' log lines.
    const QString host = failureHost(record.urlText());
    // Created only after the form was copied in, so the check and the login run with the new
    // values and not with the stored ones.
    LibraryFacade facade(*m_deps.drivers, record);
    const DriverResult<QVariant> available = co_await facade.checkAvailable();
    if (!available.success)
        co_return failed(userFailureText(available, FailureStage::Availability, host));
    const DriverResult<LibraryBean> login = co_await facade.login();
    if (!login.success || !login.data)
        co_return failed(userFailureText(login, FailureStage::Login, host));
    const QJsonObject extend = login.data->extendMap();
    const bool needsUser = type == LibraryType::Emby || type == LibraryType::Jellyfin;
    // A login reported as successful is still refused when the state that the type needs is
    // absent. Emby and Jellyfin need a userId that is not empty; for Alist the token key only has
    // to exist, so an empty token passes.
    if ((needsUser && JsonUtil::getString(extend, u"userId"_s).isEmpty())
        || (type == LibraryType::Alist && !extend.contains(u"token"_s)))
        co_return failed(translate(u"login_fail"_s));

    // From here on the record returned by the login counts, since it holds the extend state gained
    // there; storing the one built from the form would lose it.
    LibraryBean stored = *login.data;
    AppLogger::debug(u"保存library "_s + logText(stored));
    LibraryRepository repository(*m_deps.database, m_deps.settings);
    QString messageKey;
    // No id means a library that was never stored, so it is inserted; otherwise its row is
    // updated.
    if (!stored.id) {
        // An empty account matches any account, so a new library without one is refused as soon as
        // a library with the same url exists. The type is not compared.
        const auto existing = co_await repository.findLibraryByUrl(stored.urlText(), stored.accountText());
        if (!existing.ok())
            co_return failed(existing.error());
        if (existing.value() && existing.value()->id)
            co_return failed(translate(u"library_duplicate"_s));
        const auto inserted = co_await repository.insertLibrary(stored);
        if (!inserted.ok())
            co_return failed(inserted.error());
        // Takes over the new row id, so the caller can save the returned library again as an
        // update.
        stored = inserted.value();
        messageKey = u"add_success"_s;
    } else {
        const auto updated = co_await repository.updateLibrary(stored);
        if (!updated.ok())
            co_return failed(updated.error());
        messageKey = u"update_success"_s;
    }
    refreshLibraries();
    co_return LibrarySaveOutcome{true, translate(messageKey), stored};
}

QCoro::Task<LibrarySaveOutcome> LibraryStore::remove(LibraryBean record)
{
    LibraryRepository repository(*m_deps.database, m_deps.settings);
    const auto deleted = co_await repository.deleteLibrary(record);
    if (!deleted.ok())
        co_return failed(deleted.error());
    refreshLibraries();
    co_return LibrarySaveOutcome{true, translate(u"delete_success"_s), record};
}

QCoro::Task<DbResult<bool>> LibraryStore::reorder(QList<LibraryBean> ordered)
{
    LibraryRepository repository(*m_deps.database, m_deps.settings);
    bool changed = false;
    for (qsizetype i = 0; i < ordered.size(); ++i) {
        LibraryBean l = ordered[i];
        // Positions count from 1 in the order given: three libraries get 1, 2 and 3, whatever they
        // had before.
        l.sortIndex = i + 1;
        const auto r = co_await repository.updateLibrary(l);
        if (!r.ok())
            co_return DbResult<bool>::failure(r.error());
        // The update has already been awaited above, so the short circuit skips no write. One
        // update that answers true is enough for the whole result.
        changed = changed || r.value();
    }
    refreshLibraries();
    co_return changed;
}

QCoro::Task<DbResult<QList<LibraryShareBean>>> LibraryStore::exportList()
{
    LibraryRepository repository(*m_deps.database, m_deps.settings);
    // The filters of getAllLibraries apply here too: in teen mode adult libraries are not
    // exported.
    const auto all = co_await repository.getAllLibraries();
    if (!all.ok())
        co_return DbResult<QList<LibraryShareBean>>::failure(all.error());
    QList<LibraryShareBean> out;
    for (const LibraryBean &l : all.value()) {
        const int type = l.typeCode();
        // Only these three types are shared; libraries of other types are skipped without an
        // error, so the result can be empty.
        if (type != LibraryType::AppleCms && type != LibraryType::Iptv && type != LibraryType::GdMusic)
            continue;
        out << LibraryShareBean::fromLibrary(l);
    }
    co_return out;
}
