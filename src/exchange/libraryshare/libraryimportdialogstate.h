#pragma once

#include "core/http/canceltoken.h"
#include "exchange/libraryshare/librarysharedeps.h"
#include "library/pages/libraryimportrun.h"
#include "ui/shell/filepickers.h"

#include <QtQml/qqmlregistration.h>

// The import dialog: a share text pasted, fetched from an http(s) link or read from a ".txt"
// file, read with the data password and handed over as an import run (importReady), after
// which the dialog closes (closeRequested).
class LibraryImportDialogState : public LibraryImportSource
{
    Q_OBJECT
    QML_ELEMENT
    QML_UNCREATABLE("LibraryImportDialogState is made by the library page")
    Q_PROPERTY(QString dataSource READ dataSource WRITE setDataSource NOTIFY dataSourceChanged)
    Q_PROPERTY(QString password READ password WRITE setPassword NOTIFY passwordChanged)
    Q_PROPERTY(bool busy READ busy NOTIFY busyChanged)
    Q_PROPERTY(FilePickers *pickers READ pickers CONSTANT)
public:
    explicit LibraryImportDialogState(LibraryShareDeps deps, QObject *parent = nullptr);
    ~LibraryImportDialogState() override;

    // A ".txt" file's text replaces the data source; nothing is imported yet.
    Q_INVOKABLE void pickFile();
    Q_INVOKABLE void importData();

    QString dataSource() const { return m_dataSource; }
    void setDataSource(const QString &value);
    QString password() const { return m_password; }
    void setPassword(const QString &value);
    bool busy() const { return m_busy; }
    FilePickers *pickers() const { return m_pickers; }

Q_SIGNALS:
    void dataSourceChanged();
    void passwordChanged();
    void busyChanged();
    void closeRequested();

private:
    void setBusy(bool busy);
    void toast(const QString &message) const;

    LibraryShareDeps m_deps;
    FilePickers *m_pickers = nullptr;
    QString m_dataSource;
    QString m_password;
    bool m_busy = false;
    CancelTokenPtr m_cancel;
};
