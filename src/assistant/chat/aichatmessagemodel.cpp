/*
 * Mirrors a conversation into list rows and serves them to the view. On each change sync compares
 * the controller's messages with the copy in m_rows, keeps the equal rows at the front and
 * replaces the rest. data reads from that copy alone, so views see a list that changes only
 * between the begin and end calls. The type of result a message holds decides its kind and which
 * of the list roles is filled.
 */
#include "assistant/chat/aichatmessagemodel.h"

#include "assistant/agent/aichatctr.h"
#include "library/records/librarytype.h"

#include <QVariantMap>

using namespace Qt::StringLiterals;

namespace {

// Only the kind of result is compared, not its contents, which keeps the check cheap for long
// search results.
bool sameMessage(const AiChatMessage &a, const AiChatMessage &b)
{
    // Text and flags decide; a result travels with its message and is never edited in place.
    return a.isUser == b.isUser && a.isLoading == b.isLoading && a.result.index() == b.result.index()
           && a.text == b.text;
}

QString kindOf(const AiChatResult &result)
{
    // The numbers are positions in the AiChatResult variant. Reordering its types would change the
    // kinds here without a compile error, while data goes by type and would not be affected.
    switch (result.index()) {
    case 1:
        return u"search"_s;
    case 2:
        return u"libraries"_s;
    case 3:
        return u"options"_s;
    default:
        return u"none"_s;
    }
}

} // namespace

AiChatMessageModel::AiChatMessageModel(AiChatCtr *chat, QObject *parent)
    : QAbstractListModel(parent)
    , m_chat(chat)
{
    if (m_chat) {
        // No view can be attached yet, so the first rows are taken without insert signals.
        m_rows = m_chat->messages();
        connect(m_chat, &AiChatCtr::messagesChanged, this, &AiChatMessageModel::sync);
    }
}

// When a turn ends, [question, loading] becomes [question, answer]: same stops at 1, row 1 is
// removed and a new row 1 inserted. The count is 2 before and after, so countChanged stays silent.
// If the controller has gone, the list is empty and all rows are removed.
void AiChatMessageModel::sync()
{
    const QList<AiChatMessage> now = m_chat ? m_chat->messages() : QList<AiChatMessage>();
    qsizetype same = 0;
    while (same < m_rows.size() && same < now.size() && sameMessage(m_rows.at(same), now.at(same)))
        ++same;
    const int before = count();
    if (same < m_rows.size()) {
        // Both row signals take an inclusive last row, hence the - 1; the size tests around them
        // keep the range from being empty.
        beginRemoveRows({}, static_cast<int>(same), static_cast<int>(m_rows.size() - 1));
        m_rows.resize(same);
        endRemoveRows();
    }
    if (same < now.size()) {
        beginInsertRows({}, static_cast<int>(same), static_cast<int>(now.size() - 1));
        // Taking the whole list is equal to appending, since the first `same` rows already match.
        m_rows = now;
        endInsertRows();
    }
    if (count() != before)
        Q_EMIT countChanged();
}

int AiChatMessageModel::rowCount(const QModelIndex &parent) const
{
    // A flat list: no row has children.
    return parent.isValid() ? 0 : count();
}

// The pointer goes into m_rows and holds only until the next sync, so use it before changing the
// conversation.
const AiChatMessage *AiChatMessageModel::message(int row) const
{
    return row >= 0 && row < count() ? &m_rows.at(row) : nullptr;
}

// A song from a library named Home gives "歌曲 / Home", an unknown kind gives "Home", and a song
// without a library name gives "歌曲".
QString AiChatMessageModel::caption(const MediaSearchItem &item)
{
    static const QHash<QString, QString> labels{{u"song"_s, u"歌曲"_s},
                                                {u"artist"_s, u"歌手"_s},
                                                {u"album"_s, u"专辑"_s},
                                                {u"audiobook"_s, u"有声书"_s},
                                                {u"video"_s, u"视频"_s}};
    const QString label = labels.value(item.itemType);
    if (label.isEmpty())
        return item.libraryName;
    return item.libraryName.isEmpty() ? label : label + u" / "_s + item.libraryName;
}

QVariant AiChatMessageModel::data(const QModelIndex &index, int role) const
{
    // An invalid index has row -1, which message turns into null.
    const AiChatMessage *m = message(index.row());
    if (!m)
        return {};
    switch (role) {
    case TextRole:
        return m->text;
    case IsUserRole:
        return m->isUser;
    case IsLoadingRole:
        return m->isLoading;
    case KindRole:
        return kindOf(m->result);
    case CardsRole: {
        QVariantList out;
        if (const auto *search = std::get_if<MediaSearchResult>(&m->result)) {
            // openCard applies the same limit, so a card's index means the same item in both
            // places.
            for (qsizetype i = 0; i < search->items.size() && i < kMaxCards; ++i) {
                const MediaSearchItem &item = search->items.at(i);
                out.append(QVariantMap{{u"title"_s, item.title},
                                       {u"caption"_s, caption(item)},
                                       {u"cover"_s, item.cover.value_or(QString())}});
            }
        }
        return out;
    }
    case LibrariesRole: {
        QVariantList out;
        if (const auto *libraries = std::get_if<LibraryQueryResult>(&m->result)) {
            for (const LibraryQueryItem &item : libraries->items)
                out.append(QVariantMap{{u"id"_s, item.id},
                                       {u"type"_s, item.type},
                                       {u"name"_s, item.name},
                                       {u"typeName"_s, item.typeName},
                                       {u"url"_s, item.url},
                                       {u"icon"_s, libraryTypeIcon(item.type)},
                                       {u"isMain"_s, item.isMain},
                                       {u"isSearch"_s, item.isSearch},
                                       {u"isAdult"_s, item.isAdult}});
        }
        return out;
    }
    case OptionsRole: {
        QVariantList out;
        // The tool, its arguments and the approval flag are left out of the map; the view only
        // sends back an index.
        if (const auto *options = std::get_if<AiConfirmOptions>(&m->result)) {
            for (const AiConfirmOption &o : options->options)
                out.append(QVariantMap{{u"label"_s, o.label}, {u"description"_s, o.description}});
        }
        return out;
    }
    default:
        return {};
    }
}

QHash<int, QByteArray> AiChatMessageModel::roleNames() const
{
    // Delegates bind to these names, so renaming one means changing the QML with it.
    return {{TextRole, "text"},   {IsUserRole, "isUser"},       {IsLoadingRole, "isLoading"}, {KindRole, "kind"},
            {CardsRole, "cards"}, {LibrariesRole, "libraries"}, {OptionsRole, "options"}};
}
