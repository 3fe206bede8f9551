#pragma once

#include "library/driver/httpdriver.h"
#include "library/driver/operationsets.h"
#include "library/records/livelistbean.h"

#include <memory>

// The driver of IPTV libraries: the library address names an M3U or text channel list. The last
// list loaded by getLiveGroups is kept for getLiveList and getLiveGroup.
class LiveDriver : public HttpDriver, public LiveChannelDriver, public std::enable_shared_from_this<LiveDriver>
{
public:
    LiveDriver(DriverContext context, DriverServices services);
    QString driverName() const override { return QStringLiteral("LiveDriver"); }

    // Reads the list address: true when the body looks like a channel list.
    QCoro::Task<DriverResult<QVariant>> checkAvailable() override;
    // The cached list when it has groups, else a fresh download (not cached).
    QCoro::Task<DriverResult<LiveListBean>> getLiveList() override;
    // Always downloads, caches the list and answers one category per group (id = position).
    QCoro::Task<DriverResult<QList<CategoryBean>>> getLiveGroups() override;
    // The cached group at `groupIndex`.
    QCoro::Task<DriverResult<LiveGroupBean>> getLiveGroup(int groupIndex) override;

    const LiveListBean &cachedList() const { return m_cachedList; }

private:
    // GET of the list address with the library's user agent on this request only.
    QCoro::Task<HttpResponse> fetchList();
    void logError(const QString &error) const;

    LiveListBean m_cachedList;
};
