#pragma once

#include "audiobook/audiobookplayerservice.h"
#include "audiobook/home/audiobookhomectr.h"
#include "pages/home/hometabctr.h"
#include "library/driver/driverresult.h"
#include "library/records/audiobookbean.h"

// The audiobook tab: the server libraries of the chosen audiobookshelf library.
class AudiobookTabCtr : public HomeTabCtr
{
    Q_OBJECT
    QML_ELEMENT
    QML_UNCREATABLE("made by the home page")
    Q_PROPERTY(QVariantList serverLibraries READ serverLibraries NOTIFY serverLibrariesChanged)
    // Where each server library's view finds its controller.
    Q_PROPERTY(AudiobookLibraryViews *libraryViews READ libraryViews CONSTANT)
    // The audiobook being listened to (the tab's mini player); may be null.
    Q_PROPERTY(AudiobookPlayerService *player READ player CONSTANT)
public:
    explicit AudiobookTabCtr(HomeTabDeps deps, QObject *parent = nullptr);

    AudiobookLibraryViews *libraryViews() { return &m_views; }
    AudiobookPlayerService *player() const { return m_deps.audiobook; }

    int kind() const override { return 5; }
    QList<int> tabTypes() const override;
    QVariantList serverLibraries() const;
    const QList<AudiobookLibraryBean> &serverLibraryList() const { return m_serverLibraries; }

    // The server-libraries query answered: MAIN with its list (also an empty one), else ERROR.
    void onLibrariesLoaded(const DriverResult<QList<AudiobookLibraryBean>> &result);

Q_SIGNALS:
    void serverLibrariesChanged();

protected:
    int savedChoice() const override;
    void saveChoice(int id) override;
    bool loadingBeforeClear() const override { return true; }
    void resetContent() override;
    void startContent(const LibraryBean &library, quint64 ticket) override;

private:
    static AudiobookHomeCtr::Deps viewDeps(const HomeTabDeps &deps);

    QList<AudiobookLibraryBean> m_serverLibraries;
    AudiobookLibraryViews m_views;
};
