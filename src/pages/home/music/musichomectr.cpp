#include "pages/home/music/musichomectr.h"

#include "core/log/applogger.h"
#include "core/settings/settingservice.h"
#include "library/facade/libraryfacade.h"
#include "library/records/librarytype.h"

#include <QCoroTask>

using namespace Qt::StringLiterals;

QList<int> MusicHomeCtr::tabTypes() const
{
    return {LibraryType::Jellyfin, LibraryType::Emby, LibraryType::Subsonic, LibraryType::Navidrom};
}

void MusicHomeCtr::switchLibrary(qint64 id)
{
    AppLogger::info(u"切换音乐资源库 "_s + QString::number(id));
    setState(PageStateBean::loading());
    selectLibrary(id);
}

int MusicHomeCtr::savedChoice() const
{
    return m_deps.settings ? m_deps.settings->getLibraryMusicChoose() : 0;
}

void MusicHomeCtr::saveChoice(int id)
{
    if (m_deps.settings)
        m_deps.settings->saveLibraryMusicChoose(id);
}

void MusicHomeCtr::resetContent()
{
    if (m_viewId.isEmpty())
        return;
    m_viewId.clear();
    Q_EMIT currentMusicViewIdChanged();
}

void MusicHomeCtr::startContent(const LibraryBean &library, quint64 ticket)
{
    if (!m_deps.drivers) {
        onMusicLibrariesLoaded(DriverResult<QList<CategoryBean>>::fail());
        return;
    }
    QCoro::connect(MusicFacade(*m_deps.drivers, library).getMusicLibraries(), this,
                   [this, ticket](const DriverResult<QList<CategoryBean>> &result) {
                       if (!isCurrent(ticket))
                           return;
                       onMusicLibrariesLoaded(result);
                   });
}

void MusicHomeCtr::onMusicLibrariesLoaded(const DriverResult<QList<CategoryBean>> &result)
{
    if (result.success && result.data && !result.data->isEmpty()) {
        m_viewId = result.data->constFirst().id;
        Q_EMIT currentMusicViewIdChanged();
    }
    const int type = currentLibrary().typeCode();
    if ((type == LibraryType::Emby || type == LibraryType::Jellyfin) && m_viewId.isEmpty())
        setState(PageStateBean::empty());
    else
        // The sections load from here; until the music page exists the tab is ready.
        setState(PageStateBean::main());
    Q_EMIT contentLoaded();
}
