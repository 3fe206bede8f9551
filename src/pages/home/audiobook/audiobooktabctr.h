#pragma once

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
public:
    using HomeTabCtr::HomeTabCtr;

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
    QList<AudiobookLibraryBean> m_serverLibraries;
};
