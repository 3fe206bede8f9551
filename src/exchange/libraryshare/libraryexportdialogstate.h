#pragma once

#include "exchange/libraryshare/librarysharedeps.h"
#include "library/records/librarysharebean.h"
#include "ui/shell/filepickers.h"

#include <QObject>
#include <QVariantList>
#include <QtQml/qqmlregistration.h>

// The export dialog: the Apple-CMS, IPTV and GD-music libraries, all chosen at first, written as
// one share text to the clipboard or to a file, with an optional data password.
class LibraryExportDialogState : public QObject
{
    Q_OBJECT
    QML_ELEMENT
    QML_UNCREATABLE("LibraryExportDialogState is made by the library page")
    // Each entry as {type, icon, name, url, selected}.
    Q_PROPERTY(QVariantList entries READ entriesForView NOTIFY entriesChanged)
    Q_PROPERTY(bool loaded READ loaded NOTIFY entriesChanged)
    Q_PROPERTY(QString password READ password WRITE setPassword NOTIFY passwordChanged)
    Q_PROPERTY(bool busy READ busy NOTIFY busyChanged)
    Q_PROPERTY(FilePickers *pickers READ pickers CONSTANT)
public:
    explicit LibraryExportDialogState(LibraryShareDeps deps, QObject *parent = nullptr);

    // Once, when the dialog opens: types 1, 4 and 9 in the store's order, all chosen.
    Q_INVOKABLE void loadLibraries();
    Q_INVOKABLE void toggle(int index);
    Q_INVOKABLE void selectAll();
    Q_INVOKABLE void notSelectAll();
    // The chosen entries' text to the clipboard; the dialog closes (closeRequested).
    Q_INVOKABLE void exportToClipboard();
    // The chosen entries' text to a file the user picks; the dialog stays open.
    Q_INVOKABLE void exportToFile();

    const QList<LibraryShareBean> &shareEntries() const { return m_entries; }
    QVariantList entriesForView() const;
    bool loaded() const { return m_loaded; }
    QString password() const { return m_password; }
    void setPassword(const QString &value);
    bool busy() const { return m_busy; }
    FilePickers *pickers() const { return m_pickers; }

Q_SIGNALS:
    void entriesChanged();
    void passwordChanged();
    void busyChanged();
    void closeRequested();
    // A file was written (its path), after the toast.
    void fileExported(const QString &path);

private:
    // The chosen entries' text, then `done` with it; toasts and stops when nothing is chosen or
    // the cipher refuses.
    void buildText(std::function<void(const QString &)> done);
    void saveTo(const QString &path, const QString &text);
    void setBusy(bool busy);
    void toast(const QString &message) const;

    LibraryShareDeps m_deps;
    FilePickers *m_pickers = nullptr;
    QList<LibraryShareBean> m_entries;
    QString m_password;
    bool m_loaded = false;
    bool m_loadStarted = false;
    bool m_busy = false;
};
