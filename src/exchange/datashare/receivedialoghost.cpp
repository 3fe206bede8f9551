#include "exchange/datashare/receivedialoghost.h"

#include "library/records/librarytype.h"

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
    QVariantList out;
    for (const LibraryImportBean &e : m_entries)
        out << QVariantMap{{u"type"_s, e.type},
                           {u"icon"_s, libraryTypeIcon(e.type)},
                           {u"name"_s, e.name},
                           {u"url"_s, e.url}};
    return out;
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
