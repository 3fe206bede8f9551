/*
 * Provides the media files of the player tests and returns their paths. Encoded files come from
 * synthetic ffmpeg sources: each function passes a file name and an argument list to make(). The
 * subtitle and the two broken movies are written directly into the same helper's folder, and an
 * existing file there is reused. The live channel is different: it only returns arguments, and the
 * caller runs ffmpeg with them.
 */
#include "testmedia.h"

#include "support/ffmpegmedia.h"

#include <QDir>
#include <QFile>
#include <QTest>

using namespace Qt::StringLiterals;

using FfmpegMedia::make;

QString TestMedia::mp4()
{
    // 1920x800 is 2.4:1, wider than 16:9: fitted into 1920x1080 it leaves bars of 140 lines above
    // and below.
    return make(u"movie.mp4"_s,
                {u"-f"_s, u"lavfi"_s, u"-i"_s, u"testsrc=size=1920x800:rate=10:duration=12"_s, u"-f"_s, u"lavfi"_s,
                 u"-i"_s, u"sine=frequency=440:duration=12"_s, u"-c:v"_s, u"libx264"_s, u"-preset"_s, u"ultrafast"_s,
                 u"-c:a"_s, u"aac"_s, u"-movflags"_s, u"+faststart"_s, u"-shortest"_s});
}

QString TestMedia::mkvTwoAudio()
{
    // The explicit maps are needed because ffmpeg by default keeps just one audio stream. The
    // tones of 440 and 880 Hz differ by an octave, and the first track has a language but no
    // title.
    return make(u"two-audio.mkv"_s, {u"-f"_s,
                                     u"lavfi"_s,
                                     u"-i"_s,
                                     u"testsrc=size=320x180:rate=10:duration=6"_s,
                                     u"-f"_s,
                                     u"lavfi"_s,
                                     u"-i"_s,
                                     u"sine=frequency=440:duration=6"_s,
                                     u"-f"_s,
                                     u"lavfi"_s,
                                     u"-i"_s,
                                     u"sine=frequency=880:duration=6"_s,
                                     u"-map"_s,
                                     u"0:v"_s,
                                     u"-map"_s,
                                     u"1:a"_s,
                                     u"-map"_s,
                                     u"2:a"_s,
                                     u"-c:v"_s,
                                     u"libx264"_s,
                                     u"-preset"_s,
                                     u"ultrafast"_s,
                                     u"-c:a"_s,
                                     u"aac"_s,
                                     u"-metadata:s:a:0"_s,
                                     u"language=eng"_s,
                                     u"-metadata:s:a:1"_s,
                                     u"title=Commentary"_s,
                                     u"-metadata:s:a:1"_s,
                                     u"language=jpn"_s});
}

QString TestMedia::srt()
{
    const QString path = QDir(FfmpegMedia::folder()).filePath(u"sub.srt"_s);
    if (!QFile::exists(path)) {
        QFile f(path);
        if (!f.open(QIODevice::WriteOnly))
            qFatal("cannot write %s", qPrintable(path));
        // The cues meet at 5 s without a gap: 4 s shows "Hello", 6 s shows "World", and nothing is
        // left after 10 s.
        f.write("1\n00:00:00,000 --> 00:00:05,000\nHello\n\n2\n00:00:05,000 --> 00:00:10,000\nWorld\n\n");
    }
    return path;
}

QString TestMedia::smallMp4()
{
    // There is no audio stream. yuv420p is forced because the test pattern is RGB, from which x264
    // would otherwise pick 4:4:4, a format many decoders refuse.
    return make(u"small.mp4"_s,
                {u"-f"_s, u"lavfi"_s, u"-i"_s, u"testsrc=size=320x180:rate=10:duration=4"_s, u"-c:v"_s, u"libx264"_s,
                 u"-preset"_s, u"ultrafast"_s, u"-pix_fmt"_s, u"yuv420p"_s, u"-movflags"_s, u"+faststart"_s});
}

QString TestMedia::anamorphicMp4()
{
    // setsar changes only the stored aspect and leaves the pixels alone: 720 * 64 / 45 = 1024. A
    // player that ignores it shows a 5:4 picture.
    return make(u"anamorphic.mp4"_s, {u"-f"_s, u"lavfi"_s, u"-i"_s, u"testsrc=size=720x576:rate=25:duration=4"_s,
                                      u"-vf"_s, u"setsar=64/45"_s, u"-c:v"_s, u"libx264"_s, u"-preset"_s,
                                      u"ultrafast"_s, u"-pix_fmt"_s, u"yuv420p"_s, u"-movflags"_s, u"+faststart"_s});
}

QString TestMedia::twentySecondMp4()
{
    // At 10 frames a second, `-g 10` gives a key frame at least every second, so a seek finds one
    // near its target. The x264 default of 250 frames would span 25 s, more than the whole file.
    return make(u"twenty.mp4"_s,
                {u"-f"_s,       u"lavfi"_s,   u"-i"_s,        u"testsrc=size=320x180:rate=10:duration=20"_s,
                 u"-f"_s,       u"lavfi"_s,   u"-i"_s,        u"sine=frequency=440:duration=20"_s,
                 u"-c:v"_s,     u"libx264"_s, u"-preset"_s,   u"ultrafast"_s,
                 u"-g"_s,       u"10"_s,      u"-pix_fmt"_s,  u"yuv420p"_s,
                 u"-c:a"_s,     u"aac"_s,     u"-movflags"_s, u"+faststart"_s,
                 u"-shortest"_s});
}

QString TestMedia::colourQuartersMp4(bool hd)
{
    // HD pictures are tagged BT.709 and converted with its matrix: untagged HD is read as BT.709
    // by players while ffmpeg converts with BT.601.
    const int w = hd ? 640 : 160;
    // The size of one quarter; stacking two by two doubles both sides, so 160x90 becomes 320x180.
    const int h = hd ? 360 : 90;
    QString graph;
    // Each colour names its own output pad, and arg() fills both places of %1: the first piece is
    // "color=c=red:s=160x90:r=10:d=4[red];".
    for (const char *colour : {"red", "lime", "blue", "white"})
        graph += u"color=c=%1:s=%2x%3:r=10:d=4[%1];"_s.arg(QLatin1String(colour)).arg(w).arg(h);
    graph += u"[red][lime]hstack[top];[blue][white]hstack[bottom];[top][bottom]vstack[out0]"_s;
    QStringList args{u"-f"_s, u"lavfi"_s, u"-i"_s, graph};
    // The scale filter converts the pixels and the three options after it write the matching tags.
    // Both are needed: tags alone would describe a conversion that did not happen.
    if (hd)
        args << u"-vf"_s << u"scale=out_color_matrix=bt709:out_range=tv"_s << u"-colorspace"_s << u"bt709"_s
             << u"-color_primaries"_s << u"bt709"_s << u"-color_trc"_s << u"bt709"_s;
    args << u"-c:v"_s << u"libx264"_s << u"-preset"_s << u"ultrafast"_s << u"-pix_fmt"_s << u"yuv420p"_s
         << u"-movflags"_s << u"+faststart"_s;
    // The two sizes need separate names so that they do not share one file.
    return make(hd ? u"quarters-hd.mp4"_s : u"quarters.mp4"_s, args);
}

QString TestMedia::segmentTs()
{
    return make(u"segment.ts"_s,
                {u"-f"_s, u"lavfi"_s, u"-i"_s, u"testsrc=size=320x180:rate=10:duration=4"_s, u"-c:v"_s, u"libx264"_s,
                 u"-preset"_s, u"ultrafast"_s, u"-pix_fmt"_s, u"yuv420p"_s, u"-f"_s, u"mpegts"_s});
}

namespace {
// The content counts only when the file does not exist yet, so a name must go with one content. A
// file that cannot be opened ends the test program.
QString writeFile(const QString &name, const QByteArray &content)
{
    const QString path = QDir(FfmpegMedia::folder()).filePath(name);
    if (!QFile::exists(path)) {
        QFile f(path);
        if (!f.open(QIODevice::WriteOnly))
            qFatal("cannot write %s", qPrintable(path));
        f.write(content);
    }
    return path;
}
} // namespace

QString TestMedia::emptyMp4()
{
    return writeFile(u"empty.mp4"_s, {});
}

QString TestMedia::textMp4()
{
    return writeFile(u"notes.mp4"_s, "These are not the frames you are looking for.\n");
}

QStringList TestMedia::liveChannelArgs(const QString &colour, int seconds)
{
    // concat needs both parts in the same size. With 3 seconds the flat colour lasts 75 frames at
    // 25 a second; testsrc has no duration and goes on until ffmpeg is stopped.
    const QString video = u"color=c=%1:s=320x180:r=25:d=%2[lead];testsrc=s=320x180:r=25[rest];"
                          "[lead][rest]concat=n=2:v=1:a=0[out0]"_s.arg(colour)
                              .arg(seconds);
    // `-re` stands before each input because it applies to the next one only; without it ffmpeg
    // would encode as fast as it can. 250 frames at 25 a second make the 10 s between key frames.
    // The caller appends the output format and target.
    return {u"-re"_s,         u"-f"_s,      u"lavfi"_s,   u"-i"_s,        video,
            u"-re"_s,         u"-f"_s,      u"lavfi"_s,   u"-i"_s,        u"sine=frequency=440:sample_rate=48000"_s,
            u"-c:v"_s,        u"libx264"_s, u"-preset"_s, u"ultrafast"_s, u"-tune"_s,
            u"zerolatency"_s, u"-g"_s,      u"250"_s,     u"-pix_fmt"_s,  u"yuv420p"_s,
            u"-c:a"_s,        u"aac"_s};
}
