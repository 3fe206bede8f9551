/*
 * Merges received API source lists into the stored settings and reads the stored lists back out
 * for sending. Each save function reads its stored list, merges by url and writes the whole result
 * back; each load function returns the stored list and tells the user when it is empty. Two small
 * templates hold the logic, so the bean kinds behave alike.
 */
#include "exchange/apisourceexchange.h"

#include "core/i18n/translate.h"
#include "core/settings/settingservice.h"
#include "player/liveplay/epgservice.h"
#include "ui/shell/toastservice.h"

#include <QSet>

using namespace Qt::StringLiterals;

namespace {

template<typename Bean>
QList<Bean> mergeReceivedApiSources(QList<Bean> stored, const QList<Bean> &received)
{
    QSet<QString> known;
    for (const Bean &b : stored)
        known.insert(b.url);
    for (const Bean &b : received) {
        // known holds only the stored urls: with a stored and a, b, b received, the result is a,
        // b, b.
        if (!known.contains(b.url))
            stored.append(b);
    }
    return stored;
}

template<typename Bean>
QList<Bean> apiSourcesToSend(QList<Bean> list, ToastService *toast)
{
    if (list.isEmpty() && toast)
        toast->showToast(translate(u"noData"_s));
    return list;
}

} // namespace

namespace ApiSourceExchange {

void saveReceivedDanMuApis(SettingService &settings, const QList<DanMuApiBean> &received)
{
    settings.saveDanMuApiList(mergeReceivedApiSources(settings.getDanMuApiList(), received));
}

void saveReceivedEpgApis(SettingService &settings, const QList<EpgApiBean> &received, EpgService *epg)
{
    settings.saveEpgApiList(mergeReceivedApiSources(settings.getEpgApiList(), received));
    // Runs after the save so that the reload finds the merged list; nothing here waits for it to
    // finish.
    if (epg) {
        [[maybe_unused]] auto reloading = epg->reloadApis();
    }
}

void saveReceivedCmsParseApis(SettingService &settings, const QList<CmsParseApiBean> &received)
{
    settings.saveCmsParseApiList(mergeReceivedApiSources(settings.getCmsParseApiList(), received));
}

QList<DanMuApiBean> loadSendDanMuApis(const SettingService &settings, ToastService *toast)
{
    return apiSourcesToSend(settings.getDanMuApiList(), toast);
}

QList<EpgApiBean> loadSendEpgApis(const SettingService &settings, ToastService *toast)
{
    return apiSourcesToSend(settings.getEpgApiList(), toast);
}

QList<CmsParseApiBean> loadSendCmsParseApis(const SettingService &settings, ToastService *toast)
{
    return apiSourcesToSend(settings.getCmsParseApiList(), toast);
}

} // namespace ApiSourceExchange
