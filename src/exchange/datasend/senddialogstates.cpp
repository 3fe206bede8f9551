/*
 * Holds the rows and choices behind the send dialogs and posts the chosen entries. A dialog calls
 * load() to fill its rows, toggles change the selected flags, and send() copies the chosen entries
 * out and starts a background task that ends in a success or failure toast. API sources are read
 * from the settings at once, while libraries arrive later from a database task and are filtered by
 * type. Changes to the rows emit entriesChanged(), the notify signal of the entries property,
 * which gives the view the rows as variant maps.
 */
#include "exchange/datasend/senddialogstates.h"

#include "core/async/background.h"
#include "core/i18n/translate.h"
#include "core/log/applogger.h"
#include "exchange/apisourceexchange.h"
#include "exchange/datashare/datasendservice.h"
#include "library/pages/librarytypetexts.h"
#include "ui/shell/toastservice.h"

#include <QPointer>

using namespace Qt::StringLiterals;

namespace {

template<typename Bean>
QList<ApiSelectItem<Bean>> selectItems(const QList<Bean> &entries)
{
    QList<ApiSelectItem<Bean>> out;
    for (const Bean &e : entries)
        out << ApiSelectItem<Bean>{false, e};
    return out;
}

template<typename Bean>
QVariantList selectItemsForView(const QList<ApiSelectItem<Bean>> &items)
{
    QVariantList out;
    for (const auto &i : items)
        out << QVariantMap{{u"name"_s, i.entry.name}, {u"url"_s, i.entry.url}, {u"selected"_s, i.selected}};
    return out;
}

template<typename Bean>
QList<Bean> chosen(const QList<ApiSelectItem<Bean>> &items)
{
    QList<Bean> out;
    // Keeps list order: flags true, false, true give the first and third entries.
    for (const auto &i : items) {
        if (i.selected)
            out << i.entry;
    }
    return out;
}

// One sender of the service with its list; false once the service has gone.
template<typename Bean>
std::function<QCoro::Task<bool>()> postingWith(QPointer<DataSendService> service,
                                               QCoro::Task<bool> (DataSendService::*send)(QList<Bean>),
                                               QList<Bean> list)
{
    // The captures live in the std::function, not in the coroutine frame, so that function must
    // outlive its task; sendAndTell() keeps it as a capture of its own lambda while it awaits.
    return [service, send, list]() -> QCoro::Task<bool> {
        if (!service)
            co_return false;
        auto sending = (service.data()->*send)(list);
        co_return co_await std::move(sending);
    };
}

// The send outlives its dialog: the sender and the toasts are global services.
void sendAndTell(ToastService *toast, std::function<QCoro::Task<bool>()> send)
{
    QPointer<ToastService> shown(toast);
    runInBackground([shown, send = std::move(send)]() -> QCoro::Task<> {
        auto sending = send();
        const bool ok = co_await std::move(sending);
        if (shown)
            shown->showToast(translate(ok ? u"sendSuccess"_s : u"sendFail"_s));
    });
}

} // namespace

ApiSendDialogState::ApiSendDialogState(SendDialogDeps deps, Kind kind, QObject *parent)
    : QObject(parent)
    , m_deps(std::move(deps))
    , m_kind(kind)
{
}

bool ApiSendDialogState::load()
{
    if (!m_deps.settings)
        return false;
    switch (m_kind) {
    // DanMu and Epg fill the same m_sources, which works because their beans are one type;
    // CmsParse has its own list, so later steps pick the list by m_kind.
    case Kind::DanMu:
        m_sources = selectItems(ApiSourceExchange::loadSendDanMuApis(*m_deps.settings, m_deps.toast));
        break;
    case Kind::Epg:
        m_sources = selectItems(ApiSourceExchange::loadSendEpgApis(*m_deps.settings, m_deps.toast));
        break;
    case Kind::CmsParse:
        m_parsers = selectItems(ApiSourceExchange::loadSendCmsParseApis(*m_deps.settings, m_deps.toast));
        break;
    }
    Q_EMIT entriesChanged();
    return count() > 0;
}

int ApiSendDialogState::count() const
{
    return static_cast<int>(m_kind == Kind::CmsParse ? m_parsers.size() : m_sources.size());
}

void ApiSendDialogState::toggle(int index)
{
    if (index < 0 || index >= count())
        return;
    if (m_kind == Kind::CmsParse)
        m_parsers[index].selected = !m_parsers.at(index).selected;
    else
        m_sources[index].selected = !m_sources.at(index).selected;
    Q_EMIT entriesChanged();
}

void ApiSendDialogState::send()
{
    DataSendService *sender = m_deps.sender;
    // Without a sender the failure is told at once and no task starts.
    if (!sender) {
        if (m_deps.toast)
            m_deps.toast->showToast(translate(u"sendFail"_s));
        return;
    }
    QPointer<DataSendService> service(sender);
    std::function<QCoro::Task<bool>()> post;
    // chosen() copies the entries now, so toggles made while the send runs do not change what is
    // posted.
    switch (m_kind) {
    case Kind::DanMu:
        post = postingWith(service, &DataSendService::sendDanMuApiList, chosen(m_sources));
        break;
    case Kind::Epg:
        post = postingWith(service, &DataSendService::sendEpgApiList, chosen(m_sources));
        break;
    case Kind::CmsParse:
        post = postingWith(service, &DataSendService::sendCmsParseApiList, chosen(m_parsers));
        break;
    }
    sendAndTell(m_deps.toast, std::move(post));
}

QVariantList ApiSendDialogState::entriesForView() const
{
    return m_kind == Kind::CmsParse ? selectItemsForView(m_parsers) : selectItemsForView(m_sources);
}

LibrarySendDialogState::LibrarySendDialogState(SendDialogDeps deps, QObject *parent)
    : QObject(parent)
    , m_deps(std::move(deps))
{
    // The first option supplies both value and label, so the two match; with no options the
    // fallback is "0", which load() takes as all types.
    const QList<OptionBean> options = getLibraryTypeOptions(0, true);
    m_typeValue = options.isEmpty() ? u"0"_s : options.first().value;
    m_typeLabel = options.isEmpty() ? translate(u"all"_s) : options.first().label;
}

void LibrarySendDialogState::load()
{
    // Example: a load takes generation 1 and a type choice starts generation 2; when the first
    // result arrives, 1 is not 2 and it is dropped, whichever query ends first.
    const quint64 generation = ++m_loadGeneration;
    auto task = LibraryPageDb::allLibraries(m_deps.library);
    QCoro::connect(std::move(task), this, [this, generation](const DbResult<QList<LibraryBean>> &result) {
        // A later type choice has started its own load.
        if (generation != m_loadGeneration)
            return;
        // Cleared before the result is checked, so a failed read shows an empty list rather than
        // rows of the former type; loaded() is emitted in both cases.
        m_rows.clear();
        if (result.ok()) {
            for (const LibraryBean &l : result.value()) {
                // Types are compared as text: a type code of 1 matches the value "1".
                if (m_typeValue == u"0"_s || QString::number(l.typeCode()) == m_typeValue)
                    m_rows << LibrarySelectItem::fromLibrary(l);
            }
        } else {
            AppLogger::warning(u"资源库读取失败 => "_s + result.error());
        }
        Q_EMIT entriesChanged();
        Q_EMIT loaded();
    });
}

void LibrarySendDialogState::selectType(const QString &value, const QString &label)
{
    // Set before load(), since the result callback filters by m_typeValue.
    m_typeValue = value;
    m_typeLabel = label;
    Q_EMIT typeChanged();
    load();
}

void LibrarySendDialogState::toggle(int index)
{
    if (index < 0 || index >= m_rows.size())
        return;
    m_rows[index].selected = !m_rows.at(index).selected;
    Q_EMIT entriesChanged();
}

void LibrarySendDialogState::selectAll()
{
    for (LibrarySelectItem &r : m_rows)
        r.selected = true;
    Q_EMIT entriesChanged();
}

void LibrarySendDialogState::notSelectAll()
{
    for (LibrarySelectItem &r : m_rows)
        r.selected = false;
    Q_EMIT entriesChanged();
}

void LibrarySendDialogState::send()
{
    QList<LibraryBean> libraries;
    for (const LibrarySelectItem &r : std::as_const(m_rows)) {
        if (!r.selected)
            continue;
        // A copy, so the row keeps the id that entriesForView() hands to the view.
        LibraryBean l = r.library;
        // The peer gives its own ids.
        l.id.reset();
        libraries << l;
    }
    // A missing sender needs no check of its own: a null QPointer makes the posting task answer
    // false, which ends in "sendFail".
    sendAndTell(m_deps.toast,
                postingWith(QPointer<DataSendService>(m_deps.sender), &DataSendService::sendLibraryList, libraries));
}

QVariantList LibrarySendDialogState::entriesForView() const
{
    QVariantList out;
    for (const LibrarySelectItem &r : m_rows)
        out << QVariantMap{{u"id"_s, r.library.idValue()},  {u"type"_s, r.library.typeCode()},
                           {u"icon"_s, r.library.icon()},   {u"name"_s, r.library.nameText()},
                           {u"url"_s, r.library.urlText()}, {u"selected"_s, r.selected}};
    return out;
}
