/*
 * Runs bulk work on a list of libraries: picking rows, setting flags, deleting, and checking which
 * ones answer. loadLibraries fills the list for the chosen type and raises m_generation; flag
 * changes and checks remember the number they began with, so an answer that arrives after a reload
 * leaves the new rows alone. Database and driver work is asynchronous and reports back through
 * callbacks tied to this object. A stored change or delete also has the store refresh, and
 * countSelected must follow every change of selection.
 */
#include "library/pages/librarybatchctr.h"

#include "core/i18n/translate.h"
#include "core/log/applogger.h"
#include "library/facade/libraryfacade.h"
#include "library/pages/libraryctr.h"
#include "library/store/librarystore.h"

using namespace Qt::StringLiterals;

namespace {

// The library is taken by value because the coroutine outlives the caller's loop step; the facade
// lives in the coroutine too, until the check has ended.
QCoro::Task<bool> libraryBatchCheckOne(DriverManager *drivers, LibraryBean library)
{
    LibraryFacade facade(*drivers, library);
    auto task = facade.checkAvailable();
    const DriverResult<QVariant> result = co_await std::move(task);
    co_return result.success;
}

} // namespace

LibraryBatchCtr::LibraryBatchCtr(LibraryPageDeps deps, QObject *parent)
    : QObject(parent)
    , m_deps(deps)
    , m_selectedType{u"0"_s, translate(u"all"_s)}
{
}

void LibraryBatchCtr::onStart()
{
    loadLibraries();
}

void LibraryBatchCtr::selectType(const QString &value, const QString &label)
{
    m_selectedType = OptionBean{value, label};
    // Listeners hear of the new type while the old rows still stand; the rows change when the read
    // ends.
    Q_EMIT selectedTypeChanged();
    loadLibraries();
}

void LibraryBatchCtr::loadLibraries()
{
    if (!m_deps.database)
        return;
    QCoro::connect(LibraryPageDb::allLibraries(m_deps), this, [this](const DbResult<QList<LibraryBean>> &all) {
        // A failed read keeps the old rows and their generation, so work under way on them still
        // counts.
        if (!all.ok()) {
            setError(all.error());
            Q_EMIT loaded();
            return;
        }
        setError(QString());
        ++m_generation;
        // The type is read when the answer arrives, so of two overlapping loads both filter by the
        // latest choice.
        m_items.setLibraries(librariesOfType(all.value(), m_selectedType.value));
        countSelected();
        Q_EMIT loaded();
    });
}

void LibraryBatchCtr::selectAll(bool value)
{
    for (int i = 0; i < m_items.count(); ++i)
        m_items.setSelected(i, value);
    countSelected();
}

void LibraryBatchCtr::selectUnavailable()
{
    // This replaces the selection: rows that are available or not yet tested lose their mark.
    for (int i = 0; i < m_items.count(); ++i)
        m_items.setSelected(i, m_items.rows().at(i).availability == LibraryListModel::Unavailable);
    countSelected();
}

void LibraryBatchCtr::toggle(qint64 libraryId)
{
    const int row = m_items.indexOfId(libraryId);
    if (row < 0)
        return;
    m_items.setSelected(row, !m_items.rows().at(row).selected);
    countSelected();
}

void LibraryBatchCtr::setHomeVisible(bool value)
{
    setFlag(Flag::Main, value);
}

void LibraryBatchCtr::setSearchable(bool value)
{
    setFlag(Flag::Search, value);
}

void LibraryBatchCtr::setAdult(bool value)
{
    setFlag(Flag::Adult, value);
}

QList<LibraryBean> LibraryBatchCtr::selectedLibraries() const
{
    QList<LibraryBean> out;
    for (const LibrarySelectItem &r : m_items.rows()) {
        if (r.selected)
            out << r.library;
    }
    return out;
}

void LibraryBatchCtr::setFlag(Flag flag, bool value)
{
    const int v = value ? 1 : 0;
    QList<LibraryBean> changed;
    QList<int> rows;
    for (int i = 0; i < m_items.count(); ++i) {
        const LibrarySelectItem &r = m_items.rows().at(i);
        if (!r.selected)
            continue;
        // The flag goes into a copy, so the row keeps showing the stored state until the database
        // has confirmed the change.
        LibraryBean l = r.library;
        (flag == Flag::Main ? l.isMain : flag == Flag::Search ? l.isSearch : l.isAdult) = v;
        changed << l;
        rows << i;
    }
    const int generation = m_generation;
    QCoro::connect(LibraryPageDb::updateEach(m_deps, changed), this,
                   [this, changed, rows, generation](const DbResult<bool> &stored) {
                       if (!stored.ok()) {
                           libraryPageToast(m_deps, stored.error());
                           Q_EMIT actionDone(stored.error());
                           return;
                       }
                       // The badges follow; the selection stays as it was.
                       if (generation == m_generation) {
                           // Both lists were filled side by side: with rows 2 and 5 selected,
                           // changed.at(1) belongs to row 5. The positions hold only while the
                           // generation is the same.
                           for (qsizetype i = 0; i < rows.size(); ++i)
                               m_items.replaceLibrary(rows.at(i), changed.at(i));
                       }
                       // The home tabs and their drivers must not keep a library that just
                       // became adult (teen mode) or hidden.
                       if (m_deps.store)
                           m_deps.store->refreshLibraries();
                       const QString message = translate(u"setting_success"_s);
                       libraryPageToast(m_deps, message);
                       Q_EMIT actionDone(message);
                   });
}

void LibraryBatchCtr::deleteSelected()
{
    // The selection is gathered at the call, so marking rows while the delete runs does not alter
    // what is deleted.
    QCoro::connect(LibraryPageDb::deleteEach(m_deps, selectedLibraries()), this, [this](const DbResult<bool> &deleted) {
        if (!deleted.ok()) {
            libraryPageToast(m_deps, deleted.error());
            Q_EMIT actionDone(deleted.error());
            return;
        }
        // The store's refresh reloads every list that listens, the library page among them.
        loadLibraries();
        if (m_deps.store)
            m_deps.store->refreshLibraries();
        const QString message = translate(u"delete_success"_s);
        libraryPageToast(m_deps, message);
        Q_EMIT actionDone(message);
    });
}

void LibraryBatchCtr::checkAvailability()
{
    if (!m_deps.drivers)
        return;
    // Old answers are wiped first, so that selectUnavailable does not pick a row still waiting for
    // its answer.
    for (int i = 0; i < m_items.count(); ++i)
        m_items.setAvailability(i, LibraryListModel::Untested);
    const int generation = m_generation;
    for (const LibrarySelectItem &r : m_items.rows()) {
        const LibraryBean library = r.library;
        // Counted before the task starts, so that a check ending at once cannot take the count
        // below zero.
        ++m_checksRunning;
        QCoro::connect(libraryBatchCheckOne(m_deps.drivers, library), this, [this, library, generation](bool ok) {
            // The count drops before the generation is compared, since checks outdated by a reload
            // must still bring it back to 0.
            --m_checksRunning;
            Q_EMIT checksRunningChanged();
            AppLogger::debug(library.nameText() + u' ' + library.urlText() + u' ' + (ok ? u"可用"_s : u"不可用"_s));
            if (generation != m_generation)
                return;
            m_items.setAvailability(m_items.indexOfId(library.idValue()),
                                    ok ? LibraryListModel::Available : LibraryListModel::Unavailable);
        });
    }
    // One signal covers all the checks started in the loop, instead of one for each row.
    Q_EMIT checksRunningChanged();
}

void LibraryBatchCtr::countSelected()
{
    int n = 0;
    for (const LibrarySelectItem &r : m_items.rows())
        n += r.selected ? 1 : 0;
    // Only the number is compared: swapping one selected row for another sends no signal.
    if (n == m_selectedCount)
        return;
    m_selectedCount = n;
    Q_EMIT selectedCountChanged();
}

void LibraryBatchCtr::setError(const QString &error)
{
    // An empty text means no error; the same error twice in a row is signalled once.
    if (m_error == error)
        return;
    m_error = error;
    Q_EMIT errorChanged();
}
