#pragma once

#include "pages/home/hometabctr.h"
#include "pages/home/hometabtype.h"

#include <QList>
#include <QObject>
#include <QPointer>
#include <QStringList>
#include <QUrl>
#include <QVariantMap>
#include <QtQml/qqmlregistration.h>

#include <functional>
#include <map>
#include <optional>

class LibraryStore;
class ServiceRegistry;

// The home page: the visible tabs in display order, the tab shown and the pager of the tab pages.
// Tab controllers are registered in the service registry by class (no tag) and stay there when
// their tab is switched off. A change of the stored home settings rebuilds the tabs; a change to
// the library table reloads the libraries of every tab.
class HomeCtr : public QObject
{
    Q_OBJECT
    QML_ELEMENT
    QML_UNCREATABLE("HomeCtr is made by its route")
    Q_PROPERTY(QStringList tabs READ tabNames NOTIFY tabsChanged)
    Q_PROPERTY(int currentIndex READ currentIndex NOTIFY currentIndexChanged)
    // The pager's page (what the page view shows); changed only by jumpToTab.
    Q_PROPERTY(int pageIndex READ pageIndex NOTIFY pageIndexChanged)
    Q_PROPERTY(QString currentTabName READ currentTabName NOTIFY currentTabChanged)
    Q_PROPERTY(int currentLibraryKind READ currentLibraryKind NOTIFY currentTabChanged)
    Q_PROPERTY(QObject *currentTabController READ currentTabController NOTIFY currentTabChanged)
    // Read again at each reload of the tabs.
    Q_PROPERTY(bool tvMode READ tvMode NOTIFY tabsChanged)
    Q_PROPERTY(bool aiUse READ aiUse NOTIFY aiUseChanged)
    // The assistant's floating button for the slot of the desktop frame; empty without one.
    Q_PROPERTY(QUrl assistantButton READ assistantButton CONSTANT)
public:
    struct Deps
    {
        ServiceRegistry *registry = nullptr;
        SettingService *settings = nullptr;
        // Its librariesChanged reloads the tabs' libraries.
        LibraryStore *store = nullptr;
        HomeTabDeps tabs;
        // Opens a route with arguments (the router's push).
        std::function<void(const QString &, const QVariantMap &)> navigate;
        // The library page's controller for the library tab, made on first use.
        std::function<QObject *()> libraryPageCtr;
        // The history page's controller for the history tab: the registered one (shared with an
        // open "/history"), else a new one.
        std::function<QObject *()> historyCtr;
        // The update check (manual false when the page is ready); nothing when unset.
        std::function<void(bool manual)> checkUpdate;
        // The assistant's button (a QML file) and the state of a new chat sheet, owned by
        // `parent`; handed in by the program, which knows the assistant.
        QUrl assistantButton;
        std::function<QObject *(QObject *parent)> newAssistantSheet;
    };

    explicit HomeCtr(Deps deps, QObject *parent = nullptr);

    // Run by the registry when the controller is registered: the tabs, then their controllers.
    void onStart();
    // Run once the page has shown its first frame: the automatic update check.
    Q_INVOKABLE void onReady();
    // Run when the page closes: the pager is disposed.
    void onClose();

    QList<HomeTabType> tabs() const { return m_tabs; }
    QStringList tabNames() const;
    int currentIndex() const { return m_currentIndex; }
    int pageIndex() const;
    QString currentTabName() const;
    int currentLibraryKind() const;
    QObject *currentTabController() const;
    bool tvMode() const;
    bool aiUse() const;
    QUrl assistantButton() const { return m_deps.assistantButton; }
    // The state of a new assistant chat sheet, owned by this controller; null without assistant.
    Q_INVOKABLE QObject *newAssistantSheet();

    // Rebuilds the tab list from the home settings; a current index past the end moves to the
    // last tab.
    Q_INVOKABLE void loadHomeTabs();
    // Registers the controllers of the listed tabs that are not registered yet.
    void registerTabControllers();
    // Reloads the libraries of the tab controllers in the order video, live, music, audiobook,
    // folder; one not registered yet is skipped with an error log.
    void reloadTabLibraries();
    // The pager jumps, without animation, to the page at `index`.
    Q_INVOKABLE void jumpToTab(int index);
    // The pager's listener: the current index follows the page shown.
    void syncCurrentIndex();

    // The controller of the tab at `index`: a tab controller, the library page's, or null.
    Q_INVOKABLE QObject *tabController(int index) const;

    // Pushes "/search" with "searchType" (the current tab's name, "vod" without one) and "searchKey".
    Q_INVOKABLE void openSearchPage(const QString &searchType = QString(), const QString &searchKey = QString());
    Q_INVOKABLE void openSettingPage();
    Q_INVOKABLE void openHistoryPage();
    Q_INVOKABLE void openLibraryPage();
    Q_INVOKABLE void openHomeSettingPage();

Q_SIGNALS:
    void tabsChanged();
    void currentIndexChanged();
    void pageIndexChanged();
    void currentTabChanged();
    void aiUseChanged();

private:
    void navigate(const QString &route, const QVariantMap &args = {});
    QObject *findTabController(int index) const;

    Deps m_deps;
    QList<HomeTabType> m_tabs;
    int m_currentIndex = 0;
    // The pager's page; none until it has jumped once, gone when disposed.
    std::optional<double> m_page;
    bool m_pagerDisposed = false;
    mutable QObject *m_libraryPageCtr = nullptr;
    // The registered controllers of the library tabs (the registry owns them).
    std::map<HomeTabType, QPointer<HomeTabCtr>> m_tabCtrs;
};
