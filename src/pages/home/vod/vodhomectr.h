#pragma once

#include "pages/home/hometabctr.h"
#include "library/driver/driverresult.h"
#include "library/records/categorybean.h"
#include "core/registry/pageattachments.h"

class CategoryListCtr;
struct HomeSettingBean;
class LibraryHomeCtr;
class TrendCtr;

// The video tab: the chosen video library's views, after the pseudo-categories "trend" (when the
// home settings offer it) and "home".
class VodHomeCtr : public HomeTabCtr
{
    Q_OBJECT
    QML_ELEMENT
    QML_UNCREATABLE("made by the home page")
    Q_PROPERTY(QVariantList categories READ categories NOTIFY categoriesChanged)
public:
    // Follows the stored home settings: a change of the trend switch reloads the libraries.
    explicit VodHomeCtr(HomeTabDeps deps, QObject *parent = nullptr);

    int kind() const override { return 1; }
    QList<int> tabTypes() const override;
    QVariantList categories() const;
    const QList<CategoryBean> &categoryList() const { return m_categories; }

    // Moves the category tab bar (animated) to tab `index`.
    Q_INVOKABLE void jumpToCategory(int index);
    // The category tab bar shows tab `index`: a retry comes back to that category.
    Q_INVOKABLE void setShownCategory(int index);
    // The retry of the error view: loads the libraries again and, once the same library's
    // categories are back, shows the category the user was on (where a plain load starts at the
    // first).
    Q_INVOKABLE void retry();
    QString shownCategoryId() const { return m_shownCategoryId; }

    // The grid controller of category tab `index` of the current library, registered under
    // "<library id>&<category id>" when none is; null for a pseudo-category or without registry.
    // Each page that attaches detaches when it goes.
    Q_INVOKABLE QObject *attachCategoryList(int index);
    // The page of `tag` is gone: its controller is removed on a later turn unless a new page
    // attached to it meanwhile.
    Q_INVOKABLE void detachCategoryList(const QString &tag);
    // The overview controller of the current library, registered under "<library id>&home" when
    // none is; null without registry or library. Detached like the grid controllers.
    Q_INVOKABLE QObject *attachLibraryHome();
    Q_INVOKABLE void detachLibraryHome(const QString &tag);

    // The trend page's controller (one, without tag), registered when none is; null without
    // registry. Each trend page that attaches detaches when it goes.
    Q_INVOKABLE QObject *attachTrend();
    Q_INVOKABLE void detachTrend();

    // The views query answered: MAIN with the categories, or ERROR.
    void onCategoriesLoaded(const DriverResult<QList<CategoryBean>> &result);

Q_SIGNALS:
    void categoriesChanged();
    // The category tab bar slides to tab `index`.
    void tabAnimationRequested(int index);
    // After a retry: the bar goes back to tab `index` once it has taken the new categories.
    void categoryRestoreRequested(int index);

protected:
    int savedChoice() const override;
    void saveChoice(int id) override;
    void beforeChoice() override;
    void resetContent() override;
    void startContent(const LibraryBean &library, quint64 ticket) override;

private:
    void onHomeSettingChanged(const HomeSettingBean &home);
    void retranslateCategories();
    // Within a load: the bar's moves are the load's, not the user's.
    bool m_loading = false;
    // The id of the category last shown to the user, and the library it belongs to.
    QString m_shownCategoryId;
    qint64 m_shownLibraryId = 0;
    // A retry runs: its answer goes back to the shown category.
    bool m_restoreShown = false;

    QList<CategoryBean> m_categories;
    // The trend switch as last stored.
    bool m_showTrend = true;
    // Pages attached per grid controller tag.
    PageAttachments<CategoryListCtr> m_attached;
    PageAttachments<LibraryHomeCtr> m_attachedHomes;
    PageAttachments<TrendCtr> m_trendAttached;
};
