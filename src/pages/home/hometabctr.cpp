/*
 * Takes a tab from reading the library table to asking the chosen library for its content.
 * loadLibraries() reads the table, applyLibraries() filters the answer, and selectLibrary() stores
 * the choice and passes it with a ticket to the subclass's startContent(). The subclass supplies
 * the types, the saved choice and the content, while the order of the steps is fixed here.
 */
#include "pages/home/hometabctr.h"

#include "core/log/applogger.h"
#include "library/pages/librarypagedeps.h"

#include <QCoroTask>

using namespace Qt::StringLiterals;

LibraryBean emptyHomeLibrary()
{
    LibraryBean l;
    l.name = QString();
    l.url = QString();
    l.account = QString();
    l.password = QString();
    l.header = QString();
    l.extend = QString();
    l.userAgent = QString();
    return l;
}

HomeTabCtr::HomeTabCtr(HomeTabDeps deps, QObject *parent)
    : QObject(parent)
    , m_deps(deps)
    , m_current(emptyHomeLibrary())
{
}

QString HomeTabCtr::countLogPrefix() const
{
    return u"查询到"_s;
}

void HomeTabCtr::setState(PageStateBean state)
{
    // An equal state is not signalled, so going from LOADING to LOADING on a choice right after a
    // load is silent.
    if (m_state == state)
        return;
    m_state = std::move(state);
    Q_EMIT stateChanged();
}

void HomeTabCtr::clearLibraries()
{
    m_libraries.setLibraries({});
    m_current = emptyHomeLibrary();
    resetContent();
    Q_EMIT currentLibraryChanged();
}

void HomeTabCtr::loadLibraries()
{
    // A new load overtakes every earlier load and choice.
    const quint64 ticket = ++m_loadTicket;
    // Makes isCurrent() false for content still under way, which would otherwise land in the tab
    // just cleared.
    ++m_choiceTicket;
    beforeChoice();
    if (loadingBeforeClear())
        setState(PageStateBean::loading());
    clearLibraries();
    if (!m_deps.database) {
        setState(PageStateBean::empty());
        return;
    }
    LibraryPageDeps db;
    db.database = m_deps.database;
    db.settings = m_deps.settings;
    QCoro::connect(LibraryPageDb::allLibraries(db), this, [this, ticket](const DbResult<QList<LibraryBean>> &all) {
        if (ticket != m_loadTicket)
            return;
        if (!all.ok()) {
            AppLogger::error(u"查询资源库失败 => "_s + all.error());
            setState(PageStateBean(KStatusType::ERROR, all.error()));
            Q_EMIT librariesLoaded();
            return;
        }
        applyLibraries(all.value());
        Q_EMIT librariesLoaded();
    });
}

void HomeTabCtr::applyLibraries(const QList<LibraryBean> &all)
{
    AppLogger::debug(countLogPrefix() + QString::number(all.size()) + u"个资源库"_s);
    const QList<int> types = tabTypes();
    QList<LibraryBean> kept;
    for (const LibraryBean &l : all) {
        if (l.isMain == 1 && types.contains(l.typeCode()))
            kept << l;
    }
    m_libraries.setLibraries(kept);
    // The saved choice is left as it is, since selectLibrary() is not reached, and can match again
    // on a later load.
    if (kept.isEmpty()) {
        setState(PageStateBean::empty());
        return;
    }
    selectLibrary(savedChoice());
}

void HomeTabCtr::selectLibrary(qint64 id)
{
    const QList<LibraryBean> listed = m_libraries.libraries();
    if (listed.isEmpty())
        return;
    beforeChoice();
    // With ids 3, 7 and 9 listed, id 7 picks the second; id 5 matches none, keeps 3, and 3 is then
    // stored as the new choice.
    LibraryBean chosen = listed.constFirst();
    for (const LibraryBean &l : listed) {
        if (l.idValue() == id) {
            chosen = l;
            break;
        }
    }
    m_current = chosen;
    saveChoice(static_cast<int>(chosen.idValue()));
    Q_EMIT currentLibraryChanged();
    const quint64 ticket = ++m_choiceTicket;
    resetContent();
    // Must come before startContent(): a subclass without drivers answers inside that call, and
    // LOADING set afterwards would hide its result.
    setState(PageStateBean::loading());
    startContent(chosen, ticket);
}

QVariantList HomeTabCtr::libraryMaps() const
{
    QVariantList out;
    for (int i = 0; i < m_libraries.count(); ++i)
        out << m_libraries.get(i);
    return out;
}
