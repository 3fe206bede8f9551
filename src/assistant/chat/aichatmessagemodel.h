#pragma once

#include "assistant/agent/aichatrecords.h"

#include <QAbstractListModel>
#include <QPointer>
#include <QtQml/qqmlregistration.h>

class AiChatCtr;

// The conversation of an AiChatCtr as list rows for the chat sheet. Follows the conversation
// by difference (rows after the first changed one are replaced), so a long conversation keeps
// its delegates and its scroll position when a turn ends.
class AiChatMessageModel : public QAbstractListModel
{
    Q_OBJECT
    QML_ELEMENT
    QML_UNCREATABLE("AiChatMessageModel belongs to the chat sheet")
    Q_PROPERTY(int count READ count NOTIFY countChanged)
public:
    enum Role {
        TextRole = Qt::UserRole + 1,
        IsUserRole,
        IsLoadingRole,
        // "none", "search", "libraries" or "options"
        KindRole,
        // search: {title, caption, cover} of the first kMaxCards items
        CardsRole,
        // libraries: {id, type, name, typeName, url, icon, isMain, isSearch, isAdult}
        LibrariesRole,
        // options: {label, description}
        OptionsRole,
    };
    Q_ENUM(Role)

    static constexpr int kMaxCards = 8;

    explicit AiChatMessageModel(AiChatCtr *chat, QObject *parent = nullptr);

    int rowCount(const QModelIndex &parent = {}) const override;
    QVariant data(const QModelIndex &index, int role) const override;
    QHash<int, QByteArray> roleNames() const override;
    int count() const { return static_cast<int>(m_rows.size()); }

    // The message of `row`; null when out of range.
    const AiChatMessage *message(int row) const;
    // The caption of a search card: the kind label of `itemType` and the library name.
    static QString caption(const MediaSearchItem &item);

Q_SIGNALS:
    void countChanged();

private:
    void sync();

    QPointer<AiChatCtr> m_chat;
    QList<AiChatMessage> m_rows;
};
