/*
 * Drives two animations from one boolean, whether the service is playing: a looping disk turn that
 * pauses and resumes, and a needle that is retargeted between 0 and 1. The constructor builds both
 * and connects to the player, and each value change of the player evaluates the boolean again.
 * Closing drops animations and connection for good.
 */
#include "music/musicplayctr.h"

#include "music/audioplayerservice.h"
#include "music/musicplayerservice.h"
#include "player/kplayer.h"

#include <algorithm>
#include <cmath>

MusicPlayCtr::MusicPlayCtr(MusicPlayerService *service, MusicRoutes routes, QObject *parent)
    : QObject(parent)
    , m_service(service)
    , m_routes(std::move(routes))
{
    onInit();
}

MusicPlayCtr::~MusicPlayCtr()
{
    onClose();
}

void MusicPlayCtr::onInit()
{
    // A second call changes nothing, and after onClose() nothing is built again, as m_closed is
    // not reset.
    if (m_disk || m_closed)
        return;
    m_disk = new QVariantAnimation(this);
    m_disk->setStartValue(0.0);
    m_disk->setEndValue(1.0);
    m_disk->setDuration(kDiskTurnMs);
    // At the end of a turn it starts the next one from 0.
    m_disk->setLoopCount(-1);
    connect(m_disk, &QVariantAnimation::valueChanged, this, [this](const QVariant &v) {
        m_diskValue = v.toDouble();
        Q_EMIT diskValueChanged();
    });
    connect(m_disk, &QAbstractAnimation::stateChanged, this,
            [this](QAbstractAnimation::State now, QAbstractAnimation::State was) {
                // Only entering or leaving Running changes diskRunning; a step from Paused to
                // Stopped is not announced.
                if ((now == QAbstractAnimation::Running) != (was == QAbstractAnimation::Running))
                    Q_EMIT diskRunningChanged();
            });
    m_needle = new QVariantAnimation(this);
    connect(m_needle, &QVariantAnimation::valueChanged, this, [this](const QVariant &v) {
        m_needleValue = v.toDouble();
        Q_EMIT needleValueChanged();
    });

    if (m_service) {
        auto *audio = dynamic_cast<AudioPlayerService *>(m_service->audioPlayer());
        m_player = audio ? audio->ensurePlayer() : m_service->player();
    }
    if (m_player)
        m_playerLink = connect(m_player, &KPlayer::valueChanged, this, &MusicPlayCtr::onPlayerValue);
    // Picks up playback already under way, since the connection only hears of later changes.
    syncDiskAnimation(m_service && m_service->isPlaying());
}

void MusicPlayCtr::onPlayerValue()
{
    syncDiskAnimation(m_service && m_service->isPlaying());
}

void MusicPlayCtr::syncDiskAnimation(bool playing)
{
    if (!m_disk)
        return;
    if (playing) {
        // Runs on from the angle it stopped at.
        if (m_disk->state() == QAbstractAnimation::Paused)
            m_disk->resume();
        else if (m_disk->state() == QAbstractAnimation::Stopped)
            m_disk->start();
    } else if (m_disk->state() == QAbstractAnimation::Running) {
        m_disk->pause();
    }

    // The needle moves from where it is towards its end, in the part of 300 ms left to go.
    const double target = playing ? 1.0 : 0.0;
    // Player values can change many times during one needle move, so a move already heading for
    // the target is left to finish.
    const bool heading = m_needle->state() == QAbstractAnimation::Running && m_needle->endValue().toDouble() == target;
    if (heading || (m_needle->state() != QAbstractAnimation::Running && m_needleValue == target))
        return;
    m_needle->stop();
    m_needle->setStartValue(m_needleValue);
    m_needle->setEndValue(target);
    // The time is proportional to the distance: from 0.4 to 1 it takes 0.6 * 300 = 180 ms. The
    // minimum of 1 keeps a tiny distance from rounding to a duration of 0.
    m_needle->setDuration(std::max(1, int(std::lround(kNeedleMs * std::abs(target - m_needleValue)))));
    m_needle->start();
}

void MusicPlayCtr::onClose()
{
    if (m_closed)
        return;
    m_closed = true;
    disconnect(m_playerLink);
    m_playerLink = {};
    m_player = nullptr;
    // Stopped first, so that the view's turn hears of it.
    if (m_disk)
        m_disk->stop();
    // The pointers are cleared after the deletes because diskRunning() and syncDiskAnimation()
    // test m_disk.
    delete m_disk;
    m_disk = nullptr;
    delete m_needle;
    m_needle = nullptr;
}

bool MusicPlayCtr::openArtist(const QString &artistId)
{
    if (!m_service || !m_service->currentMusic())
        return false;
    return openArtistDetail(m_routes, artistId, m_service->currentMusic()->libraryId);
}

bool MusicPlayCtr::openAlbum()
{
    if (!m_service || !m_service->currentMusic())
        return false;
    const auto &song = *m_service->currentMusic();
    return openAlbumDetail(m_routes, song.albumId.value_or(QString()), song.libraryId);
}
