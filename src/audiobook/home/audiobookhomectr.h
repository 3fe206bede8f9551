#pragma once

#include "audiobook/audiobookdetailopener.h"
#include "core/registry/pageattachments.h"
#include "core/util/pagestatebean.h"
#include "library/driver/driverresult.h"
#include "library/records/audiobookbean.h"
#include "library/records/librarybean.h"

#include <QCoroTask>
#include <QObject>
#include <QVariantList>
#include <QtQml/qqmlregistration.h>

#include <functional>
#include <optional>
#include <utility>

class DriverManager;
class ServiceRegistry;

// One server library of the audiobook tab: the server's personalised shelves of books and the
// first page (20) of all its books. Each load takes a generation number; the answers of an
// earlier load are dropped, so a pull-down during a slow load shows the second load only.
class AudiobookHomeCtr : public QObject
{
    Q_OBJECT
    QML_ELEMENT
    QML_UNCREATABLE("made by the audiobook tab")
    Q_PROPERTY(PageStateBean state READ state NOTIFY stateChanged)
    // Each {label, books}; only shelves with books.
    Q_PROPERTY(QVariantList shelves READ shelvesValue NOTIFY listsChanged)
    Q_PROPERTY(QVariantList books READ booksValue NOTIFY listsChanged)
    Q_PROPERTY(qint64 libraryId READ libraryId CONSTANT)
    Q_PROPERTY(QString serverLibraryId READ serverLibraryId CONSTANT)
    Q_PROPERTY(QString tag READ tag CONSTANT)
public:
    struct Deps
    {
        DriverManager *drivers = nullptr;
        // The library record by its app library id; none when it is gone.
        std::function<QCoro::Task<std::optional<LibraryBean>>(qint64 libraryId)> findLibrary;
        AudiobookNavigate navigate;
    };

    AudiobookHomeCtr(Deps deps, qint64 libraryId, QString serverLibraryId, QObject *parent = nullptr);
    ~AudiobookHomeCtr() override;

    // "<app library id>&<server library id>".
    static QString tagFor(qint64 libraryId, const QString &serverLibraryId);

    // Called by its view once the first frame after the view got the controller has shown: the
    // first load (initData). Only the first call loads; a controller registered without a view
    // sends nothing.
    Q_INVOKABLE void onReady()
    {
        if (!std::exchange(m_ready, true))
            initData();
    }

    PageStateBean state() const { return m_state; }
    const QList<AudiobookShelfBean> &shelves() const { return m_shelves; }
    const QList<AudiobookBean> &books() const { return m_books; }
    QVariantList shelvesValue() const;
    QVariantList booksValue() const;
    qint64 libraryId() const { return m_libraryId; }
    const QString &serverLibraryId() const { return m_serverLibraryId; }
    QString tag() const { return tagFor(m_libraryId, m_serverLibraryId); }

    // Looks the library record up, then loads.
    void initData();
    // Loads both lists again (the pull-down): LOADING, then MAIN when either list has books,
    // else EMPTY.
    Q_INVOKABLE void loadData();
    Q_INVOKABLE void openBook(const QString &bookId);
    // The list of all books of the server library, without a filter.
    Q_INVOKABLE void openMore();

Q_SIGNALS:
    void stateChanged();
    void listsChanged();

private:
    void setState(PageStateBean state);
    void loadShelves(quint64 generation);
    void loadBooks(quint64 generation);
    void partDone(quint64 generation);

    Deps m_deps;
    qint64 m_libraryId;
    QString m_serverLibraryId;
    PageStateBean m_state = PageStateBean::loading();
    std::optional<LibraryBean> m_library;
    bool m_libraryLooked = false;
    QList<AudiobookShelfBean> m_shelves;
    QList<AudiobookBean> m_books;
    quint64 m_generation = 0;
    bool m_ready = false;
    int m_pending = 0;
};

// The library views of the audiobook tab: each view attaches when it is made and detaches when
// it goes; the controller of a server library lives in the registry while a view holds it.
class AudiobookLibraryViews : public QObject
{
    Q_OBJECT
    QML_ELEMENT
    QML_UNCREATABLE("made by the audiobook tab")
public:
    AudiobookLibraryViews(ServiceRegistry *registry, AudiobookHomeCtr::Deps deps, QObject *parent = nullptr);

    // The controller of that server library, made and registered unless it is.
    Q_INVOKABLE AudiobookHomeCtr *attach(qint64 libraryId, const QString &serverLibraryId);
    Q_INVOKABLE void detach(const QString &tag);

private:
    ServiceRegistry *m_registry;
    AudiobookHomeCtr::Deps m_deps;
    PageAttachments<AudiobookHomeCtr> m_attached;
};
