#include "music/musicplayerservice.h"

#include "core/log/applogger.h"

using namespace Qt::StringLiterals;

QCoro::Task<> MusicPlayerService::init()
{
    AppLogger::debug(u"MusicPlayerService.init: stub, no queue restored, no settings applied"_s);
    co_return;
}

void MusicPlayerService::playMusicList(int startIndex, QList<MusicBean> list)
{
    m_currentIndex = startIndex >= 0 && startIndex < list.size() ? startIndex : 0;
    m_playList = std::move(list);
    AppLogger::debug(u"MusicPlayerService.playMusicList: "_s + QString::number(m_playList.size()) + u" songs from "_s
                     + QString::number(m_currentIndex) + u", playback not built yet"_s);
    Q_EMIT playListChanged();
}
