#pragma once

#include "core/settings/settingbeans.h"

#include <QList>

class EpgService;
class SettingService;
class ToastService;

// The API source lists as the exchange dialogs take them in and send them out.
namespace ApiSourceExchange {

// Appends to the stored list every received entry whose url no stored entry has (exact text;
// received entries are not compared with each other), then stores the list. The danmaku list
// read leaves out the built-in endpoint, so a stored entry of it is gone afterwards.
void saveReceivedDanMuApis(SettingService &settings, const QList<DanMuApiBean> &received);
// The same for the EPG list; the guide service, when given, re-reads its sources afterwards.
void saveReceivedEpgApis(SettingService &settings, const QList<EpgApiBean> &received, EpgService *epg);
void saveReceivedCmsParseApis(SettingService &settings, const QList<CmsParseApiBean> &received);

// The rows of a send dialog, in list order. An empty list toasts "noData": the dialog closes.
QList<DanMuApiBean> loadSendDanMuApis(const SettingService &settings, ToastService *toast);
QList<EpgApiBean> loadSendEpgApis(const SettingService &settings, ToastService *toast);
QList<CmsParseApiBean> loadSendCmsParseApis(const SettingService &settings, ToastService *toast);

} // namespace ApiSourceExchange
