/*
 * Loads the shelves and the first book page of one server library side by side, and shares such
 * controllers between views through the registry. initData finds the library record and calls
 * loadData, which clears both lists and starts the two requests; each reply ends in partDone, and
 * the second one sets the final state. m_generation ties the replies to their load and m_pending
 * counts those still out. AudiobookLibraryViews registers a controller under its tag on attach,
 * and detach takes that same tag.
 */
#include "audiobook/home/audiobookhomectr.h"

#include "core/async/background.h"
#include "core/log/applogger.h"
#include "core/registry/serviceregistry.h"
#include "core/util/textformat.h"
#include "library/facade/libraryfacade.h"

#include <QJSEngine>
#include <QPointer>

using namespace Qt::StringLiterals;

AudiobookHomeCtr::AudiobookHomeCtr(Deps deps, qint64 libraryId, QString serverLibraryId, QObject *parent)
    : QObject(parent)
    , m_deps(std::move(deps))
    , m_libraryId(libraryId)
    , m_serverLibraryId(std::move(serverLibraryId))
{
}

AudiobookHomeCtr::~AudiobookHomeCtr() = default;

QString AudiobookHomeCtr::tagFor(qint64 libraryId, const QString &serverLibraryId)
{
    return buildItemTag(serverLibraryId, libraryId);
}

// Rebuilt on each read, so QML sees new content only after listsChanged.
QVariantList AudiobookHomeCtr::shelvesValue() const
{
    QVariantList out;
    for (const AudiobookShelfBean &shelf : m_shelves) {
        QVariantList books;
        for (const AudiobookBean &b : shelf.books)
            books << QVariant::fromValue(b);
        out << QVariantMap{{u"label"_s, shelf.label}, {u"books"_s, books}};
    }
    return out;
}

QVariantList AudiobookHomeCtr::booksValue() const
{
    QVariantList out;
    for (const AudiobookBean &b : m_books)
        out << QVariant::fromValue(b);
    return out;
}

void AudiobookHomeCtr::setState(PageStateBean state)
{
    m_state = std::move(state);
    Q_EMIT stateChanged();
}

void AudiobookHomeCtr::initData()
{
    const quint64 generation = ++m_generation;
    setState(PageStateBean::loading());
    // Marking the look-up as done lets loadData pass its first check; with no record set it then
    // ends in EMPTY.
    if (!m_deps.findLibrary) {
        m_libraryLooked = true;
        loadData();
        return;
    }
    QCoro::connect(m_deps.findLibrary(m_libraryId), this, [this, generation](const std::optional<LibraryBean> &found) {
        // The answer is kept even when a newer initData has overtaken this one; only the newest
        // look-up goes on to load.
        m_library = found;
        m_libraryLooked = true;
        if (!found)
            AppLogger::error(u"AudiobookHomeCtr initData => library "_s + QString::number(m_libraryId)
                             + u" not found"_s);
        if (generation == m_generation)
            loadData();
    });
}

void AudiobookHomeCtr::loadData()
{
    // The look-up still runs: it loads when it ends.
    if (!m_libraryLooked)
        return;
    const quint64 generation = ++m_generation;
    setState(PageStateBean::loading());
    // Both replies append, so the lists must be empty before either request starts, or a reload
    // would show its books twice.
    m_shelves.clear();
    m_books.clear();
    Q_EMIT listsChanged();
    if (!m_library || !m_deps.drivers) {
        setState(PageStateBean::empty());
        return;
    }
    // Set before either request starts, so that a reply which comes at once already finds the full
    // count.
    m_pending = 2;
    loadShelves(generation);
    loadBooks(generation);
}

void AudiobookHomeCtr::loadShelves(quint64 generation)
{
    QCoro::connect(AudiobookFacade(*m_deps.drivers, *m_library).getPersonalizedShelves(m_serverLibraryId), this,
                   [this, generation](const DriverResult<QList<AudiobookShelfBean>> &result) {
                       if (generation != m_generation)
                           return;
                       if (result.success && result.data) {
                           // Shelves without books are left out here, so a non-empty m_shelves
                           // means there is something to show, which partDone relies on.
                           for (const AudiobookShelfBean &shelf : *result.data)
                               if (!shelf.books.isEmpty())
                                   m_shelves << shelf;
                           Q_EMIT listsChanged();
                       }
                       partDone(generation);
                   });
}

void AudiobookHomeCtr::loadBooks(quint64 generation)
{
    QCoro::connect(AudiobookFacade(*m_deps.drivers, *m_library).getBookList(m_serverLibraryId, 1), this,
                   [this, generation](const DriverResult<QList<AudiobookBean>> &result) {
                       if (generation != m_generation)
                           return;
                       // A failed reply adds nothing but still reaches partDone; otherwise the
                       // page would stay in LOADING although the other list had arrived.
                       if (result.success && result.data) {
                           m_books << *result.data;
                           Q_EMIT listsChanged();
                       }
                       partDone(generation);
                   });
}

void AudiobookHomeCtr::partDone(quint64 generation)
{
    // The generation is tested first so that an old reply cannot lower the count of the current
    // load. The count goes from 2 to 1, which returns, then to 0, which sets the state.
    if (generation != m_generation || --m_pending > 0)
        return;
    setState(m_shelves.isEmpty() && m_books.isEmpty() ? PageStateBean::empty() : PageStateBean::main());
}

void AudiobookHomeCtr::openBook(const QString &bookId)
{
    openAudiobookDetail(m_deps.navigate, bookId, m_libraryId);
}

void AudiobookHomeCtr::openMore()
{
    openAudiobookList(m_deps.navigate, m_serverLibraryId, m_libraryId);
}

AudiobookLibraryViews::AudiobookLibraryViews(ServiceRegistry *registry, AudiobookHomeCtr::Deps deps, QObject *parent)
    : QObject(parent)
    , m_registry(registry)
    , m_deps(std::move(deps))
{
}

AudiobookHomeCtr *AudiobookLibraryViews::attach(qint64 libraryId, const QString &serverLibraryId)
{
    // Callers must expect null: without a registry, with a library id of 0 or below, or with an
    // empty server library id nothing is registered.
    if (!m_registry || libraryId <= 0 || serverLibraryId.isEmpty())
        return nullptr;
    // The same function builds the controller's tag property, so a view can pass that property to
    // detach.
    const QString tag = AudiobookHomeCtr::tagFor(libraryId, serverLibraryId);
    AudiobookHomeCtr *ctr = m_registry->findOrRegister<AudiobookHomeCtr>(tag, [&] {
        return std::make_unique<AudiobookHomeCtr>(m_deps, libraryId, serverLibraryId);
    });
    // The registry owns it: QML must never collect it.
    QJSEngine::setObjectOwnership(ctr, QJSEngine::CppOwnership);
    m_attached.attach(tag);
    return ctr;
}

void AudiobookLibraryViews::detach(const QString &tag)
{
    m_attached.detach(this, m_registry, tag);
}
