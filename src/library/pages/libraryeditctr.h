#pragma once

#include "library/pages/librarypagedeps.h"

#include <QObject>
#include <QVariantList>
#include <QtQml/qqmlregistration.h>

#include <optional>

// One field of the library form: which text it edits and how it reads and checks.
struct LibraryEditField
{
    QString key;   // "name", "address", "cookie", "account", "password", "userAgent"
    QString label; // translated
    QString hint;  // translated or a fixed address
    QString icon;  // "rename", "folder", "cloud", "person", "lock", "network"
    bool secret = false;
};

// The fields the form shows for a type, in order.
QList<LibraryEditField> libraryEditFields(int type);
// The translated complaint about `text` in field `key` for a type; empty when it passes.
QString validateLibraryEditField(int type, const QString &key, const QString &text);

// The form of "/libraryEdit": a new library of `libraryType`, or the stored one of `libraryId`.
// Texts and switches are the form's own until save copies them into the record.
class LibraryEditCtr : public QObject
{
    Q_OBJECT
    QML_ELEMENT
    QML_UNCREATABLE("LibraryEditCtr is made by its route")
    Q_PROPERTY(int libraryType READ libraryType CONSTANT)
    Q_PROPERTY(QString typeName READ typeName CONSTANT)
    Q_PROPERTY(QString typeDescription READ typeDescription CONSTANT)
    Q_PROPERTY(QString typeIcon READ typeIcon CONSTANT)
    Q_PROPERTY(QVariantList fields READ fields CONSTANT)
    Q_PROPERTY(bool showsFolderButton READ showsFolderButton CONSTANT)
    Q_PROPERTY(QString name MEMBER m_name NOTIFY textsChanged)
    Q_PROPERTY(QString url MEMBER m_url NOTIFY textsChanged)
    Q_PROPERTY(QString account MEMBER m_account NOTIFY textsChanged)
    Q_PROPERTY(QString password MEMBER m_password NOTIFY textsChanged)
    Q_PROPERTY(QString userAgent MEMBER m_userAgent NOTIFY textsChanged)
    Q_PROPERTY(bool isMain MEMBER m_isMain NOTIFY switchesChanged)
    Q_PROPERTY(bool isSearch MEMBER m_isSearch NOTIFY switchesChanged)
    Q_PROPERTY(bool isAdult MEMBER m_isAdult NOTIFY switchesChanged)
    Q_PROPERTY(bool obscureText MEMBER m_obscureText NOTIFY obscureTextChanged)
    Q_PROPERTY(bool loaded READ isLoaded NOTIFY loadedChanged)
    Q_PROPERTY(bool showsDelete READ showsDelete NOTIFY loadedChanged)
    Q_PROPERTY(bool busy READ busy NOTIFY busyChanged)
public:
    LibraryEditCtr(LibraryPageDeps deps, int libraryType, std::optional<qint64> libraryId, QObject *parent = nullptr);

    int libraryType() const { return m_libraryType; }
    QString typeName() const;
    QString typeDescription() const;
    QString typeIcon() const;
    QVariantList fields() const;
    bool showsFolderButton() const;
    bool isLoaded() const { return m_loaded; }
    // Only for a library the load found: a delete of nothing would report a delete.
    bool showsDelete() const { return m_loaded && m_library.id.has_value(); }
    bool busy() const { return m_busy; }
    const LibraryBean &library() const { return m_library; }

    // Reads the stored library (when an id was given) and fills the form; once.
    Q_INVOKABLE void load();
    Q_INVOKABLE QString validateField(const QString &key, const QString &text) const;
    // The first complaint of the whole form, or empty.
    Q_INVOKABLE QString validateAll() const;
    // Checks the form, then checks the server, signs in and stores. Answers false, starting
    // nothing, when a field fails or a save runs.
    Q_INVOKABLE bool save();
    Q_INVOKABLE void remove();
    // The folder chooser's answer: an empty path is a cancelled or failed choice.
    Q_INVOKABLE void applyChosenPath(const QString &path);

Q_SIGNALS:
    void textsChanged();
    void switchesChanged();
    void obscureTextChanged();
    void loadedChanged();
    void busyChanged();
    // A save or delete ended well: the page closes.
    void finished();
    // A save or delete ended, well or not, with the toast's text.
    void outcome(bool ok, const QString &message);

private:
    void setBusy(bool busy);
    void fillForm();

    LibraryPageDeps m_deps;
    int m_libraryType;
    std::optional<qint64> m_libraryId;
    LibraryBean m_library;
    QString m_name, m_url, m_account, m_password, m_userAgent;
    bool m_isMain = false;
    bool m_isSearch = false;
    bool m_isAdult = false;
    bool m_obscureText = true;
    bool m_loaded = false;
    bool m_loading = false;
    bool m_busy = false;
};
