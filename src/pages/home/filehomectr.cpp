/*
 * Backs the folder tab's choice among file libraries: it names the library types offered, loads
 * and saves the choice, and takes the opening path from the chosen library's extend.
 */
#include "filehomectr.h"

#include "core/settings/settingservice.h"
#include "library/records/librarytype.h"

using namespace Qt::StringLiterals;

QList<int> FileHomeCtr::tabTypes() const
{
    return {LibraryType::Webdav, LibraryType::Alist, LibraryType::Local, LibraryType::Quark, LibraryType::Drive115};
}

QString FileHomeCtr::countLogPrefix() const
{
    return u"FileHomeCtr 查询到"_s;
}

QString FileHomeCtr::lastPath() const
{
    const QString path = currentLibrary().extendMap().value(u"lastPath"_s).toString();
    return path.isEmpty() ? u"/"_s : path;
}

int FileHomeCtr::savedChoice() const
{
    return m_deps.settings ? m_deps.settings->getLibraryFolderChoose() : 0;
}

void FileHomeCtr::saveChoice(int id)
{
    if (m_deps.settings)
        m_deps.settings->saveLibraryFolderChoose(id);
}

void FileHomeCtr::startContent(const LibraryBean &, quint64)
{
    // Nothing is fetched, so the tab is ready at once and the ticket is not needed.
    setState(PageStateBean::main());
    Q_EMIT contentLoaded();
}
