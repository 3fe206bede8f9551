/*
 * Tells media kinds from file names and addresses, tidies library paths and orders names.
 * Extensions are read in two ways: extensionOf takes plain text and lower-cases, urlExtension
 * parses a URL and keeps the case. The loose tests isVideo, isAudio and isImage feed kindOf, where
 * the first fit wins; isPlayable and isEpisodeFile go by the extension alone.
 */
#include "library/files/filetypeutil.h"

#include <QUrl>

#include <algorithm>

using namespace Qt::StringLiterals;

namespace FileTypeUtil {

const QStringList &videoExtensions()
{
    static const QStringList list{u".mp4"_s, u".mkv"_s, u".avi"_s, u".webm"_s, u".wmv"_s,  u".flv"_s,
                                  u".f4v"_s, u".mov"_s, u".ogv"_s, u".rmvb"_s, u".ts"_s,   u".m2ts"_s,
                                  u".iso"_s, u".mpg"_s, u".swf"_s, u".vob"_s,  u".m3u8"_s, u".strm"_s};
    return list;
}

const QStringList &audioExtensions()
{
    // ".strm" is in the video list too, so kindOf, which tests video first, answers Video for it.
    static const QStringList list{u".mp3"_s, u".flac"_s, u".aac"_s, u".m4a"_s, u".wav"_s,
                                  u".ogg"_s, u".wma"_s,  u".ape"_s, u".strm"_s};
    return list;
}

const QStringList &streamListExtensions()
{
    static const QStringList list{u".json"_s, u".m3u"_s};
    return list;
}

const QStringList &imageExtensions()
{
    static const QStringList list{u".png"_s, u".jpeg"_s, u".jpg"_s, u".gif"_s, u".webp"_s, u".bmp"_s};
    return list;
}

QString extensionOf(const QString &text)
{
    return rawExtensionOf(text).toLower();
}

QString rawExtensionOf(const QString &text)
{
    QString before = text.section(u'?', 0, 0);
    // A closing "/" would leave an empty last component; with it dropped, "/shows/a.MKV/?x=1"
    // still gives ".MKV".
    while (before.endsWith(u'/'))
        before.chop(1);
    const QString component = before.mid(before.lastIndexOf(u'/') + 1);
    const qsizetype dot = component.lastIndexOf(u'.');
    if (dot <= 0)
        return {};
    return component.mid(dot);
}

namespace {

bool fileTypeMatches(const std::optional<QString> &text, const QStringList &list)
{
    if (!text)
        return false;
    if (list.contains(extensionOf(*text)))
        return true;
    return std::any_of(list.begin(), list.end(), [&text](const QString &e) { return text->contains(e); });
}

} // namespace

bool isVideo(const std::optional<QString> &text)
{
    return fileTypeMatches(text, videoExtensions());
}

bool isAudio(const std::optional<QString> &text)
{
    return fileTypeMatches(text, audioExtensions());
}

bool isImage(const std::optional<QString> &text)
{
    return fileTypeMatches(text, imageExtensions());
}

bool isPlayable(const QString &text)
{
    const QString e = extensionOf(text);
    return videoExtensions().contains(e) || audioExtensions().contains(e) || streamListExtensions().contains(e);
}

bool isEpisodeFile(const QString &text)
{
    const QString e = extensionOf(text);
    return videoExtensions().contains(e) || audioExtensions().contains(e);
}

QString urlExtension(const QString &url)
{
    if (url.isEmpty())
        return {};
    const QString path = QUrl(url).path();
    const QString segment = path.mid(path.lastIndexOf(u'/') + 1);
    const qsizetype dot = segment.lastIndexOf(u'.');
    if (dot <= 0 || dot == segment.size() - 1)
        return {};
    return segment.mid(dot);
}

bool isVideoUrl(const std::optional<QString> &url)
{
    return url && !url->isEmpty() && videoExtensions().contains(urlExtension(*url));
}

QString kindOf(const QStringList &mediaTexts, const QStringList &imageTexts, const QString &extension)
{
    const auto any = [](const QStringList &texts, bool (*test)(const std::optional<QString> &)) {
        return std::any_of(texts.begin(), texts.end(), [test](const QString &t) { return test(t); });
    };
    // The order settles names that fit twice: "clip.mp4.jpg" among the media texts is Video, as it
    // contains ".mp4".
    if (any(mediaTexts, isVideo))
        return kVideo;
    if (any(mediaTexts, isAudio))
        return kAudio;
    if (any(imageTexts, isImage))
        return kImage;
    if (extension == u".nfo"_s)
        return kNfo;
    if (extension == u".txt"_s || extension == u".m3u"_s)
        return kLive;
    return {};
}

} // namespace FileTypeUtil

namespace LibraryPath {

std::optional<QString> clean(const QString &path, bool folder)
{
    // A stack of the segments kept so far: the folder "/a//b/../c" goes a, a b, a, a c and comes
    // out as "/a/c/".
    QStringList kept;
    for (const QString &segment : path.split(u'/', Qt::SkipEmptyParts)) {
        if (segment == u"."_s)
            continue;
        if (segment == u".."_s) {
            // Fails at the first step above the root, even if later segments would lead back down.
            if (kept.isEmpty())
                return std::nullopt;
            kept.removeLast();
            continue;
        }
        kept << segment;
    }
    QString out = u'/' + kept.join(u'/');
    // With nothing kept, the text is already "/", and a second slash must not follow.
    if (folder && !out.endsWith(u'/'))
        out += u'/';
    return out;
}

} // namespace LibraryPath

MusicBean fileSongWithUrl(const LibraryBean &library, MusicBean song)
{
    // No separator is put in between, and a song without an id gets the library's url alone.
    if (!song.url || song.url->isEmpty())
        song.url = library.urlText() + song.id.value_or(QString());
    return song;
}

int compareNames(const std::optional<QString> &a, const std::optional<QString> &b)
{
    // A null name thus sorts between "name" and "zoo", while an empty one comes before both.
    const QString left = a.value_or(u"null"_s);
    const QString right = b.value_or(u"null"_s);
    return QString::compare(left, right, Qt::CaseSensitive);
}
