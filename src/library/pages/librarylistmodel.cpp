/*
 * Holds the library rows that QML views show, each a library with its selection and availability,
 * and tells the views what changed. setLibraries swaps the whole content inside a model reset,
 * while the single-row setters send dataChanged for their row and move sends a row move, so
 * delegates survive those. Row numbers that come from callers are range-checked before use: a bad
 * one changes nothing, or yields an empty map from get. A new field needs an entry both in data
 * and in roleNames, because QML delegates reach it by its role name.
 */
#include "library/pages/librarylistmodel.h"

using namespace Qt::StringLiterals;

int LibraryListModel::rowCount(const QModelIndex &parent) const
{
    // A valid parent is itself a row, and rows of a flat list have no children.
    return parent.isValid() ? 0 : count();
}

QVariant LibraryListModel::data(const QModelIndex &index, int role) const
{
    if (!index.isValid() || index.row() >= count())
        return {};
    const LibrarySelectItem &r = m_rows.at(index.row());
    const LibraryBean &l = r.library;
    switch (role) {
    case LibraryIdRole:
        return l.idValue();
    case Qt::DisplayRole:
    case NameRole:
        return l.nameText();
    case UrlRole:
        return l.urlText();
    case TypeRole:
        return l.typeCode();
    case IconRole:
        return l.icon();
    case IsMainRole:
        return l.isMain;
    case IsSearchRole:
        return l.isSearch;
    case IsAdultRole:
        return l.isAdult;
    case SelectedRole:
        return r.selected;
    case AvailabilityRole:
        return r.availability;
    default:
        return {};
    }
}

QHash<int, QByteArray> LibraryListModel::roleNames() const
{
    return {{LibraryIdRole, "libraryId"},
            {NameRole, "name"},
            {UrlRole, "url"},
            {TypeRole, "type"},
            {IconRole, "icon"},
            {IsMainRole, "isMain"},
            {IsSearchRole, "isSearch"},
            {IsAdultRole, "isAdult"},
            {SelectedRole, "selected"},
            {AvailabilityRole, "availability"}};
}

void LibraryListModel::setLibraries(const QList<LibraryBean> &libraries)
{
    // A reset does not say whether the size changed, so the old count is kept: 3 libraries
    // replaced by 3 others reset the views but send no countChanged.
    const int before = count();
    beginResetModel();
    m_rows.clear();
    m_rows.reserve(libraries.size());
    for (const LibraryBean &l : libraries)
        m_rows.append(LibrarySelectItem::fromLibrary(l));
    endResetModel();
    if (before != count())
        Q_EMIT countChanged();
}

QList<LibraryBean> LibraryListModel::libraries() const
{
    QList<LibraryBean> out;
    out.reserve(m_rows.size());
    for (const LibrarySelectItem &r : m_rows)
        out << r.library;
    return out;
}

int LibraryListModel::indexOfId(qint64 id) const
{
    // Linear search in shown order, so the first match wins if an id occurs twice.
    for (int i = 0; i < count(); ++i) {
        if (m_rows.at(i).library.idValue() == id)
            return i;
    }
    return -1;
}

QVariantMap LibraryListModel::get(int row) const
{
    if (row < 0 || row >= count())
        return {};
    const LibraryBean &l = m_rows.at(row).library;
    return {{u"id"_s, l.idValue()}, {u"name"_s, l.nameText()}, {u"url"_s, l.urlText()},     {u"type"_s, l.typeCode()},
            {u"icon"_s, l.icon()},  {u"isMain"_s, l.isMain},   {u"isSearch"_s, l.isSearch}, {u"isAdult"_s, l.isAdult}};
}

void LibraryListModel::setSelected(int row, bool selected)
{
    // An equal value also returns here, so setting the same state again causes no repaint.
    if (row < 0 || row >= count() || m_rows[row].selected == selected)
        return;
    m_rows[row].selected = selected;
    const QModelIndex i = index(row);
    Q_EMIT dataChanged(i, i, {SelectedRole});
}

void LibraryListModel::setAvailability(int row, int availability)
{
    if (row < 0 || row >= count() || m_rows[row].availability == availability)
        return;
    m_rows[row].availability = availability;
    const QModelIndex i = index(row);
    Q_EMIT dataChanged(i, i, {AvailabilityRole});
}

void LibraryListModel::replaceLibrary(int row, const LibraryBean &library)
{
    if (row < 0 || row >= count())
        return;
    m_rows[row].library = library;
    const QModelIndex i = index(row);
    // Without a role list the views reread every role, as a new library may differ in each field.
    // The row keeps its selection and availability.
    Q_EMIT dataChanged(i, i);
}

void LibraryListModel::move(int from, int to)
{
    // A move onto itself has to stop here: beginMoveRows refuses it, and endMoveRows would then
    // have no matching begin.
    if (from < 0 || from >= count() || to < 0 || to >= count() || from == to)
        return;
    // beginMoveRows counts the destination before the removal.
    beginMoveRows({}, from, from, {}, to > from ? to + 1 : to);
    // For A B C, moving 0 to 2 gives B C A: QList::move takes 2, while beginMoveRows was told 3,
    // the gap after C.
    m_rows.move(from, to);
    endMoveRows();
}
