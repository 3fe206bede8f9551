/*
 * Drives the import page: it checks the link, loads the configuration in the background and hands
 * the usable entries on as an import run. importSubscription raises m_busy and the loading dialog,
 * fetchTvBoxConfig does the reading, and its callback lowers both before finishImport filters and
 * converts the entries. Every failure ends in a toast, and importReady is emitted only with at
 * least one entry. m_busy also tells the destructor whether a dialog is still open.
 */
#include "exchange/tvbox/tvboximportctr.h"

#include "core/i18n/translate.h"
#include "core/json/jsonutil.h"
#include "core/log/applogger.h"
#include "core/log/redact.h"
#include "core/settings/settingservice.h"
#include "core/util/validators.h"
#include "exchange/tvbox/tvboxconfig.h"
#include "ui/shell/loadingdialogservice.h"

#include <QPointer>

using namespace Qt::StringLiterals;

// `deps` has been moved from by the time the pickers are chosen, so m_deps is read instead; it
// must stay declared before m_pickers. The fallback chooser is a child of this object and goes
// with it.
TvBoxImportCtr::TvBoxImportCtr(Deps deps, QObject *parent)
    : LibraryImportSource(parent)
    , m_deps(std::move(deps))
    , m_pickers(m_deps.pickers ? m_deps.pickers : new WindowFilePickers(this))
{
}

TvBoxImportCtr::~TvBoxImportCtr()
{
    // The page closed while the configuration loaded: nobody else closes the loading dialog.
    if (m_busy && m_deps.loading)
        m_deps.loading->hideLoadingDialog();
}

void TvBoxImportCtr::setLink(const QString &value)
{
    if (value == m_link)
        return;
    m_link = value;
    Q_EMIT linkChanged();
}

void TvBoxImportCtr::setUserAgent(const QString &value)
{
    if (value == m_userAgent)
        return;
    m_userAgent = value;
    Q_EMIT userAgentChanged();
}

QString TvBoxImportCtr::validateLink(const QString &text) const
{
    const QString key = validateTvBoxLink(text);
    return key.isEmpty() ? QString() : translate(key);
}

void TvBoxImportCtr::pickJsonFile()
{
    // The chooser may answer after the page is gone; the guarded pointer is then null and the
    // answer is dropped.
    QPointer<TvBoxImportCtr> self(this);
    m_pickers->pickFilesByExtension({u"json"_s}, [self](std::optional<QStringList> paths) {
        if (!self)
            return;
        if (!paths || paths->isEmpty() || paths->first().isEmpty()) {
            self->toast(translate(u"file_select_fail"_s));
            return;
        }
        self->setLink(paths->first());
    });
}

void TvBoxImportCtr::importSubscription()
{
    // One load at a time: a second press would otherwise start another fetch sharing the same flag
    // and dialog.
    if (m_busy)
        return;
    const QString link = m_link.trimmed();
    const QString ua = m_userAgent.trimmed();
    if (link.isEmpty()) {
        toast(translate(u"input_tvbox_link"_s));
        return;
    }
    // Checked again because setLink accepts any text, whatever validateLink said about it.
    if (!isHttpUrl(link) && !isLocalPath(link)) {
        toast(translate(u"service_illegal"_s));
        return;
    }
    setBusy(true);
    if (m_deps.loading)
        m_deps.loading->showLoadingDialog(translate(u"fetching_tvbox"_s));
    TvBox::FetchDeps fetch;
    fetch.http = m_deps.http;
    // Without settings the address is empty, which makes fetchTvBoxConfig skip the decryption
    // attempt.
    fetch.decryptApi = m_deps.library.settings ? m_deps.library.settings->getTvBoxDecryptApi() : QString();
    fetch.timeoutMs = m_deps.fetchTimeoutMs;
    auto task = fetchTvBoxConfig(fetch, link, ua);
    // `this` is the context object: once the page is destroyed the callback no longer runs, and
    // the destructor closes the dialog instead.
    QCoro::connect(std::move(task), this, [this](const TvBox::Loaded &loaded) {
        // Cleared before finishImport, so a page closed in answer to importReady does not hide the
        // dialog a second time.
        setBusy(false);
        if (m_deps.loading)
            m_deps.loading->hideLoadingDialog();
        finishImport(loaded.config.value_or(QJsonObject()), loaded.error);
    });
}

void TvBoxImportCtr::finishImport(const QJsonObject &config, const QString &reason)
{
    // Takes in both a failed load and a configuration without keys. The latter may come without a
    // reason, hence the fallback text.
    if (config.isEmpty()) {
        AppLogger::error(u"TvBox订阅链接解析失败或未提取到可支持的资源库数据"_s);
        const QString shown = reason.isEmpty() ? u"no configuration object"_s : Redact::text(reason);
        toast(translate(u"tvbox_fetch_fail"_s, {{u"n"_s, shown}}));
        return;
    }
    QList<LibraryImportBean> entries;
    if (config.contains(u"lives"_s)) {
        qsizetype count = 0;
        for (const QJsonValue &e : JsonUtil::toList(config.value(u"lives"_s))) {
            if (!isTvBoxLiveEntry(e))
                continue;
            entries << tvBoxLiveToImport(e);
            ++count;
        }
        AppLogger::debug(u"查询到支持的直播列表"_s + QString::number(count) + u"个"_s);
    }
    if (config.contains(u"sites"_s)) {
        qsizetype count = 0;
        for (const QJsonValue &e : JsonUtil::toList(config.value(u"sites"_s))) {
            if (!isTvBoxSiteEntry(e))
                continue;
            QString error;
            const std::optional<LibraryImportBean> site = tvBoxSiteToImport(e, &error);
            // One unusable site ends the whole import, including the live entries already
            // collected.
            if (!site) {
                AppLogger::error(u"TVBox数据获取失败，"_s + error);
                toast(translate(u"tvbox_fetch_fail"_s, {{u"n"_s, error}}));
                return;
            }
            entries << *site;
            ++count;
        }
        AppLogger::debug(u"查询到支持的苹果CMS列表"_s + QString::number(count) + u"个"_s);
    }
    // Reached when neither list is present or the filters left nothing of them.
    if (entries.isEmpty()) {
        toast(translate(u"no_compatible_data"_s));
        return;
    }
    Q_EMIT importReady(new LibraryImportRun(m_deps.library, entries));
}

void TvBoxImportCtr::setBusy(bool busy)
{
    if (busy == m_busy)
        return;
    m_busy = busy;
    Q_EMIT busyChanged();
}

void TvBoxImportCtr::toast(const QString &message) const
{
    libraryPageToast(m_deps.library, message);
}
