#pragma once

#include "core/settings/settingbeans.h"
#include "library/pages/libraryimportrun.h"
#include "library/pages/librarypagedeps.h"
#include "library/records/libraryimportbean.h"

#include <QObject>
#include <QVariantList>
#include <QtQml/qqmlregistration.h>

#include <functional>

class EpgService;
class SettingService;

// What a post to the receiving server carries.
enum class DataShareKind { Library, DanMu, Epg, CmsParse };

// The one answer of a receive dialog and its one close.
class ReceiveAnswer
{
public:
    // True for the first "sure" when nothing was answered before.
    bool sure()
    {
        if (m_answered)
            return false;
        m_answered = true;
        return true;
    }
    void cancel() { m_answered = true; }
    // True for the first close; no answer counts after it.
    bool close()
    {
        if (m_closed)
            return false;
        m_closed = true;
        m_answered = true;
        return true;
    }

private:
    bool m_answered = false;
    bool m_closed = false;
};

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
    ReceiveAnswer m_answer;
};

// API sources of one kind received from another installation, as their dialog shows them (name,
// url). "sure" merges them into the stored list as it is at that moment; "cancel" and Back store
// nothing. It goes when its dialog has closed.
class ApiReceiveConfirm : public QObject
{
    Q_OBJECT
    QML_ELEMENT
    QML_UNCREATABLE("ApiReceiveConfirm is made by the receiving service")
    // Each entry as {name, url}.
    Q_PROPERTY(QVariantList entries READ entries CONSTANT)
    // The dialog's title key.
    Q_PROPERTY(QString title READ title CONSTANT)
    // The dialog's file name in the exchange module, without ".qml".
    Q_PROPERTY(QString dialogName READ dialogName CONSTANT)
public:
    ApiReceiveConfirm(DataShareKind kind, QVariantList entries, std::function<void()> store, QObject *parent = nullptr);

    DataShareKind kind() const { return m_kind; }
    QVariantList entries() const { return m_entries; }
    QString title() const;
    QString dialogName() const;

    // Stores the entries, once.
    Q_INVOKABLE void sure();
    Q_INVOKABLE void cancel();
    Q_INVOKABLE void dialogClosed();

Q_SIGNALS:
    void closed();

private:
    DataShareKind m_kind;
    QVariantList m_entries;
    std::function<void()> m_store;
    ReceiveAnswer m_answer;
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
    // Where received API sources are stored; without settings those lists are not taken in.
    struct ApiDeps
    {
        SettingService *settings = nullptr;
        // The guide service re-reads its sources after a stored EPG list; it may start later.
        std::function<EpgService *()> epg;
    };

    // `libraryDeps` gives the services of the import that "sure" starts.
    explicit ReceiveDialogHost(std::function<LibraryPageDeps()> libraryDeps = {}, QObject *parent = nullptr);
    ReceiveDialogHost(std::function<LibraryPageDeps()> libraryDeps, ApiDeps apiDeps, QObject *parent = nullptr);

    // Whether a dialog for that kind can be shown; the server answers the others' routes 404.
    virtual bool canOpen(DataShareKind kind) const;
    virtual void openLibraries(const QList<LibraryImportBean> &entries);
    virtual void openDanMuApis(const QList<DanMuApiBean> &entries);
    virtual void openEpgApis(const QList<EpgApiBean> &entries);
    virtual void openCmsParseApis(const QList<CmsParseApiBean> &entries);

Q_SIGNALS:
    // For the window: show `confirm`, then call its dialogClosed().
    void libraryConfirmRequested(LibraryReceiveConfirm *confirm);
    // For the window: show the dialog named by `confirm`, then call its dialogClosed().
    void apiConfirmRequested(ApiReceiveConfirm *confirm);
    // One of the dialogs opened here has closed.
    void dialogClosed();

private:
    void openApis(ApiReceiveConfirm *confirm);

    std::function<LibraryPageDeps()> m_libraryDeps;
    ApiDeps m_apiDeps;
};
