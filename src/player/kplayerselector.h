#pragma once

#include "player/kplayer.h"

#include <QMetaObject>
#include <QPointer>

#include <functional>

// Follows one KPlayer and calls `build` only when the selected part of its value changes: by the
// rebuild test when one is given, else by inequality.
template<typename T>
class KPlayerSelector
{
public:
    using Selector = std::function<T(const KPlayer &)>;
    using Builder = std::function<void(const T &)>;
    using RebuildTest = std::function<bool(const T &previous, const T &next)>;

    KPlayerSelector(Selector selector, Builder builder, RebuildTest shouldRebuild = {})
        : m_selector(std::move(selector))
        , m_builder(std::move(builder))
        , m_shouldRebuild(std::move(shouldRebuild))
    {
    }
    ~KPlayerSelector() { QObject::disconnect(m_connection); }
    KPlayerSelector(const KPlayerSelector &) = delete;
    KPlayerSelector &operator=(const KPlayerSelector &) = delete;

    // Unregisters from the old player, registers on the new one and builds for its value.
    void setPlayer(KPlayer *player)
    {
        QObject::disconnect(m_connection);
        m_player = player;
        if (player) {
            m_selected = m_selector(*player);
            m_connection = QObject::connect(player, &KPlayer::valueChanged, player, [this] { onNotify(); });
        } else {
            m_selected = T();
        }
        m_builder(m_selected);
    }
    KPlayer *player() const { return m_player; }
    const T &selected() const { return m_selected; }

private:
    void onNotify()
    {
        if (!m_player)
            return;
        T next = m_selector(*m_player);
        const bool changed = m_shouldRebuild ? m_shouldRebuild(m_selected, next) : !(next == m_selected);
        m_selected = std::move(next);
        if (changed)
            m_builder(m_selected);
    }

    Selector m_selector;
    Builder m_builder;
    RebuildTest m_shouldRebuild;
    QPointer<KPlayer> m_player;
    QMetaObject::Connection m_connection;
    T m_selected{};
};
