#pragma once

#include "library/pages/librarypagedeps.h"
#include "library/records/libraryimportbean.h"

#include <QObject>
#include <QVariantList>
#include <QtQml/qqmlregistration.h>

// One import of decoded library entries: the entries are checked at most kMaxChecks at a time
// (entries with the same url and account one after the other, so equal entries make one row) and new libraries are
// stored in the entries' order, then the library lists are refreshed once. The run outlives the dialog that shows it:
// closing the dialog skips only its updates. It deletes itself when the last entry has finished and no view shows it.
class LibraryImportRun : public QObject
{
    Q_OBJECT
    QML_ELEMENT
    QML_UNCREATABLE("LibraryImportRun is made by the import flows")
    Q_PROPERTY(QVariantList entries READ entriesForView NOTIFY changed)
    Q_PROPERTY(int pending READ pending NOTIFY changed)
    Q_PROPERTY(int succeeded READ succeeded NOTIFY changed)
    Q_PROPERTY(int failed READ failed NOTIFY changed)
    Q_PROPERTY(bool running READ running NOTIFY changed)
public:
    LibraryImportRun(LibraryPageDeps deps, QList<LibraryImportBean> entries);

    // Availability checks under way at once.
    static constexpr int kMaxChecks = 8;

    // Starts the run; once.
    Q_INVOKABLE void start();
    // Before start(): another limit of checks at once; 0 lifts it.
    void setMaxChecks(int limit) { m_maxChecks = limit; }
    // A view shows the run: a finished run waits for its last view to go before it deletes itself.
    Q_INVOKABLE void attachView();
    Q_INVOKABLE void detachView();

    const QList<LibraryImportBean> &entries() const { return m_entries; }
    // Each entry as {type, icon, name, url, importType, importError}: no account, no password.
    QVariantList entriesForView() const;
    int pending() const { return m_pending; }
    int succeeded() const { return m_succeeded; }
    int failed() const { return m_failed; }
    bool running() const { return m_started && !m_done; }

Q_SIGNALS:
    void changed();
    // Every entry has finished and the lists were refreshed.
    void finished();

private:
    void entryDone(int index, const LibraryImportBean &entry);
    void finish();

    LibraryPageDeps m_deps;
    QList<LibraryImportBean> m_entries;
    int m_pending = 0;
    int m_succeeded = 0;
    int m_failed = 0;
    int m_groupsLeft = 0;
    bool m_started = false;
    bool m_done = false;
    int m_views = 0;
    int m_maxChecks = kMaxChecks;
};

// Each entry as {type, icon, name, url, importType, importError}: no account, no password.
QVariantList libraryImportEntriesForView(const QList<LibraryImportBean> &entries);

// A dialog state that ends in an import run: the library page opens the progress dialog of
// each run it hands over.
class LibraryImportSource : public QObject
{
    Q_OBJECT
public:
    using QObject::QObject;

Q_SIGNALS:
    // A run not yet started, for the progress dialog to start.
    void importReady(LibraryImportRun *run);
};
