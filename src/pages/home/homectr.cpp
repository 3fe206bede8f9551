/*
 * Turns the stored home settings into the list of visible tabs, connects the library tabs to
 * controllers kept in the registry, and keeps the current index in step with the pager. A rebuild
 * runs in a fixed order: list, index correction, controllers, signals. Page changes go through
 * jumpToTab, after which syncCurrentIndex lets the index follow. Changes in the library store pass
 * from here to the tab controllers, while routes, the update check and the assistant are reached
 * through callbacks in Deps, each of which may be unset.
 */
#include "pages/home/homectr.h"

#include "pages/home/audiobook/audiobooktabctr.h"
#include "pages/home/files/filehomectr.h"
#include "pages/home/live/livehomectr.h"
#include "pages/home/music/musichomectr.h"
#include "pages/home/vod/vodhomectr.h"

#include "core/log/applogger.h"
#include "core/registry/serviceregistry.h"
#include "core/settings/settingservice.h"
#include "library/store/librarystore.h"

#include <QJSEngine>
#include <QJsonDocument>

#include <cmath>

using namespace Qt::StringLiterals;

namespace {

template<typename T>
HomeTabCtr *registerHomeTabCtr(ServiceRegistry &registry, const HomeTabDeps &deps)
{
    // The empty tag makes the class alone the key, so a rebuild gets back the controller of an
    // earlier one, with its state, instead of a second instance.
    return registry.findOrRegister<T>(QString(), [&deps] { return std::make_unique<T>(deps); });
}

} // namespace

// Only connects the signals; the tab list stays empty until onStart runs. Settings and store may
// each be null, and then their changes are not followed.
HomeCtr::HomeCtr(Deps deps, QObject *parent)
    : QObject(parent)
    , m_deps(std::move(deps))
{
    if (m_deps.settings) {
        connect(m_deps.settings, &SettingService::aiSettingChanged, this, &HomeCtr::aiUseChanged);
        connect(m_deps.settings, &SettingService::homeSettingChanged, this, &HomeCtr::loadHomeTabs);
    }
    if (m_deps.store)
        connect(m_deps.store, &LibraryStore::librariesChanged, this, &HomeCtr::reloadTabLibraries);
}

void HomeCtr::onStart()
{
    // The pager's listener is pageIndexChanged -> syncCurrentIndex, run inside jumpToTab.
    loadHomeTabs();
}

void HomeCtr::onReady()
{
    if (m_deps.checkUpdate)
        m_deps.checkUpdate(false);
}

void HomeCtr::onClose()
{
    // From here pageIndex answers 0, while m_currentIndex keeps its last value.
    m_page.reset();
    // A settings change can still reach loadHomeTabs after closing; this flag turns its jump into
    // a no-op.
    m_pagerDisposed = true;
}

QStringList HomeCtr::tabNames() const
{
    QStringList out;
    for (HomeTabType t : m_tabs)
        out << HomeTabTypes::name(t);
    return out;
}

int HomeCtr::pageIndex() const
{
    // An unset page counts as 0, which matches the initial m_currentIndex, so nothing has to be
    // synchronised before the first jump.
    return m_page ? static_cast<int>(std::lround(*m_page)) : 0;
}

QString HomeCtr::currentTabName() const
{
    // With every tab switched off the index is 0 and the list empty, so even 0 needs this check.
    if (m_currentIndex < 0 || m_currentIndex >= m_tabs.size())
        return {};
    return HomeTabTypes::name(m_tabs.at(m_currentIndex));
}

int HomeCtr::currentLibraryKind() const
{
    if (m_currentIndex < 0 || m_currentIndex >= m_tabs.size())
        return 0;
    return HomeTabTypes::libraryKind(m_tabs.at(m_currentIndex));
}

QObject *HomeCtr::currentTabController() const
{
    return tabController(m_currentIndex);
}

bool HomeCtr::tvMode() const
{
    return m_deps.settings && m_deps.settings->isTvMode();
}

QObject *HomeCtr::newAssistantSheet()
{
    QObject *sheet = m_deps.newAssistantSheet ? m_deps.newAssistantSheet(this) : nullptr;
    // QML may otherwise take ownership of an object an invokable returns and collect it while C++
    // still holds it.
    if (sheet)
        QJSEngine::setObjectOwnership(sheet, QJSEngine::CppOwnership);
    return sheet;
}

bool HomeCtr::aiUse() const
{
    return m_deps.settings && m_deps.settings->aiUse();
}

void HomeCtr::loadHomeTabs()
{
    m_tabs.clear();
    const HomeSettingBean home = m_deps.settings ? m_deps.settings->getHomeSetting() : HomeSettingBean{};
    AppLogger::debug(u"首页设置 "_s
                     + QString::fromUtf8(QJsonDocument::fromJson(home.toJsonText()).toJson(QJsonDocument::Compact)));
    // The order of this array is the display order of the tabs, whatever the settings' own order.
    const std::pair<bool, HomeTabType> order[] = {
        {home.show_vod, HomeTabType::vod},         {home.show_live, HomeTabType::live},
        {home.show_music, HomeTabType::music},     {home.show_audiobook, HomeTabType::audiobook},
        {home.show_folder, HomeTabType::folder},   {home.show_history, HomeTabType::history},
        {home.show_library, HomeTabType::library},
    };
    for (const auto &[on, type] : order) {
        if (on)
            m_tabs << type;
    }
    const int count = static_cast<int>(m_tabs.size());
    // Example: with tab 4 of five shown and two tabs switched off, count is 3 and 4 > 2, so the
    // pager jumps to 2. With no tabs left the target is clamped to 0, not -1. Index 0 needs no
    // move.
    if (m_currentIndex > 0 && m_currentIndex > count - 1)
        jumpToTab(std::max(count - 1, 0));
    registerTabControllers();
    // After the registration: the tab pages find their controllers when they are made.
    Q_EMIT tabsChanged();
    // Needed even when the index stayed the same, as another tab may now sit there: with vod, live
    // and music, switching live off leaves music at index 1.
    Q_EMIT currentTabChanged();
    AppLogger::debug(u"首页tab "_s + QString::number(count) + u" => "_s + QString::number(m_currentIndex));
}

// Safe to run on every rebuild, since a registered class is found again. Entries of tabs switched
// off stay in m_tabCtrs, so reloadTabLibraries still reaches them.
void HomeCtr::registerTabControllers()
{
    if (!m_deps.registry)
        return;
    ServiceRegistry &r = *m_deps.registry;
    for (HomeTabType t : m_tabs) {
        switch (t) {
        case HomeTabType::vod:
            m_tabCtrs[t] = registerHomeTabCtr<VodHomeCtr>(r, m_deps.tabs);
            break;
        case HomeTabType::live:
            m_tabCtrs[t] = registerHomeTabCtr<LiveHomeCtr>(r, m_deps.tabs);
            break;
        case HomeTabType::music:
            m_tabCtrs[t] = registerHomeTabCtr<MusicHomeCtr>(r, m_deps.tabs);
            break;
        case HomeTabType::audiobook:
            m_tabCtrs[t] = registerHomeTabCtr<AudiobookTabCtr>(r, m_deps.tabs);
            break;
        case HomeTabType::folder:
            m_tabCtrs[t] = registerHomeTabCtr<FileHomeCtr>(r, m_deps.tabs);
            break;
        // These two have no HomeTabCtr; findTabController gets their controllers from the
        // callbacks in Deps.
        case HomeTabType::history:
        case HomeTabType::library:
            break;
        }
    }
}

void HomeCtr::reloadTabLibraries()
{
    const std::pair<HomeTabType, const char *> order[] = {
        {HomeTabType::vod, "VodHomeCtr"},     {HomeTabType::live, "LiveHomeCtr"},
        {HomeTabType::music, "MusicHomeCtr"}, {HomeTabType::audiobook, "AudiobookTabCtr"},
        {HomeTabType::folder, "FileHomeCtr"},
    };
    for (const auto &[type, name] : order) {
        const auto it = m_tabCtrs.find(type);
        // The entry is missing if the tab was never switched on, and the QPointer is null once the
        // registry has destroyed the controller.
        if (it != m_tabCtrs.end() && it->second)
            it->second->loadLibraries();
        else
            AppLogger::error(u"刷新资源库跳过 => "_s + QString::fromLatin1(name) + u" 未注册"_s);
    }
}

void HomeCtr::jumpToTab(int index)
{
    if (m_pagerDisposed)
        return;
    m_page = index;
    // Sent even when the page is the same as before; syncCurrentIndex then stops without its own
    // signals.
    Q_EMIT pageIndexChanged();
    syncCurrentIndex();
}

void HomeCtr::syncCurrentIndex()
{
    const int page = pageIndex();
    if (page == m_currentIndex)
        return;
    // Set before the signals, because their listeners read the name, kind and controller through
    // this index.
    m_currentIndex = page;
    Q_EMIT currentIndexChanged();
    Q_EMIT currentTabChanged();
}

QObject *HomeCtr::tabController(int index) const
{
    // The registry owns what this answers: QML must never collect it.
    QObject *ctr = findTabController(index);
    if (ctr)
        QJSEngine::setObjectOwnership(ctr, QJSEngine::CppOwnership);
    return ctr;
}

QObject *HomeCtr::findTabController(int index) const
{
    // Without a registry the library and history tabs answer null too, although their callbacks do
    // not use it.
    if (index < 0 || index >= m_tabs.size() || !m_deps.registry)
        return nullptr;
    const HomeTabType type = m_tabs.at(index);
    switch (type) {
    case HomeTabType::vod:
    case HomeTabType::live:
    case HomeTabType::music:
    case HomeTabType::audiobook:
    case HomeTabType::folder: {
        const auto it = m_tabCtrs.find(type);
        return it != m_tabCtrs.end() ? it->second.data() : nullptr;
    }
    case HomeTabType::library:
        // Cached in a mutable member, so repeated reads of this const lookup make the controller
        // once; a null answer is asked for again next time.
        if (!m_libraryPageCtr && m_deps.libraryPageCtr)
            m_libraryPageCtr = m_deps.libraryPageCtr();
        return m_libraryPageCtr;
    case HomeTabType::history:
        // Not cached, unlike the library page's: each call asks again, so a history controller
        // registered in the meantime is picked up.
        return m_deps.historyCtr ? m_deps.historyCtr() : nullptr;
    }
    return nullptr;
}

void HomeCtr::navigate(const QString &route, const QVariantMap &args)
{
    if (m_deps.navigate)
        m_deps.navigate(route, args);
}

void HomeCtr::openSearchPage(const QString &searchType, const QString &searchKey)
{
    // The route's binding hands the search to a search page that is open already.
    const QString type = searchType.isEmpty() ? u"vod"_s : searchType;
    navigate(u"/search"_s, {{u"searchType"_s, type}, {u"searchKey"_s, searchKey}});
}

void HomeCtr::openSettingPage()
{
    navigate(u"/setting"_s);
}

void HomeCtr::openHistoryPage()
{
    navigate(u"/history"_s);
}

void HomeCtr::openLibraryPage()
{
    navigate(u"/library"_s);
}

void HomeCtr::openHomeSettingPage()
{
    navigate(u"/homeSetting"_s);
}
