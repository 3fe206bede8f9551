/*
 * Loads all libraries into a list model, lets the dialog reorder them there, and writes the
 * resulting order back. Both database steps continue in callbacks bound to this object, so closing
 * the dialog drops the callback. The busy flag keeps a second save from starting while one is
 * under way.
 */
#include "library/pages/librarysortctr.h"

#include "core/i18n/translate.h"
#include "library/store/librarystore.h"

using namespace Qt::StringLiterals;

LibrarySortCtr::LibrarySortCtr(LibraryPageDeps deps, QObject *parent)
    : QObject(parent)
    , m_deps(deps)
{
}

void LibrarySortCtr::load()
{
    if (!m_deps.database)
        return;
    QCoro::connect(LibraryPageDb::allLibraries(m_deps), this, [this](const DbResult<QList<LibraryBean>> &all) {
        if (all.ok()) {
            setError(QString());
            m_libraries.setLibraries(all.value());
        } else {
            // A failed load keeps the rows already in the model; loaded is still emitted, so a
            // listener checks error as well.
            setError(all.error());
        }
        Q_EMIT loaded();
    });
}

void LibrarySortCtr::save()
{
    if (m_busy || !m_deps.database)
        return;
    QList<LibraryBean> ordered = m_libraries.libraries();
    // The position becomes the sort index: rows C, A, B are stored as 0, 1, 2. This works on a
    // copy, so the model's own records keep their old indexes.
    for (qsizetype i = 0; i < ordered.size(); ++i)
        ordered[i].sortIndex = i;
    m_busy = true;
    Q_EMIT busyChanged();
    QCoro::connect(LibraryPageDb::updateEach(m_deps, ordered), this, [this](const DbResult<bool> &stored) {
        m_busy = false;
        Q_EMIT busyChanged();
        if (!stored.ok()) {
            setError(stored.error());
            libraryPageToast(m_deps, stored.error());
            return;
        }
        if (m_deps.store)
            m_deps.store->refreshLibraries();
        libraryPageToast(m_deps, translate(u"save_success"_s));
        Q_EMIT saved();
    });
}

void LibrarySortCtr::setError(const QString &error)
{
    if (m_error == error)
        return;
    m_error = error;
    Q_EMIT errorChanged();
}
