#pragma once

#include "library/pages/librarylistmodel.h"
#include "library/pages/librarypagedeps.h"

#include <QObject>
#include <QtQml/qqmlregistration.h>

// The sort dialog's working order: loaded once, changed by moves, stored by save as sort_index
// 0, 1, 2, ... in the order shown. Libraries the store does not list (teen mode) keep theirs.
class LibrarySortCtr : public QObject
{
    Q_OBJECT
    QML_ELEMENT
    QML_UNCREATABLE("LibrarySortCtr comes from LibraryCtr.createSortCtr")
    Q_PROPERTY(LibraryListModel *libraries READ libraries CONSTANT)
    Q_PROPERTY(QString error READ error NOTIFY errorChanged)
    Q_PROPERTY(bool busy READ busy NOTIFY busyChanged)
public:
    explicit LibrarySortCtr(LibraryPageDeps deps, QObject *parent = nullptr);

    LibraryListModel *libraries() { return &m_libraries; }
    QString error() const { return m_error; }
    bool busy() const { return m_busy; }

    Q_INVOKABLE void load();
    Q_INVOKABLE void move(int from, int to) { m_libraries.move(from, to); }
    // Stores the order one library after the other, then refreshes the lists and toasts.
    Q_INVOKABLE void save();

Q_SIGNALS:
    void errorChanged();
    void busyChanged();
    void loaded();
    void saved();

private:
    void setError(const QString &error);

    LibraryPageDeps m_deps;
    LibraryListModel m_libraries;
    QString m_error;
    bool m_busy = false;
};
