#include "library/pages/libraryimportrun.h"

#include "core/i18n/translate.h"
#include "core/settings/settingservice.h"
#include "library/facade/libraryfacade.h"
#include "library/records/librarytype.h"
#include "library/store/libraryrepository.h"
#include "library/store/librarystore.h"

#include <QQmlEngine>
#include <QTimer>

using namespace Qt::StringLiterals;

namespace {

bool libraryImportKeepsNoPassword(int type)
{
    return type == LibraryType::Quark || type == LibraryType::Drive115;
}

// Checks and stores one entry; answers it with import_type and import_error set.
QCoro::Task<LibraryImportBean> libraryImportOne(LibraryPageDeps deps, LibraryImportBean entry)
{
    const QString password = libraryImportKeepsNoPassword(entry.type) ? QString() : entry.password;
    LibraryRepository repository(*deps.database, deps.settings);
    auto lookup = repository.findLibraryOfType(entry.url, entry.account, entry.type);
    const auto found = co_await std::move(lookup);
    if (!found.ok()) {
        entry.import_type = LibraryImportBean::Failed;
        entry.import_error = found.error();
        co_return entry;
    }
    if (found.value() && found.value()->id) {
        LibraryBean l = *found.value();
        l.url = entry.url;
        l.name = entry.name;
        // An entry without credentials (an export carries none) keeps the stored ones.
        if (!entry.account.isEmpty())
            l.account = entry.account;
        if (libraryImportKeepsNoPassword(entry.type))
            l.password = QString();
        else if (!password.isEmpty())
            l.password = password;
        l.isMain = entry.is_main;
        l.isSearch = entry.is_search;
        // In teen mode an import cannot lift a library out of hiding.
        const bool teenMode = deps.settings && deps.settings->getTeenMode();
        if (!(teenMode && l.isAdult != 0))
            l.isAdult = entry.is_adult;
        l.userAgent = entry.user_agent;
        auto update = repository.updateLibrary(l);
        const auto stored = co_await std::move(update);
        if (!stored.ok()) {
            entry.import_type = LibraryImportBean::Failed;
            entry.import_error = stored.error();
            co_return entry;
        }
        entry.import_type = LibraryImportBean::Succeeded;
        entry.import_error = translate(u"library_exist_update"_s);
        co_return entry;
    }
    LibraryBean l;
    l.name = entry.name;
    l.type = entry.type;
    l.url = entry.url;
    l.account = entry.account;
    l.password = password;
    l.isMain = entry.is_main;
    l.isSearch = entry.is_search;
    l.isAdult = entry.is_adult;
    l.userAgent = entry.user_agent;
    l.sortIndex = 0;
    bool available = false;
    if (deps.drivers) {
        LibraryFacade facade(*deps.drivers, l);
        auto check = facade.checkAvailable();
        const DriverResult<QVariant> result = co_await std::move(check);
        available = result.success;
    }
    if (!available) {
        entry.import_type = LibraryImportBean::Failed;
        entry.import_error = translate(u"library_unavailable_short"_s);
        co_return entry;
    }
    auto insert = repository.insertLibrary(l);
    const auto inserted = co_await std::move(insert);
    if (!inserted.ok()) {
        entry.import_type = LibraryImportBean::Failed;
        entry.import_error = inserted.error();
        co_return entry;
    }
    entry.import_type = LibraryImportBean::Succeeded;
    co_return entry;
}

// Entries that would find the same stored library, one after the other; each answer is handed
// to `done` as it comes.
QCoro::Task<> libraryImportChain(LibraryPageDeps deps, QList<std::pair<int, LibraryImportBean>> chain,
                                 std::function<void(int, const LibraryImportBean &)> done)
{
    for (const auto &[index, entry] : chain) {
        auto one = libraryImportOne(deps, entry);
        const LibraryImportBean result = co_await std::move(one);
        done(index, result);
    }
}

} // namespace

LibraryImportRun::LibraryImportRun(LibraryPageDeps deps, QList<LibraryImportBean> entries)
    : m_deps(deps)
    , m_entries(std::move(entries))
{
    // The dialog that shows the run must not take it along when it closes.
    QQmlEngine::setObjectOwnership(this, QQmlEngine::CppOwnership);
}

void LibraryImportRun::start()
{
    if (m_started)
        return;
    m_started = true;
    m_pending = static_cast<int>(m_entries.size());
    m_succeeded = 0;
    m_failed = 0;
    for (LibraryImportBean &e : m_entries) {
        e.import_type = LibraryImportBean::Pending;
        e.import_error.reset();
    }
    QList<QString> keys;
    QList<QList<std::pair<int, LibraryImportBean>>> chains;
    for (int i = 0; i < m_entries.size(); ++i) {
        const LibraryImportBean &e = m_entries.at(i);
        const QString key = QString::number(e.type) + u'\n' + e.url + u'\n' + e.account;
        const qsizetype at = keys.indexOf(key);
        if (at < 0) {
            keys << key;
            QList<std::pair<int, LibraryImportBean>> chain;
            chain.append({i, e});
            chains.append(chain);
        } else {
            chains[at].append({i, e});
        }
    }
    m_groupsLeft = static_cast<int>(chains.size());
    Q_EMIT changed();
    if (chains.isEmpty()) {
        // Nothing to wait for; still one refresh, on a later turn like every other end.
        QTimer::singleShot(0, this, &LibraryImportRun::finish);
        return;
    }
    for (const auto &chain : std::as_const(chains)) {
        QPointer<LibraryImportRun> self(this);
        auto task = libraryImportChain(m_deps, chain, [self](int index, const LibraryImportBean &entry) {
            if (self)
                self->entryDone(index, entry);
        });
        QCoro::connect(std::move(task), this, [this] {
            if (--m_groupsLeft == 0)
                finish();
        });
    }
}

void LibraryImportRun::entryDone(int index, const LibraryImportBean &entry)
{
    m_entries[index].import_type = entry.import_type;
    m_entries[index].import_error = entry.import_error;
    --m_pending;
    if (entry.import_type == LibraryImportBean::Succeeded)
        ++m_succeeded;
    else
        ++m_failed;
    Q_EMIT changed();
}

void LibraryImportRun::finish()
{
    m_done = true;
    if (m_deps.store)
        m_deps.store->refreshLibraries();
    Q_EMIT changed();
    Q_EMIT finished();
    if (m_views == 0)
        deleteLater();
}

void LibraryImportRun::attachView()
{
    ++m_views;
}

void LibraryImportRun::detachView()
{
    if (m_views > 0 && --m_views == 0 && m_done)
        deleteLater();
}

QVariantList LibraryImportRun::entriesForView() const
{
    QVariantList out;
    for (const LibraryImportBean &e : m_entries)
        out << QVariantMap{{u"type"_s, e.type},
                           {u"icon"_s, libraryTypeIcon(e.type)},
                           {u"name"_s, e.name},
                           {u"url"_s, e.url},
                           {u"importType"_s, e.import_type},
                           {u"importError"_s, e.import_error.value_or(QString())}};
    return out;
}
