#pragma once

#include "core/settings/settingbeans.h"
#include "library/pages/libraryimportrun.h"
#include "library/pages/librarypagedeps.h"
#include "library/records/libraryimportbean.h"

#include <QObject>
#include <QVariantList>
#include <QtQml/qqmlregistration.h>

#include <functional>

// What a post to the receiving server carries.
enum class DataShareKind { Library, DanMu, Epg, CmsParse };

// The question whether received libraries are imported: the entries as shown (type icon, name,
// address; never an account or a password), "cancel" (nothing is imported) and "sure" (an import
// run, for its progress dialog). It goes when its dialog has closed.
class LibraryReceiveConfirm : public LibraryImportSource
{
    Q_OBJECT
    QML_ELEMENT
    QML_UNCREATABLE("LibraryReceiveConfirm is made by the receiving service")
    Q_PROPERTY(QVariantList entries READ entriesForView CONSTANT)
public:
    LibraryReceiveConfirm(std::function<LibraryPageDeps()> libraryDeps, QList<LibraryImportBean> entries,
                          QObject *parent = nullptr);

    const QList<LibraryImportBean> &received() const { return m_entries; }
    QVariantList entriesForView() const;

    Q_INVOKABLE void cancel();
    // Hands the entries over as one import run (importReady), once.
    Q_INVOKABLE void sure();
    // The dialog has gone, by either button or by Back: closed() follows once.
    Q_INVOKABLE void dialogClosed();

Q_SIGNALS:
    void closed();

private:
    std::function<LibraryPageDeps()> m_libraryDeps;
    QList<LibraryImportBean> m_entries;
    bool m_answered = false;
    bool m_closed = false;
};

// Opens the receive dialog of each list the server takes in and tells when one of them has
// closed. The window shows the library confirmation (libraryConfirmRequested); kinds without a
// dialog here are not taken in. Tests record what is asked for instead.
class ReceiveDialogHost : public QObject
{
    Q_OBJECT
    QML_ELEMENT
    QML_UNCREATABLE("ReceiveDialogHost comes from AppContext")
public:
    // `libraryDeps` gives the services of the import that "sure" starts.
    explicit ReceiveDialogHost(std::function<LibraryPageDeps()> libraryDeps = {}, QObject *parent = nullptr);

    // Whether a dialog for that kind can be shown; the server answers the others' routes 404.
    virtual bool canOpen(DataShareKind kind) const;
    virtual void openLibraries(const QList<LibraryImportBean> &entries);
    virtual void openDanMuApis(const QList<DanMuApiBean> &entries);
    virtual void openEpgApis(const QList<EpgApiBean> &entries);
    virtual void openCmsParseApis(const QList<CmsParseApiBean> &entries);

Q_SIGNALS:
    // For the window: show `confirm`, then call its dialogClosed().
    void libraryConfirmRequested(LibraryReceiveConfirm *confirm);
    // One of the dialogs opened here has closed.
    void dialogClosed();

private:
    std::function<LibraryPageDeps()> m_libraryDeps;
};
