#include "exchange/datashare/receivedialoghost.h"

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
    m_answered = true;
}

void LibraryReceiveConfirm::sure()
{
    if (m_answered)
        return;
    m_answered = true;
    if (!m_libraryDeps)
        return;
    Q_EMIT importReady(new LibraryImportRun(m_libraryDeps(), m_entries));
}

void LibraryReceiveConfirm::dialogClosed()
{
    if (m_closed)
        return;
    m_closed = true;
    m_answered = true;
    Q_EMIT closed();
    deleteLater();
}

ReceiveDialogHost::ReceiveDialogHost(std::function<LibraryPageDeps()> libraryDeps, QObject *parent)
    : QObject(parent)
    , m_libraryDeps(std::move(libraryDeps))
{
}

bool ReceiveDialogHost::canOpen(DataShareKind kind) const
{
    return kind == DataShareKind::Library;
}

void ReceiveDialogHost::openLibraries(const QList<LibraryImportBean> &entries)
{
    auto *confirm = new LibraryReceiveConfirm(m_libraryDeps, entries, this);
    connect(confirm, &LibraryReceiveConfirm::closed, this, &ReceiveDialogHost::dialogClosed);
    Q_EMIT libraryConfirmRequested(confirm);
}

void ReceiveDialogHost::openDanMuApis(const QList<DanMuApiBean> &) {}

void ReceiveDialogHost::openEpgApis(const QList<EpgApiBean> &) {}

void ReceiveDialogHost::openCmsParseApis(const QList<CmsParseApiBean> &) {}
