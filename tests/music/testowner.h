/*
 * Records what the player service asks of an owner: commands raise counters, and events are
 * appended to one ordered list, except positions, which are just counted. play() and
 * pauseIfOwner() also act on the player, while next and previous stop at the count. The item
 * fields are read anew whenever an item is asked for, so a test can change them between two
 * events.
 */
#pragma once

#include "player/api/audioplayerowner.h"
#include "player/kplayer.h"

#include <QString>
#include <QStringList>

// A music or audiobook service for the shared player's tests: it records what reaches it and
// shows one item, named by `itemId` (none while that is empty).
class TestOwner : public AudioPlayerOwner
{
public:
    explicit TestOwner(QString name)
        : m_name(std::move(name))
    {
    }

    QString itemId;
    QString title = QStringLiteral("Sine A");
    QString artist = QStringLiteral("X");
    QString album = QStringLiteral("Y");
    QString artUri;
    int plays = 0;
    int nexts = 0;
    int previouses = 0;
    int pauses = 0;
    int positions = 0;
    int ownerLost = 0;
    // The player's duration when the owner heard that it lost the player.
    KDuration durationAtOwnerLost{-1};
    QStringList events;

    const QString &name() const { return m_name; }

    QCoro::Task<> play() override
    {
        // Counted before the ownership check, so a call that leaves the player alone still shows
        // up.
        ++plays;
        if (isOwner()) {
            auto playing = player()->play();
            co_await std::move(playing);
        }
    }
    QCoro::Task<> playNext() override
    {
        ++nexts;
        co_return;
    }
    QCoro::Task<> playPrevious() override
    {
        ++previouses;
        co_return;
    }
    QCoro::Task<> pauseIfOwner() override
    {
        ++pauses;
        auto pausing = AudioPlayerOwner::pauseIfOwner();
        co_await std::move(pausing);
    }
    void onPlayingChanged(bool playing) override
    {
        events << (playing ? QStringLiteral("playing") : QStringLiteral("paused"));
    }
    void onCompleted() override { events << QStringLiteral("completed"); }
    void onPosition(KDuration) override { ++positions; }
    // The number is in milliseconds: a 20 s file gives "duration 20000".
    void onDuration(KDuration d) override { events << QStringLiteral("duration ") + QString::number(d.count()); }
    void onError(const QString &message) override { events << QStringLiteral("error ") + message; }
    std::optional<AudioMediaItem> buildMediaItem(KDuration duration) override
    {
        if (itemId.isEmpty())
            return std::nullopt;
        AudioMediaItem item;
        item.id = itemId;
        item.title = title;
        item.artist = artist;
        item.album = album;
        item.artUri = artUri;
        // A length of 0 means not known yet and leaves the field unset, so the item changes once
        // the real length arrives.
        if (duration > KDuration(0))
            item.duration = duration;
        return item;
    }
    void onOwnerLost() override
    {
        ++ownerLost;
        // Read during the call, since the next owner's file replaces this value soon after. -1
        // stands for no player, or for a loss that has not happened.
        durationAtOwnerLost = player() ? player()->value().duration() : KDuration(-1);
    }

private:
    QString m_name;
};
