/*
 * Runs the home tab that shows the server libraries of an audiobookshelf library. startContent
 * asks the driver through AudiobookFacade and passes the answer to onLibrariesLoaded, which sets
 * the main or the error state and then emits contentLoaded. The ticket ties an answer to the
 * choice that asked for it, so a late one is dropped.
 */
#include "pages/home/audiobook/audiobooktabctr.h"

#include "core/log/applogger.h"
#include "core/settings/settingservice.h"
#include "library/facade/libraryfacade.h"
#include "library/records/librarytype.h"
#include "library/store/libraryrepository.h"

#include <QCoroTask>

using namespace Qt::StringLiterals;

AudiobookTabCtr::AudiobookTabCtr(HomeTabDeps deps, QObject *parent)
    : HomeTabCtr(deps, parent)
    , m_views(deps.registry, viewDeps(deps))
{
}

AudiobookHomeCtr::Deps AudiobookTabCtr::viewDeps(const HomeTabDeps &deps)
{
    AudiobookHomeCtr::Deps out;
    out.drivers = deps.drivers;
    // The closures outlive this call, so they capture the pointers by value and not the deps
    // reference.
    out.findLibrary = [database = deps.database, settings = deps.settings](qint64 libraryId) {
        return LibraryRepository::readLibrary(database, settings, libraryId);
    };
    out.navigate = [navigate = deps.navigate](const QString &route, const QVariantMap &args) {
        // false tells the caller that no navigation took place.
        if (!navigate)
            return false;
        navigate(route, args);
        return true;
    };
    return out;
}

QList<int> AudiobookTabCtr::tabTypes() const
{
    return {LibraryType::Audiobookshelf};
}

QVariantList AudiobookTabCtr::serverLibraries() const
{
    QVariantList out;
    for (const AudiobookLibraryBean &b : m_serverLibraries)
        out << QVariant::fromValue(b);
    return out;
}

int AudiobookTabCtr::savedChoice() const
{
    return m_deps.settings ? m_deps.settings->getLibraryAudiobookChoose() : 0;
}

void AudiobookTabCtr::saveChoice(int id)
{
    if (m_deps.settings)
        m_deps.settings->saveLibraryAudiobookChoose(id);
}

void AudiobookTabCtr::resetContent()
{
    // An already empty list emits no change signal.
    if (m_serverLibraries.isEmpty())
        return;
    m_serverLibraries.clear();
    Q_EMIT serverLibrariesChanged();
}

void AudiobookTabCtr::startContent(const LibraryBean &library, quint64 ticket)
{
    // Goes through the normal handler so that the error state and contentLoaded follow here as
    // well.
    if (!m_deps.drivers) {
        onLibrariesLoaded(DriverResult<QList<AudiobookLibraryBean>>::fail());
        return;
    }
    // With this as context, the callback is not run once the controller is destroyed; the ticket
    // covers a newer choice.
    QCoro::connect(AudiobookFacade(*m_deps.drivers, library).getLibraries(), this,
                   [this, ticket](const DriverResult<QList<AudiobookLibraryBean>> &result) {
                       if (!isCurrent(ticket))
                           return;
                       onLibrariesLoaded(result);
                   });
}

void AudiobookTabCtr::onLibrariesLoaded(const DriverResult<QList<AudiobookLibraryBean>> &result)
{
    AppLogger::debug((result.success ? u"true"_s : u"false"_s) + u' '
                     + QString::number(result.data ? result.data->size() : 0));
    // Success without data counts as a failure.
    if (result.success && result.data) {
        m_serverLibraries = *result.data;
        Q_EMIT serverLibrariesChanged();
        setState(PageStateBean::main());
    } else {
        setState(PageStateBean(KStatusType::ERROR,
                               userFailureText(result, FailureStage::Browse, failureHost(currentLibrary().urlText()))));
    }
    Q_EMIT contentLoaded();
}
