#pragma once

#include "library/records/librarybean.h"

#include <QAbstractListModel>
#include <QtQml/qqmlregistration.h>

// The rows of a library list: each library with the selection and availability state the batch
// page gives it (both unused elsewhere). Made once by its controller and reset, never replaced.
// One row of the library lists: a library with its choice on the batch page and its last
// availability answer (0 untested, 1 answered, 2 failed).
struct LibrarySelectItem
{
    LibraryBean library;
    bool selected = false;
    int availability = 0;

    // A new row: not selected, not tested.
    static LibrarySelectItem fromLibrary(const LibraryBean &library) { return LibrarySelectItem{library, false, 0}; }
};

class LibraryListModel : public QAbstractListModel
{
    Q_OBJECT
    QML_ELEMENT
    QML_UNCREATABLE("LibraryListModel comes from a library controller")
    Q_PROPERTY(int count READ count NOTIFY countChanged)
public:
    enum Role {
        LibraryIdRole = Qt::UserRole + 1,
        NameRole,
        UrlRole,
        TypeRole,
        IconRole,
        IsMainRole,
        IsSearchRole,
        IsAdultRole,
        SelectedRole,
        AvailabilityRole,
    };
    Q_ENUM(Role)

    // Availability of a row: not tested, answered, failed.
    enum Availability { Untested = 0, Available = 1, Unavailable = 2 };
    Q_ENUM(Availability)

    using QAbstractListModel::QAbstractListModel;

    int rowCount(const QModelIndex &parent = {}) const override;
    QVariant data(const QModelIndex &index, int role) const override;
    QHash<int, QByteArray> roleNames() const override;

    int count() const { return static_cast<int>(m_rows.size()); }
    // Every row new: unselected and untested.
    void setLibraries(const QList<LibraryBean> &libraries);
    QList<LibraryBean> libraries() const;
    const QList<LibrarySelectItem> &rows() const { return m_rows; }
    // The row of that library id, or -1.
    Q_INVOKABLE int indexOfId(qint64 id) const;
    // The library of a row as its map form (no password, no login state), or an empty map.
    Q_INVOKABLE QVariantMap get(int row) const;

    void setSelected(int row, bool selected);
    void setAvailability(int row, int availability);
    void replaceLibrary(int row, const LibraryBean &library);
    // Moves one row (positions counted as QList::move counts them).
    Q_INVOKABLE void move(int from, int to);

Q_SIGNALS:
    void countChanged();

private:
    QList<LibrarySelectItem> m_rows;
};
