/*
 * Fills in the base tab's steps for live libraries: a choice clears the old groups, asks the
 * library for its own and turns the answer into the tab's state. A group's page then calls
 * attachGroup() for a controller, which the registry holds under a tag, and gives that tag back
 * through detachGroup().
 */
#include "pages/home/live/livehomectr.h"

#include "core/registry/serviceregistry.h"
#include "core/settings/settingservice.h"
#include "pages/home/live/livegroupctr.h"
#include "library/facade/libraryfacade.h"
#include "library/records/librarytype.h"
#include "ui/shell/toastservice.h"

#include <QCoroTask>
#include <QJSEngine>
#include <QPointer>

using namespace Qt::StringLiterals;

QList<int> LiveHomeCtr::tabTypes() const
{
    return {LibraryType::Iptv};
}

QVariantList LiveHomeCtr::groups() const
{
    QVariantList out;
    for (const CategoryBean &c : m_groups)
        out << QVariant::fromValue(c);
    return out;
}

int LiveHomeCtr::savedChoice() const
{
    // Without settings the answer is 0; if no library has that id, selectLibrary() falls back to
    // the first one.
    return m_deps.settings ? m_deps.settings->getLibraryLiveChoose() : 0;
}

void LiveHomeCtr::saveChoice(int id)
{
    if (m_deps.settings)
        m_deps.settings->saveLibraryLiveChoose(id);
}

void LiveHomeCtr::resetContent()
{
    // Clearing an already empty list sends no signal, so a load followed by a choice does not
    // announce the same emptiness twice.
    if (m_groups.isEmpty())
        return;
    m_groups.clear();
    Q_EMIT groupsChanged();
}

void LiveHomeCtr::startContent(const LibraryBean &library, quint64 ticket)
{
    if (!m_deps.drivers) {
        // The failure takes the same path as a real answer, so the tab still gets its ERROR state
        // and contentLoaded. No ticket check is needed because nothing can overtake a direct call.
        onGroupsLoaded(DriverResult<QList<CategoryBean>>::fail());
        return;
    }
    QCoro::connect(LiveFacade(*m_deps.drivers, library).getLiveGroups(), this,
                   [this, ticket](const DriverResult<QList<CategoryBean>> &result) {
                       if (!isCurrent(ticket))
                           return;
                       onGroupsLoaded(result);
                   });
}

void LiveHomeCtr::onGroupsLoaded(const DriverResult<QList<CategoryBean>> &result)
{
    if (result.success && result.data) {
        // Appends instead of replacing, which relies on resetContent() having emptied the list
        // earlier in selectLibrary().
        m_groups << *result.data;
        setState(m_groups.isEmpty() ? PageStateBean::empty() : PageStateBean::main());
    } else {
        setState(PageStateBean(KStatusType::ERROR,
                               userFailureText(result, FailureStage::Browse, failureHost(currentLibrary().urlText()))));
    }
    Q_EMIT groupsChanged();
    Q_EMIT contentLoaded();
}

QObject *LiveHomeCtr::attachGroup(int groupIndex)
{
    // The current library has no id until one is chosen, and a tag built without one would not
    // name a real library.
    if (!m_deps.registry || groupIndex < 0 || !currentLibrary().id)
        return nullptr;
    const QString tag = LiveGroupCtr::tagOf(currentLibrary().idValue(), groupIndex);
    // The factory captures by reference, so it may only run during this call. It copies the
    // current library into the controller, which therefore keeps its library when the tab moves to
    // another.
    LiveGroupCtr *ctr = m_deps.registry->findOrRegister<LiveGroupCtr>(tag, [&] {
        LiveGroupCtr::Deps deps;
        deps.drivers = m_deps.drivers;
        // The guarded pointer turns null when the toast service is destroyed, so a controller that
        // outlives it drops the message.
        deps.toast = [toast = QPointer<ToastService>(m_deps.toast)](const QString &message) {
            if (toast)
                toast->showToast(message);
        };
        deps.openLivePlayer = m_deps.openLivePlayer;
        return std::make_unique<LiveGroupCtr>(std::move(deps), currentLibrary(), groupIndex);
    });
    // The registry owns it: QML must never collect it.
    QJSEngine::setObjectOwnership(ctr, QJSEngine::CppOwnership);
    // Done for a controller that was found as well as for a new one, since each attaching page
    // later makes its own detach call.
    m_attached.attach(tag);
    return ctr;
}

void LiveHomeCtr::detachGroup(const QString &tag)
{
    m_attached.detach(this, m_deps.registry, tag);
}
