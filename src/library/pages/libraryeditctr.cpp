/*
 * Drives the form that creates, edits or deletes one library. The library type decides which
 * fields appear, and the same field list decides which texts are validated. load() brings a stored
 * record into m_library and fillForm() copies it into the form's own texts and switches; save()
 * packs those into a LibraryForm and hands it to the store together with the record. Saving and
 * deleting share one busy flag, so only one of them runs at a time, and both report through a
 * toast and signals.
 */
#include "library/pages/libraryeditctr.h"

#include "core/i18n/translate.h"
#include "core/util/validators.h"
#include "library/pages/librarytypetexts.h"
#include "library/records/librarytype.h"
#include "library/store/librarystore.h"

using namespace Qt::StringLiterals;

namespace {

// The types whose form has both an account and a password field.
bool libraryEditHasAccount(int type)
{
    switch (type) {
    case LibraryType::Jellyfin:
    case LibraryType::Emby:
    case LibraryType::Webdav:
    case LibraryType::Alist:
    case LibraryType::Subsonic:
    case LibraryType::Navidrom:
    case LibraryType::Audiobookshelf:
    case LibraryType::FeiNiuMovie:
    case LibraryType::TavolenPro:
        return true;
    default:
        return false;
    }
}

// These types sign in with a cookie: their form has a cookie field and no address, account or
// password.
bool libraryEditIsCookieDrive(int type)
{
    return type == LibraryType::Quark || type == LibraryType::Drive115;
}

} // namespace

// The order of the appends is the order on screen. Local gives name and address; Webdav gives
// name, address, account, password and userAgent; Quark gives name, cookie and userAgent.
QList<LibraryEditField> libraryEditFields(int type)
{
    QList<LibraryEditField> out;
    out << LibraryEditField{u"name"_s, translate(u"name"_s), translate(u"name_edit"_s), u"rename"_s, false};
    const bool cookie = libraryEditIsCookieDrive(type);
    if (!cookie) {
        const bool local = type == LibraryType::Local;
        out << LibraryEditField{u"address"_s, translate(local ? u"folder"_s : u"service"_s), getLibraryUrlHint(type),
                                local ? u"folder"_s : u"cloud"_s, false};
    }
    if (libraryEditHasAccount(type)) {
        out << LibraryEditField{u"account"_s, translate(u"account"_s), translate(u"account_edit"_s), u"person"_s,
                                false};
        out << LibraryEditField{u"password"_s, translate(u"password"_s), translate(u"password_edit"_s), u"lock"_s,
                                true};
    }
    if (cookie)
        out << LibraryEditField{u"cookie"_s, u"Cookie"_s, u"Cookie"_s, u"lock"_s, true};
    if (type != LibraryType::Local)
        out << LibraryEditField{u"userAgent"_s, translate(u"user_agent"_s), translate(u"user_agent_edit"_s),
                                u"network"_s, false};
    return out;
}

// Blank means empty after trimming, so a text of spaces fails a required field. For account,
// password and a local folder the complaint reuses a hint text.
QString validateLibraryEditField(int type, const QString &key, const QString &text)
{
    const bool blank = text.trimmed().isEmpty();
    if (key == u"name"_s) {
        // The validator answers a translation key, and a null key means the text passes.
        const QString k = validateName(text);
        return k.isNull() ? QString() : translate(k);
    }
    if (key == u"address"_s) {
        if (type == LibraryType::Local)
            return blank ? translate(u"hint_local"_s) : QString();
        const QString k = validateServiceUrl(text);
        return k.isNull() ? QString() : translate(k);
    }
    if (key == u"account"_s)
        return blank ? translate(u"account_edit"_s) : QString();
    if (key == u"cookie"_s)
        return blank ? u"Cookie"_s : QString();
    if (key == u"password"_s) {
        // Only Webdav and Alist insist on a password. An Emby library with a blank one passes,
        // although its form shows the field.
        const bool required = type == LibraryType::Webdav || type == LibraryType::Alist;
        return required && blank ? translate(u"password_edit"_s) : QString();
    }
    // The userAgent field, like any unknown key, has no rule and passes.
    return QString();
}

LibraryEditCtr::LibraryEditCtr(LibraryPageDeps deps, int libraryType, std::optional<qint64> libraryId, QObject *parent)
    : QObject(parent)
    , m_deps(deps)
    , m_libraryType(libraryType)
    , m_libraryId(libraryId)
{
    // Starting values of a new library, which fillForm() shows as home and search on, adult off. A
    // record found by load() replaces them all.
    m_library.type = libraryType;
    m_library.isMain = 1;
    m_library.isSearch = 1;
    m_library.isAdult = 0;
    m_library.sortIndex = 0;
}

QString LibraryEditCtr::typeName() const
{
    return getLibraryTypeName(m_libraryType);
}

QString LibraryEditCtr::typeDescription() const
{
    return getLibraryTypeDescription(m_libraryType);
}

QString LibraryEditCtr::typeIcon() const
{
    return libraryTypeIcon(m_libraryType);
}

QVariantList LibraryEditCtr::fields() const
{
    QVariantList out;
    // Each field becomes a map so that QML can read its parts by name.
    for (const LibraryEditField &f : libraryEditFields(m_libraryType))
        out << QVariantMap{{u"key"_s, f.key},
                           {u"label"_s, f.label},
                           {u"hint"_s, f.hint},
                           {u"icon"_s, f.icon},
                           {u"secret"_s, f.secret}};
    return out;
}

bool LibraryEditCtr::showsFolderButton() const
{
    return m_libraryType == LibraryType::Local;
}

void LibraryEditCtr::load()
{
    // A second load would overwrite what the user has typed since the first.
    if (m_loaded || m_loading)
        return;
    // With no id or no database there is nothing to read, so the form opens at once with the
    // constructor's values.
    if (!m_libraryId || !m_deps.database) {
        fillForm();
        return;
    }
    m_loading = true;
    QCoro::connect(LibraryPageDb::libraryById(m_deps, *m_libraryId), this,
                   [this](const DbResult<std::optional<LibraryBean>> &found) {
                       m_loading = false;
                       // Two things are checked: that the query worked, and that it found a row.
                       // Otherwise m_library keeps its defaults and has no id, so showsDelete()
                       // stays false.
                       if (found.ok() && found.value())
                           m_library = *found.value();
                       fillForm();
                   });
}

void LibraryEditCtr::fillForm()
{
    m_name = m_library.nameText();
    m_url = m_library.urlText();
    m_account = m_library.accountText();
    m_userAgent = m_library.userAgentText();
    // The cookie drives keep no password; whatever a record carries stays out of the form.
    m_password = libraryEditIsCookieDrive(m_library.typeCode()) ? QString() : m_library.passwordText();
    // The record holds the switches as numbers; only 1 counts as on.
    m_isMain = m_library.isMain == 1;
    m_isSearch = m_library.isSearch == 1;
    m_isAdult = m_library.isAdult == 1;
    // Set before the signals, because showsDelete() depends on it and is read again on
    // loadedChanged.
    m_loaded = true;
    Q_EMIT textsChanged();
    Q_EMIT switchesChanged();
    Q_EMIT loadedChanged();
}

QString LibraryEditCtr::validateField(const QString &key, const QString &text) const
{
    return validateLibraryEditField(m_libraryType, key, text);
}

QString LibraryEditCtr::validateAll() const
{
    // The cookie shares m_account with the account, so save() passes it on as the form's account.
    // No type shows both fields, so the two uses don't collide.
    const QHash<QString, QString> texts{{u"name"_s, m_name},         {u"address"_s, m_url},
                                        {u"account"_s, m_account},   {u"cookie"_s, m_account},
                                        {u"password"_s, m_password}, {u"userAgent"_s, m_userAgent}};
    // Only the fields shown for this type are checked, from top to bottom, so the complaint
    // returned belongs to the topmost failing field.
    for (const LibraryEditField &f : libraryEditFields(m_libraryType)) {
        const QString e = validateField(f.key, texts.value(f.key));
        if (!e.isEmpty())
            return e;
    }
    return QString();
}

bool LibraryEditCtr::save()
{
    // Returning true only means that the save has started; its result arrives later through
    // outcome().
    if (m_busy || !m_deps.store || !validateAll().isEmpty())
        return false;
    LibraryForm form;
    form.name = m_name;
    form.address = m_url;
    form.account = m_account;
    form.password = m_password;
    form.userAgent = m_userAgent;
    form.home = m_isMain;
    form.search = m_isSearch;
    form.adult = m_isAdult;
    // Raised before the store is called: set afterwards, it could undo the reset of an answer that
    // came at once and leave the form locked.
    setBusy(true);
    QCoro::connect(m_deps.store->save(m_library, form), this, [this](const LibrarySaveOutcome &o) {
        setBusy(false);
        // Takes over the record the store returned, so a later save or delete works on the stored
        // state.
        if (o.ok && o.library)
            m_library = *o.library;
        libraryPageToast(m_deps, o.message);
        Q_EMIT outcome(o.ok, o.message);
        // Comes after outcome(), so listeners have the message before the page closes. A failure
        // leaves the form open with its texts.
        if (o.ok)
            Q_EMIT finished();
    });
    return true;
}

void LibraryEditCtr::remove()
{
    // Without a loaded record that has an id the call does nothing and emits no signal.
    if (m_busy || !m_deps.store || !showsDelete())
        return;
    setBusy(true);
    QCoro::connect(m_deps.store->remove(m_library), this, [this](const LibrarySaveOutcome &o) {
        setBusy(false);
        libraryPageToast(m_deps, o.message);
        Q_EMIT outcome(o.ok, o.message);
        if (o.ok)
            Q_EMIT finished();
    });
}

void LibraryEditCtr::applyChosenPath(const QString &path)
{
    // The address already in the form stays as it was.
    if (path.isEmpty()) {
        libraryPageToast(m_deps, translate(u"file_select_fail"_s));
        return;
    }
    m_library.url = path;
    m_url = path;
    Q_EMIT textsChanged();
}

void LibraryEditCtr::setBusy(bool busy)
{
    if (m_busy == busy)
        return;
    m_busy = busy;
    Q_EMIT busyChanged();
}
