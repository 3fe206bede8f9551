/*
 * Runs the video tab: loads the chosen library's views, puts the pseudo-categories before them and
 * hands the pages their controllers. The base class drives a load through the overrides here:
 * beforeChoice() marks it as running, startContent() sends the query, and onCategoriesLoaded()
 * builds the list and ends the load. While the load runs, moves of the tab bar are not taken as
 * the user's choice. Controllers live in the registry under a tag, and the attach and detach
 * methods must be called in pairs.
 */
#include "pages/home/vod/vodhomectr.h"

#include "core/i18n/translate.h"
#include "core/settings/settingservice.h"
#include "library/facade/libraryfacade.h"
#include "library/records/librarytype.h"
#include "core/registry/serviceregistry.h"
#include "library/driver/trendsource.h"
#include "pages/video/categorylistctr.h"
#include "pages/home/vod/libraryhomectr.h"
#include "pages/video/trend/trendctr.h"

#include <QCoroTask>
#include <QTimer>

using namespace Qt::StringLiterals;

VodHomeCtr::VodHomeCtr(HomeTabDeps deps, QObject *parent)
    : HomeTabCtr(std::move(deps), parent)
{
    // The two pseudo-categories carry our own texts; the library's views keep the server's names.
    onLanguageChange(this, [this] { retranslateCategories(); });
    if (!m_deps.settings)
        return;
    // Read before connecting, so that the handler has the stored value to compare with and reloads
    // only on a real change.
    m_showTrend = m_deps.settings->getHomeSetting().show_trend;
    connect(m_deps.settings, &SettingService::homeSettingChanged, this, &VodHomeCtr::onHomeSettingChanged);
}

void VodHomeCtr::retranslateCategories()
{
    bool changed = false;
    for (CategoryBean &c : m_categories) {
        if (c.id != u"trend"_s && c.id != u"home"_s)
            continue;
        // A pseudo-category's id doubles as its translation key. Ids stay the same across
        // languages, so tabs and tags are unaffected by the new names.
        const QString name = translate(c.id);
        changed = changed || name != c.name;
        c.name = name;
    }
    if (changed)
        Q_EMIT categoriesChanged();
}

void VodHomeCtr::onHomeSettingChanged(const HomeSettingBean &home)
{
    // The exchange stores the new switch and returns the old one. Going from true to false
    // compares false with true and reloads; a change of some other home setting compares equal and
    // stops here.
    if (home.show_trend == std::exchange(m_showTrend, home.show_trend))
        return;
    // The categories start with the trend pseudo-category or without it.
    loadLibraries();
}

QList<int> VodHomeCtr::tabTypes() const
{
    return {LibraryType::AppleCms, LibraryType::Jellyfin, LibraryType::Emby, LibraryType::FeiNiuMovie,
            LibraryType::TavolenPro};
}

QVariantList VodHomeCtr::categories() const
{
    QVariantList out;
    for (const CategoryBean &c : m_categories)
        out << QVariant::fromValue(c);
    return out;
}

int VodHomeCtr::savedChoice() const
{
    return m_deps.settings ? m_deps.settings->getLibraryVodChoose() : 0;
}

void VodHomeCtr::saveChoice(int id)
{
    if (m_deps.settings)
        m_deps.settings->saveLibraryVodChoose(id);
}

void VodHomeCtr::beforeChoice()
{
    // Set before the signal, because the bar may answer the move to tab 0 at once through
    // setShownCategory(), which would overwrite the category a retry should return to.
    m_loading = true;
    Q_EMIT tabAnimationRequested(0);
}

void VodHomeCtr::setShownCategory(int index)
{
    if (m_loading || index < 0 || index >= m_categories.size() || state().status != KStatusType::MAIN)
        return;
    // Kept as an id, since positions shift when the trend tab comes or goes. The library is kept
    // with it because "home" and "trend" are ids in every library.
    m_shownCategoryId = m_categories.at(index).id;
    m_shownLibraryId = currentLibrary().idValue();
}

void VodHomeCtr::retry()
{
    // With no category shown so far there is nothing to return to, and the reload behaves like a
    // plain one.
    m_restoreShown = !m_shownCategoryId.isEmpty();
    loadLibraries();
}

void VodHomeCtr::resetContent()
{
    if (m_categories.isEmpty())
        return;
    m_categories.clear();
    Q_EMIT categoriesChanged();
}

void VodHomeCtr::startContent(const LibraryBean &library, quint64 ticket)
{
    // Reported as a failed answer rather than just returning, so the error state is set, m_loading
    // is released and contentLoaded() is emitted.
    if (!m_deps.drivers) {
        onCategoriesLoaded(DriverResult<QList<CategoryBean>>::fail());
        return;
    }
    QCoro::connect(VideoFacade(*m_deps.drivers, library).getVideoLibraries(), this,
                   [this, ticket](const DriverResult<QList<CategoryBean>> &result) {
                       // An answer of an older load changes nothing, not even m_loading, which
                       // still belongs to the current load.
                       if (!isCurrent(ticket))
                           return;
                       onCategoriesLoaded(result);
                   });
}

void VodHomeCtr::onCategoriesLoaded(const DriverResult<QList<CategoryBean>> &result)
{
    if (result.success && result.data) {
        const QList<CategoryBean> &views = *result.data;
        // A successful answer without views is shown as an error, yet the list below is still
        // built with the pseudo-categories.
        setState(views.isEmpty() ? PageStateBean(KStatusType::ERROR, translate(u"query_no_data"_s))
                                 : PageStateBean::main());
        const HomeSettingBean home = m_deps.settings ? m_deps.settings->getHomeSetting() : HomeSettingBean{};
        // Rebuilt from scratch in tab order. With trend on, the first view is tab 2; with it off,
        // tab 1.
        m_categories.clear();
        if (home.show_trend)
            m_categories << CategoryBean{u"trend"_s, translate(u"trend"_s), std::nullopt, std::nullopt};
        m_categories << CategoryBean{u"home"_s, translate(u"home"_s), std::nullopt, std::nullopt};
        m_categories << views;
        Q_EMIT categoriesChanged();
        // The exchange comes first, so the restore request is used up even when the library
        // differs. It runs after categoriesChanged, when the bar can already know the new tabs. A
        // category that no longer exists sends no signal.
        if (std::exchange(m_restoreShown, false) && currentLibrary().idValue() == m_shownLibraryId) {
            for (int i = 0; i < m_categories.size(); ++i)
                if (m_categories.at(i).id == m_shownCategoryId)
                    Q_EMIT categoryRestoreRequested(i);
        }
    } else {
        // A failed load ends the restore too; the next retry() asks for it again from the
        // remembered category.
        m_restoreShown = false;
        setState(PageStateBean(KStatusType::ERROR,
                               userFailureText(result, FailureStage::Browse, failureHost(currentLibrary().urlText()))));
    }
    // Released only after the signals above, so bar moves they trigger directly are still taken as
    // the load's own.
    m_loading = false;
    Q_EMIT contentLoaded();
}

QObject *VodHomeCtr::attachCategoryList(int index)
{
    if (!m_deps.registry || index < 0 || index >= m_categories.size() || !currentLibrary().id)
        return nullptr;
    const CategoryBean &category = m_categories.at(index);
    // These two tabs have no grid: their pages use attachLibraryHome() and attachTrend().
    if (category.id == u"trend"_s || category.id == u"home"_s)
        return nullptr;
    CategoryListCtr::Deps deps;
    deps.database = m_deps.database;
    deps.settings = m_deps.settings;
    deps.drivers = m_deps.drivers;
    deps.openVideo = m_deps.openVideo;
    CategoryListCtr *ctr = registerCategoryList(*m_deps.registry, std::move(deps), currentLibrary().idValue(),
                                                category);
    // Counted under the controller's own tag, the one the page must hand back to
    // detachCategoryList(). A tag still fits after the library or the category order has changed,
    // where an index would not.
    m_attached.attach(ctr->tag());
    return ctr;
}

void VodHomeCtr::detachCategoryList(const QString &tag)
{
    m_attached.detach(this, m_deps.registry, tag);
}

void VodHomeCtr::jumpToCategory(int index)
{
    // Only asks the bar to move; the shown category changes once the bar reports back through
    // setShownCategory().
    Q_EMIT tabAnimationRequested(index);
}

QObject *VodHomeCtr::attachLibraryHome()
{
    if (!m_deps.registry || !currentLibrary().id)
        return nullptr;
    LibraryHomeCtr::Deps deps;
    deps.drivers = m_deps.drivers;
    // The overview reads the current library and category list from this tab at each refresh. It
    // holds the tab through a QPointer, which turns null if the tab is destroyed first.
    deps.vod = this;
    deps.openVideo = m_deps.openVideo;
    deps.openSearchPage = m_deps.openSearchPage;
    LibraryHomeCtr *ctr = registerLibraryHome(*m_deps.registry, std::move(deps), currentLibrary().idValue());
    m_attachedHomes.attach(ctr->tag());
    return ctr;
}

void VodHomeCtr::detachLibraryHome(const QString &tag)
{
    m_attachedHomes.detach(this, m_deps.registry, tag);
}

QObject *VodHomeCtr::attachTrend()
{
    // Needs no current library, unlike the other attach methods: nothing passed to the trend
    // controller depends on one.
    if (!m_deps.registry)
        return nullptr;
    TrendCtr *ctr = registerTrendCtr(*m_deps.registry, TrendCtr::Deps{m_deps.trends, m_deps.navigate, m_deps.settings});
    m_trendAttached.attach(QString());
    return ctr;
}

void VodHomeCtr::detachTrend()
{
    m_trendAttached.detach(this, m_deps.registry, QString());
}
