/*
 * Runs ffmpeg on demand and keeps each result under its file name, so asking for a name again
 * returns the existing file even when the arguments differ.
 */
#include "support/ffmpegmedia.h"

#include <QDir>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>

using namespace Qt::StringLiterals;

namespace FfmpegMedia {

namespace {

QTemporaryDir &dir()
{
    // Created on first use; its destructor deletes the folder with all files at normal process
    // exit.
    static QTemporaryDir d;
    return d;
}

} // namespace

QString folder()
{
    return dir().path();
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

} // namespace FfmpegMedia
