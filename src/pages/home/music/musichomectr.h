#pragma once

#include "pages/home/hometabctr.h"
#include "library/driver/driverresult.h"
#include "library/records/categorybean.h"

// The music tab's library choice: the current music view of the chosen library. The sections
// (songs, albums, artists, playlists) are the music page's.
class MusicHomeCtr : public HomeTabCtr
{
    Q_OBJECT
    QML_ELEMENT
    QML_UNCREATABLE("made by the home page")
    Q_PROPERTY(QString currentMusicViewId READ currentMusicViewId NOTIFY currentMusicViewIdChanged)
public:
    using HomeTabCtr::HomeTabCtr;

    int kind() const override { return 2; }
    QList<int> tabTypes() const override;
    QString currentMusicViewId() const { return m_viewId; }

    // The music tab's name for a choice: logs it, then chooses.
    Q_INVOKABLE void switchLibrary(qint64 id);

    // The music views answered: the first view becomes current; an Emby or Jellyfin library
    // without one is EMPTY.
    void onMusicLibrariesLoaded(const DriverResult<QList<CategoryBean>> &result);

Q_SIGNALS:
    void currentMusicViewIdChanged();

protected:
    int savedChoice() const override;
    void saveChoice(int id) override;
    bool loadingBeforeClear() const override { return true; }
    void resetContent() override;
    void startContent(const LibraryBean &library, quint64 ticket) override;

private:
    QString m_viewId;
};
