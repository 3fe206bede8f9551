#include "library/pages/libraryimportrun.h"

#include "core/i18n/translate.h"
#include "core/settings/settingservice.h"
#include "library/facade/libraryfacade.h"
#include "library/records/librarytype.h"
#include "library/store/libraryrepository.h"
#include "library/store/librarystore.h"

#include <QQmlEngine>
#include <QTimer>

#include <algorithm>
#include <coroutine>
#include <deque>
#include <memory>
#include <vector>

using namespace Qt::StringLiterals;

namespace {

bool libraryImportKeepsNoPassword(int type)
{
    return type == LibraryType::Quark || type == LibraryType::Drive115;
}

// The turns of a run's entries to store a new library: an entry inserts only once every entry
// before it has settled, so new rows (whose sort index is their id) keep the entries' order
// whatever order their checks end in.
class LibraryImportTurns
{
public:
    explicit LibraryImportTurns(qsizetype count)
        : m_settled(count, false)
    {
    }

    // Awaited by entry `index`: resumes once every entry before it has settled.
    struct Turn
    {
        LibraryImportTurns &turns;
        int index;
        bool await_ready() const noexcept { return turns.m_next >= index; }
        void await_suspend(std::coroutine_handle<> waiting) { turns.m_waiting.push_back({index, waiting}); }
        void await_resume() const noexcept {}
    };
    Turn turnOf(int index) { return Turn{*this, index}; }

    // Entry `index` has finished: stored, updated or failed.
    void settle(int index)
    {
        m_settled[index] = true;
        while (m_next < m_settled.size() && m_settled.at(m_next))
            ++m_next;
        // A resumed entry runs on to its next suspension and may settle others meanwhile: take
        // each waiter out before resuming it and look again from the start.
        for (;;) {
            const auto due = std::find_if(m_waiting.begin(), m_waiting.end(),
                                          [this](const auto &w) { return w.first <= m_next; });
            if (due == m_waiting.end())
                return;
            const std::coroutine_handle<> waiting = due->second;
            m_waiting.erase(due);
            waiting.resume();
        }
    }

private:
    QList<bool> m_settled;
    qsizetype m_next = 0;
    std::vector<std::pair<int, std::coroutine_handle<>>> m_waiting;
};

// The availability checks of a run that may be under way at once; the others wait in order.
class LibraryImportSlots
{
public:
    explicit LibraryImportSlots(int limit)
        : m_free(limit)
        , m_limited(limit > 0)
    {
    }

    struct Acquire
    {
        LibraryImportSlots &slots;
        bool await_ready() noexcept
        {
            if (!slots.m_limited)
                return true;
            if (slots.m_free > 0) {
                --slots.m_free;
                return true;
            }
            return false;
        }
        // The slot passes straight from release() to the waiter.
        void await_suspend(std::coroutine_handle<> waiting) { slots.m_waiting.push_back(waiting); }
        void await_resume() const noexcept {}
    };
    Acquire acquire() { return Acquire{*this}; }

    void release()
    {
        if (!m_limited)
            return;
        if (m_waiting.empty()) {
            ++m_free;
            return;
        }
        const std::coroutine_handle<> next = m_waiting.front();
        m_waiting.pop_front();
        next.resume();
    }

private:
    int m_free;
    bool m_limited;
    std::deque<std::coroutine_handle<>> m_waiting;
};

// Checks and stores entry `index`; answers it with import_type and import_error set.
QCoro::Task<LibraryImportBean> libraryImportOne(LibraryPageDeps deps, LibraryImportBean entry,
                                                std::shared_ptr<LibraryImportTurns> turns,
                                                std::shared_ptr<LibraryImportSlots> checks, int index)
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
        auto slot = checks->acquire();
        co_await slot;
        LibraryFacade facade(*deps.drivers, l);
        auto check = facade.checkAvailable();
        const DriverResult<QVariant> result = co_await std::move(check);
        available = result.success;
        checks->release();
    }
    if (!available) {
        entry.import_type = LibraryImportBean::Failed;
        entry.import_error = translate(u"library_unavailable_short"_s);
        co_return entry;
    }
    auto turn = turns->turnOf(index);
    co_await turn;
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
                                 std::shared_ptr<LibraryImportTurns> turns, std::shared_ptr<LibraryImportSlots> checks,
                                 std::function<void(int, const LibraryImportBean &)> done)
{
    for (const auto &[index, entry] : chain) {
        auto one = libraryImportOne(deps, entry, turns, checks, index);
        const LibraryImportBean result = co_await std::move(one);
        done(index, result);
        turns->settle(index);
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
    const auto turns = std::make_shared<LibraryImportTurns>(m_entries.size());
    const auto checks = std::make_shared<LibraryImportSlots>(m_maxChecks);
    for (const auto &chain : std::as_const(chains)) {
        QPointer<LibraryImportRun> self(this);
        auto task = libraryImportChain(m_deps, chain, turns, checks, [self](int index, const LibraryImportBean &entry) {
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
    return libraryImportEntriesForView(m_entries);
}

QVariantList libraryImportEntriesForView(const QList<LibraryImportBean> &entries)
{
    QVariantList out;
    for (const LibraryImportBean &e : entries)
        out << QVariantMap{{u"type"_s, e.type},
                           {u"icon"_s, libraryTypeIcon(e.type)},
                           {u"name"_s, e.name},
                           {u"url"_s, e.url},
                           {u"importType"_s, e.import_type},
                           {u"importError"_s, e.import_error.value_or(QString())}};
    return out;
}
