// Saves a queue of 5,000 songs with 3 KB of lyrics each through the settings store, again and
// again, each save whole and waited for; prints "saved <n>" after each one. Runs until killed.
// The settings folder is the one its environment names (XDG_CONFIG_HOME).
#include "core/settings/settingservice.h"
#include "music/queue/musicplaylistcodec.h"

#include <QCoreApplication>
#include <QCoroTask>

#include <cstdio>

using namespace Qt::StringLiterals;

int main(int argc, char *argv[])
{
    QCoreApplication app(argc, argv);
    QCoreApplication::setApplicationName(u"tavolen-test"_s);
    SettingService settings;
    QCoro::waitFor(settings.init());
    const QString lyrics = QString(3000, u'x');
    for (int round = 1;; ++round) {
        QList<MusicBean> songs;
        songs.reserve(5000);
        for (int i = 0; i < 5000; ++i) {
            MusicBean song;
            song.libraryId = 1;
            song.libraryName = u"local"_s;
            song.id = u"/music/%1-%2.mp3"_s.arg(round).arg(i);
            song.url = song.id;
            song.name = u"Song %1"_s.arg(i);
            song.lyrics = lyrics;
            songs.append(std::move(song));
        }
        settings.saveMusicPlayListLater([songs] { return MusicPlayListCodec::encode(songs); });
        settings.flushMusicPlayList();
        std::printf("saved %d\n", round);
        std::fflush(stdout);
    }
}
