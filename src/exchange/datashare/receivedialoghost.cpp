/*
 * Puts received lists before the user and acts on them only after a yes. The host creates one
 * confirmation object per list as its own child, listens for its closing and hands it out by
 * signal; the receiver of that signal is expected to call sure or cancel, then dialogClosed.
 * m_answer gates sure and dialogClosed through its return values. An object stays alive after the
 * answer and deletes itself once the closing is accepted.
 */
#include "exchange/datashare/receivedialoghost.h"

#include "exchange/apisourceexchange.h"

#include <QQmlEngine>

using namespace Qt::StringLiterals;

LibraryReceiveConfirm::LibraryReceiveConfirm(std::function<LibraryPageDeps()> libraryDeps,
                                             QList<LibraryImportBean> entries, QObject *parent)
    : LibraryImportSource(parent)
    , m_libraryDeps(std::move(libraryDeps))
    , m_entries(std::move(entries))
{
}

QVariantList LibraryReceiveConfirm::entriesForView() const
{
    return libraryImportEntriesForView(m_entries);
}

void LibraryReceiveConfirm::cancel()
{
    // Signals nothing and frees nothing: the object still waits for dialogClosed.
    m_answer.cancel();
}

void LibraryReceiveConfirm::sure()
{
    // m_answer is asked first, so a yes it turns down starts no import. The dependencies are
    // fetched only below, at the moment of the yes, not when the list arrived.
    if (!m_answer.sure() || !m_libraryDeps)
        return;
    // No pointer to the run is kept here; the signal's receiver is the one to take charge of it.
    Q_EMIT importReady(new LibraryImportRun(m_libraryDeps(), m_entries));
}

void LibraryReceiveConfirm::dialogClosed()
{
    if (!m_answer.close())
        return;
    Q_EMIT closed();
    // Deletion waits for the event loop, because the call may come from the dialog itself, which
    // is still using this object.
    deleteLater();
}

namespace {

// Works for any bean with a name and a url. Only these two reach the view, while the store
// functions keep the complete beans.
template<typename Bean>
QVariantList apiEntriesForView(const QList<Bean> &entries)
{
    QVariantList out;
    for (const Bean &e : entries)
        out << QVariantMap{{u"name"_s, e.name}, {u"url"_s, e.url}};
    return out;
}

} // namespace

ApiReceiveConfirm::ApiReceiveConfirm(DataShareKind kind, QVariantList entries, std::function<void()> store,
                                     QObject *parent)
    : QObject(parent)
    , m_kind(kind)
    , m_entries(std::move(entries))
    , m_store(std::move(store))
{
    // Keeps the QML engine from collecting the object while a dialog is open; its life ends by
    // deleteLater or with its parent.
    QQmlEngine::setObjectOwnership(this, QQmlEngine::CppOwnership);
}

QString ApiReceiveConfirm::title() const
{
    switch (m_kind) {
    case DataShareKind::DanMu:
        return u"barrage_service"_s;
    case DataShareKind::Epg:
        return u"epg_service"_s;
    default:
        return u"cmsParseService"_s;
    }
}

QString ApiReceiveConfirm::dialogName() const
{
    switch (m_kind) {
    case DataShareKind::DanMu:
        return u"ReceiveDanMuApiDialog"_s;
    case DataShareKind::Epg:
        return u"ReceiveEpgApiDialog"_s;
    default:
        return u"ReceiveCmsParseApiDialog"_s;
    }
}

void ApiReceiveConfirm::sure()
{
    // The order matters: m_store runs only if m_answer accepts the yes.
    if (m_answer.sure() && m_store)
        m_store();
}

void ApiReceiveConfirm::cancel()
{
    m_answer.cancel();
}

void ApiReceiveConfirm::dialogClosed()
{
    if (!m_answer.close())
        return;
    Q_EMIT closed();
    deleteLater();
}

ReceiveDialogHost::ReceiveDialogHost(std::function<LibraryPageDeps()> libraryDeps, QObject *parent)
    : ReceiveDialogHost(std::move(libraryDeps), ApiDeps{}, parent)
{
}

ReceiveDialogHost::ReceiveDialogHost(std::function<LibraryPageDeps()> libraryDeps, ApiDeps apiDeps, QObject *parent)
    : QObject(parent)
    , m_libraryDeps(std::move(libraryDeps))
    , m_apiDeps(std::move(apiDeps))
{
}

// Ask this before opening an API list: without settings its dialog would still appear, but a yes
// would store nothing. Libraries bring their own dependencies.
bool ReceiveDialogHost::canOpen(DataShareKind kind) const
{
    return kind == DataShareKind::Library || m_apiDeps.settings;
}

void ReceiveDialogHost::openLibraries(const QList<LibraryImportBean> &entries)
{
    auto *confirm = new LibraryReceiveConfirm(m_libraryDeps, entries, this);
    // Connected before the object is handed out, so that a close made directly in a slot of the
    // signal is not missed.
    connect(confirm, &LibraryReceiveConfirm::closed, this, &ReceiveDialogHost::dialogClosed);
    Q_EMIT libraryConfirmRequested(confirm);
}

// Each merge reads, merges and writes the stored list in one step on "sure", so that two dialogs
// of one kind confirmed in turn both keep their entries.
void ReceiveDialogHost::openDanMuApis(const QList<DanMuApiBean> &entries)
{
    SettingService *settings = m_apiDeps.settings;
    // The function copies the entries, since the reference is no longer good when the user
    // answers. settings is held as a plain pointer and has to outlive the dialog.
    openApis(new ApiReceiveConfirm(DataShareKind::DanMu, apiEntriesForView(entries), [settings, entries] {
        if (settings)
            ApiSourceExchange::saveReceivedDanMuApis(*settings, entries);
    }));
}

void ReceiveDialogHost::openEpgApis(const QList<EpgApiBean> &entries)
{
    SettingService *settings = m_apiDeps.settings;
    // A provider rather than the object itself: it is called on the yes, and nullptr is passed on
    // when there is none.
    const auto epg = m_apiDeps.epg;
    openApis(new ApiReceiveConfirm(DataShareKind::Epg, apiEntriesForView(entries), [settings, epg, entries] {
        if (settings)
            ApiSourceExchange::saveReceivedEpgApis(*settings, entries, epg ? epg() : nullptr);
    }));
}

void ReceiveDialogHost::openCmsParseApis(const QList<CmsParseApiBean> &entries)
{
    SettingService *settings = m_apiDeps.settings;
    openApis(new ApiReceiveConfirm(DataShareKind::CmsParse, apiEntriesForView(entries), [settings, entries] {
        if (settings)
            ApiSourceExchange::saveReceivedCmsParseApis(*settings, entries);
    }));
}

void ReceiveDialogHost::openApis(ApiReceiveConfirm *confirm)
{
    // The confirmations arrive without a parent; from here on, one that is never closed is deleted
    // with the host.
    confirm->setParent(this);
    connect(confirm, &ApiReceiveConfirm::closed, this, &ReceiveDialogHost::dialogClosed);
    Q_EMIT apiConfirmRequested(confirm);
}
