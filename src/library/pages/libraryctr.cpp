/*
 * Feeds the library page with the stored libraries that pass the chosen type filter. Page start, a
 * filter change and the store's change signal lead to loadLibraries, which queries the database
 * asynchronously, filters the answer and replaces the model's rows. Those paths share the selected
 * type, which is read only when the answer arrives. Dialog states come from factories in the page
 * dependencies, and a missing factory yields null.
 */
#include "library/pages/libraryctr.h"

#include "core/i18n/translate.h"
#include "library/pages/librarytypetexts.h"
#include "library/store/librarystore.h"

using namespace Qt::StringLiterals;

// The value is a type code as text: "3" passes only libraries whose typeCode() is 3.
bool libraryPassesTypeFilter(const LibraryBean &library, const QString &value)
{
    return value == u"0"_s || QString::number(library.typeCode()) == value;
}

QList<LibraryBean> librariesOfType(const QList<LibraryBean> &all, const QString &value)
{
    QList<LibraryBean> shown;
    for (const LibraryBean &l : all) {
        if (libraryPassesTypeFilter(l, value))
            shown << l;
    }
    return shown;
}

LibraryCtr::LibraryCtr(LibraryPageDeps deps, QObject *parent)
    : QObject(parent)
    , m_deps(deps)
{
    if (m_deps.store)
        connect(m_deps.store, &LibraryStore::librariesChanged, this, &LibraryCtr::loadLibraries);
    // The filter's label is a type name in the language of the moment.
    onLanguageChange(this, [this] {
        // Options are matched by value because the label is the part that changes with the
        // language.
        for (const OptionBean &option : getLibraryTypeOptions(0)) {
            if (option.value == m_selectedType.value && option.label != m_selectedType.label) {
                m_selectedType.label = option.label;
                Q_EMIT selectedTypeChanged();
            }
        }
    });
}

void LibraryCtr::onStart()
{
    const QList<OptionBean> options = getLibraryTypeOptions(0);
    // value(0) yields a default OptionBean if the list is empty, where indexing would be out of
    // range.
    m_selectedType = options.value(0);
    Q_EMIT selectedTypeChanged();
    loadLibraries();
}

void LibraryCtr::selectType(const QString &value, const QString &label)
{
    m_selectedType = OptionBean{value, label};
    Q_EMIT selectedTypeChanged();
    loadLibraries();
}

void LibraryCtr::loadLibraries()
{
    // Without a database nothing is emitted, not even loaded().
    if (!m_deps.database)
        return;
    QCoro::connect(LibraryPageDb::allLibraries(m_deps), this, [this](const DbResult<QList<LibraryBean>> &all) {
        if (!all.ok()) {
            setError(all.error());
            Q_EMIT loaded();
            return;
        }
        // The filter is read now, so overlapping loads end filtered by the latest choice.
        setError(QString());
        m_libraries.setLibraries(librariesOfType(all.value(), m_selectedType.value));
        Q_EMIT loaded();
    });
}

LibrarySortCtr *LibraryCtr::createSortCtr()
{
    // Created without a parent, which lets the QML engine take ownership of the returned object.
    return new LibrarySortCtr(m_deps);
}

void LibraryCtr::setError(const QString &error)
{
    if (m_error == error)
        return;
    m_error = error;
    Q_EMIT errorChanged();
}

QObject *LibraryCtr::createImportState(QObject *owner)
{
    if (!m_deps.dialogs.makeImportState)
        return nullptr;
    QObject *state = m_deps.dialogs.makeImportState(owner);
    // The cast gives null for a state of another kind; that state is still returned, only without
    // the importStarted link.
    if (auto *source = qobject_cast<LibraryImportSource *>(state))
        connect(source, &LibraryImportSource::importReady, this, &LibraryCtr::importStarted);
    return state;
}

QObject *LibraryCtr::createExportState(QObject *owner)
{
    return m_deps.dialogs.makeExportState ? m_deps.dialogs.makeExportState(owner) : nullptr;
}
