#include "testmedia.h"

#include <QDir>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>
#include <QTest>

using namespace Qt::StringLiterals;

namespace {

QTemporaryDir &dir()
{
    static QTemporaryDir d;
    return d;
}

QString make(const QString &name, const QStringList &args)
{
    const QString path = QDir(dir().path()).filePath(name);
    if (QFile::exists(path))
        return path;
    QProcess ffmpeg;
    QStringList all{u"-v"_s, u"error"_s, u"-y"_s};
    all << args << path;
    ffmpeg.start(u"ffmpeg"_s, all);
    if (!ffmpeg.waitForFinished(120000) || ffmpeg.exitCode() != 0)
        qFatal("ffmpeg failed for %s: %s", qPrintable(name), ffmpeg.readAllStandardError().constData());
    return path;
}

} // namespace

QString TestMedia::mp4()
{
    return make(u"movie.mp4"_s,
                {u"-f"_s, u"lavfi"_s, u"-i"_s, u"testsrc=size=1920x800:rate=10:duration=12"_s, u"-f"_s, u"lavfi"_s,
                 u"-i"_s, u"sine=frequency=440:duration=12"_s, u"-c:v"_s, u"libx264"_s, u"-preset"_s,
                 u"ultrafast"_s, u"-c:a"_s, u"aac"_s, u"-movflags"_s, u"+faststart"_s, u"-shortest"_s});
}

QString TestMedia::mkvTwoAudio()
{
    return make(u"two-audio.mkv"_s,
                {u"-f"_s, u"lavfi"_s, u"-i"_s, u"testsrc=size=320x180:rate=10:duration=6"_s, u"-f"_s, u"lavfi"_s,
                 u"-i"_s, u"sine=frequency=440:duration=6"_s, u"-f"_s, u"lavfi"_s, u"-i"_s,
                 u"sine=frequency=880:duration=6"_s, u"-map"_s, u"0:v"_s, u"-map"_s, u"1:a"_s, u"-map"_s, u"2:a"_s,
                 u"-c:v"_s, u"libx264"_s, u"-preset"_s, u"ultrafast"_s, u"-c:a"_s, u"aac"_s,
                 u"-metadata:s:a:0"_s, u"language=eng"_s, u"-metadata:s:a:1"_s, u"title=Commentary"_s,
                 u"-metadata:s:a:1"_s, u"language=jpn"_s});
}

QString TestMedia::srt()
{
    const QString path = QDir(dir().path()).filePath(u"sub.srt"_s);
    if (!QFile::exists(path)) {
        QFile f(path);
        if (!f.open(QIODevice::WriteOnly))
            qFatal("cannot write %s", qPrintable(path));
        f.write("1\n00:00:00,000 --> 00:00:05,000\nHello\n\n2\n00:00:05,000 --> 00:00:10,000\nWorld\n\n");
    }
    return path;
}

QString TestMedia::smallMp4()
{
    return make(u"small.mp4"_s,
                {u"-f"_s, u"lavfi"_s, u"-i"_s, u"testsrc=size=320x180:rate=10:duration=4"_s, u"-c:v"_s,
                 u"libx264"_s, u"-preset"_s, u"ultrafast"_s, u"-pix_fmt"_s, u"yuv420p"_s, u"-movflags"_s,
                 u"+faststart"_s});
}
