#pragma once

#include "core/util/pagestatebean.h"
#include "library/pages/librarylistmodel.h"
#include "library/records/librarybean.h"
#include "library/records/livelistbean.h"
#include "pages/video/videoopener.h"

#include <QObject>
#include <QVariantList>
#include <QVariantMap>
#include <QtQml/qqmlregistration.h>

#include <functional>

class AudiobookPlayerService;
class DatabaseService;
class DriverManager;
class LoadingDialogService;
class MusicPlayerService;
class ServiceRegistry;
class SettingService;
class ToastService;
class TrendSource;

// The services a home tab reads: the library table, the saved choices and the drivers; the
// registry its per-category page controllers go into, and what its entries open. The openers
// are the program's own, made before the routes; tests give recorders in their place.
struct HomeTabDeps
{
    DatabaseService *database = nullptr;
    SettingService *settings = nullptr;
    DriverManager *drivers = nullptr;
    ServiceRegistry *registry = nullptr;
    std::function<void(qint64 libraryId, const QString &videoId)> openVideo;
    // Opens the search page for (search type, search text).
    std::function<void(const QString &type, const QString &key)> openSearchPage;
    // Opens a route with its arguments (the search, the trend list).
    std::function<void(const QString &route, const QVariantMap &args)> navigate;
    // openVideo with the caller's choices (the folder tab's files).
    std::function<void(qint64 libraryId, const QString &videoId, VideoOpenOptions options)> openVideoWithOptions = {};
    // Opens the live player on a channel of the list; answers whether it opened.
    std::function<bool(int groupIndex, int channelIndex, LiveListBean list)> openLivePlayer = {};
    MusicPlayerService *music = nullptr;
    AudiobookPlayerService *audiobook = nullptr;
    ToastService *toast = nullptr;
    LoadingDialogService *loadingDialog = nullptr;
    // The public trend lists of the video tab's trend page.
    TrendSource *trends = nullptr;
};

// One library tab of the home page: the home-screen libraries of its types, the chosen one and
// the tab's load state. Each load and each choice takes a new ticket; an answer that arrives
// after a newer load or choice was started is dropped, so the tab never shows an older
// library's content.
class HomeTabCtr : public QObject
{
    Q_OBJECT
    QML_ELEMENT
    QML_UNCREATABLE("home tab controllers are made by the home page")
    Q_PROPERTY(PageStateBean state READ state NOTIFY stateChanged)
    Q_PROPERTY(LibraryListModel *libraries READ libraries CONSTANT)
    Q_PROPERTY(LibraryBean currentLibrary READ currentLibrary NOTIFY currentLibraryChanged)
    Q_PROPERTY(QString currentLibraryName READ currentLibraryName NOTIFY currentLibraryChanged)
    Q_PROPERTY(int kind READ kind CONSTANT)
public:
    explicit HomeTabCtr(HomeTabDeps deps, QObject *parent = nullptr);

    // Run by the registry when the controller is registered: the first load.
    void onStart() { loadLibraries(); }

    PageStateBean state() const { return m_state; }
    LibraryListModel *libraries() { return &m_libraries; }
    const LibraryBean &currentLibrary() const { return m_current; }
    QString currentLibraryName() const { return m_current.nameText(); }
    // The chooser's kind (the library type group of the tab).
    virtual int kind() const = 0;
    // The type codes the tab lists.
    virtual QList<int> tabTypes() const = 0;

    // Reads the libraries again and chooses the saved one, else the first.
    Q_INVOKABLE void loadLibraries();
    // Chooses the library of that id (the first of the list when none has it), stores the choice
    // and loads the tab's content.
    Q_INVOKABLE void selectLibrary(qint64 id);
    // Empties the list and what depends on the current library.
    Q_INVOKABLE void clearLibraries();
    // The listed libraries as {id, name, type, icon, ...} maps, for the chooser.
    Q_INVOKABLE QVariantList libraryMaps() const;

Q_SIGNALS:
    void stateChanged();
    void currentLibraryChanged();
    // The library list was read (or its read failed).
    void librariesLoaded();
    // The content query of the current choice answered and was applied.
    void contentLoaded();

protected:
    // The "查询到" log line's prefix.
    virtual QString countLogPrefix() const;
    virtual int savedChoice() const = 0;
    virtual void saveChoice(int id) = 0;
    // Whether the tab's state goes to LOADING before the list is cleared.
    virtual bool loadingBeforeClear() const { return false; }
    // Before the list is cleared and before a choice: the video tab moves its tab bar back.
    virtual void beforeChoice() {}
    // Empties what depends on the current library.
    virtual void resetContent() = 0;
    // Asks the current library's facade for the content; `ticket` goes back to isCurrent().
    virtual void startContent(const LibraryBean &library, quint64 ticket) = 0;

    bool isCurrent(quint64 ticket) const { return ticket == m_choiceTicket; }
    void setState(PageStateBean state);
    void applyLibraries(const QList<LibraryBean> &all);

    HomeTabDeps m_deps;

private:
    PageStateBean m_state = PageStateBean::loading();
    LibraryListModel m_libraries;
    LibraryBean m_current;
    quint64 m_loadTicket = 0;
    quint64 m_choiceTicket = 0;
};

// The empty library record: no id, empty texts, on the home screen and searchable.
LibraryBean emptyHomeLibrary();
