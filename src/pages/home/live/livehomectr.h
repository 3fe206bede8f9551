#pragma once

#include "pages/home/hometabctr.h"
#include "library/driver/driverresult.h"
#include "library/records/categorybean.h"
#include "core/registry/pageattachments.h"

class LiveGroupCtr;

// The live tab: the chosen IPTV library's channel groups (id = the group's position as text).
class LiveHomeCtr : public HomeTabCtr
{
    Q_OBJECT
    QML_ELEMENT
    QML_UNCREATABLE("made by the home page")
    Q_PROPERTY(QVariantList groups READ groups NOTIFY groupsChanged)
public:
    using HomeTabCtr::HomeTabCtr;

    int kind() const override { return 4; }
    QList<int> tabTypes() const override;
    QVariantList groups() const;
    const QList<CategoryBean> &groupList() const { return m_groups; }

    // The controller of channel group `groupIndex` of the current library, registered under
    // LiveGroupCtr::tagOf when none is; null without a library or registry. Each page that
    // attaches detaches when it goes.
    Q_INVOKABLE QObject *attachGroup(int groupIndex);
    // The page of `tag` is gone: its controller is removed on a later turn unless a new page
    // attached to it meanwhile.
    Q_INVOKABLE void detachGroup(const QString &tag);

    // The groups query answered: MAIN with groups, EMPTY without, ERROR with the result's message.
    void onGroupsLoaded(const DriverResult<QList<CategoryBean>> &result);

Q_SIGNALS:
    void groupsChanged();

protected:
    int savedChoice() const override;
    void saveChoice(int id) override;
    void resetContent() override;
    void startContent(const LibraryBean &library, quint64 ticket) override;

private:
    QList<CategoryBean> m_groups;
    PageAttachments<LiveGroupCtr> m_attached;
};
