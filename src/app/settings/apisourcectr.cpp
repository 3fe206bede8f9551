/*
 * Turns three kinds of stored source lists into one row type, shows them through a list model, and
 * writes them back in the form they came from. loadApis fills the model from the settings. The
 * edit dialog goes through saveEntry, which checks and cleans the texts and passes a complete
 * entry to addOrUpdate. The model's rows are the only copy the controller holds, so adding,
 * removing and moving change them first and then call store, which rebuilds the full list from
 * them. The model's methods emit the row signals, so rows must not be changed around them.
 */
#include "app/settings/apisourcectr.h"

#include "core/i18n/translate.h"
#include "core/settings/settingservice.h"
#include "core/util/validators.h"
#include "player/liveplay/epgservice.h"
#include "ui/shell/toastservice.h"

#include <QRegularExpression>

using namespace Qt::StringLiterals;

namespace {

ApiSourceEntry apiSourceEntryOf(const ApiSourceBean &bean)
{
    return ApiSourceEntry{bean.name, bean.url, QString(), bean.type};
}

// This bean carries no type, so the entry gets 0. That does not block the row, because the model
// for this list is built with typed off and isOpenable ignores the type.
ApiSourceEntry apiSourceEntryOf(const CmsParseApiBean &bean)
{
    return ApiSourceEntry{bean.name, bean.url, bean.userAgent, 0};
}

// The bean type picks the apiSourceEntryOf overload, so one loop serves both stored forms and
// keeps their order.
template<typename Bean>
QList<ApiSourceEntry> apiSourceEntriesOf(const QList<Bean> &beans)
{
    QList<ApiSourceEntry> out;
    out.reserve(beans.size());
    for (const Bean &b : beans)
        out << apiSourceEntryOf(b);
    return out;
}

} // namespace

ApiSourceListModel::ApiSourceListModel(bool typed, QObject *parent)
    : QAbstractListModel(parent)
    , m_typed(typed)
{
}

int ApiSourceListModel::rowCount(const QModelIndex &parent) const
{
    return parent.isValid() ? 0 : count();
}

// A role outside the four, or a row past the end, gives an invalid QVariant.
QVariant ApiSourceListModel::data(const QModelIndex &index, int role) const
{
    if (!index.isValid() || index.row() >= m_rows.size())
        return {};
    const ApiSourceEntry &e = m_rows.at(index.row());
    switch (role) {
    case NameRole:
        return e.name;
    case UrlRole:
        return e.url;
    case UserAgentRole:
        return e.userAgent;
    case OpenableRole:
        return isOpenable(index.row());
    default:
        return {};
    }
}

QHash<int, QByteArray> ApiSourceListModel::roleNames() const
{
    return {{NameRole, "name"}, {UrlRole, "url"}, {UserAgentRole, "userAgent"}, {OpenableRole, "openable"}};
}

bool ApiSourceListModel::isOpenable(int row) const
{
    if (row < 0 || row >= m_rows.size())
        return false;
    return !m_typed || m_rows.at(row).type != 0;
}

// The count is taken before the reset, because a reset alone does not notify the count property.
// Replacing three rows by three others resets the views but emits no countChanged.
void ApiSourceListModel::setEntries(const QList<ApiSourceEntry> &entries)
{
    const int before = count();
    beginResetModel();
    m_rows = entries;
    endResetModel();
    if (before != count())
        Q_EMIT countChanged();
}

void ApiSourceListModel::append(const ApiSourceEntry &entry)
{
    beginInsertRows({}, count(), count());
    m_rows.append(entry);
    endInsertRows();
    Q_EMIT countChanged();
}

// The row must exist: there is no range check here, and addOrUpdate passes only rows it has
// checked or found. The count stays the same, so only dataChanged is emitted, without a role list,
// which means all roles.
void ApiSourceListModel::replace(int row, const ApiSourceEntry &entry)
{
    m_rows[row] = entry;
    Q_EMIT dataChanged(index(row), index(row));
}

void ApiSourceListModel::removeAt(int row)
{
    beginRemoveRows({}, row, row);
    m_rows.removeAt(row);
    endRemoveRows();
    Q_EMIT countChanged();
}

bool ApiSourceListModel::move(int from, int to)
{
    // Equal rows have to be turned away here, since beginMoveRows refuses a move onto the same
    // place and endMoveRows must not follow a refused begin. Moving 0 to 2 announces destination
    // 3, moving 2 to 0 announces 0, while QList::move takes the plain target index in both cases.
    if (from == to || from < 0 || to < 0 || from >= count() || to >= count())
        return false;
    // The model's destination is the row before which the moved one lands.
    beginMoveRows({}, from, from, {}, to > from ? to + 1 : to);
    m_rows.move(from, to);
    endMoveRows();
    return true;
}

// Only the CMS-parse list is untyped. Its loaded entries have type 0, so a typed model would let
// none of them be opened.
ApiSourceCtr::ApiSourceCtr(Kind kind, Deps deps, QObject *parent)
    : QObject(parent)
    , m_kind(kind)
    , m_deps(deps)
    , m_apis(kind != Kind::CmsParse)
{
}

// Without a settings service the rows stay as they are.
void ApiSourceCtr::loadApis()
{
    if (!m_deps.settings)
        return;
    switch (m_kind) {
    case Kind::DanMu:
        m_apis.setEntries(apiSourceEntriesOf(m_deps.settings->getDanMuApiList()));
        break;
    case Kind::Epg:
        m_apis.setEntries(apiSourceEntriesOf(m_deps.settings->getEpgApiList()));
        break;
    case Kind::CmsParse:
        m_apis.setEntries(apiSourceEntriesOf(m_deps.settings->getCmsParseApiList()));
        break;
    }
}

bool ApiSourceCtr::canOpen(int index) const
{
    return m_apis.isOpenable(index);
}

// An index outside the list, such as -1 for a new entry, gives the same three keys with empty
// texts, so the dialog can read them without a check.
QVariantMap ApiSourceCtr::entryAt(int index) const
{
    if (index < 0 || index >= entries().size())
        return {{u"name"_s, QString()}, {u"url"_s, QString()}, {u"userAgent"_s, QString()}};
    const ApiSourceEntry &e = entries().at(index);
    return {{u"name"_s, e.name}, {u"url"_s, e.url}, {u"userAgent"_s, e.userAgent}};
}

// The leading :: picks the free validator; without it the method would call itself. A null key
// means no complaint, any other key is translated.
QString ApiSourceCtr::validateName(const QString &text) const
{
    const QString key = ::validateName(text);
    return key.isNull() ? QString() : translate(key);
}

QString ApiSourceCtr::validateServiceUrl(const QString &text) const
{
    const QString key = ::validateServiceUrl(text);
    return key.isNull() ? QString() : translate(key);
}

bool ApiSourceCtr::saveEntry(int index, const QString &name, const QString &url, const QString &userAgent)
{
    if (!validateName(name).isEmpty() || !validateServiceUrl(url).isEmpty())
        return false;
    // An index outside the list counts as a new entry, not as an error. A row that cannot be
    // opened cannot be saved over either.
    const bool editing = index >= 0 && index < entries().size();
    if (editing && !canOpen(index))
        return false;
    // Starting from the existing entry keeps the fields the dialog does not show, such as the
    // type. A new entry starts with the default type 1.
    ApiSourceEntry entry = editing ? entries().at(index) : ApiSourceEntry{};
    entry.name = name;
    if (m_kind == Kind::CmsParse) {
        // A prefix for the play-page address: its last "/" or "=" belongs to it.
        entry.url = url.trimmed();
        entry.userAgent = userAgent.trimmed();
    } else {
        static const QRegularExpression trailingSlashes(u"/+$"_s);
        entry.url = QString(url).remove(trailingSlashes).trimmed();
    }
    addOrUpdate(entry, editing ? index : -1);
    return true;
}

// The edited row is overwritten first, then the first row with the entry's url is looked up. If
// row 3 is edited to the url of row 1, row 1 receives the entry and row 3 is removed. If the url
// is found in row 3 itself, the row is only written again.
void ApiSourceCtr::addOrUpdate(const ApiSourceEntry &entry, int editedIndex)
{
    if (editedIndex >= 0 && editedIndex < entries().size())
        m_apis.replace(editedIndex, entry);
    else
        editedIndex = -1;
    const auto &rows = entries();
    const auto found = std::find_if(rows.cbegin(), rows.cend(),
                                    [&entry](const ApiSourceEntry &e) { return e.url == entry.url; });
    if (found == rows.cend()) {
        m_apis.append(entry);
    } else {
        // The position is worked out before replace and removeAt touch the list the iterator
        // points into.
        const int at = static_cast<int>(found - rows.cbegin());
        m_apis.replace(at, entry);
        // An edited entry that took another row's place is shown once, in that place.
        if (editedIndex >= 0 && editedIndex != at)
            m_apis.removeAt(editedIndex);
    }
    store();
    toast(u"add_success"_s);
}

void ApiSourceCtr::removeAt(int index)
{
    remove(index);
}

void ApiSourceCtr::remove(int index)
{
    if (index < 0 || index >= entries().size())
        return;
    m_apis.removeAt(index);
    store();
    toast(u"delete_success"_s);
}

void ApiSourceCtr::move(int from, int to)
{
    if (!reorderable() || !m_apis.move(from, to))
        return;
    store();
}

// Writes all rows, not just the changed one, so their order is stored too. The EPG list is saved
// before the guide service is told to reload, and the reload is not awaited.
void ApiSourceCtr::store()
{
    if (!m_deps.settings)
        return;
    switch (m_kind) {
    case Kind::DanMu:
    case Kind::Epg: {
        QList<ApiSourceBean> list;
        for (const ApiSourceEntry &e : entries())
            list << ApiSourceBean{e.name, e.url, e.type};
        if (m_kind == Kind::DanMu) {
            m_deps.settings->saveDanMuApiList(list);
        } else {
            m_deps.settings->saveEpgApiList(list);
            if (m_deps.epg) {
                [[maybe_unused]] auto reloading = m_deps.epg->reloadApis();
            }
        }
        break;
    }
    case Kind::CmsParse: {
        QList<CmsParseApiBean> list;
        for (const ApiSourceEntry &e : entries())
            list << CmsParseApiBean{e.name, e.url, e.userAgent};
        m_deps.settings->saveCmsParseApiList(list);
        break;
    }
    }
}

void ApiSourceCtr::toast(const QString &key)
{
    if (m_deps.toast)
        m_deps.toast->showToast(translate(key));
}
