/*
 * Hands an output name and a list of ffmpeg arguments to FfmpegMedia's make and returns what that
 * answers. The two plain tones differ in pitch and title but share length, artist and album, so a
 * test has to tell them apart by path or title, not by duration.
 */
#include "sinemedia.h"

#include "support/ffmpegmedia.h"

#include <QStringList>

using namespace Qt::StringLiterals;

using FfmpegMedia::make;

QString SineMedia::a()
{
    return make(u"a.mp3"_s, {u"-f"_s, u"lavfi"_s, u"-i"_s, u"sine=f=440:d=20"_s, u"-metadata"_s, u"title=Sine A"_s,
                             u"-metadata"_s, u"artist=X"_s, u"-metadata"_s, u"album=Y"_s});
}

QString SineMedia::b()
{
    return make(u"b.mp3"_s, {u"-f"_s, u"lavfi"_s, u"-i"_s, u"sine=f=660:d=20"_s, u"-metadata"_s, u"title=Sine B"_s,
                             u"-metadata"_s, u"artist=X"_s, u"-metadata"_s, u"album=Y"_s});
}

QString SineMedia::withCover()
{
    // Input 0 is the tone and input 1 a red 64x64 picture. The explicit maps take the sound from
    // one and a single frame from the other, and the attached_pic disposition marks that frame as
    // a cover instead of a moving video.
    return make(u"cover.mp3"_s, {u"-f"_s,
                                 u"lavfi"_s,
                                 u"-i"_s,
                                 u"sine=f=440:d=20"_s,
                                 u"-f"_s,
                                 u"lavfi"_s,
                                 u"-i"_s,
                                 u"color=c=red:s=64x64:d=1"_s,
                                 u"-frames:v"_s,
                                 u"1"_s,
                                 u"-map"_s,
                                 u"0:a"_s,
                                 u"-map"_s,
                                 u"1:v"_s,
                                 u"-c:v"_s,
                                 u"png"_s,
                                 u"-disposition:v"_s,
                                 u"attached_pic"_s,
                                 u"-id3v2_version"_s,
                                 u"3"_s,
                                 u"-metadata"_s,
                                 u"title=Sine A"_s});
}
